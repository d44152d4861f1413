// A client taking the server's messages: spawns with their state and flags, state and owner
// updates, transforms, destroy, scene changes, and the messages it must refuse. The messages
// are handed to the manager as the transport would hand them over.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "net/net_fixture.h"
#include "platform/engine/template.h"
#include "platform/net/enet_setup.h"
#include "platform/net/net_transform.h"

namespace {

using namespace net;

class Client : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        make_templates();
        ASSERT_TRUE(net->register_spawnable("Crate"));
        ASSERT_TRUE(net->register_spawnable("ProbeTank"));
        // Nothing listens there; the messages below stand in for a server.
        ASSERT_TRUE(net->start_client("127.0.0.1", 9));
        record_messages();
        NetWriter w;
        write(w, WelcomeMsg{3});
        write(w, SessionMsg{{}, Bounds{}, kTable});
        deliver(w);
        ASSERT_TRUE(net->connected());
    }
    // The server's table of templates, as its session message gives it.
    static inline const std::vector<std::string> kTable = {"Crate", "ProbeTank", "Secret"};
    void deliver(const NetWriter& w) { net->receive(0, w.bytes()); }
    std::vector<uint8_t> crate_state(int score, const char* label) {
        NetWriter s;
        s.write_int32(score);
        s.write_text(label);
        return s.bytes();
    }
    // A template of the table goes by its place there, as a server sends it; another by
    // name; `place` names a place outright.
    Probe* spawn(uint32_t id, const char* tmpl, uint8_t flags, std::vector<std::vector<uint8_t>> states,
                 uint32_t place = 0) {
        std::vector<std::span<const uint8_t>> views(states.begin(), states.end());
        auto in_table = std::find(kTable.begin(), kTable.end(), tmpl);
        if (place == 0 && in_table != kTable.end()) place = uint32_t(in_table - kTable.begin()) + 1;
        NetWriter w;
        EXPECT_TRUE(write(w, SpawnMsg{id, place ? "" : tmpl, {4, 0, 4}, {0, 0, 0, 1}, flags, views, place}));
        deliver(w);
        NetIdentity* n = net->find(id);
        return n ? n->find_component<Probe>() : nullptr;
    }
};

TEST_F(Client, ASpawnedCopyKnowsItselfWhileBeingCreated) {
    Probe* p = spawn(5, "ProbeTank", kFlagLocalPlayer | kFlagAuthority, {{}, crate_state(7, "tank")});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id_at_create, 5u);
    EXPECT_TRUE(p->local_at_create);
    EXPECT_TRUE(p->client_started);
    EXPECT_TRUE(p->client_start_before_start);
    EXPECT_FALSE(p->identity()->server_copy());
    EXPECT_TRUE(p->is_client());
    EXPECT_TRUE(p->has_authority());
    EXPECT_EQ(p->score, 7);
    EXPECT_EQ(p->label, "tank");
    EXPECT_LT(glm::length(p->object().position() - Vec3{4, 0, 4}), 0.005f);  // packed within the map
    EXPECT_EQ(p->dirty_bits(), 0u);

    // Its command goes to the server as the frame the sender wrote, length filled in, after
    // the tank's pose, so that the server runs it where the tank was.
    p->CmdPoke(-2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].hex.substr(6, 5), "20 00") << "a transforms message";
    EXPECT_EQ(sent.back().hex, "0B 00 05 00 FB 01 4F 52 50 05 FB FE FF FF FF");

    // Ownership can be taken back; its commands then stay here.
    NetWriter o;
    write(o, OwnerMsg{5, 0});
    deliver(o);
    EXPECT_FALSE(p->has_authority());
    p->CmdPoke(1);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_TRUE(logsink::contains(
        "Command CmdPoke not sent: object 5 is neither this client's player object nor under its authority"));
}

