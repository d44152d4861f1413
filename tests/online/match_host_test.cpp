// The match scene on a real host with the game's own tank template: the lobby and the clock,
// damage, death and respawn with the kill feed and the scoreboard, the server's cleaning of
// names, the registry as players come and go, and a hit from the host's own gun. A second
// player joins through a raw ENet client on 127.0.0.1 where a test needs one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "../../tools/netsim/lossy_relay.h"
#include "../../tools/netsim/raw_client.h"
#include "offline/Gun.h"
#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "online/combat/PlayerSetup.h"
#include "online/combat/message_catalogue.h"
#include "online/combat/playershootNet.h"
#include "online/rooms/GameTimer.h"
#include "online/rooms/LobbyPanel.h"
#include "platform/net/net_convert.h"
#include "platform/net/replication.h"
#include "platform/net/net_start_position.h"
#include "platform/render/virtual_joystick.h"
#include "platform/ui/layout.h"
#include "platform/net/net_transform.h"
#include "tank/JoystickNet.h"
#include "tank/tank_fixture.h"

namespace {

constexpr int kMatchScene = 11;

class HostMatch : public GameTest {
protected:
    void add_systems() override {
        GameTest::add_systems();
        net = &eng->add_system<Replication>();
    }
    void SetUp() override {
        GameTest::SetUp();
        GameManagerNet::players.clear();
        net->player_template = "NetPlayerTank";
        ASSERT_TRUE(net->register_spawnable("NetShell"));
        ASSERT_TRUE(net->register_spawnable("TankArrival"));
        ASSERT_TRUE(net->start_host(0, "127.0.0.1", kMatchScene));
        frames(3);  // the scene, then the host's own tank
        ASSERT_EQ(GameManagerNet::GetAllPlayers().size(), 1u);
        me = GameManagerNet::GetAllPlayers()[0];
        gm = GameManagerNet::instance.get();
        ASSERT_NE(gm, nullptr);
    }
    void TearDown() override {
        client.close();
        GameTest::TearDown();
    }
    SceneObject* at(const char* path) const { return eng->find_path(path); }
    TextLabel* label(const char* path) const {
        SceneObject* o = at(path);
        return o ? o->get_component<TextLabel>() : nullptr;
    }
    int seconds(float s) { return int(s / kDt + 0.5f); }
    // Sets the clock as if the server's last time had said so: the host's own client has
    // heard the time already queued for it first.
    void set_clock(float left) {
        net->run_local_queue();
        gm->gameTime = left;
    }
    // A second player, through a raw client: returns its tank.
    Player* join() {
        std::function<void()> pump = [this] { frames(1); };
        EXPECT_TRUE(client.connect(net->port(), pump));
        client.hello();
        EXPECT_TRUE(client.wait(pump, [&] { return !client.of_type(net::SceneMsg::type).empty(); }));
        client.ready_and_add_player();
        EXPECT_TRUE(client.wait(pump, [&] { return GameManagerNet::GetAllPlayers().size() == 2; }));
        for (Player* p : GameManagerNet::GetAllPlayers())
            if (p != me) return p;
        return nullptr;
    }
    std::vector<SceneObject*> live_children(const char* path) const {
        std::vector<SceneObject*> out;
        if (SceneObject* o = at(path))
            for (SceneObject* c : o->children())
                if (!c->destroy_requested()) out.push_back(c);
        return out;
    }

