#include "http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace mm {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

std::string address_group(const std::string& address) {
    error_code ec;
    const auto a = asio::ip::make_address(address, ec);
    if (ec || !a.is_v6()) return address;
    if (a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
    auto bytes = a.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

namespace {

const char* status_text(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
    }
}

// The whole answer as one buffer, so it leaves in one write (and, with no delay on the
// socket, in one segment): a head sent apart from its body waits for the client's delayed
// acknowledgement.
std::string serialize(const HttpResponse& r, bool close) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + status_text(r.status) + "\r\n";
    if (!r.body.empty()) out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    out += r.body;
    return out;
}

}  // namespace

class Connection;

struct HttpServer::Impl {
    asio::io_context& io;
    HttpServerOptions options;
    tcp::acceptor acceptor;
    std::optional<asio::ssl::context> tls;
    std::list<std::shared_ptr<Connection>> open;  // oldest first
    std::unordered_map<std::string, int> per_group;
    uint16_t port = 0;
    int turning_away = 0;  // refused connections still being answered
    static constexpr int kMostTurningAway = 256;

    asio::steady_timer retry;  // the next accept after a failed one

    Impl(asio::io_context& io, HttpServerOptions o) : io(io), options(std::move(o)), acceptor(io), retry(io) {}
    void accept();
    void admit(tcp::socket socket);
    void turn_away(tcp::socket socket);
    bool make_room();
    void forget(std::list<std::shared_ptr<Connection>>::iterator it, const std::string& group);
};

// One client connection. It waits (idle), reads one request under the request deadline, hands
// it to the handler, writes the answer, and starts again, until the client or a deadline
// closes it. Everything here runs on the I/O thread.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    enum class State { handshake, idle, reading, handling, writing, closed };

    Connection(HttpServer::Impl& server, tcp::socket socket, std::string remote)
        : server_(server), timer_(server.io), remote_(std::move(remote)), group_(address_group(remote_)) {
        if (server.tls) tls_.emplace(std::move(socket), *server.tls);
        else plain_.emplace(std::move(socket));
    }

    void start(std::list<std::shared_ptr<Connection>>::iterator self) {
        self_ = self;
        error_code ec;
        lowest().set_option(tcp::no_delay(true), ec);
        if (!tls_) return wait_for_request();
        enter(State::handshake, server_.options.limits.request_time);
        tls_->async_handshake(asio::ssl::stream_base::server, [me = shared_from_this()](error_code ec) {
            if (ec) return me->close();
            me->wait_for_request();
        });
    }

    // The oldest of these gives way when every place is taken.
    bool may_give_way() const { return state_ == State::idle || state_ == State::reading || state_ == State::handshake; }
    std::chrono::steady_clock::time_point since() const { return since_; }
    const std::string& group() const { return group_; }

    void close() {
        if (state_ == State::closed) return;
        state_ = State::closed;
        error_code ec;
        timer_.cancel();
        lowest().shutdown(tcp::socket::shutdown_both, ec);
        lowest().close(ec);
        server_.forget(self_, group_);  // may drop the last reference but one: ours in the handler
    }