TEST_F(Client, StateTransformAndDestroyApplyToTheCopy) {
    Probe* p = spawn(6, "ProbeTank", 0, {{}, crate_state(1, "a")});
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> delta = {Probe::kBitLabel, 2, 0, 'b', 'c'};
    NetWriter s;
    write(s, StateMsg{6, {{1, delta}}});
    deliver(s);
    EXPECT_EQ(p->label, "bc");
    EXPECT_EQ(p->score, 1);
    EXPECT_EQ(p->dirty_bits(), 0u);  // read values are stored straight

    // The copy is shown a little behind the newest update and glides there, never back.
    auto update = [&](uint32_t time_ms, Vec3 at) {
        NetWriter t;
        write(t, TransformsMsg{time_ms, {{6, true, {at.x, at.y, at.z}, {0, 0, 0, 1}}}}, Bounds{});
        deliver(t);
    };
    update(1000, {10, 0, 4});
    std::vector<float> xs;
    for (int i = 0; i < 20; ++i) {
        frames(1);
        xs.push_back(p->object().position().x);
    }
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_TRUE(std::any_of(xs.begin(), xs.end(), [](float x) { return x > 4.5f && x < 9.5f; }));  // on its way
    EXPECT_NEAR(xs.back(), 10.0f, 1e-2f);

    // Put elsewhere by the server (a death, a respawn): there at once, not across the map;
    // an update from before the move that comes late is let be, a later one taken.
    NetWriter jump;
    write(jump, TransformMsg{6, {-20, 0, -20}, {0, 0, 0, 1}});
    deliver(jump);
    EXPECT_LT(distance(p->object().position(), Vec3{-20, 0, -20}), 0.005f);  // packed within the map
    update(1050, {10.5f, 0, 4});
    frames(20);
    EXPECT_NEAR(distance(p->object().position(), Vec3{-20, 0, -20}), 0.0f, 1e-2f);
    update(1000 + 20 * 17 + 20 * 17, {-19, 0, -20});
    frames(30);
    EXPECT_NEAR(p->object().position().x, -19.0f, 1e-2f);

    Ref<SceneObject> obj = p->object().ref();
    NetWriter d;
    write(d, DestroyMsg{6});
    deliver(d);
    EXPECT_EQ(net->find(6), nullptr);
    frames(1);
    EXPECT_FALSE(obj);
}

TEST_F(Client, BadSpawnsAndStatesAreDroppedWithOneLine) {
    struct Case {
        const char* name;
        uint32_t id;
        const char* tmpl;
        std::vector<std::vector<uint8_t>> states;
        const char* line;
        uint32_t place = 0;
    } cases[] = {
        {"unregistered template",
         7,
         "Secret",
         {crate_state(1, "a")},
         "template \"Secret\" is not registered as spawnable here"},
        {"unregistered template, by name", 7, "Hidden", {crate_state(1, "a")},
         "template \"Hidden\" is not registered as spawnable here"},
        {"a place past the server's table", 7, "", {crate_state(1, "a")},
         "Dropped the spawn of object 7: template 4 is not in the server's table of 3", 4},
        {"a state with a byte too many",
         8,
         "Crate",
         {{1, 0, 0, 9}},
         "Dropped the spawn of object 8: component 0: 1 unexpected bytes"},
        {"a state cut short", 9, "Crate", {{1, 5, 0}}, "Dropped the spawn of object 9: component 0: text count 5"},
        {"too few component states", 10, "ProbeTank", {{}}, "it has 2 networked components here and 1 on the server"},
        {"identity number 0", 0, "Crate", {crate_state(1, "a")}, "that identity number is taken"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        int before = error_lines();
        EXPECT_EQ(spawn(c.id, c.tmpl, 0, c.states, c.place), nullptr);
        EXPECT_EQ(error_lines(), before + 1);
        EXPECT_TRUE(logsink::contains(c.line)) << logsink::lines().back().text;
    }
    frames(1);
    EXPECT_TRUE(engine().find_components<Probe>(true).empty());  // nothing half-made is left

    Probe* p = spawn(11, "Crate", 0, {crate_state(4, "ok")});
    ASSERT_NE(p, nullptr);
    int before = error_lines();
    std::vector<uint8_t> bad_delta = {Probe::kBitScore};  // the bit says a score follows; none does
    NetWriter s;
    write(s, StateMsg{11, {{0, bad_delta}, {5, bad_delta}}});
    deliver(s);
    EXPECT_EQ(error_lines(), before + 2);
    EXPECT_TRUE(logsink::contains("Dropped the state of object 11 component 0"));
    EXPECT_TRUE(logsink::contains("it has no networked component 5"));
    EXPECT_EQ(p->score, 4);
    EXPECT_EQ(spawn(11, "Crate", 0, {crate_state(1, "a")}), p);  // a second spawn of 11 changes nothing
    EXPECT_TRUE(logsink::contains("Dropped the spawn of object 11: that identity number is taken"));
}

TEST_F(Client, SceneObjectsAreMatchedByTheirPlaceInTheScene) {
    // The server's scene: an empty one built in code; the client follows and reports ready.
    NetWriter sc;
    write(sc, SceneMsg{-1});
    sent.clear();
    deliver(sc);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].hex, "00 00 18 00");  // ready
    EXPECT_EQ(sent[1].hex, "00 00 19 00");  // add player
    EXPECT_TRUE(net->ready());

    // Two objects of a scene file share a path; their order in the file tells them apart.
    engine().load_scene_json_now(Json::parse(R"({"name": "Yard", "objects": [
        {"name": "Box", "components": [{"type": "NetIdentity"}, {"type": "Probe"}]},
        {"name": "Box", "components": [{"type": "NetIdentity"}, {"type": "Probe"}]}]})"));
    std::vector<uint8_t> st = crate_state(2, "second");
    NetWriter w;
    write(w, SpawnSceneMsg{20, "/Box#1", 0, {st}});
    write(w, SpawnSceneMsg{21, "/Nowhere#0", 0, {st}});
    deliver(w);
    auto probes = engine().find_components<Probe>(true);
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0]->net_id(), 0u);
    EXPECT_EQ(probes[1]->net_id(), 20u);
    EXPECT_EQ(probes[1]->label, "second");
    EXPECT_TRUE(probes[1]->client_started);
    EXPECT_TRUE(
        logsink::contains("Dropped the spawn of scene object 21 (/Nowhere#0): it is not in this client's scene"));
}

