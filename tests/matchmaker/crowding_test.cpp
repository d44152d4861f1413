// Many addresses trying to buy the room list or take every room: rooms per address, creates
// per address, the global cap under 400 addresses, a first page that no room keeps, and
// password guesses limited per address and per room. Each attacker speaks from an address of
// its own in 127.0.0.0/8 (so the probe, which only the echo on 127.0.0.1 answers, does not
// decide here).
#include <atomic>
#include <map>
#include <set>

#include "matchmaker_fixture.h"
#include "raw_connection.h"

namespace {

// One request from the given source address, on a connection of its own.
Reply post_from(uint16_t port, const std::string& from, const std::string& path, const Json& body) {
    RawConnection c;
    if (!c.open(port, from)) return {};
    std::string request = post_text(path, body.dump());
    request.insert(request.find("\r\n") + 2, "Connection: close\r\n");
    c.send(request);
    std::string answer, more;
    for (int i = 0; i < 100 && !(more = c.read(5000)).empty(); ++i) answer += more;
    const size_t head = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || head == std::string::npos) return {};
    return {std::stoi(answer.substr(9, 3)), Json::parse(answer.substr(head + 4), nullptr, false)};
}

std::string address(int n) { return "127.0." + std::to_string(10 + n / 250) + "." + std::to_string(1 + n % 250); }

TEST_F(ServiceTest, AnAddressKeepsTwoRoomsAtMostAndCreatesAtItsOwnPace) {
    MatchmakerOptions o = options();
    o.probe_decides = false;
    o.rooms_per_address = 2;
    start_service(o);
    const uint16_t port = services_[0]->port();
    // Twenty rooms wanted from one address: two open, the rest refused until one closes.
    std::vector<Reply> opened;
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        Reply r = post_from(port, "127.0.1.1", "/v1/matches/create", create_body("Squat " + std::to_string(i)));
        if (r.status == 200) {
            opened.push_back(r);
        } else {
            EXPECT_EQ(r.status, 429) << r.body.dump();
            EXPECT_EQ(r.error(), "this address has 2 open rooms already; close one first");
            ++refused;
        }
    }
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(refused, 18);
    // Heartbeats keep them, and still no third.
    for (const Reply& r : opened) EXPECT_EQ(api().heartbeat(heartbeat_body(r.body, 1)).status, 200);
    EXPECT_EQ(post_from(port, "127.0.1.1", "/v1/matches/create", create_body("Third")).status, 429);
    EXPECT_EQ(api().drop(drop_body(opened[0].body)).status, 200);
    EXPECT_EQ(post_from(port, "127.0.1.1", "/v1/matches/create", create_body("Third")).status, 200);
    // Another address is not held back by this one.
    EXPECT_EQ(post_from(port, "127.0.1.2", "/v1/matches/create", create_body("Neighbour")).status, 200);

    // Creates are also rate-limited per address: a burst of three, then one every 10 s.
    MatchmakerOptions paced = options();
    paced.probe_decides = false;
    paced.creates_per_minute = 6;
    MatchmakerService& second = start_service(paced);
    int created = 0;
    for (int i = 0; i < 6; ++i) {
        Reply r = post_from(second.port(), "127.0.1.3", "/v1/matches/create", create_body("Paced"));
        if (r.status == 200) {
            ++created;
        } else {
            EXPECT_EQ(r.error(), "too many rooms created from this address; wait a minute");
        }
    }
    EXPECT_EQ(created, 3);
}

TEST_F(ServiceTest, FourHundredAddressesCannotFillTheServiceForEveryoneElse) {
    MatchmakerOptions o = options();
    o.probe_decides = false;
    o.rooms_per_address = 2;
    o.connections_per_address = 8;
    start_service(o);
    const uint16_t port = services_[0]->port();
    // Each address tries three rooms, eight attackers at once.
    std::atomic<int> next{0}, opened{0}, refused{0}, other{0};
    std::vector<std::thread> attackers;
    for (int t = 0; t < 8; ++t)
        attackers.emplace_back([&] {
            for (int n; (n = next++) < 400;)
                for (int k = 0; k < 3; ++k) {
                    const int status = post_from(port, address(n), "/v1/matches/create",
                                                 create_body("Flood " + std::to_string(n) + "." + std::to_string(k)))
                                           .status;
                    (status == 200 ? opened : status == 429 ? refused : other)++;
                }
        });
    for (auto& t : attackers) t.join();
    EXPECT_EQ(opened, 800);
    EXPECT_EQ(refused, 400);
    EXPECT_EQ(other, 0);
    // 800 rooms of 10,000: an honest host still opens one, and players still list and join.
    Reply honest = api().create(create_body("Honest"));
    ASSERT_EQ(honest.status, 200) << honest.body.dump();
    EXPECT_EQ(api().join(join_body(honest.body["network_id"])).status, 200);
    EXPECT_EQ(api().list(list_body(0, 100)).body["matches"].size(), 100u);
}