    Replication* net = nullptr;
    Player* me = nullptr;
    GameManagerNet* gm = nullptr;
    RawClient client;
};

TEST_F(HostMatch, TheHostStartsTheMatchAndItsClockRunsDownToTheFinalScoreboard) {
    EXPECT_EQ(gm->hostTime, GameTimer::gameTime * 60);
    EXPECT_TRUE(at("/Lobby/LobbyPanel")->active_self());
    EXPECT_TRUE(at("/Lobby/LobbyPanel/Box/StartButton")->active_self());  // shown on the server only
    EXPECT_TRUE(PlayerSetup::serverCheck);
    EXPECT_EQ(me->object().layer_name(), "LocalPlayer");
    frames(10);
    EXPECT_EQ(gm->gameTime, 0.0f);  // nothing runs in the lobby
    at("/Lobby/LobbyPanel/Box/StartButton")->get_component<Button>()->press();
    EXPECT_FALSE(at("/Lobby/LobbyPanel")->active_self());
    EXPECT_TRUE(LobbyPanel::isMatchStarted);
    frames(2);
    EXPECT_FALSE(LobbyPanel::startMatch);                    // carried by a player set-up and cleared
    EXPECT_NEAR(gm->gameTime, gm->hostTime - kDt, 2 * kDt);  // seeded with the chosen length
    EXPECT_TRUE(logsink::contains("RpcSendTime has been called"));

    struct Shown {
        float left;
        const char* text;
    };
    for (Shown s : {Shown{125.4f, "2:5"}, Shown{59.9f, "0:59"}, Shown{600.5f, "10:0"}}) {
        set_clock(s.left + kDt);
        frames(1);
        EXPECT_EQ(label("/MatchHUD/Clock")->text, s.text) << s.left;
    }
    // The last frames: the value that falls to zero reads 0:0, and 0.1 s later the match ends.
    set_clock(0.01f);
    frames(1);
    EXPECT_EQ(label("/MatchHUD/Clock")->text, "0:0");
    EXPECT_FALSE(at("/Boards/FinalScoreBoard")->active_self());
    int n = frames_until([&] { return at("/Boards/FinalScoreBoard")->active_self(); }, 60);
    EXPECT_NEAR(n, seconds(0.1f) + 1, 2);
    EXPECT_EQ(eng->time_scale(), 0.0f);
    EXPECT_EQ(live_children("/Boards/FinalScoreBoard/Box/List").size(), 1u);  // a row per player
    // The board covers both sticks: they are neither drawn over it nor take touches under it.
    int sticks = 0;
    for (auto* j : eng->find_components<VirtualJoystick>()) {
        if (!j->enabled()) continue;
        input::StickLayout l = j->layout_for(1280, 720);
        EXPECT_TRUE(ui::ui_takes_point(l.centre.x, l.centre.y, 1280, 720)) << int(j->stick());
        ++sticks;
    }
    EXPECT_GE(sticks, 2);
    frames(30);
    EXPECT_EQ(eng->time_scale(), 0.0f);  // time stays stopped
    // A kill this peer hears of after its board came up (the host's last, just before the
    // end) shows on the board, in the row already there.
    SceneObject* row = live_children("/Boards/FinalScoreBoard/Box/List").at(0);
    EXPECT_EQ(row->find_child("Kills")->get_component<TextLabel>()->text, "Kills: 0");
    me->kills += 1;
    frames(1);
    ASSERT_EQ(live_children("/Boards/FinalScoreBoard/Box/List"), std::vector<SceneObject*>{row});
    EXPECT_EQ(row->find_child("Kills")->get_component<TextLabel>()->text, "Kills: 1");
    me->kills -= 1;
}

// The clock travels as the newest value of each tick, unreliable: over a link that loses a
// tenth of the datagrams each way and holds the rest 50 to 150 ms (so out of order), a
// client still hears it run down, never back up, and reach zero soon after the host's match
// ends: the host goes on sending zero. Real time, so that the link's delays mean something.
TEST_F(HostMatch, OverALossyLinkTheClockStillReachesZeroOnTheClient) {
    LossyRelay relay(net->port(), LossyRelay::Link{0.1, 0.05, 0.15, 11});
    ASSERT_NE(relay.port(), 0);
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    int frame = 0;
    std::function<void()> pump = [&] {
        frames(1);
        if (++frame % 6 == 0) client.tick();  // as the game's client, on its network ticks
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    };
    ASSERT_TRUE(client.connect(relay.port(), pump, 900));
    client.hello();
    ASSERT_TRUE(client.wait(
        pump, [&] { return !client.of_type(net::SceneMsg::type).empty(); }, 900));
    client.ready_and_add_player();
    ASSERT_TRUE(client.wait(
        pump, [&] { return GameManagerNet::GetAllPlayers().size() == 2; }, 900));

    gm->hostTime = 2;
    LobbyPanel::isMatchStarted = true;
    auto times = [&] {
        std::vector<float> out;
        for (auto& m : client.of_type(net::kClientCallMessage)) {
            combat::DecodedMessage d;
            std::string error;
            if (combat::decode(m, d, error) && d.info->hash == GameManagerNet::kRpcRpcSendTime)
                out.push_back(d.args[0].f);
        }
        return out;
    };
    ASSERT_TRUE(client.wait(
        pump, [&] { return at("/Boards/FinalScoreBoard")->active_self(); }, seconds(3.0f)));
    EXPECT_TRUE(client.wait(
        pump, [&] { return !times().empty() && times().back() <= 0; }, seconds(1.0f)))
        << "the end did not reach the client";
    std::vector<float> heard = times();
    EXPECT_TRUE(std::is_sorted(heard.rbegin(), heard.rend())) << "the clock went back up";
    EXPECT_GT(heard.size(), 10u) << "about ten a second, less what the link lost";
    EXPECT_GT(relay.dropped(), 0u);
    LobbyPanel::isMatchStarted = false;
}

TEST_F(HostMatch, ATimeAboveZeroBeforeTheCheckEndsCancelsTheEnd) {
    LobbyPanel::isMatchStarted = true;
    frames(1);
    set_clock(0.01f);
    frames(2);  // at zero: a check is pending
    set_clock(30);
    frames(seconds(0.5f));
    EXPECT_FALSE(at("/Boards/FinalScoreBoard")->active_self());
    EXPECT_EQ(eng->time_scale(), 1.0f);
}

TEST_F(HostMatch, TenHitsKillAndTheTankComesBackAtAStartPositionAfterThreeSeconds) {
    const std::string id = me->object().name;
    ASSERT_EQ(id, "Player " + std::to_string(me->net_id()));
    auto* drive = me->get_component<JoystickNet>();
    auto* gun = me->get_component<playershootNet>();
    for (int k = 1; k <= 9; ++k) me->RpcTakeDamage(10, id);
    frames(2);  // client calls reach the host's own client at its next frame
    EXPECT_EQ(me->currentHealth, 10.0f);
    EXPECT_TRUE(logsink::contains(id + " now has 90 health"));
    EXPECT_FALSE(me->isDead());
    me->RpcTakeDamage(10, id);  // the tenth: health 0 kills
    frames(2);
    ASSERT_TRUE(me->isDead());
    EXPECT_TRUE(logsink::contains(id + " is DEAD!"));
    EXPECT_EQ(me->object().position(), me->disPosition);
    EXPECT_FALSE(drive->enabled());
    EXPECT_FALSE(gun->enabled());
    EXPECT_FALSE(me->get_component<Collider>()->enabled());
    EXPECT_EQ(me->kills, 1);  // its own shot: a kill and a death
    EXPECT_EQ(me->deaths, 1);
    // The kill line, and the scoreboard while the local player is dead.
    auto lines = live_children("/MatchHUD/KillFeed");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->find_child("Text")->get_component<TextLabel>()->text,
              "<color=red><b>New Player</b> killed <i>New Player</i>");
    EXPECT_TRUE(at("/Boards/ScoreBoard")->active_self());
    auto rows = live_children("/Boards/ScoreBoard/Box/List");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->find_child("Score")->get_component<TextLabel>()->text, "Score: 0");
    me->RpcTakeDamage(10, id);  // a dead tank takes nothing
    frames(2);
    EXPECT_EQ(logsink::count(id + " now has"), 10);
    frames(seconds(2.0f));
    EXPECT_TRUE(live_children("/MatchHUD/KillFeed").empty());  // gone two seconds after the kill
    EXPECT_TRUE(me->isDead());

    frames_until([&] { return !me->isDead(); }, seconds(2.0f));
    EXPECT_FALSE(me->isDead());
    EXPECT_EQ(me->currentHealth, me->maxhealth);
    bool at_start = false;
    for (auto* s : eng->find_components<NetStartPosition>())
        at_start |= distance(s->position(), me->position()) < 1e-3f;
    EXPECT_TRUE(at_start);
    EXPECT_TRUE(drive->enabled());
    EXPECT_TRUE(gun->enabled());
    EXPECT_TRUE(me->get_component<Collider>()->enabled());
    frames(seconds(0.2f));
    EXPECT_TRUE(logsink::contains(id + " Respawned."));
    EXPECT_FALSE(at("/Boards/ScoreBoard")->active_self());
    EXPECT_TRUE(live_children("/Boards/ScoreBoard/Box/List").empty());  // rows go when it hides
}

