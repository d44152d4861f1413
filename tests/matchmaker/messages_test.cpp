// The one declaration of the matchmaking messages: what one side writes, the other reads back
// whole, and the answers' readers keep the game client's leniency and its one-page cap.
#include <gtest/gtest.h>

#include <limits>

#include "platform/matchmaking/matchmaking_messages.h"

namespace {

using matchmaking::Json;

// Writes `m` to JSON and reads it into a value-initialised `M`, so a field the reader skips stays
// at its default and fails the caller's comparison.
template <class M>
M round_trip(const M& m) {
    M back{};
    const std::string why = matchmaking::read(matchmaking::write(m), back);
    // `read` answers with a reason, and "" means success. EXPECT rather than ASSERT, since gtest's
    // fatal checks need a function returning void; after a failure the caller still compares
    // whatever was read.
    EXPECT_EQ(why, "") << matchmaking::write(m).dump();
    return back;
}

TEST(MatchmakingMessages, EveryMessageReadsBackWhatWasWritten) {
    // Fields are filled by position, so reordering the struct's members changes what this sets.
    // The name holds a two-byte UTF-8 letter, the public address a bracketed IPv6 one, and the
    // rating is negative.
    const CreateMatchRequest create{"Ar\xc3\xa9na",  64, false, "pw", "[2001:db8::1]:9000",
                                    "10.0.0.2:7777", -5, 3,     7777};
    const CreateMatchRequest c = round_trip(create);
    EXPECT_EQ(c.name, create.name);
    EXPECT_EQ(c.size, 64u);
    EXPECT_FALSE(c.advertise);
    EXPECT_EQ(c.password, "pw");
    EXPECT_EQ(c.publicClientAddress, create.publicClientAddress);
    EXPECT_EQ(c.privateClientAddress, create.privateClientAddress);
    EXPECT_EQ(c.rating, -5);
    EXPECT_EQ(c.domain, 3);
    EXPECT_EQ(c.port, 7777);

    // Rating and domain get different values, so a mix-up of the two would show.
    const ListMatchesRequest l = round_trip(ListMatchesRequest{3, 100, "Ar", false, 9, -2});
    EXPECT_EQ(l.page, 3);
    EXPECT_EQ(l.pageSize, 100);
    EXPECT_EQ(l.nameFilter, "Ar");
    EXPECT_FALSE(l.excludePrivate);
    EXPECT_EQ(l.rating, 9);
    EXPECT_EQ(l.domain, -2);

    // The largest id below the bound, so an id narrowed on its way through JSON would come back
    // changed.
    const uint64_t id = matchmaking::kNetworkIdBound - 1;
    const JoinMatchRequest j = round_trip(JoinMatchRequest{id, "pw", "", "", 1, 2});
    EXPECT_EQ(j.networkId, id);
    EXPECT_EQ(j.password, "pw");
    EXPECT_EQ(j.domain, 2);

    const DropConnectionRequest d = round_trip(DropConnectionRequest{id, 65535, "ab12", 4});
    EXPECT_EQ(d.networkId, id);
    EXPECT_EQ(d.nodeId, 65535);
    EXPECT_EQ(d.accessToken, "ab12");
    EXPECT_EQ(d.domain, 4);

    const HeartbeatRequest h = round_trip(HeartbeatRequest{id, 1, "ab12", 64});
    EXPECT_EQ(h.currentSize, 64);

    const MatchInfo i = round_trip(MatchInfo{id, 7, "ab12", "127.0.0.1", 40000});
    EXPECT_EQ(i.networkId, id);
    EXPECT_EQ(i.nodeId, 7);
    EXPECT_EQ(i.accessToken, "ab12");
    EXPECT_EQ(i.address, "127.0.0.1");
    EXPECT_EQ(i.port, 40000);

    // The outer braces are the `MatchList`, the next its vector, the inner ones a room each: id,
    // name, current size, maximum size.
    const MatchList page = round_trip(MatchList{{{5, "Arena", 2, 8}, {6, "Dunes", 1, 4}}});
    // Fatal, because indexing `matches[1]` in a shorter vector would be undefined.
    ASSERT_EQ(page.matches.size(), 2u);
    EXPECT_EQ(page.matches[1].networkId, 6u);
    EXPECT_EQ(page.matches[1].name, "Dunes");
    EXPECT_EQ(page.matches[1].currentSize, 1);
    EXPECT_EQ(page.matches[1].maxSize, 4);
}

TEST(MatchmakingMessages, AnswersTakeTheWholeRangeOfTheirTypesAndNoMore) {
    const Json good = matchmaking::write(MatchInfo{12, 3, "ab", "h", 7000});
    // Each case changes one field of a fresh copy of `good`, so a refusal can only come from that
    // field. `j[key]` adds a key that is absent, so a misspelt one would leave the real field
    // untouched.
    auto with = [&](const char* key, const Json& v) {
        Json j = good;
        j[key] = v;
        MatchInfo out;
        return matchmaking::read(j, out);
    };
    // `reads` says whether the reason must be empty: node id 65535 fits 16 bits and reads, 65536
    // does not. The largest 64-bit id also reads, so answers are not held to `kNetworkIdBound`.
    struct Case {
        const char* key;
        Json value;
        bool reads;
    } cases[] = {
        {"network_id", std::numeric_limits<uint64_t>::max(), true},  // the client never narrowed ids
        {"network_id", 0, true},
        {"network_id", -1, false},
        {"network_id", 1.5, false},
        {"node_id", 65535, true},
        {"node_id", 65536, false},
        {"host_port", 0, true},  // a relay-only room's answer has no host address
        {"host_address", "", true},
        {"host_port", 65536, false},
        {"direct", 1, false},
        {"ticket", nullptr, false},
        {"access_token", "\x01", true},  // answer texts are taken as they come
        {"access_token", 5, false},
    };
    for (const Case& c : cases) EXPECT_EQ(with(c.key, c.value).empty(), c.reads) << c.key << " " << c.value.dump();
}

// A direct answer needs both an address and a non-zero port; a relayed one needs a ticket plus a
// UDP or a WebSocket address. Each failing case lacks just one of these.
TEST(MatchmakingMessages, AnAnswerSaysHowToReachItsHost) {
    struct Case {
        MatchInfo info;
        bool reachable;
    } cases[] = {
        {{12, 3, "ab", "127.0.0.1", 7000, true, "", "", "", ""}, true},
        {{12, 3, "ab", "", 0, false, "127.0.0.1:7001", "", "t1.x", ""}, true},
        {{12, 3, "ab", "", 0, false, "", "ws://127.0.0.1:7002", "t1.x", ""}, true},
        {{12, 3, "ab", "", 7000, true, "", "", "", ""}, false},
        {{12, 3, "ab", "127.0.0.1", 0, true, "", "", "", ""}, false},
        {{12, 3, "ab", "", 0, false, "127.0.0.1:7001", "", "", ""}, false},
        {{12, 3, "ab", "", 0, false, "", "", "t1.x", ""}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchmaking::reachable(c.info).empty(), c.reachable) << matchmaking::write(c.info).dump();
}

TEST(MatchmakingMessages, AListStopsAtItsMostAndLooksNoFurther) {
    Json page = matchmaking::write(MatchList{{{5, "Arena", 2, 8}, {6, "Dunes", 1, 4}}});
    // A string where a room object belongs: reading it must fail, which shows whether the reader
    // got that far.
    page["matches"].push_back("not a room");
    MatchList out;
    // With a most of 2 the reader stops before the third entry, so the bad one goes unnoticed.
    EXPECT_EQ(matchmaking::read(page, out, 2), "");
    EXPECT_EQ(out.matches.size(), 2u);
    // The default cap is above 2, so the same page is now refused.
    EXPECT_NE(matchmaking::read(page, out), "");
}

}  // namespace
