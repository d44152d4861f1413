// A whole relay on one io_context: the UDP socket, the WebSocket endpoint, the heartbeat and
// the once-a-second sweep around one RelayCore. tank-relay runs one; the benchmark too.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <string>

#include "heartbeat.h"
#include "relay_core.h"
#include "udp_endpoint.h"
#include "ws_endpoint.h"

namespace relay {

struct RelaySettings {
    std::string udp = "0.0.0.0:7800";   // HOST:PORT to bind
    std::string ws;                     // HOST:PORT, or "" for none
    std::string tls_cert, tls_key;      // PEM files: wss:// instead of ws://
    std::string matchmaker;             // http://HOST:PORT, or "" for no heartbeat
    std::string public_udp, public_ws;  // what the heartbeat advertises ("" = what was bound)
    std::string relay_id;               // "" = the advertised UDP address
    std::string port_file;              // written once listening: "udp PORT\nws PORT\n"
    int heartbeat_seconds = 5;
    RelayLimits limits;
};

class RelayServer {
public:
    RelayServer(boost::asio::io_context& io, RelaySettings settings, std::string secret);
    ~RelayServer();
    // Binds and starts; false with *error when an address, the certificate or the port file
    // will not do.
    bool start(std::string* error);
    // CLOSED 3 to every bound peer, then everything stops; io.run() returns once the last
    // WebSocket has had its close.
    void shut_down();
    bool stopping() const { return stopping_; }

    uint16_t udp_port() const { return udp_ ? udp_->port() : 0; }
    uint16_t ws_port() const { return ws_ ? ws_->port() : 0; }
    RelayCore& core() { return core_; }

private:
    void sweep();

    boost::asio::io_context& io_;
    RelaySettings settings_;
    std::string secret_;
    RelayCore core_;
    std::unique_ptr<boost::asio::ssl::context> tls_;
    std::unique_ptr<UdpEndpoint> udp_;
    std::unique_ptr<WsEndpoint> ws_;
    std::unique_ptr<Heartbeat> heartbeat_;
    boost::asio::steady_timer sweep_timer_;
    bool stopping_ = false;
};

// "HOST:PORT" ("[v6]:PORT" too) into its parts; false when it is not one.
bool split_host_port(const std::string& text, std::string* host, uint16_t* port);

}  // namespace relay