TEST_F(HostMatch, APlayerSetUpAfterItsBroadcastRecordsItsStatesWhenItFirstDies) {
    // As on a peer that came late: no broadcast recorded the states, and its drive is off.
    me->firstSetup = true;
    auto* drive = me->get_component<JoystickNet>();
    drive->set_enabled(false);
    me->RpcTakeDamage(1000, "Player 99");  // a killer nobody registered: no kill, still a death
    frames(2);
    ASSERT_TRUE(me->isDead());
    EXPECT_EQ(me->kills, 0);
    EXPECT_EQ(me->deaths, 1);
    EXPECT_TRUE(live_children("/MatchHUD/KillFeed").empty());
    frames(seconds(3.3f));
    ASSERT_FALSE(me->isDead());
    EXPECT_FALSE(drive->enabled());  // restored as it was, not switched on
    EXPECT_TRUE(me->get_component<playershootNet>()->enabled());
}

TEST_F(HostMatch, TheServerCleansANameBeforeSettingIt) {
    me->get_component<PlayerSetup>()->CmdSetUsername(me->object().name, "  <b>Eve\x07</b>\tthe_Great_and_Terrible  ");
    EXPECT_EQ(me->username, "Evethe_Great_and_Terribl");  // the markup goes whole
    EXPECT_TRUE(logsink::contains("Evethe_Great_and_Terribl has joined!"));
    me->get_component<PlayerSetup>()->CmdSetUsername(me->object().name, " \x01<> ");
    EXPECT_EQ(me->username, "New Player");  // nothing left: the default name
}

