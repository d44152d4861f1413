// The matchmaking client against services that misbehave: one that never answers, and answers
// that are not what the requests promise. (The real service never sends these, so a small
// HTTP server on loopback stands in for it.)
#include "platform/matchmaking/matchmaking_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "settle.h"

namespace {

// Runs a MatchmakingClient against local servers that stay silent or send chosen answers, and
// checks how it reports each outcome. A test starts a service, builds a client with at_port, sends
// a request whose callback copies the outcome into local variables, and lets settle drive the
// client until the result has arrived. Those locals are mostly std::optional, so a callback that
// never ran is told apart from one that reported failure. Services are declared before the clients
// that use them, so each client is destroyed while its service still runs. The address test needs
// no server and calls parse_service_url alone.
MatchmakingClient::Options at_port(int port, double timeout = 2) {
    MatchmakingClient::Options o;
    o.service = {"127.0.0.1", uint16_t(port)};
    o.timeout_seconds = timeout;
    return o;
}

// An HTTP server on a free loopback port that answers every request with one fixed body.
class CannedService {
public:
    explicit CannedService(int at = 0) {
        // Binding happens before the listening thread exists, so the port is settled by the time
        // the constructor returns. Zero lets the system pick a free port; any other value asks for
        // exactly that one.
        port = at ? (server_.bind_to_port("127.0.0.1", at) ? at : -1) : server_.bind_to_any_port("127.0.0.1");
        // The handler runs on the server's thread and reads status and body afresh for every
        // request. A test may therefore change both between requests, but only while none is in
        // flight, as no lock guards them.
        server_.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
        // listen_after_bind blocks until the server is stopped, hence a thread of its own. The
        // wait that follows keeps a test from sending requests, or the destructor from calling
        // stop, before the server runs.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~CannedService() {
        // Stopping comes first because it makes listen_after_bind return; join would otherwise
        // wait forever. The join itself is required, since destroying a joinable std::thread ends
        // the process.
        server_.stop();
        thread_.join();
    }
    int port = 0;
    int status = 200;
    std::string body;

private:
    httplib::Server server_;
    std::thread thread_;
};

}  // namespace

TEST(MatchmakingClient, AServiceThatNeverAnswersGivesAFailedResultAfterTheTimeout) {
    // Accepts connections (the kernel's backlog) and never reads or writes.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one, and getsockname below reads back which it
    // was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);

    // The 0.3 second timeout is far below the 10 seconds given to settle, so the client's own
    // limit has to end the wait.
    MatchmakingClient c(at_port(ntohs(a.sin_port), 0.3));
    std::optional<bool> listed;
    // Starts as true so that only a callback handed a null list can turn it false.
    bool had_list = true;
    std::string why;
    c.list_matches({}, [&](bool ok, const std::string& info, const std::vector<MatchSummary>* m) {
        listed = ok;
        had_list = m != nullptr;
        why = info;
    });
    // This tests that the optional is still empty, not that it holds false; the held value is
    // checked after settle.
    EXPECT_FALSE(listed);  // never before poll, on the game thread
    ASSERT_TRUE(settle(c, 10));
    ASSERT_TRUE(listed);
    EXPECT_FALSE(*listed);
    EXPECT_FALSE(had_list);
    EXPECT_NE(why.find("did not answer"), std::string::npos) << why;
    ::close(s);
}

