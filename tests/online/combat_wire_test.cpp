// The game's messages without a peer: their hashes and registrations, Player's state bytes,
// and the lines each sender and handler logs on the wrong side.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "online/combat/player_state.h"
#include "online/combat_fixture.h"
#include "platform/net/message_registry.h"

namespace {

// Each message's hash as it goes on the wire, by class and name. Fixed for good: a peer
// finds the handler of what it receives by these bytes alone.
TEST(CombatMessages, EveryDeclaredMessageKeepsItsWireBytesAndReachesItsClassesHandler) {
    // Each value is a packed hash as net::to_hex prints it: FB, then four bytes. Class and name
    // together make the key, since playershootNet and playershoot_Net both declare a
    // CmdSpawnBullet, with different bytes.
    const std::map<std::string, std::string> wire{
        {"Player.CmdBroadCastNewPlayerSetup", "FB 1C E5 AF C5"},
        {"Player.RpcSetupPlayerOnAllClients", "FB 2D 2A 43 1A"},
        {"Player.RpcTakeDamage", "FB 4D AD 2A 60"},
        {"Player.RpcShowWaiting", "FB 17 5A 6E 2D"},
        {"PlayerSetup.CmdStartMatch", "FB DF D0 DC 10"},
        {"PlayerSetup.CmdSetUsername", "FB 7C B4 FC EB"},
        {"PlayerSetup.RpcStartMatch", "FB 35 A1 88 91"},
        {"GameManagerNet.RpcSendTime", "FB 0D B2 45 EF"},
        {"GameManagerNet.RpcLobbyCountdown", "FB 27 0D 1C 5B"},
        {"PlayerSpawner_Net.CmdSpawnThePlayer", "FB 7C C5 16 73"},
        {"playershootNet.CmdSpawnBullet", "FB BE 6D 7A 40"},
        {"playershootNet.CmdPlayerShot", "FB FA 6F 55 D6"},
        {"playershoot_Net.CmdSpawnBullet", "FB E1 51 8F 8B"},
        {"playershoot_Net.CmdShooRay", "FB 79 BC CA 46"},
    };
    // Names are collected so the table can be checked both ways: a message with no row fails
    // inside the loop, a row with no message fails after it.
    std::set<std::string> seen;
    for (const combat::MessageInfo& m : combat::messages()) {
        SCOPED_TRACE(m.full_name());
        seen.insert(m.full_name());
        auto bytes = wire.find(m.full_name());
        ASSERT_NE(bytes, wire.end()) << "a new message is given its bytes here";
        NetWriter w;
        w.write_packed(static_cast<uint32_t>(m.hash));
        EXPECT_EQ(net::to_hex(w.bytes()), bytes->second);

        // What arrives under those bytes runs on a component of the message's own class.
        const HandlerEntry* h = net::find_handler(static_cast<uint32_t>(m.hash));
        ASSERT_NE(h, nullptr);
        // The class entry is looked up to compare its name with the message's class. This catches
        // a CmdSpawnBullet registered for the wrong one of the two classes that declare it.
        const ClassEntry* c = net::find_class(h->cls);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->name, m.cls);
    }
    for (auto& [name, bytes] : wire) EXPECT_TRUE(seen.count(name)) << name << " is declared";
}

// The vectors are compared in order, so class_signatures must give names sorted by character code:
// capitals before small letters, and playershootNet before playershoot_Net because N comes before
// the underscore.
TEST(CombatMessages, TheClassesComparedBetweenPeersAreThoseWithMessagesAndTheTransformSync) {
    std::vector<std::string> names;
    for (auto& c : net::class_signatures()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"GameManagerNet", "NetTransform", "Player", "PlayerSetup",
                                               "PlayerSpawner_Net", "playershootNet", "playershoot_Net"}));
}