TEST_F(Client, ACommandReachingAClientRunsNothingAndSaysSo) {
    Probe* p = spawn(5, "Crate", 0, {crate_state(1, "a")});
    ASSERT_NE(p, nullptr);
    NetWriter w;
    begin_call(w, kCommandMessage, Probe::kCmdCmdPoke, 5);
    w.write_int32(3);
    finish_message(w);
    deliver(w);
    EXPECT_TRUE(logsink::contains("Command CmdPoke called on client."));
    EXPECT_EQ(Probe::events, (std::vector<std::string>{"client start 5"}));
    // A client call runs, and one for an object this client does not have is dropped.
    NetWriter c;
    begin_call(c, kClientCallMessage, Probe::kRpcRpcEcho, 5);
    c.write_int32(1);
    c.write_text("x");
    finish_message(c);
    NetWriter missing;
    begin_call(missing, kClientCallMessage, Probe::kRpcRpcEcho, 77);
    missing.write_int32(1);
    missing.write_text("x");
    finish_message(missing);
    deliver(c);
    deliver(missing);
    // The whole story: the copy started as a client, the poke ran nothing, the echo ran once,
    // and the call for object 77 ran nowhere.
    EXPECT_EQ(Probe::events, (std::vector<std::string>{"client start 5", "echo 1 x on 5"}));
    EXPECT_TRUE(logsink::contains("Dropped RpcEcho for object 77: no such object on this client"));
}

TEST_F(Client, ARefusalStopsTheClientWithTheServersReason) {
    std::string why;
    net->on_disconnected = [&](const std::string& r) { why = r; };
    NetWriter w;
    write(w, RefuseMsg{"networked classes differ: the client has the networked class \"X\", the server does not"});
    deliver(w);
    EXPECT_FALSE(net->client_active());
    EXPECT_EQ(why, "networked classes differ: the client has the networked class \"X\", the server does not");
    EXPECT_TRUE(logsink::contains("Refused by the server: networked classes differ"));
}

}  // namespace

namespace {

// A shell spawned with its velocity flies on the client by itself: no transform is needed.
TEST_F(Client, ABallisticCopyFliesFromItsSpawnVelocity) {
    Template::from_json("Shell", Json::parse(R"({"name": "Shell", "components": [{"type": "NetIdentity"},
        {"type": "NetTransform", "ballistic": true, "gravity": 10}]})"));
    ASSERT_TRUE(net->register_spawnable("Shell"));
    NetWriter v;
    v.write_u16(20 * 64);  // m/s in 64ths, each axis
    v.write_u16(5 * 64);
    v.write_u16(0);
    v.write_u16(50);  // it flew 50 ms on the server before it was sent
    std::vector<std::span<const uint8_t>> states{v.bytes()};
    NetWriter w;
    ASSERT_TRUE(write(w, SpawnMsg{30, "Shell", {0, 1, 0}, {0, 0, 0, 1}, 0, states}));
    deliver(w);
    NetIdentity* shell = net->find(30);
    ASSERT_NE(shell, nullptr);
    // It starts as far along as it has flown since the shot: that, and a round trip.
    float ahead = std::min(0.5f, 0.05f + float(net->server_round_trip()));
    EXPECT_NEAR(shell->object().position().x, 20 * ahead, 0.01f);
    frames(30);  // half a second
    Vec3 p = shell->object().position();
    EXPECT_NEAR(p.x, 20 * ahead + 10.0f, 0.2f);
    EXPECT_NEAR(p.y, 1 + 5 * ahead + 5 * 0.5f - 0.5f * 10 * 0.25f, 0.2f);  // up, and falling back