private:
    tcp::socket& lowest() { return tls_ ? tls_->next_layer() : *plain_; }

    void enter(State s, std::chrono::milliseconds limit) {
        state_ = s;
        since_ = std::chrono::steady_clock::now();
        timer_.expires_after(limit);
        timer_.async_wait([me = shared_from_this(), s](error_code ec) {
            if (ec || me->state_ != s || me->timer_.expiry() > std::chrono::steady_clock::now()) return;
            me->close();  // too slow, or idle too long
        });
    }

    void wait_for_request() {
        if (buffer_.size() > 0) return read_request();  // the next request came with the last
        enter(State::idle, server_.options.limits.idle_time);
        lowest().async_wait(tcp::socket::wait_read, [me = shared_from_this()](error_code ec) {
            if (ec || me->state_ != State::idle) return me->close();
            me->read_request();
        });
    }

    void read_request() {
        const HttpLimits& l = server_.options.limits;
        enter(State::reading, l.request_time);
        parser_.emplace();
        parser_->header_limit(uint32_t(l.header_bytes));
        parser_->body_limit(l.body_bytes);
        auto done = [me = shared_from_this()](error_code ec, size_t) { me->on_read(ec); };
        if (tls_) http::async_read(*tls_, buffer_, *parser_, std::move(done));
        else http::async_read(*plain_, buffer_, *parser_, std::move(done));
    }

    void on_read(error_code ec) {
        if (state_ != State::reading) return;
        if (ec == http::error::body_limit) return refuse(413);
        if (ec == http::error::header_limit) return refuse(431);
        if (ec) {
            // A request cut short by the client, or one that is not HTTP: a stream that
            // ended between requests just closes.
            if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::operation_aborted ||
                buffer_.size() == 0)
                return close();
            return refuse(400);
        }
        auto& msg = parser_->get();
        if (size_t(std::distance(msg.begin(), msg.end())) > server_.options.limits.header_fields) return refuse(431);
        keep_alive_ = msg.keep_alive();
        HttpRequest req;
        req.method = std::string(msg.method_string());
        req.target = std::string(msg.target());
        if (auto it = msg.find(http::field::origin); it != msg.end()) req.origin = std::string(it->value());
        if (auto it = msg.find(http::field::access_control_request_method); it != msg.end())
            req.preflight_method = std::string(it->value());
        req.body = std::move(msg.body());
        req.remote = remote_;
        req.first_on_connection = std::exchange(first_request_, false);
        parser_.reset();

        // The handler may answer on another thread: the answer comes back here, to a
        // connection that may have been closed meanwhile.
        state_ = State::handling;
        timer_.cancel();
        std::weak_ptr<Connection> weak = weak_from_this();
        asio::io_context& io = server_.io;
        held_ = shared_from_this();  // lives until the answer, even with no I/O waiting
        server_.options.handle(std::move(req), [weak, &io](HttpResponse r) {
            asio::post(io, [weak, r = std::move(r)]() mutable {
                if (auto me = weak.lock()) me->answer(std::move(r));
            });
        });
    }

    void refuse(int status) {
        keep_alive_ = false;
        linger_ = true;
        state_ = State::handling;
        held_ = shared_from_this();
        answer(server_.options.refusal(status));
    }

    void answer(HttpResponse r) {
        auto me = std::move(held_);
        if (state_ != State::handling) return;
        const bool close_after = r.close || !keep_alive_;
        keep_alive_ = !close_after;
        out_ = serialize(r, close_after);
        enter(State::writing, server_.options.limits.write_time);
        auto done = [me = shared_from_this()](error_code ec, size_t) {
            if (!ec && me->linger_) return me->drain();
            if (ec || !me->keep_alive_) return me->close();
            me->wait_for_request();
        };
        if (tls_) asio::async_write(*tls_, asio::buffer(out_), std::move(done));
        else asio::async_write(*plain_, asio::buffer(out_), std::move(done));
    }

    // After a refusal part-way through a request the client may still be sending: what it
    // sends is read and thrown away for a moment, so that the refusal reaches it rather
    // than being lost to the reset a close with unread data would send.
    void drain() {
        error_code ec;
        lowest().shutdown(tcp::socket::shutdown_send, ec);
        enter(State::writing, std::chrono::milliseconds(1000));
        drain_more();
    }
    void drain_more() {
        scratch_.resize(4096);
        lowest().async_read_some(asio::buffer(scratch_), [me = shared_from_this()](error_code ec, size_t n) {
            me->drained_ += n;
            if (ec || me->state_ != State::writing || me->drained_ > kMostDrained) return me->close();
            me->drain_more();
        });
    }
    static constexpr size_t kMostDrained = 64 * 1024;

    HttpServer::Impl& server_;
    std::optional<tcp::socket> plain_;
    std::optional<asio::ssl::stream<tcp::socket>> tls_;
    asio::steady_timer timer_;
    boost::beast::flat_buffer buffer_{16 * 1024};  // a request's headers and body fit; more is refused
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string out_;
    const std::string remote_, group_;
    State state_ = State::idle;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
    bool keep_alive_ = true, linger_ = false, first_request_ = true;
    std::string scratch_;
    size_t drained_ = 0;
    std::shared_ptr<Connection> held_;
    std::list<std::shared_ptr<Connection>>::iterator self_;
};

void HttpServer::Impl::accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) return admit(std::move(socket)), accept();
        // Out of descriptors, most likely: no reason to stop, but no reason to spin either.
        retry.expires_after(std::chrono::milliseconds(100));
        retry.async_wait([this](error_code ec) {
            if (!ec) accept();
        });
    });
}

void HttpServer::Impl::admit(tcp::socket socket) {
    error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return;
    const std::string remote = peer.address().is_v6() && peer.address().to_v6().is_v4_mapped()
                                   ? asio::ip::make_address_v4(asio::ip::v4_mapped, peer.address().to_v6()).to_string()
                                   : peer.address().to_string();
    const std::string group = address_group(remote);
    const HttpLimits& l = options.limits;
    // A refused connection is told so in one write and closed, its request unread.
    auto it_group = per_group.find(group);
    if ((it_group != per_group.end() && it_group->second >= l.connections_per_address) ||
        (options.admit && !options.admit(remote)))
        return turn_away(std::move(socket));
    if (int(open.size()) >= l.connections && !make_room()) return;
    ++per_group[group];
    open.push_back(nullptr);
    auto it = std::prev(open.end());
    *it = std::make_shared<Connection>(*this, std::move(socket), remote);
    (*it)->start(it);
}