TEST(PlayerState, FullAndEveryCombinationOfDirtyBits) {
    using player_state::View;
    NetWriter fresh;
    EXPECT_TRUE(player_state::write(fresh, View{false, 100, "New Player"}, 0, true));
    // A full state is written whatever the dirty bits, here 0, and no bit word goes before it. The
    // bytes split as 00 for isDead, 00 00 C8 42 for 100.0f with the low byte first, 0A 00 for a
    // length of ten, then the ten characters of the name.
    EXPECT_EQ(net::to_hex(fresh.bytes()), "00 00 00 C8 42 0A 00 4E 65 77 20 50 6C 61 79 65 72");

    // A delta opens with the word of dirty bits, followed by the variables whose bits are set, in
    // the order isDead (1), currentHealth (2), username (4). For bits 6 that is 06, then 00 00 B4
    // 42 for 90.0f, then 03 00 and the three letters of Bob.
    struct Case {
        uint32_t bits;
        const char* hex;
        // What write returns: whether a variable went out, not whether bytes did. Bits 0 and 8
        // give false and still leave their one-byte word in the writer.
        bool wrote;
    } cases[] = {
        {0, "00", false},
        {1, "01 01", true},
        {2, "02 00 00 B4 42", true},
        {3, "03 01 00 00 B4 42", true},
        {4, "04 03 00 42 6F 62", true},
        {5, "05 01 03 00 42 6F 62", true},
        {6, "06 00 00 B4 42 03 00 42 6F 62", true},
        {7, "07 01 00 00 B4 42 03 00 42 6F 62", true},
        {8, "08", false},    // a bit of no variable: the word alone
        {9, "09 01", true},  // the whole word goes first
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.bits);
        NetWriter w;
        EXPECT_EQ(player_state::write(w, View{true, 90, "Bob"}, c.bits, false), c.wrote);
        EXPECT_EQ(net::to_hex(w.bytes()), c.hex);
        // Read over an old state: only the variables whose bits are set change.
        player_state::Values v{false, 50, "Old"};
        NetReader r(w.bytes());
        EXPECT_TRUE(player_state::read(r, v, false));
        EXPECT_TRUE(r.finish());
        // The old state differs from the written one in all three variables, so one wrongly read
        // or wrongly skipped shows up.
        EXPECT_EQ(v.isDead, (c.bits & 1) != 0);
        EXPECT_EQ(v.currentHealth, (c.bits & 2) ? 90.0f : 50.0f);
        EXPECT_EQ(v.username, (c.bits & 4) ? "Bob" : "Old");
    }
}

class PlayerComponent : public CombatTest {};

TEST_F(PlayerComponent, SettersMarkBitsAndTheStateReadsBackStraight) {
    auto& a = engine().create_object("A");
    Player& p = a.add_component<Player>();
    NetWriter full;
    EXPECT_TRUE(p.write_state(full, true));
    EXPECT_EQ(net::to_hex(full.bytes()), "00 00 00 C8 42 0A 00 4E 65 77 20 50 6C 61 79 65 72");

    // A new Player already has health 100, so setting it again must mark nothing; otherwise an
    // unchanged value would be sent.
    p.set_currentHealth(100);
    EXPECT_EQ(p.dirty_bits(), 0u);
    p.set_currentHealth(90);
    NetWriter d1;
    EXPECT_TRUE(p.write_state(d1, false));
    EXPECT_EQ(net::to_hex(d1.bytes()), "02 00 00 B4 42");
    // Clearing starts a new delta. The next one has isDead (1) and currentHealth (2) set, hence
    // the word 03, then 01 and four zero bytes for 0.0f.
    p.clear_dirty_bits();
    p.set_isDead(true);
    p.set_currentHealth(0);
    NetWriter d2;
    p.write_state(d2, false);
    EXPECT_EQ(net::to_hex(d2.bytes()), "03 01 00 00 00 00");
    p.clear_dirty_bits();
    NetWriter none;
    EXPECT_FALSE(p.write_state(none, false));
    EXPECT_EQ(net::to_hex(none.bytes()), "00");

    auto& b = engine().create_object("B");
    Player& q = b.add_component<Player>();
    NetReader r2(d2.bytes());
    q.read_state(r2, false);
    EXPECT_TRUE(q.isDead());
    EXPECT_EQ(q.currentHealth, 0.0f);
    EXPECT_EQ(q.dirty_bits(), 0u);  // stored straight, no bit marked

    // A state with a byte too many, or cut short, changes nothing.
    for (const char* bad : {"02 00 00 B4 42 00", "02 00 00 B4", "04 05 00 41"}) {
        // The first text is a whole health of 90 with one byte after it, the second has three of
        // the float's four bytes, and the third announces five characters but holds one.
        std::vector<uint8_t> bytes;
        net::from_hex(bad, bytes);
        NetReader r(bytes);
        q.read_state(r, false);
        EXPECT_TRUE(r.failed()) << bad;
        // Health is still the 0 read from d2. The first text would leave 90 here if read_state
        // stored values before knowing that the whole state was well formed.
        EXPECT_EQ(q.currentHealth, 0.0f) << bad;
        EXPECT_EQ(q.username, "New Player") << bad;
    }
}

