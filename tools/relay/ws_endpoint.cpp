/*
 * Carries relay datagrams over WebSocket, one binary message for each. The endpoint accepts TCP
 * connections, applies the total and per-address caps, and starts a session over plain TCP or TLS.
 * A session keeps itself alive through the shared pointers in its pending handlers; the endpoint
 * holds only weak ones. Messages read go to the core, and what the core sends is queued and
 * written one at a time. Each session ends in finish(), directly or after a close handshake
 * started by close_with().
 */
#include "ws_endpoint.h"

#include <spdlog/spdlog.h>

#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Gives the endpoint one type through which to stop sessions, whichever stream they run on.
class WsSessionBase : public PeerLink {
public:
    using PeerLink::PeerLink;
    virtual void stop() = 0;
};

namespace {

// The peer may already have gone, in which case the socket has no remote address; the error form
// avoids a throw. Such connections all count under "unknown" in the address cap.
std::string ip_of(const tcp::socket& s) {
    boost::system::error_code ec;
    const auto e = s.remote_endpoint(ec);
    return ec ? std::string("unknown") : e.address().to_string();
}
std::string address_of(const tcp::socket& s) {
    boost::system::error_code ec;
    const auto e = s.remote_endpoint(ec);
    return ec ? std::string("unknown") : e.address().to_string() + ":" + std::to_string(e.port());
}

// True for errors from the WebSocket protocol itself. A proper close is left out, and a reset or
// other transport error belongs to another category, so neither counts as a bad frame.
bool is_websocket_error(const boost::system::error_code& ec) {
    return ec.category() == websocket::make_error_code(websocket::error::closed).category() &&
           ec != websocket::error::closed;
}

// One connection. Next is the layer under the WebSocket: a TCP stream, or TLS over one.
template <class Next>
class WsSession final : public WsSessionBase, public std::enable_shared_from_this<WsSession<Next>> {
public:
    static constexpr bool kTls = !std::is_same_v<Next, beast::tcp_stream>;

    WsSession(tcp::socket socket, RelayCore& core, asio::ssl::context* tls, std::string ip, std::string address)
        : WsSessionBase(std::move(ip), std::move(address), kTls ? "wss" : "ws", false),
          ws_(make_stream(std::move(socket), tls)),
          core_(core),
          hello_timer_(ws_.get_executor()),
          write_timer_(ws_.get_executor()) {}

    // Call once a shared_ptr owns the session, since shared_from_this() throws before that. The
    // HELLO window starts here, so the TLS and WebSocket handshakes use up part of it.
    void run() {
        const auto window = std::chrono::seconds(core_.limits().ws_hello_seconds);
        hello_timer_.expires_after(window);
        hello_timer_.async_wait([self = this->shared_from_this()](const boost::system::error_code& ec) {
            if (ec || self->finished_ || self->slot || self->closing_) return;
            self->core_.counters().add(Counter::ws_no_hello);
            self->close_with(websocket::close_code::policy_error, "no HELLO in time");
        });
        if constexpr (kTls) {
            // Puts a deadline on the TLS handshake; accept() lifts it again.
            beast::get_lowest_layer(ws_).expires_after(window);
            ws_.next_layer().async_handshake(asio::ssl::stream_base::server,
                                             [self = this->shared_from_this()](const boost::system::error_code& ec) {
                                                 if (ec) return self->handshake_failed();
                                                 self->accept();
                                             });
        } else {
            accept();
        }
    }

    bool send(Bytes d) override {
        // out_ still holds the message being written, so a backlog of 256 means one in flight and
        // 255 waiting.
        if (finished_ || closing_ || out_.size() >= size_t(core_.limits().ws_backlog)) return false;
        // Copied because the write finishes after this call has returned and the caller's bytes
        // may be gone.
        out_.emplace_back(d.begin(), d.end());
        // Beast allows one write at a time on a stream; while one runs, its handler picks up what
        // was queued.
        if (!writing_) write_next();
        return true;
    }

    void unbound() override { close_with(websocket::close_code::normal, "slot closed"); }

    void stop() override { close_with(websocket::close_code::going_away, "relay shutting down"); }

private:
    static websocket::stream<Next> make_stream(tcp::socket socket, asio::ssl::context* tls) {
        if constexpr (kTls) return websocket::stream<Next>(std::move(socket), *tls);
        else return websocket::stream<Next>(std::move(socket));
    }

