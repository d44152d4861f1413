// tank-relay: forwards datagrams between each room's host and its players, for peers that
// cannot reach each other directly. See README.md beside this file.
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <iostream>
#include <regex>

#include "platform/relay/relay_secret.h"
#include "relay_server.h"

namespace {

// One line of key=value pairs in table order. Casting the index to Counter works only while
// kCounters is laid out in the enum's own order.
std::string counters_line(relay::Counters& c) {
    std::string line = "counters:";
    for (size_t i = 0; i < relay::kCounters.size(); ++i)
        line += std::string(" ") + relay::kCounters[i].key + "=" + std::to_string(c[relay::Counter(i)]);
    return line;
}

// What the heartbeat advertises goes into a signed text with '|' between fields; the
// matchmaker takes relay ids of up to 64 bytes and addresses of up to 300.
bool plain_field(const std::string& s, size_t max_bytes) {
    // regex_match must cover the whole string, so "eu-1:9000" passes and "a|b" does not. The +
    // also turns down an empty string, which is why main tests for empty first.
    static const std::regex ok(R"([A-Za-z0-9._:/\[\]-]+)");
    return s.size() <= max_bytes && std::regex_match(s, ok);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"tank-relay: forwards datagrams between a room's host and its players"};
    relay::RelaySettings s;
    std::string secret_file;
    app.add_option("--udp", s.udp, "IP:PORT to take UDP peers on")->capture_default_str();
    app.add_option("--ws", s.ws, "IP:PORT to take WebSocket peers on (none unless given)");
    app.add_option("--tls-cert", s.tls_cert, "PEM certificate chain: the WebSocket endpoint speaks wss://")
        ->check(CLI::ExistingFile);
    app.add_option("--tls-key", s.tls_key, "PEM private key for --tls-cert")->check(CLI::ExistingFile);
    app.add_option("--matchmaker", s.matchmaker, "http://HOST:PORT of the matchmaking service to register with");
    app.add_option("--public-udp", s.public_udp, "HOST:PORT players are told to dial (default: the bound one)");
    app.add_option("--public-ws", s.public_ws,
                   "ws:// or wss:// URL browsers are told to dial (default: the bound one)");
    app.add_option("--relay-id", s.relay_id, "this relay's name at the matchmaker (default: its public UDP address)");
    app.add_option("--secret-file", secret_file,
                   std::string("file holding the secret shared with the matchmaker (else ") +
                       relay::kSecretEnvironmentVariable + ")");
    app.add_option("--port-file", s.port_file, "file to write the bound ports to once listening");
    app.add_option("--heartbeat-seconds", s.heartbeat_seconds, "seconds between heartbeats")
        ->check(CLI::Range(1, 60))
        ->capture_default_str();
    for (const relay::LimitFlag& f : relay::kLimitFlags) {
        const std::string what = std::string(f.what) + " [" + f.unit + "]";
        // f.field is a variant of pointers to members, so the lambda is compiled once for each
        // limit type and binds the flag straight to its member of s.limits. The default shown in
        // the help is whatever that member holds here, before parsing.
        std::visit(
            [&](auto field) {
                auto* option = app.add_option(f.flag, s.limits.*field, what)->capture_default_str();
                // Integer limits get their bounds cast to int, so that CLI11 checks the range in
                // the same type it parses the value into.
                if constexpr (std::is_same_v<decltype(field), int relay::RelayLimits::*>)
                    option->check(CLI::Range(int(f.min), int(f.max)));
                else option->check(CLI::Range(f.min, f.max));
            },
            f.field);
    }
    // Returns from main on --help or a parse error, so every option has to be registered above.
    CLI11_PARSE(app, argc, argv);

    for (auto [field, max_bytes] : {std::pair{&s.public_udp, 300}, {&s.public_ws, 300}, {&s.relay_id, 64}})
        if (!field->empty() && !plain_field(*field, size_t(max_bytes))) {
            std::cerr << "tank-relay: --public-udp and --public-ws (up to 300 bytes) and --relay-id (up to 64) take "
                         "letters, digits and . _ : / [ ] -"
                      << std::endl;
            return 2;
        }

    std::string error;
    const auto secret = relay::read_secret(secret_file, &error);
    if (!secret) {
        std::cerr << "tank-relay: refusing to start: " << error << std::endl;
        return 2;
    }

    // Declared before the server and the signal sets, so it is destroyed after them. The hint of 1
    // matches the single thread that runs it.
    boost::asio::io_context io(1);
    relay::RelayServer server(io, s, *secret);
    if (!server.start(&error)) {
        std::cerr << "tank-relay: " << error << std::endl;
        return 2;
    }
    boost::asio::signal_set stop_signals(io, SIGINT, SIGTERM);
    // A cancelled wait also ends up here, with ec set, and must not start a shutdown.
    stop_signals.async_wait([&](const boost::system::error_code& ec, int) {
        if (!ec) server.shut_down();
    });
    boost::asio::signal_set report_signal(io, SIGUSR1);
    // An async_wait fires once, so each report arms the next. The std::function gives the lambda a
    // name to call itself by, and has to outlive the pending handler that refers to it.
    std::function<void()> wait_report = [&] {
        report_signal.async_wait([&](const boost::system::error_code& ec, int) {
            if (ec) return;
            spdlog::info("{}", counters_line(server.core().counters()));
            wait_report();
        });
    };
    wait_report();

    // One handler at a time, so that stopping() is looked at after each. Zero from run_one means
    // the context has no work left.
    while (!server.stopping() && io.run_one() > 0) {}
    // A report wait left pending would count as work and hold run_for for its full two seconds.
    // Its handler sees the error and does not arm again.
    report_signal.cancel();
    // The last CLOSEDs and WebSocket closes, within a bound.
    io.run_for(std::chrono::seconds(2));
    spdlog::info("{}", counters_line(server.core().counters()));
    return 0;
}