TEST_F(HostMatch, TheHostsGunHitsTheOtherPlayerAndItsLeavingUnregistersIt) {
    Player* other = join();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->object().layer_name(), "RemotePlayer");
    EXPECT_FALSE(other->get_component<JoystickNet>()->enabled());  // only its owner drives it
    // Ten units beside the host's tank at its start, the fire stick held towards it.
    Vec3 ahead = me->position() + Vec3(10, 0, 0);
    other->object().set_position(ahead);
    frames(1);
    input::set_override(kAxisFireX, 1);
    frames_until([&] { return other->currentHealth < 100; }, 30);
    input::set_override(kAxisFireX, 0);
    EXPECT_EQ(other->currentHealth, 100.0f - me->get_component<playershootNet>()->weapon.damage);
    EXPECT_TRUE(logsink::contains(other->object().name + " has been shot."));
    EXPECT_LT(playershootNet::currentBullets, me->get_component<playershootNet>()->totalBullets);
    // The joined player aims its turret a quarter turn: the aim rides with its tank's
    // transform, and the server's copy turns its turret that way.
    SceneObject* turret = other->object().find_child("Model/Turret");
    NetWriter w;
    net::write(
        w, net::TransformsMsg{1000, {{other->net_id(), true, net::to_net(ahead), {0, 0, 0, 1}, true, glm::radians(90.0f)}}},
        net::Bounds{});
    client.send(w, 1);
    client.wait([this] { frames(1); }, [] { return false; }, 30);
    Vec3 along = turret->forward() - other->object().right();
    EXPECT_LT(glm::length(along), 1e-3f) << "the turret points to the tank's right";

    // The shell was spawned on every peer from the server's muzzle.
    EXPECT_TRUE(
        client.wait([this] { frames(1); }, [&] { return !client.of_type(net::SpawnMsg::type).empty(); }));

    // The other player leaves for good (no place kept for a rejoin): unregistered, its name
    // no longer found.
    net->rejoin_window = 0;
    std::string gone = other->object().name;
    client.close();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (GameManagerNet::GetPlayer(gone) && std::chrono::steady_clock::now() < until) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(GameManagerNet::GetPlayer(gone), nullptr);
    EXPECT_EQ(GameManagerNet::GetAllPlayers().size(), 1u);
}

