// The matchmaking service on a free loopback port, and a client that speaks its requests.
// Each test runs against both stores: memory, and a redis-server of the test's own.
#pragma once
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <chrono>
#include <fstream>
#include <random>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "matchmaker_service.h"
#include "probe_echo.h"
#include "redis_server.h"

using Json = nlohmann::json;

// The service closes connections it refuses; a client still writing must see an error, not
// be killed by SIGPIPE.
inline const bool kIgnoreBrokenPipes = (signal(SIGPIPE, SIG_IGN), true);

struct Reply {
    int status = 0;  // 0: no answer at all
    Json body;
    std::string error() const { return body.is_object() ? body.value("error", "") : ""; }
};

// One client connection to a service on 127.0.0.1.
class Api {
public:
    explicit Api(uint16_t port) : http_("127.0.0.1", port) {
        http_.set_connection_timeout(5, 0);
        http_.set_read_timeout(10, 0);
    }
    Reply post_text(const std::string& path, const std::string& body) {
        auto res = http_.Post(path.c_str(), body, "application/json");
        if (!res) return {};
        return {res->status, Json::parse(res->body, nullptr, false)};
    }
    Reply post(const std::string& path, const Json& body) { return post_text(path, body.dump()); }

    Reply create(const Json& body) { return post("/v1/matches/create", body); }
    Reply list(const Json& body) { return post("/v1/matches/list", body); }
    Reply join(const Json& body) { return post("/v1/matches/join", body); }
    Reply drop(const Json& body) { return post("/v1/matches/drop", body); }
    Reply heartbeat(const Json& body) { return post("/v1/matches/heartbeat", body); }

    // The names of the listed rooms, in order, or the refusal.
    std::vector<std::string> names(const Json& list_body) {
        std::vector<std::string> out;
        Reply r = list(list_body);
        EXPECT_EQ(r.status, 200) << r.body.dump();
        if (r.status == 200)
            for (auto& m : r.body["matches"]) out.push_back(m["name"]);
        return out;
    }

private:
    httplib::Client http_;
};

// Request bodies with every field, as the game sends them; tests change what they need. A
// room's host is the test's probe echo, so the service finds it reachable.
inline Json create_body(const std::string& name, int size = 8) {
    return {{"name", name},          {"size", size}, {"advertise", true}, {"password", ""}, {"public_address", ""},
            {"private_address", ""}, {"rating", 0},  {"domain", 0},       {"port", shared_probe_echo().port()}};
}
inline Json list_body(int page = 0, int page_size = 20, const std::string& filter = "", bool exclude_private = true) {
    return {{"page", page},          {"page_size", page_size},
            {"name_filter", filter}, {"exclude_private", exclude_private},
            {"rating", 0},           {"domain", 0}};
}
inline Json join_body(uint64_t network_id, const std::string& password = "") {
    return {{"network_id", network_id}, {"password", password}, {"public_address", ""},
            {"private_address", ""},    {"rating", 0},          {"domain", 0}};
}
inline Json drop_body(const Json& place) {
    return {{"network_id", place["network_id"]},
            {"node_id", place["node_id"]},
            {"access_token", place["access_token"]},
            {"domain", 0}};
}
inline Json heartbeat_body(const Json& place, int current_size) {
    return {{"network_id", place["network_id"]},
            {"node_id", place["node_id"]},
            {"access_token", place["access_token"]},
            {"current_size", current_size}};
}

// A random relay secret in a file of the folder, for services and relays of a test.
inline std::string write_secret_file(const TempDir& dir) {
    const std::string path = dir.file("relay.secret");
    if (std::ifstream(path)) return path;  // one secret for every process of the folder
    std::ofstream(path) << "test-secret-" << std::random_device{}() << "-" << std::random_device{}() << "-"
                        << std::random_device{}() << "-" << std::random_device{}() << "\n";
    return path;
}

// tank-matchmaker's flags for a test: no per-address limits (tests that want one add it).
inline std::vector<std::string> unlimited_flags(const std::string& secret_file) {
    return {"--rate-limit",         "0", "--rooms-per-address", "1000", "--holds-per-address", "64", "--creates-per-minute", "0",
            "--joins-per-minute",   "0", "--wrong-passwords-per-minute", "0", "--secret-file", secret_file};
}

// Polls until done() holds or the time runs out; true if it held.
inline bool wait_until(const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class ServiceTest : public ::testing::Test {
protected:
    void start_redis() {
        redis_ = std::make_unique<RedisServer>();
        std::string why;
        ASSERT_TRUE(redis_->start(why)) << why;
    }
    void TearDown() override {
        services_.clear();
        redis_.reset();
    }

    std::string store() const { return redis_ ? redis_->url() : "memory"; }

    // The test's store, no rate or per-address limit (tests that want one set it), any free port.
    MatchmakerOptions options() const {
        MatchmakerOptions o;
        o.port = 0;
        o.store = store();
        o.requests_per_second = 0;
        o.rooms_per_address = 1000;
        o.holds_per_address = 64;
        o.probe_decides = true;  // the probe echo answers for every room's host
        o.creates_per_minute = o.joins_per_minute = o.wrong_passwords_per_minute = 0;
        return o;
    }

    // A started service, stopped at the end of the test; its log lines are kept.
    MatchmakerService& start_service(MatchmakerOptions o) {
        o.log = [this](MatchmakerLogLevel, const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_.push_back(line);
        };
        services_.push_back(std::make_unique<MatchmakerService>(o));
        std::string why;
        EXPECT_TRUE(services_.back()->start(why)) << why;
        return *services_.back();
    }
    MatchmakerService& start_service() { return start_service(options()); }
    Api& api() {
        if (!api_) api_ = std::make_unique<Api>(services_.at(0)->port());
        return *api_;
    }
    std::vector<std::string> log_lines() {
        std::lock_guard lock(log_mutex_);
        return log_;
    }

    std::unique_ptr<RedisServer> redis_;
    std::vector<std::unique_ptr<MatchmakerService>> services_;
    std::unique_ptr<Api> api_;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
};

// The same test on each store.
class MatchmakerTest : public ServiceTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "redis") start_redis();
    }
};