    void accept() {
        // The WebSocket's own timeouts from here on; the TCP layer's would cut a quiet peer.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout t{};
        // Beast applies this limit to the closing handshake too, so a peer that never answers a
        // close cannot hold the session.
        t.handshake_timeout = std::chrono::seconds(core_.limits().ws_hello_seconds);
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws_.set_option(t);
        // A larger message fails the read with message_too_big, which on_read() counts.
        ws_.read_message_max(kMaxDatagram);
        ws_.auto_fragment(false);
        ws_.binary(true);
        ws_.async_accept([self = this->shared_from_this()](const boost::system::error_code& ec) {
            if (ec) return self->handshake_failed();
            self->read();
        });
    }

    // Goes straight to finish(): there is no open WebSocket on which to send a close.
    void handshake_failed() {
        core_.counters().add(Counter::ws_handshake_failed);
        finish("handshake failed");
    }

    void read() {
        ws_.async_read(in_, [self = this->shared_from_this()](const boost::system::error_code& ec, size_t n) {
            self->on_read(ec, n);
        });
    }

    void on_read(const boost::system::error_code& ec, size_t n) {
        if (ec) {
            if (ec == websocket::error::message_too_big || is_websocket_error(ec)) {
                core_.counters().add(Counter::ws_oversized_frame);
                return finish("oversized or bad frame");
            }
            return finish("connection closed");
        }
        if (!ws_.got_binary()) {
            core_.counters().add(Counter::ws_text_frame);
            in_.consume(in_.size());
            return close_with(websocket::close_code::policy_error, "text frame");
        }
        const size_t size = std::min(n, kMaxDatagram);
        asio::buffer_copy(asio::buffer(buffer_.data() + kHostFrameHeader, size), in_.data());
        // async_read appends to in_, so a leftover would run into the next message.
        in_.consume(in_.size());
        // The bytes sit kHostFrameHeader into buffer_, which leaves room to put a header in front
        // without moving them. This call may bind the slot, and it may also end the session, hence
        // the checks after it.
        core_.receive(*this, buffer_.data() + kHostFrameHeader, size, Clock::now());
        if (slot) hello_timer_.cancel();
        if (!finished_) read();
    }

    void write_next() {
        writing_ = true;
        // A peer that does not take what it is sent would hold its connection (and a close
        // that waits behind the write) for ever: each write has a deadline.
        const uint64_t generation = ++write_generation_;
        write_timer_.expires_after(std::chrono::seconds(core_.limits().ws_write_seconds));
        write_timer_.async_wait([self = this->shared_from_this(), generation](const boost::system::error_code& ec) {
            // An expiry already queued when its write completed cannot be cancelled, and writing_
            // may be true again for the next write. If write 7's expiry arrives during write 8,
            // the numbers differ and it is ignored.
            if (ec || !self->writing_ || self->write_generation_ != generation || self->finished_) return;
            self->core_.counters().add(Counter::ws_write_stalled);
            self->finish("too slow to take its datagrams");
        });
        // The buffer must stay put until the handler runs. Adding to the back of a deque does not
        // move its other elements, and the front is popped only in the handler.
        ws_.async_write(asio::buffer(out_.front()),
                        [self = this->shared_from_this()](const boost::system::error_code& ec, size_t) {
                            self->writing_ = false;
                            self->write_timer_.cancel();
                            self->out_.pop_front();
                            if (ec) return self->finish("write failed");
                            if (!self->out_.empty()) return self->write_next();
                            // Reached only with an empty queue, so a close waits for all that was
                            // queued before it.
                            if (self->closing_) self->close_now();
                        });
    }

    // What is queued goes first (a CLOSED, say), then the close handshake.
    // A peer at fault leaves its slot at once, not after its close handshake.
    void close_with(websocket::close_code code, const char* why) {
        // The first reason to close wins. closing_ is set before link_lost(), so if the core calls
        // unbound() in turn, that returns here.
        if (finished_ || closing_) return;
        closing_ = true;
        close_code_ = code;
        why_ = why;
        core_.link_lost(*this, why);
        // No write in flight means an empty queue, because send() starts one whenever it finds
        // none. Otherwise the write handler closes later.
        if (!writing_) close_now();
    }