    // A velocity cut short is refused with the spawn.
    NetWriter bad_v;
    for (int i = 0; i < 2; ++i) bad_v.write_u16(0);
    std::vector<std::span<const uint8_t>> bad_states{bad_v.bytes()};
    NetWriter bad;
    ASSERT_TRUE(write(bad, SpawnMsg{31, "Shell", {0, 1, 0}, {0, 0, 0, 1}, 0, bad_states}));
    deliver(bad);
    EXPECT_EQ(net->find(31), nullptr);
    EXPECT_TRUE(logsink::contains("Dropped the spawn of object 31: component 0: "));
    EXPECT_TRUE(logsink::contains("cut short at byte 4"));
}

}  // namespace

namespace {

// Back at the same server after a drop, the client presents the token of its last session;
// at another server it presents none.
TEST_F(Client, BackAtTheSameServerTheClientPresentsItsLastToken) {
    SessionMsg first;
    first.token.fill(0x5A);
    NetWriter s1;
    write(s1, first);
    deliver(s1);
    net->stop();

    auto reconnect = [&](uint16_t port) {
        sent.clear();
        EXPECT_TRUE(net->start_client("127.0.0.1", port));
        NetWriter w;
        write(w, WelcomeMsg{5});
        SessionMsg next;
        next.token.fill(0x77);
        write(w, next);
        deliver(w);
        std::vector<std::string> resumes;
        for (auto& m : sent)
            if (m.hex.substr(6, 2) == "22") resumes.push_back(m.hex);  // type 34, resume
        net->stop();
        return resumes;
    };
    auto same = reconnect(9);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0], "10 00 22 00 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A");
    // The next time it presents the token that session gave it.
    auto again = reconnect(9);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].substr(12, 2), "77");
    EXPECT_TRUE(reconnect(10).empty());  // another server: no token of ours
}

}  // namespace

namespace {

// A bare ENet host on 127.0.0.1 serviced on a thread of its own, standing in for a server
// that answers as a live one would while the client's frame waits: it records how each
// connection ended.
class BareServer {
public:
    BareServer() {
        net::enet_ready();
        ENetAddress a{};
        enet_address_set_host(&a, "127.0.0.1");
        a.port = 0;
        host_ = enet_host_create(&a, 4, net::kChannelCount, 0, 0);
        if (host_) thread_ = std::thread([this] { run(); });
    }
    ~BareServer() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        if (host_) enet_host_destroy(host_);
    }
    uint16_t port() const { return host_ ? host_->address.port : 0; }
    std::atomic<int> connects{0}, disconnects{0};
    std::atomic<uint32_t> last_word{0};

private:
    void run() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        ENetEvent e;
        while (!done_ && std::chrono::steady_clock::now() < end) {
            if (enet_host_service(host_, &e, 5) <= 0) continue;
            if (e.type == ENET_EVENT_TYPE_CONNECT) ++connects;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                last_word = e.data;
                ++disconnects;
            }
        }
    }
    ENetHost* host_ = nullptr;
    std::thread thread_;
    std::atomic<bool> done_{false};
};

// A client that stops says it is leaving, so that the server need not keep its place; the
// word is acknowledged before the client's socket goes.
TEST_F(NetTest, AStoppingClientTellsTheServerItIsLeaving) {
    BareServer server;
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(net->start_client("127.0.0.1", server.port()));
    auto until = [&](const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    ASSERT_TRUE(until([&] { return server.connects == 1; }));
    frames(1);
    net->stop();
    EXPECT_FALSE(net->client_active());
    ASSERT_TRUE(until([&] { return server.disconnects == 1; }));
    EXPECT_EQ(server.last_word.load(), net::kLeavingWord);
}

}  // namespace

