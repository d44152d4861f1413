// A redis-server of the test's own: a free loopback port, a temporary folder, nothing saved.
#pragma once
#include <fcntl.h>
#include <hiredis/hiredis.h>

#include <memory>
#include <string>

#include "child_process.h"

#ifndef TB_REDIS_SERVER
#define TB_REDIS_SERVER "redis-server"
#endif

class RedisServer {
public:
    // extra: more redis-server options, "--name value" pairs.
    explicit RedisServer(std::vector<std::string> extra = {}) : extra_(std::move(extra)) {}

    bool start(std::string& why) {
        if (access(TB_REDIS_SERVER, X_OK) != 0) {
            why = std::string("no redis-server at ") + TB_REDIS_SERVER + " (scripts/install-deps.sh installs it)";
            return false;
        }
        // Another program may take the port between the pick and the start: try a few.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = free_loopback_port();
            if (start_on(port_)) return true;
        }
        why = "redis-server did not start; see " + dir_.file("redis.log");
        return false;
    }

    // Stops the server and starts it again on the same port, empty.
    bool restart() {
        process_.stop();
        return start_on(port_);
    }
    void stop() { process_.stop(); }

    uint16_t port() const { return port_; }
    pid_t pid() const { return process_.pid(); }
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

    // A reply to one command, or "" (for the few checks tests make on Redis directly).
    std::string command(const std::vector<std::string>& args) {
        redisContext* c = redisConnect("127.0.0.1", port_);
        std::string out;
        if (c && !c->err) {
            std::vector<const char*> argv;
            std::vector<size_t> lens;
            for (auto& a : args) {
                argv.push_back(a.data());
                lens.push_back(a.size());
            }
            if (auto* r = static_cast<redisReply*>(redisCommandArgv(c, int(argv.size()), argv.data(), lens.data()))) {
                if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) out.assign(r->str, r->len);
                if (r->type == REDIS_REPLY_INTEGER) out = std::to_string(r->integer);
                freeReplyObject(r);
            }
        }
        if (c) redisFree(c);
        return out;
    }

private:
    bool start_on(uint16_t port) {
        if (port == 0) return false;
        std::vector<std::string> args{TB_REDIS_SERVER, "--port",       std::to_string(port), "--bind",
                                      "127.0.0.1",     "--save",       "",                   "--appendonly",
                                      "no",            "--dir",        dir_.path(),          "--daemonize",
                                      "no"};
        args.insert(args.end(), extra_.begin(), extra_.end());
        if (!process_.start(args, dir_.file("redis.log")))
            return false;
        for (int i = 0; i < 500 && process_.alive(); ++i) {
            if (command({"PING"}) == "PONG") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        process_.stop(SIGKILL);
        return false;
    }

    std::vector<std::string> extra_;
    TempDir dir_;
    ChildProcess process_;
    uint16_t port_ = 0;
};