// The host's own player hears the calls the server sends it through an in-process queue.
// A hit that another player reports reaches the server as the host's frame begins; its
// damage call runs on the host's own copy in that same frame, before anything is drawn, so
// the host's HUD never lags the hit.
TEST_F(HostMatch, AHitOnTheHostShowsOnItsHudInTheFrameItArrives) {
    Player* shooter = join();
    ASSERT_NE(shooter, nullptr);
    Image* hud = Player::playerHealthBar.get();
    ASSERT_NE(hud, nullptr);
    // Ten units behind the host's tank, its turret pointing at it: a hit the host believes.
    SceneObject* muzzle = shooter->get_component<playershootNet>()->Bulletrelease.get();
    ASSERT_NE(muzzle, nullptr);
    Vec3 aim = muzzle->forward();
    aim.y = 0;
    shooter->object().set_position(me->position() - glm::normalize(aim) * 10.0f);
    NetWriter shot, report;
    net::begin_call(shot, net::kCommandMessage, playershootNet::kCmdCmdSpawnBullet, shooter->net_id());
    net::finish_message(shot);
    net::begin_call(report, net::kCommandMessage, playershootNet::kCmdCmdPlayerShot, shooter->net_id());
    report.write_text(me->object().name);
    report.write_int32(10);
    report.write_text(shooter->object().name);
    net::finish_message(report);
    shot.write_bytes(report.bytes());  // one packet, as the client's tick sends them
    client.send(shot);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (me->currentHealth == me->maxhealth && std::chrono::steady_clock::now() < until) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(me->currentHealth, me->maxhealth - 10);
    EXPECT_FLOAT_EQ(hud->fill_amount, me->currentHealth / me->maxhealth) << "the HUD a frame behind";
}

// A dead tank waits where every peer sees it as the host does: inside the box transforms
// are carried in (not clamped to its edge), under the ground, its health bar hidden on
// every peer (world canvases are drawn over the scene) until it comes back.
TEST_F(HostMatch, ADeadTankWaitsOutOfSightWhereEveryPeerSeesItToo) {
    Player* other = join();
    ASSERT_NE(other, nullptr);
    SceneObject* bar_canvas = me->object().find_child("HealthCanvas");
    SceneObject* their_bar = other->object().find_child("HealthCanvas");
    ASSERT_TRUE(bar_canvas && their_bar);
    EXPECT_TRUE(bar_canvas->active_self());
    me->RpcTakeDamage(1000, other->object().name);
    other->RpcTakeDamage(1000, me->object().name);
    frames(2);
    ASSERT_TRUE(me->isDead());
    EXPECT_FALSE(bar_canvas->active_self());
    EXPECT_FALSE(their_bar->active_self());
    EXPECT_LT(me->position().y, -1.0f) << "below the ground";
    // Where the client is shown the host's dead tank.
    net::SessionMsg session;
    auto sessions = client.of_type(net::SessionMsg::type);
    ASSERT_EQ(sessions.size(), 1u);
    NetReader sr = RawClient::body(sessions[0]);
    ASSERT_TRUE(net::read(sr, session));
    std::function<void()> pump = [this] { frames(1); };
    auto shown = [&](Vec3& where) {
        for (auto& m : client.of_type(net::TransformsMsg::type)) {
            net::TransformsMsg t;
            NetReader r = RawClient::body(m);
            if (!net::read(r, t, session.bounds)) continue;
            for (auto& e : t.entries)
                if (e.object == me->net_id()) where = {e.position.x, e.position.y, e.position.z};
        }
        return where;
    };
    Vec3 where{};
    ASSERT_TRUE(client.wait(
        pump, [&] { return distance(shown(where), me->disPosition) < 0.01f; }, 30))
        << "shown at (" << where.x << ", " << where.y << ", " << where.z << ")";
    frames_until([&] { return !me->isDead(); }, seconds(4.0f));
    ASSERT_FALSE(me->isDead());
    frames(1);
    EXPECT_TRUE(bar_canvas->active_self());
}