namespace {

// A bare ENet host on its own thread that plays a host in a match towards one client: it
// welcomes it, gives it a tank of its own, then sends it something reliable ten times a
// second (acknowledged by the client); it counts the datagrams the client sends.
class ChattyServer {
public:
    ChattyServer() {
        net::enet_ready();
        ENetAddress a{};
        enet_address_set_host(&a, "127.0.0.1");
        a.port = 0;
        host_ = enet_host_create(&a, 1, net::kChannelCount, 0, 0);
        if (host_) thread_ = std::thread([this] { run(); });
    }
    ~ChattyServer() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        if (host_) enet_host_destroy(host_);
    }
    uint16_t port() const { return host_ ? host_->address.port : 0; }
    std::atomic<uint32_t> datagrams_from_client{0}, transforms_from_client{0};

private:
    void send(const NetWriter& w) {
        ENetPacket* p = enet_packet_create(w.bytes().data(), w.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(peer_, net::kReliableChannel, p) != 0) enet_packet_destroy(p);
        enet_host_flush(host_);
    }
    void run() {
        using Clock = std::chrono::steady_clock;
        auto end = Clock::now() + std::chrono::seconds(60);
        auto next = Clock::now();
        bool welcomed = false;
        ENetEvent e;
        while (!done_ && Clock::now() < end) {
            if (enet_host_service(host_, &e, 2) > 0) {
                if (e.type == ENET_EVENT_TYPE_CONNECT) peer_ = e.peer;
                if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (e.channelID == net::kTransformChannel) ++transforms_from_client;
                    enet_packet_destroy(e.packet);
                    if (!welcomed) {  // the hello
                        welcomed = true;
                        NetWriter s;
                        s.write_int32(0);
                        s.write_text("tank");
                        std::vector<std::span<const uint8_t>> states{{}, s.bytes()};
                        NetWriter w;
                        net::write(w, net::WelcomeMsg{1});
                        net::write(w, net::SpawnMsg{5,
                                             "ProbeTank",
                                             {0, 0, 0},
                                             {0, 0, 0, 1},
                                             uint8_t(net::kFlagLocalPlayer | net::kFlagAuthority),
                                             states});
                        send(w);
                    }
                }
            }
            if (welcomed && Clock::now() >= next) {
                next += std::chrono::milliseconds(100);
                NetWriter w;
                net::write(w, net::OwnerMsg{99, 0});  // of no object there: read and let be
                send(w);
            }
            datagrams_from_client = host_->totalReceivedPackets;
        }
    }
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    std::thread thread_;
    std::atomic<bool> done_{false};
};

// A client reads the link every frame, and sends its tank's transforms in the same step, so
// that the acknowledgements of what the server sent ride in the datagram that carries them
// when the two fall in one frame: never a read and then a send.
TEST_F(NetTest, AClientReadsAndSendsInOneDatagram) {
    make_templates();
    ASSERT_TRUE(net->register_spawnable("ProbeTank"));
    ChattyServer server;
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(net->start_client("127.0.0.1", server.port()));
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    auto frame = [&] {  // paced to real time, so that the server's ten a second match the ticks
        if (NetIdentity* tank = net->find(5)) tank->object().translate({0.05f, 0, 0});
        frames(1);
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    };
    for (int i = 0; i < 1200 && !net->find(5); ++i) frame();
    ASSERT_NE(net->find(5), nullptr);
    for (int i = 0; i < 30; ++i) frame();
    uint32_t datagrams0 = server.datagrams_from_client, transforms0 = server.transforms_from_client;
    constexpr int kFrames = 120, kUpdates = 40, kServerSends = 20;  // 2 s: 20 updates and 10 sends a second
    for (int i = 0; i < kFrames; ++i) frame();
    uint32_t datagrams = server.datagrams_from_client - datagrams0;
    uint32_t transforms = server.transforms_from_client - transforms0;
    EXPECT_GE(transforms, uint32_t(kUpdates - 2)) << "a transform each interval";
    // The server's sends that fall in a frame without a transform are acknowledged alone;
    // never a datagram for the read and another for the transform (and the odd ping).
    EXPECT_LE(datagrams, uint32_t(kUpdates + kServerSends + 6)) << "one datagram a frame at most";
}

}  // namespace
