// tank-matchmaker: the matchmaking service as a program of its own.
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "matchmaker_service.h"
#include "platform/matchmaking/message_fields.h"
#include "platform/relay/relay_secret.h"

// Turns the command line into a MatchmakerOptions, starts a MatchmakerService with it and waits
// for SIGINT or SIGTERM to stop it. Options, secrets and the listen address are settled first, and
// a failure in one of them ends the program before a thread or socket exists. The stop signals
// have to be blocked before the service starts its threads, and the port is printed or written out
// only once the service is listening. A malformed --listen exits with 2, a bad secret or a failed
// start with 1.
int main(int argc, char** argv) {
    CLI::App app{"tank-matchmaker: keeps the open rooms of Tank Battle's online matches"};
    std::string listen = "127.0.0.1:7780";
    std::string port_file;
    MatchmakerOptions options;
    app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free one")->capture_default_str();
    app.add_option("--store", options.store, "memory, or redis://HOST:PORT to share rooms between processes")
        ->capture_default_str();
    app.add_option("--heartbeat-timeout", options.heartbeat_timeout,
                   "seconds without a heartbeat before a room is gone")
        ->capture_default_str()
        ->check(CLI::Range(0.05, 3600.0));
    app.add_option("--rate-limit", options.requests_per_second, "requests per second per client address (0: no limit)")
        ->capture_default_str()
        ->check(CLI::Range(0, 1'000'000));
    app.add_option("--max-rooms", options.max_rooms, "open rooms at once")
        ->capture_default_str()
        ->check(CLI::Range(1, 1'000'000));
    app.add_option("--rooms-per-address", options.rooms_per_address, "open rooms one address may have at once")
        ->capture_default_str()
        ->check(CLI::Range(1, 1'000'000));
    app.add_option("--holds-per-address", options.holds_per_address,
                   "places in one room that joins from one address may hold before the host counts them")
        ->capture_default_str()
        ->check(CLI::Range(1, 64));
    // MatchmakerService::start divides this by 60 for its limiter: 6 a minute becomes 0.1 a
    // second, with the burst of 3 set there and not here.
    app.add_option("--creates-per-minute", options.creates_per_minute,
                   "rooms one address may create a minute, bursts of 3 (0: no limit)")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 60000.0));
    app.add_option("--joins-per-minute", options.joins_per_minute,
                   "joins one address may make a minute, bursts of 5 (0: no limit)")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 60000.0));
    app.add_option("--wrong-passwords-per-minute", options.wrong_passwords_per_minute,
                   "wrong room passwords one address may try a minute, bursts of 5 (a room takes four times that, bursts of 20)")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 60000.0));
    app.add_option("--max-connections", options.connections,
                   "connections open at once (the oldest idle one gives way)")
        ->capture_default_str()
        ->check(CLI::Range(1, 65536));
    app.add_option("--connections-per-address", options.connections_per_address,
                   "connections open at once from one address (IPv6: one /64)")
        ->capture_default_str()
        ->check(CLI::Range(1, 1024));
    // With --probe-decides a create can wait twice this long, as the source address is probed
    // first and then a differing stated public address: at 1.0, up to 2 seconds.
    app.add_option("--probe-seconds", options.probe_seconds, "how long the reachability probe waits for a host")
        ->capture_default_str()
        ->check(CLI::Range(0.05, 1.0));
    app.add_flag("--probe-decides", options.probe_decides,
                 "a host the reachability probe does not reach is offered only through a relay, "
                 "and refused when there is none (otherwise the probe's result is only logged)");
    std::string secret_file;
    app.add_option("--secret-file", secret_file,
                   "file holding the secret shared with the relays (else $TANK_RELAY_SECRET)");
    std::string server_secret_file;
    app.add_option("--server-secret-file", server_secret_file,
                   "file holding the secret the operator's own room servers sign their creates with: "
                   "their rooms are not held to one address's allowance (none by default)")
        ->check(CLI::ExistingFile);
    // Compared as a whole string with the Origin header, so a trailing slash makes it a different
    // origin. With none given, a request that carries an Origin is refused with 403.
    app.add_option("--allow-origin", options.allowed_origins,
                   "an origin (scheme://host[:port]) whose pages may call the service; repeat for more");
    app.add_option("--tls-cert", options.tls_cert_file, "PEM certificate chain: serve HTTPS")
        ->check(CLI::ExistingFile);
    app.add_option("--tls-key", options.tls_key_file, "PEM private key of --tls-cert")->check(CLI::ExistingFile);
    app.add_option("--port-file", port_file, "write the port listened on to this file once listening");
    // Returns from main on --help or a bad option, so the code below sees only values that passed
    // their checks.
    CLI11_PARSE(app, argc, argv);

    // Tickets are signed and relay heartbeats checked with the shared secret; there is no
    // built-in one.
    std::string why;
    // The service itself would start with an empty relay secret, making a random one and taking no
    // relays; this program exits instead.
    if (auto secret = relay::read_secret(secret_file, &why)) {
        options.relay_secret = std::move(*secret);
    } else {
        std::fprintf(stderr, "tank-matchmaker: %s\n", why.c_str());
        return 1;
    }

    // Without this file server_secret stays empty, and the service refuses a create that carries a
    // server mac.
    if (!server_secret_file.empty()) {
        auto secret = relay::read_secret(server_secret_file, &why);
        if (!secret) {
            std::fprintf(stderr, "tank-matchmaker: --server-secret-file: %s\n", why.c_str());
            return 1;
        }
        options.server_secret = std::move(*secret);
    }

    std::string host;
    uint16_t port = 0;
    const bool any_port = listen.size() > 2 && listen.compare(listen.size() - 2, 2, ":0") == 0;
    // Port 0 (any free one) is fine here though a room's address may not have it.
    if (!matchmaking::split_address(any_port ? listen.substr(0, listen.size() - 1) + "1" : listen, host, port)) {
        std::fprintf(stderr, "tank-matchmaker: --listen wants HOST:PORT, not \"%s\"\n", listen.c_str());
        return 2;
    }
    options.host = host;
    options.port = any_port ? 0 : port;

    // The service's threads inherit this mask, so only the wait below sees the signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // A signal that arrives while the service is still starting stays pending, and sigwait then
    // takes it at once.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Every connection is a descriptor: take what the system allows, up to what is needed.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // For 1024 connections this is 1280. Only the soft limit is raised, no further than the
        // hard one, and startup goes on whatever the outcome.
        const rlim_t wanted = rlim_t(options.connections) + 256;
        if (files.rlim_cur < wanted) {
            files.rlim_cur = std::min(wanted, files.rlim_max);
            setrlimit(RLIMIT_NOFILE, &files);
        }
    }

    MatchmakerService service(options);
    std::string error;
    if (!service.start(error)) {
        std::fprintf(stderr, "tank-matchmaker: %s\n", error.c_str());
        return 1;
    }
    // An IPv6 host gets its brackets back, so that its colons are not confused with the one before
    // the port: "::1" is shown as "[::1]".
    const std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
    std::printf("tank-matchmaker listening on %s:%u\n", shown.c_str(), unsigned(service.port()));
    // Output to a pipe is buffered, so without the flush a parent process waiting for this line
    // might not see it.
    std::fflush(stdout);
    if (!port_file.empty()) {
        // Written whole under another name, then renamed: a reader never sees half a port.
        const std::string tmp = port_file + ".tmp";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the rename.
        std::ofstream(tmp) << service.port() << "\n";
        if (std::rename(tmp.c_str(), port_file.c_str()) != 0) {
            std::fprintf(stderr, "tank-matchmaker: cannot write %s\n", port_file.c_str());
            // Leaving here still shuts the service down, as its destructor calls stop().
            return 1;
        }
    }
    int sig = 0;
    sigwait(&stop_signals, &sig);
    service.stop();
    return 0;
}