TEST(MatchmakingClient, NobodyAtTheAddressFailsAtOnceUnlessAServiceIsStartedThere) {
    int port = 0;
    {
        CannedService probe;  // a port that was free a moment ago
        port = probe.port;
    }
    auto o = at_port(port);
    // Returning false says that no service was started, so the failure stands.
    o.on_unreachable = [] { return false; };
    {
        MatchmakingClient c(o);
        std::optional<bool> ok;
        c.list_matches({}, [&](bool success, const std::string&, const std::vector<MatchSummary>*) { ok = success; });
        ASSERT_TRUE(settle(c, 10));
        // An empty optional does not equal false, so this also fails if the callback never ran.
        EXPECT_EQ(ok, false);
    }
    // The hook makes a service answer there (as the game does in its own process), and the
    // request goes once more.
    std::unique_ptr<CannedService> started;
    // The hook writes to started and reads port by reference; both are declared before the client
    // and outlive it. The body is set before the hook returns, so the repeated request already
    // finds a valid list.
    o.on_unreachable = [&] {
        started = std::make_unique<CannedService>(port);
        started->body = R"({"success": true, "matches": []})";
        return started->port == port;
    };
    MatchmakingClient c(o);
    std::optional<bool> ok;
    c.list_matches({}, [&](bool success, const std::string&, const std::vector<MatchSummary>*) { ok = success; });
    ASSERT_TRUE(settle(c, 10));
    ASSERT_TRUE(started);
    EXPECT_EQ(ok, true);
}

TEST(MatchmakingClient, ListAnswersThatAreNotUnderstoodCarryNoList) {
    CannedService svc;
    MatchmakingClient c(at_port(svc.port));
    std::string entry = R"({"network_id": 5, "name": "Arena", "current_size": 2, "max_size": 8})";
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += (i ? "," : "") + entry;
    struct Case {
        const char* what;
        int status;
        std::string body;
        bool success;
        // No list and a list of zero rooms are different outcomes, which a plain count could not
        // tell apart.
        std::optional<size_t> rooms;  // none: no list
        std::string reason;
    } cases[] = {
        {"a good page", 200, "{\"success\": true, \"matches\": [" + entry + "]}", true, 1, ""},
        {"more than a page", 200, "{\"success\": true, \"matches\": [" + thirty + "]}", true, 20, ""},
        {"not JSON", 200, "<html>", false, std::nullopt, "not understood"},
        {"no matches", 200, R"({"success": true})", false, std::nullopt, "not understood"},
        {"matches not a list", 200, R"({"success": true, "matches": {}})", false, std::nullopt, "not understood"},
        {"an entry without a name", 200,
         R"({"success": true, "matches": [{"network_id": 5, "current_size": 1, "max_size": 8}]})", false, std::nullopt,
         "not understood"},
        {"a negative network id", 200,
         R"({"success": true, "matches": [{"network_id": -5, "name": "A", "current_size": 1, "max_size": 8}]})", false,
         std::nullopt, "not understood"},
        {"a refusal with its reason", 429, R"({"success": false, "error": "too many requests"})", false, std::nullopt,
         "too many requests"},
        {"a refusal without one", 500, "oops", false, std::nullopt, "HTTP 500"},
    };
    // One client serves all the cases in turn, so a bad answer must not spoil the requests after
    // it.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        svc.status = k.status;
        svc.body = k.body;
        std::optional<bool> ok;
        std::optional<size_t> rooms;
        std::string why;
        c.list_matches({}, [&](bool success, const std::string& info, const std::vector<MatchSummary>* m) {
            ok = success;
            why = info;
            // Left unset when the list pointer is null, which is what the nullopt cases expect.
            if (m) rooms = m->size();
        });
        ASSERT_TRUE(settle(c, 10));
        EXPECT_EQ(ok, k.success);
        EXPECT_EQ(rooms, k.rooms);
        EXPECT_NE(why.find(k.reason), std::string::npos) << why;
    }
}

