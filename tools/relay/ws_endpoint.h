// The relay's WebSocket endpoint (ws://, or wss:// with a certificate): each binary message
// is one datagram. A text frame, a frame larger than the largest datagram, or no welcome
// within the HELLO window closes the connection.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <vector>

#include "relay_core.h"

namespace relay {

class WsSessionBase;

class WsEndpoint {
public:
    using tcp = boost::asio::ip::tcp;
    // tls: nullptr for plain ws://.
    WsEndpoint(boost::asio::io_context& io, RelayCore& core, const tcp::endpoint& bind_to,
               boost::asio::ssl::context* tls);
    ~WsEndpoint();
    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    void start() { accept(); }
    // Stops accepting and closes every connection (bound ones have had their CLOSED queued).
    void close();

private:
    void accept();
    void take(tcp::socket socket);

    boost::asio::io_context& io_;
    RelayCore& core_;
    tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    boost::asio::ssl::context* tls_;
    std::vector<std::weak_ptr<WsSessionBase>> sessions_;
};

}  // namespace relay