// The refusal is written, then what the client still sends is read and dropped for a moment
// (as after any refusal), so that it reads the answer instead of a reset. Only so many are
// held at once; past that a refused connection is just closed.
void HttpServer::Impl::turn_away(tcp::socket socket) {
    if (tls || turning_away >= kMostTurningAway) return;  // a TLS client could not read a plain answer
    struct Refused {
        tcp::socket socket;
        asio::steady_timer timer;
        std::string out;
        char scratch[4096];
        int* count;
        Refused(tcp::socket s, std::string o, int* c)
            : socket(std::move(s)), timer(socket.get_executor()), out(std::move(o)), count(c) {
            ++*count;
        }
        ~Refused() { --*count; }
        void close() {
            error_code ec;
            timer.cancel();
            socket.close(ec);
        }
        static void drain(std::shared_ptr<Refused> r) {
            r->socket.async_read_some(asio::buffer(r->scratch), [r](error_code ec, size_t) {
                if (ec) return r->close();
                drain(r);
            });
        }
    };
    auto r = std::make_shared<Refused>(std::move(socket), serialize(options.refusal(429), true), &turning_away);
    error_code ec;
    r->socket.set_option(tcp::no_delay(true), ec);
    r->timer.expires_after(std::chrono::milliseconds(1000));
    r->timer.async_wait([r](error_code ec) {
        if (!ec) r->close();
    });
    asio::async_write(r->socket, asio::buffer(r->out), [r](error_code ec, size_t) {
        if (ec) return r->close();
        r->socket.shutdown(tcp::socket::shutdown_send, ec);
        Refused::drain(r);
    });
}

// Closes the connection that has waited longest without a request being answered on it.
bool HttpServer::Impl::make_room() {
    std::shared_ptr<Connection> oldest;
    for (const auto& c : open)
        if (c && c->may_give_way() && (!oldest || c->since() < oldest->since())) oldest = c;
    if (!oldest) return false;
    oldest->close();
    return true;
}

void HttpServer::Impl::forget(std::list<std::shared_ptr<Connection>>::iterator it, const std::string& group) {
    if (auto g = per_group.find(group); g != per_group.end() && --g->second <= 0) per_group.erase(g);
    open.erase(it);
}

HttpServer::HttpServer(asio::io_context& io, HttpServerOptions options)
    : impl_(std::make_shared<Impl>(io, std::move(options))) {}

HttpServer::~HttpServer() {
    // The I/O thread has stopped: nothing runs handlers now, so the connections go quietly.
    error_code ec;
    impl_->acceptor.close(ec);
    impl_->retry.cancel();
    while (!impl_->open.empty()) {
        auto c = impl_->open.front();  // close() takes it off the list
        c->close();
    }
}

bool HttpServer::start(std::string& error) {
    Impl& s = *impl_;
    const HttpServerOptions& o = s.options;
    if (o.tls_cert_file.empty() != o.tls_key_file.empty()) {
        error = "TLS needs both a certificate and a key";
        return false;
    }
    if (!o.tls_cert_file.empty()) {
        try {
            s.tls.emplace(asio::ssl::context::tls_server);
            s.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                               asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                               asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
            s.tls->use_certificate_chain_file(o.tls_cert_file);
            s.tls->use_private_key_file(o.tls_key_file, asio::ssl::context::pem);
        } catch (const boost::system::system_error& e) {
            error = "cannot use the TLS certificate " + o.tls_cert_file + " and key " + o.tls_key_file + ": " +
                    e.code().message();
            s.tls.reset();
            return false;
        }
    }
    error_code ec;
    const auto address = asio::ip::make_address(o.host == "localhost" ? "127.0.0.1" : o.host, ec);
    if (ec) {
        error = "cannot listen on " + o.host + ": not an IP address";
        return false;
    }
    const tcp::endpoint at(address, o.port);
    s.acceptor.open(at.protocol(), ec);
    // Only a port left in TIME_WAIT may be taken again; no sharing it with a live listener.
    if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(at, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + o.host + ":" + std::to_string(o.port) + ": " + ec.message();
        s.acceptor.close(ec);
        return false;
    }
    s.port = s.acceptor.local_endpoint(ec).port();
    s.accept();
    return true;
}

uint16_t HttpServer::port() const { return impl_->port; }

size_t HttpServer::connections() const { return impl_->open.size(); }

}  // namespace mm
