/*
 * Brings a relay up in one fixed order and takes it down again. start() binds the sockets first,
 * because the port file and the heartbeat need the real port numbers, and lets the endpoints
 * receive only after each step that can fail has passed. From then on a timer that re-arms itself
 * sweeps the core. shut_down() tells the core first and closes the endpoints last, so that
 * farewells still have a socket to leave by.
 */
#include "relay_server.h"

#include <spdlog/spdlog.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace relay {

namespace asio = boost::asio;

namespace {

// Wall-clock seconds, unlike the steady Clock given to sweep(). The core and the heartbeat both
// get this function as their source of time.
int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Takes literal addresses only and looks up no names, so "localhost" fails.
bool parse_address(const std::string& text, asio::ip::address* out) {
    boost::system::error_code ec;
    *out = asio::ip::make_address(text, ec);
    return !ec;
}

// IPv6 needs the brackets to keep its own colons apart from the port's: ::1 and 7800 give
// [::1]:7800.
std::string host_port(const asio::ip::address& a, uint16_t port) {
    return (a.is_v6() ? "[" + a.to_string() + "]" : a.to_string()) + ":" + std::to_string(port);
}

}  // namespace

// Splits at the last colon, so "[::1]:7800" gives "[::1]", then "::1" without its brackets, and
// 7800. The outputs are written only on success. Port 0 is accepted and leaves the choice to the
// system.
bool split_host_port(const std::string& text, std::string* host, uint16_t* port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    std::string h = text.substr(0, colon);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    unsigned p = 0;
    const char* b = text.data() + colon + 1;
    const char* e = text.data() + text.size();
    const auto r = std::from_chars(b, e, p);
    // The whole rest must be digits, so "7800x" fails. The range is checked before narrowing, or
    // 65536 would become port 0.
    if (r.ec != std::errc() || r.ptr != e || p > 65535) return false;
    *host = h;
    *port = uint16_t(p);
    return true;
}

// Members are initialised in the order the class declares them: secret_ copies the secret before
// core_ takes it by move, and settings_ is ready when core_ reads its limits.
RelayServer::RelayServer(asio::io_context& io, RelaySettings settings, std::string secret)
    : io_(io),
      settings_(std::move(settings)),
      secret_(secret),
      core_(settings_.limits, std::move(secret), unix_now),
      sweep_timer_(io) {}

// Members go in reverse order of declaration, so the heartbeat and both endpoints are destroyed
// before the TLS context and the core they refer to.
RelayServer::~RelayServer() = default;

bool RelayServer::start(std::string* error) {
    std::string host;
    uint16_t port = 0;
    asio::ip::address address;
    if (!split_host_port(settings_.udp, &host, &port) || !parse_address(host, &address)) {
        *error = "--udp must be IP:PORT";
        return false;
    }
    try {
        udp_ = std::make_unique<UdpEndpoint>(io_, core_, asio::ip::udp::endpoint(address, port));
    } catch (const boost::system::system_error& e) {
        *error = "cannot bind UDP " + settings_.udp + ": " + e.code().message();
        return false;
    }
    // udp_port() asks the socket, so a configured port 0 is advertised as the port really bound.
    std::string public_udp = settings_.public_udp.empty() ? host_port(address, udp_port()) : settings_.public_udp;
    std::string public_ws;

    if (settings_.tls_cert.empty() != settings_.tls_key.empty()) {
        *error = "--tls-cert and --tls-key go together";
        return false;
    }
    if (!settings_.ws.empty()) {
        asio::ip::address ws_address;
        if (!split_host_port(settings_.ws, &host, &port) || !parse_address(host, &ws_address)) {
            *error = "--ws must be IP:PORT";
            return false;
        }
        if (!settings_.tls_cert.empty()) {
            tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
            boost::system::error_code ec;
            tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                                  asio::ssl::context::no_tlsv1_1,
                              ec);
            tls_->use_certificate_chain_file(settings_.tls_cert, ec);
            // Skipped if the certificate failed, so ec still holds the first error.
            if (!ec) tls_->use_private_key_file(settings_.tls_key, asio::ssl::context::pem, ec);
            if (ec) {
                *error = "cannot use the TLS certificate and key: " + ec.message();
                return false;
            }
        } else if (!settings_.tls_key.empty()) {
            *error = "--tls-key needs --tls-cert";
            return false;
        }
        try {
            // Without a certificate tls_ is null, and the endpoint then speaks plain ws.
            ws_ = std::make_unique<WsEndpoint>(io_, core_, asio::ip::tcp::endpoint(ws_address, port), tls_.get());
        } catch (const boost::system::system_error& e) {
            *error = "cannot listen for WebSocket on " + settings_.ws + ": " + e.code().message();
            return false;
        }
        public_ws = settings_.public_ws.empty()
                        ? std::string(tls_ ? "wss://" : "ws://") + host_port(ws_address, ws_port())
                        : settings_.public_ws;
    } else if (!settings_.tls_cert.empty()) {
        *error = "--tls-cert needs --ws";
        return false;
    }

    if (!settings_.port_file.empty()) {
        // Written whole under another name and renamed, so a reader never sees half of it.
        const std::string temp = settings_.port_file + ".part";
        {
            // The inner block closes the stream, and so flushes it, before the rename. Without a
            // WebSocket endpoint the file says "ws 0".
            std::ofstream out(temp, std::ios::trunc);
            out << "udp " << udp_port() << "\nws " << ws_port() << "\n";
            if (!out) {
                *error = "cannot write the port file " + settings_.port_file;
                return false;
            }
        }
        std::error_code ec;
        std::filesystem::rename(temp, settings_.port_file, ec);
        if (ec) {
            *error = "cannot write the port file " + settings_.port_file + ": " + ec.message();
            return false;
        }
    }

    if (!settings_.matchmaker.empty()) {
        HeartbeatSettings hb{settings_.matchmaker, settings_.relay_id.empty() ? public_udp : settings_.relay_id,
                             public_udp, public_ws, settings_.heartbeat_seconds};
        heartbeat_ = std::make_unique<Heartbeat>(io_, core_, hb, secret_, unix_now);
        if (!heartbeat_->start(error)) return false;
    }
    udp_->start();
    if (ws_) ws_->start();
    sweep();
    spdlog::info("relay listening: udp {}{}", host_port(address, udp_port()),
                 ws_ ? ", " + std::string(tls_ ? "wss" : "ws") + " port " + std::to_string(ws_port()) : "");
    return true;
}

void RelayServer::sweep() {
    sweep_timer_.expires_after(std::chrono::seconds(1));
    sweep_timer_.async_wait([this](const boost::system::error_code& ec) {
        // A wait that had already expired when cancel() came still arrives without an error;
        // stopping_ catches that one and ends the chain.
        if (ec || stopping_) return;
        core_.sweep(Clock::now());
        sweep();
    });
}

void RelayServer::shut_down() {
    if (stopping_) return;
    stopping_ = true;
    spdlog::info("relay shutting down: {} rooms, {} peers", core_.rooms(), core_.peers());
    // Must come before the endpoints close: a UDP link sends straight through the shared socket,
    // and a WebSocket session refuses datagrams once it is closing.
    core_.shut_down();
    sweep_timer_.cancel();
    if (heartbeat_) heartbeat_->stop();
    if (udp_) udp_->close();
    if (ws_) ws_->close();
}

}  // namespace relay