TEST(MatchmakingClient, CreateAndJoinAnswersNeedAWholeAddress) {
    CannedService svc;
    MatchmakingClient c(at_port(svc.port));
    // The complete answer that the failing cases depart from. Node id 70000, for example, exceeds
    // 65535, the largest 16-bit value.
    std::string good =
        R"({"success": true, "network_id": 12, "node_id": 3, "access_token": "ab", "host_address": "127.0.0.1", "host_port": 7000, "direct": true, "relay_udp": "", "relay_ws": "", "ticket": "", "host_private_address": ""})";
    struct Case {
        const char* what;
        std::string body;
        bool success;
    } cases[] = {
        {"whole", good, true},
        {"port 0",
         R"({"success": true, "network_id": 12, "node_id": 3, "access_token": "ab", "host_address": "127.0.0.1", "host_port": 0, "direct": true, "relay_udp": "", "relay_ws": "", "ticket": "", "host_private_address": ""})",
         false},
        {"node id past 16 bits",
         R"({"success": true, "network_id": 12, "node_id": 70000, "access_token": "ab", "host_address": "h", "host_port": 1, "direct": true, "relay_udp": "", "relay_ws": "", "ticket": "", "host_private_address": ""})",
         false},
        {"no address",
         R"({"success": true, "network_id": 12, "node_id": 3, "access_token": "ab", "host_address": "", "host_port": 7000, "direct": true, "relay_udp": "", "relay_ws": "", "ticket": "", "host_private_address": ""})",
         false},
        {"no token", R"({"success": true, "network_id": 12, "node_id": 3, "host_address": "h", "host_port": 7000, "direct": true, "relay_udp": "", "relay_ws": "", "ticket": "", "host_private_address": ""})",
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        svc.body = k.body;
        // The first pass creates and the second joins; both get the same body and share one
        // callback, so both must judge it alike.
        for (int join = 0; join < 2; ++join) {
            std::optional<bool> ok;
            MatchInfo got;
            auto done = [&](bool success, const std::string&, const MatchInfo& info) {
                ok = success;
                got = info;
            };
            if (join) c.join_match({}, done);
            else c.create_match({}, done);
            ASSERT_TRUE(settle(c, 10));
            EXPECT_EQ(ok, k.success);
            // After a refusal only the flag is checked, not what the MatchInfo holds.
            if (k.success) {
                EXPECT_EQ(got.networkId, 12u);
                EXPECT_EQ(got.nodeId, 3);
                EXPECT_EQ(got.port, 7000);
            }
        }
    }
}

TEST(MatchmakingClient, ServiceAddresses) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        // A missing port means 80, and a lone trailing slash is accepted where a longer path is
        // not. Port 65536 is one past the largest valid port.
        int port;
    } cases[] = {
        {"http://127.0.0.1:7780", true, "127.0.0.1", 7780},
        {"http://192.168.1.5:80/", true, "192.168.1.5", 80},
        {"http://mm.example", true, "mm.example", 80},
        {"https://127.0.0.1:7780", false, "", 0},
        {"127.0.0.1:7780", false, "", 0},
        {"http://:7780", false, "", 0},
        {"http://h:0", false, "", 0},
        {"http://h:65536", false, "", 0},
        {"http://h:77x", false, "", 0},
        {"http://h:7780/v1", false, "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.url);
        ServiceAddress a;
        std::string why;
        EXPECT_EQ(parse_service_url(k.url, a, why), k.ok) << why;
        if (k.ok) {
            EXPECT_EQ(a.host, k.host);
            EXPECT_EQ(a.port, k.port);
        } else {
            // Every refused address must come with a reason.
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(MatchmakingClient, AClientGoneWithRequestsInFlightCallsNothing) {
    CannedService svc;
    svc.body = R"({"success": true, "matches": []})";
    // Lives outside the client's block, so a callback run by the client's destructor would still
    // write to a live variable and be noticed.
    bool called = false;
    {
        // Nothing polls this client: it is destroyed right after 20 requests are queued, and its
        // destructor must drop their results rather than deliver them.
        MatchmakingClient c(at_port(svc.port));
        for (int i = 0; i < 20; ++i)
            c.list_matches({}, [&](bool, const std::string&, const std::vector<MatchSummary>*) { called = true; });
    }
    EXPECT_FALSE(called);
}