// The host checks how fast the owner's tank moves: honest driving at the drive's top speed
// (both stick axes full) passes and a forged jump across the map is cut short. A death or a
// respawn puts the tank where the host says: the owner is told the place, and its updates
// count again only once they come from there, so that no death lets it jump anywhere else.
// The game's own tank, driven at its drive's speed (both stick axes full) by an honest owner
// and claimed five times as fast by a cheat, at 10, 20 and 100 updates a second: the host's
// copy keeps up with the honest one and holds the cheat near the drive's top speed.
TEST_F(HostMatch, TheGameTankIsRelayedNoFasterThanItsDriveHoweverOftenItSends) {
    net->max_messages_per_second = 10000;  // the updates come faster in real time than in the game's
    Player* theirs = join();
    ASSERT_NE(theirs, nullptr);
    uint32_t id = theirs->net_id();
    const float top = theirs->get_component<JoystickNet>()->speed * std::sqrt(2.0f);
    struct Case {
        int rate;
        float times_top;
    };
    const Case cases[] = {{10, 1}, {10, 5}, {20, 1}, {20, 5}, {100, 1}, {100, 5}};
    for (auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} a second at {} times the top speed", c.rate, c.times_top));
        Vec3 start = theirs->position();
        Vec3 dir = glm::normalize(Vec3{start.x > 0 ? -1.0f : 1.0f, 0, start.z > 0 ? -1.0f : 1.0f});
        Vec3 v = dir * top * c.times_top;
        double t0 = eng->unscaled_time();
        const double kSeconds = 1.5, kFrom = 0.75;  // measured once the first allowance is spent
        int sent = 0;
        Vec3 at_from = start;
        while (eng->unscaled_time() - t0 < kSeconds) {
            double t = eng->unscaled_time() - t0;
            for (; sent <= int(t * c.rate); ++sent) {
                Vec3 p = start + v * float(double(sent) / c.rate);
                NetWriter w;
                net::write(w, net::TransformMsg{id, {p.x, p.y, p.z}, {0, 0, 0, 1}});
                client.send(w);
            }
            frames(1);
            client.poll();
            if (t < kFrom) at_from = theirs->position();
        }
        float speed = glm::length(theirs->position() - at_from) / float(eng->unscaled_time() - t0 - kFrom);
        std::printf("the game's tank (top %.1f m/s) at %3d updates a second, claimed %5.1f m/s: relayed %5.1f m/s\n",
                    top, c.rate, top * c.times_top, speed);
        EXPECT_LE(speed, top * (1 + NetTransform::kSpeedTolerance) + 0.5f);
        if (c.times_top <= 1) {
            EXPECT_GE(speed, top * 0.95f) << "an honest tank is never held back";
        }
        frames(60);  // it comes to rest before the next case
    }
}

TEST_F(HostMatch, TheOwnersTankDrivesAtTopSpeedAndGoesOnlyWhereTheHostPutsIt) {
    Player* theirs = join();
    ASSERT_NE(theirs, nullptr);
    uint32_t id = theirs->net_id();
    std::function<void()> pump = [this] { frames(1); };
    auto send = [&](Vec3 p) {
        NetWriter w;
        net::write(w, net::TransformMsg{id, {p.x, p.y, p.z}, {0, 0, 0, 1}});
        client.send(w);
        frames(6);  // a tenth of a second, as the client's ticks come
    };
    // Where the host has told the owner to put its tank, in order.
    auto told = [&] {
        std::vector<Vec3> out;
        for (auto& m : client.of_type(net::TransformMsg::type)) {
            net::TransformMsg t;
            NetReader r = RawClient::body(m);
            if (net::read(r, t, client.session.bounds) && t.object == id) out.push_back({t.position.x, t.position.y, t.position.z});
        }
        return out;
    };
    float top = theirs->get_component<JoystickNet>()->speed * std::sqrt(2.0f);
    Vec3 at = theirs->position();
    logsink::clear();
    for (int i = 0; i < 20; ++i) {
        at += Vec3{top * 0.1f, 0, top * 0.1f} / std::sqrt(2.0f);
        send(at);
    }
    EXPECT_FALSE(logsink::contains("Clamped")) << "driving at the top speed";

    Vec3 before = theirs->position();
    send(at + Vec3{at.x > 0 ? -100.0f : 100.0f, 0, 0});  // inside the map
    EXPECT_TRUE(logsink::contains("is farther than it can move"));
    frames(30);
    EXPECT_LT(glm::length(theirs->position() - before), 10.0f) << "the forged jump is cut short";

    // Killed: the host parks its copy and tells the owner where.
    logsink::clear();
    Vec3 died_at = theirs->position();
    theirs->RpcTakeDamage(1000, me->object().name);
    frames(2);
    ASSERT_TRUE(theirs->isDead());
    EXPECT_EQ(theirs->position(), theirs->disPosition);
    ASSERT_TRUE(client.wait(pump, [&] { return !told().empty(); }));
    constexpr float kPacked = 0.005f;  // positions go packed within the map, a few millimetres a step
    EXPECT_LT(distance(told().back(), theirs->disPosition), kPacked);
    // What the owner sent before it heard is dropped without a word, and so is a claim to be
    // anywhere else: its tank stays parked.
    send(died_at);
    Vec3 start_nearby{0, 0.6f, 24};
    send(start_nearby);
    frames(30);
    EXPECT_EQ(theirs->position(), theirs->disPosition);
    EXPECT_FALSE(logsink::contains("transform of object"));
    // From where the host put it, it counts again.
    send(theirs->disPosition);
    frames(30);
    EXPECT_LT(distance(theirs->position(), theirs->disPosition), kPacked);
    EXPECT_FALSE(logsink::contains("transform of object"));

    // Respawned at the host's start position, told to the owner; the owner's claim to stand at
    // another start position is refused however long it insists, the host's is taken.
    frames_until([&] { return !theirs->isDead(); }, seconds(5.0f));
    ASSERT_FALSE(theirs->isDead());
    Vec3 start = theirs->position();
    ASSERT_TRUE(client.wait(pump, [&] { return told().size() == 2; }));
    EXPECT_LT(distance(told().back(), start), kPacked);
    Vec3 other = start;
    for (auto* s : eng->find_components<NetStartPosition>())
        if (distance(s->position(), start) > distance(other, start)) other = s->position();
    ASSERT_GT(distance(other, start), 5.0f);
    logsink::clear();
    for (int i = 0; i < 15; ++i) send(other);
    EXPECT_TRUE(logsink::contains("is not where the server put it"));
    EXPECT_LT(distance(theirs->position(), start), 1e-3f) << "no jump to a start of its own choosing";
    logsink::clear();
    Vec3 settled = start + Vec3{0, -0.3f, 0};  // it may have settled on the ground since
    send(settled);
    at = settled;
    for (int i = 0; i < 10; ++i) {
        at += Vec3{top * 0.1f, 0, top * 0.1f} / std::sqrt(2.0f);
        send(at);
    }
    frames(30);
    EXPECT_FALSE(logsink::contains("transform of object")) << "driving on from the host's start";
    EXPECT_LT(distance(theirs->position(), at), top * 0.1f + 0.01f);  // shown running on a tenth of a second at most
}