    void close_now() {
        if (closed_sent_ || finished_) return;
        closed_sent_ = true;
        ws_.async_close(close_code_, [self = this->shared_from_this()](const boost::system::error_code&) {
            self->finish(self->why_);
        });
    }

    // Runs its body once, which matches the one release_connection() to the one admit_connection()
    // in take(). After close_with(), link_lost() is called here a second time.
    void finish(const char* why) {
        if (finished_) return;
        finished_ = true;
        hello_timer_.cancel();
        write_timer_.cancel();
        core_.link_lost(*this, why);
        core_.release_connection(ip());
        boost::system::error_code ec;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
        // Pending operations now complete with an error, and their handlers let go of the last
        // references to the session.
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

    websocket::stream<Next> ws_;
    RelayCore& core_;
    asio::steady_timer hello_timer_, write_timer_;
    uint64_t write_generation_ = 0;
    beast::flat_buffer in_;
    // Has no spare byte for spotting oversized datagrams, as the UDP buffer does, because
    // read_message_max already refuses them.
    std::array<uint8_t, kHostFrameHeader + kMaxDatagram> buffer_{};
    std::deque<std::vector<uint8_t>> out_;
    bool writing_ = false, closing_ = false, closed_sent_ = false, finished_ = false;
    websocket::close_code close_code_ = websocket::close_code::normal;
    // Kept as a bare pointer until the close handshake ends, so reasons must be string literals.
    const char* why_ = "closed";
};

}  // namespace

// These calls throw on failure, which RelayServer::start() turns into its error text.
WsEndpoint::WsEndpoint(asio::io_context& io, RelayCore& core, const tcp::endpoint& bind_to, asio::ssl::context* tls)
    : io_(io), core_(core), acceptor_(io), retry_(io), tls_(tls) {
    acceptor_.open(bind_to.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(bind_to);
    acceptor_.listen(asio::socket_base::max_listen_connections);
}

WsEndpoint::~WsEndpoint() = default;

void WsEndpoint::accept() {
    acceptor_.async_accept(io_, [this](const boost::system::error_code& ec, tcp::socket socket) {
        // close() has run: stop without arming another accept.
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (ec) {
            // Out of descriptors, say: trying again at once would only spin.
            retry_.expires_after(std::chrono::milliseconds(100));
            retry_.async_wait([this](const boost::system::error_code& e) {
                if (!e) accept();
            });
            return;
        }
        take(std::move(socket));
        accept();
    });
}

void WsEndpoint::take(tcp::socket socket) {
    boost::system::error_code ignored;
    // Ended sessions leave expired pointers behind, which would otherwise count towards the cap:
    // with 4096 entries of which 10 have expired, 4086 are counted.
    std::erase_if(sessions_, [](const auto& w) { return w.expired(); });
    if (sessions_.size() >= size_t(core_.limits().max_ws_connections)) {
        core_.counters().add(Counter::ws_refused_full);
        socket.close(ignored);
        return;
    }
    const std::string ip = ip_of(socket);
    // Once this has admitted the address, the session must reach finish(), which gives the place
    // back.
    if (!core_.admit_connection(ip)) {
        core_.counters().add(Counter::ws_refused_address_cap);
        socket.close(ignored);
        return;
    }
    // Turns off Nagle's algorithm, which would hold small datagrams back to join them.
    socket.set_option(tcp::no_delay(true), ignored);
    const std::string address = address_of(socket);
    if (tls_) {
        auto s = std::make_shared<WsSession<beast::ssl_stream<beast::tcp_stream>>>(std::move(socket), core_, tls_, ip,
                                                                                   address);
        sessions_.push_back(s);
        // run() must start a wait before s goes out of scope, since sessions_ does not keep the
        // session alive.
        s->run();
    } else {
        auto s = std::make_shared<WsSession<beast::tcp_stream>>(std::move(socket), core_, nullptr, ip, address);
        sessions_.push_back(s);
        s->run();
    }
}

// Ends both ways back into accept(): the open accept and the retry timer. The sessions only begin
// to close here and live on in their handlers until done, so clearing the list does not cut them
// off.
void WsEndpoint::close() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    retry_.cancel();
    for (auto& w : sessions_)
        if (auto s = w.lock()) s->stop();
    sessions_.clear();
}

}  // namespace relay