// Senders and handlers run where they may not: no network at all, so neither a server nor a
// client is active. Each logs its own line, sends nothing and runs nothing.
TEST_F(PlayerComponent, EverySenderAndHandlerKeepsToItsSide) {
    auto& o = engine().create_object("Player 1");
    o.add_component<NetIdentity>();
    Player& pl = o.add_component<Player>();
    PlayerSetup& ps = o.add_component<PlayerSetup>();
    PlayerSpawner_Net& sp = o.add_component<PlayerSpawner_Net>();
    playershootNet& s1 = o.add_component<playershootNet>();
    playershoot_Net& s2 = o.add_component<playershoot_Net>();
    GameManagerNet& gm = o.add_component<GameManagerNet>();

    // Calling the method gives sender_line, delivering the message gives handler_line. A command's
    // sender complains of the server and its handler of the client, an Rpc the other way round;
    // with neither side active, both checks fail.
    struct Case {
        const char* message;
        std::function<void()> send;
        const char* sender_line;
        const char* handler_line;
    } cases[] = {
        {"Player.CmdBroadCastNewPlayerSetup", [&] { pl.CmdBroadCastNewPlayerSetup(); },
         "Command function CmdBroadCastNewPlayerSetup called on server.",
         "Command CmdBroadCastNewPlayerSetup called on client."},
        {"Player.RpcSetupPlayerOnAllClients", [&] { pl.RpcSetupPlayerOnAllClients(); },
         "RPC Function RpcSetupPlayerOnAllClients called on client.",
         "RPC RpcSetupPlayerOnAllClients called on server."},
        {"Player.RpcTakeDamage", [&] { pl.RpcTakeDamage(10, "Player 2"); },
         "RPC Function RpcTakeDamage called on client.", "RPC RpcTakeDamage called on server."},
        {"PlayerSetup.CmdStartMatch", [&] { ps.CmdStartMatch(); }, "Command function CmdStartMatch called on server.",
         "Command CmdStartMatch called on client."},
        {"PlayerSetup.CmdSetUsername", [&] { ps.CmdSetUsername("Player 1", "Zed"); },
         "Command function CmdSetUsername called on server.", "Command CmdSetUsername called on client."},
        {"PlayerSetup.RpcStartMatch", [&] { ps.RpcStartMatch(); }, "RPC Function RpcStartMatch called on client.",
         "RPC RpcStartMatch called on server."},
        {"GameManagerNet.RpcSendTime", [&] { gm.RpcSendTime(12.5f); }, "RPC Function RpcSendTime called on client.",
         "RPC RpcSendTime called on server."},
        {"PlayerSpawner_Net.CmdSpawnThePlayer", [&] { sp.CmdSpawnThePlayer(); },
         "Command function CmdSpawnThePlayer called on server.", "Command CmdSpawnThePlayer called on client."},
        {"playershootNet.CmdSpawnBullet", [&] { s1.CmdSpawnBullet(); },
         "Command function CmdSpawnBullet called on server.", "Command CmdSpawnBullet called on client."},
        {"playershootNet.CmdPlayerShot", [&] { s1.CmdPlayerShot("Player 3", 10, "Player 1"); },
         "Command function CmdPlayerShot called on server.", "Command CmdPlayerShot called on client."},
        {"playershoot_Net.CmdSpawnBullet", [&] { s2.CmdSpawnBullet(); },
         "Command function CmdSpawnBullet called on server.", "Command CmdSpawnBullet called on client."},
        {"playershoot_Net.CmdShooRay", [&] { s2.CmdShooRay(); }, "Command function CmdShooRay called on server.",
         "Command CmdShooRay called on client."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        logsink::clear();
        c.send();
        ASSERT_EQ(logsink::lines().size(), 1u);
        EXPECT_EQ(logsink::lines()[0].level, LogLevel::Error);
        EXPECT_EQ(logsink::lines()[0].text, c.sender_line);

        // The handler, given a whole frame as the dispatcher would.
        const combat::MessageInfo* m = combat::find_message(c.message);
        std::vector<combat::ArgValue> args;
        for (auto& a : m->args) args.push_back({a.type, 1, 1, "x"});
        NetWriter w;
        ASSERT_TRUE(combat::encode(*m, 1, args, w));
        logsink::clear();
        const HandlerEntry* h = net::find_handler(uint32_t(m->hash));
        // The ten bytes are two of length, two of type, five of packed hash and one for identity
        // 1. An identity that packs into more bytes would move the start of the arguments.
        NetReader r(w.bytes(), 10);  // past the header, hash and identity
        h->handler(h->find(*o.get_component<NetIdentity>()), r);
        ASSERT_EQ(logsink::lines().size(), 1u);
        EXPECT_EQ(logsink::lines()[0].level, LogLevel::Error);
        EXPECT_EQ(logsink::lines()[0].text, c.handler_line);
    }
    EXPECT_TRUE(sent.empty());
    // RpcSendTime was called with 12.5 and its handler given 1, so a body that stored either time
    // would show here.
    EXPECT_EQ(gm.gameTime, 0.0f);  // no body ran

    logsink::clear();
    // These two are plain methods, not messages, and their guard logs a Warning where the senders
    // and handlers above log an Error.
    s1.ShootRay();
    s2.ShootRay();
    ASSERT_EQ(logsink::lines().size(), 2u);
    for (int k = 0; k < 2; ++k) {
        auto& l = logsink::lines()[k];
        EXPECT_EQ(l.level, LogLevel::Warning);
        EXPECT_EQ(l.text.rfind("[Client] function ", 0), 0u) << l.text;
        // The lines come in call order. Neither class name contains the other, because of the
        // underscore, so a swapped line would fail.
        EXPECT_NE(l.text.find(k == 0 ? "playershootNet" : "playershoot_Net"), std::string::npos);
        EXPECT_NE(l.text.find("ShootRay"), std::string::npos);
        EXPECT_TRUE(l.text.ends_with(" called on server")) << l.text;
    }
}

}  // namespace