TEST_F(ServiceTest, NoRoomKeepsTheTopOfTheFirstPage) {
    MatchmakerOptions o = options();
    o.probe_decides = false;
    o.rooms_per_address = 2;
    o.list_rotation_seconds = 0.02;  // the order moves on every 20 ms here, every 20 s by default
    start_service(o);
    const uint16_t port = services_[0]->port();
    // Twenty addresses keep two rooms each alive; then an honest room opens, newest of all.
    std::vector<Reply> squatters;
    for (int n = 0; n < 20; ++n)
        for (int k = 0; k < 2; ++k) {
            squatters.push_back(post_from(port, address(n), "/v1/matches/create", create_body("Squat")));
            ASSERT_EQ(squatters.back().status, 200);
        }
    Reply honest = api().create(create_body("Honest"));
    ASSERT_EQ(honest.status, 200);
    // Over 200 first pages of ten (read over several moves of the order) the honest room
    // shows up about a quarter of the time, and so does any one squatter's: nobody's rooms,
    // the newest or the oldest, are always first or never shown.
    int honest_shown = 0;
    std::map<uint64_t, int> first;
    for (int i = 0; i < 200; ++i) {
        Reply r = api().list(list_body(0, 10));
        ASSERT_EQ(r.status, 200);
        ASSERT_EQ(r.body["matches"].size(), 10u);
        for (const Json& m : r.body["matches"]) honest_shown += m["name"] == "Honest";
        ++first[r.body["matches"][0]["network_id"].get<uint64_t>()];
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(honest_shown, 0) << "the honest room never made the first page";
    EXPECT_LT(honest_shown, 200) << "the newest room is always on the first page";
    EXPECT_GT(first.size(), 3u) << "the same few rooms are always first";
    // The squatters' heartbeats do not earn a better place.
    for (const Reply& s : squatters) ASSERT_EQ(api().heartbeat(heartbeat_body(s.body, 1)).status, 200);
    int after_beats = 0;
    for (int i = 0; i < 200; ++i) {
        Reply r = api().list(list_body(0, 10));
        ASSERT_EQ(r.status, 200) << r.body.dump();
        for (const Json& m : r.body["matches"]) after_beats += m["name"] == "Honest";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(after_beats, 0) << api().list(list_body(0, 100)).body.dump();
}

TEST_F(ServiceTest, WrongPasswordsAreLimitedPerAddressAndPerRoom) {
    MatchmakerOptions o = options();
    o.wrong_passwords_per_minute = 5;  // per address, bursts of 5; a room takes bursts of 20
    start_service(o);
    const uint16_t port = services_[0]->port();
    Json locked = create_body("Locked");
    locked["password"] = "sesame";
    Reply host = api().create(locked);
    ASSERT_EQ(host.status, 200);
    const uint64_t id = host.body["network_id"];
    auto guess = [&](const std::string& from, const std::string& password) {
        return post_from(port, from, "/v1/matches/join", join_body(id, password));
    };
    // One address: five wrong guesses, then not even the right one is checked for a while.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(guess("127.0.2.1", "guess" + std::to_string(i)).status, 403) << i;
    Reply held = guess("127.0.2.1", "sesame");
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(held.error(), "too many wrong passwords; wait a minute");
    // Another address still gets in with the password.
    EXPECT_EQ(guess("127.0.2.2", "sesame").status, 200);
    // Many addresses together: the room takes twenty wrong guesses, then none for a while.
    int wrong = 5, limited = 0;
    for (int n = 3; n < 10; ++n)
        for (int i = 0; i < 5; ++i) {
            const int status = guess("127.0.2." + std::to_string(n), "x" + std::to_string(i)).status;
            wrong += status == 403;
            limited += status == 429;
        }
    EXPECT_GE(wrong, 20);
    EXPECT_LE(wrong, 21);  // what the room's allowance refills while the loop runs
    EXPECT_EQ(limited, 35 - (wrong - 5));
    // The limit is on guessing, not on the room: its listing and its host are untouched.
    EXPECT_EQ(api().heartbeat(heartbeat_body(host.body, 2)).status, 200);
    EXPECT_EQ(api().names(list_body(0, 20, "", false)), (std::vector<std::string>{"Locked"}));
}

}  // namespace