// The set-up broadcast restores a tank's defaults, full health among them. The owner asks for
// it once, when its tank starts; the host alone sends it after a respawn. A client asking again
// heals nothing, and a respawn restores its player once, with no peer trying to send the
// owner's command for it.
TEST_F(HostMatch, ASetUpIsTheOwnersOnceAndTheHostsAfterARespawn) {
    Player* theirs = join();
    ASSERT_NE(theirs, nullptr);
    std::function<void()> pump = [this] { frames(1); };
    auto ask_for_setup = [&] {
        NetWriter w;
        net::begin_call(w, net::kCommandMessage, Player::kCmdCmdBroadCastNewPlayerSetup, theirs->net_id());
        net::finish_message(w);
        client.send(w);
    };
    auto setups = [&] {
        int n = 0;
        for (auto& m : client.of_type(net::kClientCallMessage)) {
            combat::DecodedMessage d;
            std::string error;
            if (combat::decode(m, d, error) && d.info->hash == Player::kRpcRpcSetupPlayerOnAllClients &&
                d.object == theirs->net_id())
                ++n;
        }
        return n;
    };
    ask_for_setup();  // the first, as the owner's tank starts
    ASSERT_TRUE(client.wait(pump, [&] { return setups() == 1; }));
    theirs->RpcTakeDamage(30, me->object().name);
    frames(2);
    ASSERT_EQ(theirs->currentHealth, theirs->maxhealth - 30);
    for (int i = 0; i < 3; ++i) ask_for_setup();
    client.wait(
        pump, [] { return false; }, 20);
    EXPECT_EQ(setups(), 1);
    EXPECT_EQ(theirs->currentHealth, theirs->maxhealth - 30) << "a client healed itself";

    logsink::clear();
    theirs->RpcTakeDamage(1000, me->object().name);
    frames(2);
    ASSERT_TRUE(theirs->isDead());
    frames_until([&] { return logsink::contains(theirs->object().name + " Respawned."); }, seconds(5.0f));
    ASSERT_TRUE(client.wait(pump, [&] { return setups() == 2; }));
    EXPECT_EQ(theirs->currentHealth, theirs->maxhealth);
    client.wait(
        pump, [] { return false; }, 20);
    EXPECT_EQ(setups(), 2) << "one set-up for the respawn";
    EXPECT_FALSE(logsink::contains("CmdBroadCastNewPlayerSetup not sent"));
}

}  // namespace
