/*
 * Reports a relay's load to a matchmaker by posting signed JSON over HTTP at a fixed interval.
 * start() splits the address and sends the first report; from then on beat() re-arms its own
 * timer, samples the core's counters, signs the figures and launches a Request. At most one
 * Request is in flight, and its done callback frees the place for the next. stop() ends the cycle
 * and cuts off a request still under way.
 */
#include "heartbeat.h"

#include <spdlog/spdlog.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "log_text.h"
#include "platform/relay/relay_ticket.h"

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
constexpr auto kRequestDeadline = std::chrono::seconds(3);
constexpr size_t kMaxAnswerBytes = 16 * 1024;
}  // namespace

// This is the text that gets signed, so field order and separators must be the same wherever the
// mac is checked.
std::string heartbeat_text(const std::string& relay_id, const std::string& udp, const std::string& ws, uint64_t rooms,
                           uint64_t peers, uint64_t bytes_per_second, int64_t time) {
    return "relay|" + relay_id + "|" + udp + "|" + ws + "|" + std::to_string(rooms) + "|" + std::to_string(peers) +
           "|" + std::to_string(bytes_per_second) + "|" + std::to_string(time);
}

struct Heartbeat::Request : std::enable_shared_from_this<Heartbeat::Request> {
    Request(asio::io_context& io) : resolver(io), stream(io) {}
    tcp::resolver resolver;
    beast::tcp_stream stream;
    http::request<http::string_body> request;
    beast::flat_buffer buffer;
    std::optional<http::response_parser<http::string_body>> parser;
    // An empty failure means success; a status of 0 means that no complete HTTP answer came.
    std::function<void(const std::string& failure, unsigned status)> done;

    // Resolve, connect, write and read follow one another, and each handler holds self, which
    // keeps the Request alive until the last has run.
    void run(const std::string& host, const std::string& port) {
        // Set once for the whole chain, so connect, write and read share three seconds counted
        // from before the lookup.
        stream.expires_after(kRequestDeadline);
        resolver.async_resolve(host, port, [self = shared_from_this()](auto ec, tcp::resolver::results_type r) {
            if (ec) return self->done("cannot resolve the matchmaker: " + ec.message(), 0);
            self->stream.async_connect(r, [self](auto ec, const auto&) {
                if (ec) return self->done("cannot connect: " + ec.message(), 0);
                http::async_write(self->stream, self->request, [self](auto ec, size_t) {
                    if (ec) return self->done("cannot send: " + ec.message(), 0);
                    self->parser.emplace();
                    // The limits must be in place before the read starts; an answer over 16384
                    // bytes ends as a read error.
                    self->parser->body_limit(kMaxAnswerBytes);
                    self->parser->header_limit(kMaxAnswerBytes);
                    http::async_read(self->stream, self->buffer, *self->parser, [self](auto ec, size_t) {
                        if (ec) return self->done("no answer: " + ec.message(), 0);
                        const auto& answer = self->parser->get();
                        boost::system::error_code ignored;
                        self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                        // Only 200 counts as accepted, not other 2xx codes. The body comes from
                        // the other side, so it is escaped before it reaches the log.
                        if (answer.result_int() != 200)
                            return self->done("refused: " + escaped(answer.body()), answer.result_int());
                        self->done("", 200);
                    });
                });
            });
        });
    }
};

Heartbeat::Heartbeat(asio::io_context& io, RelayCore& core, HeartbeatSettings settings, std::string secret,
                     int64_t (*now_unix)())
    : io_(io),
      core_(core),
      settings_(std::move(settings)),
      secret_(std::move(secret)),
      now_unix_(now_unix),
      timer_(io) {}

Heartbeat::~Heartbeat() = default;

bool Heartbeat::start(std::string* error) {
    const std::string& url = settings_.matchmaker;
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) {
        *error = "--matchmaker must be http://HOST:PORT";
        return false;
    }
    std::string rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || rest.find('/') != std::string::npos) {
        *error = "--matchmaker must be http://HOST:PORT";
        return false;
    }
    host_ = rest.substr(0, colon);
    port_ = rest.substr(colon + 1);
    if (host_.size() > 2 && host_.front() == '[' && host_.back() == ']') host_ = host_.substr(1, host_.size() - 2);
    // The starting point for the first rate, so it must be set before beat().
    last_at_ = Clock::now();
    bytes_at_last_ = core_.counters()[Counter::forwarded_bytes];
    beat();
    return true;
}

// The flag goes up first because the cancelled operations still call done, which then stays quiet.
// Those handlers use this object, so it must outlive them.
void Heartbeat::stop() {
    stopped_ = true;
    timer_.cancel();
    if (in_flight_) {
        boost::system::error_code ec;
        in_flight_->resolver.cancel();
        in_flight_->stream.socket().close(ec);
    }
}

void Heartbeat::beat() {
    if (stopped_) return;
    // Armed before the check for a running request; otherwise one skipped beat would end the
    // cycle.
    timer_.expires_after(std::chrono::seconds(settings_.interval_seconds));
    timer_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) beat();
    });
    if (in_flight_) return;  // the last one is still within its deadline

    // A skipped beat never gets here, so the next rate covers the whole time since the last
    // report.
    const auto now = Clock::now();
    const uint64_t bytes = core_.counters()[Counter::forwarded_bytes];
    // The floor avoids dividing by zero on the first beat, right after start(). 5000000 bytes in 5
    // seconds give 1000000.
    const double seconds = std::max(0.001, std::chrono::duration<double>(now - last_at_).count());
    const uint64_t bytes_per_second = uint64_t(double(bytes - bytes_at_last_) / seconds);
    bytes_at_last_ = bytes;
    last_at_ = now;
    const int64_t time = now_unix_();
    nlohmann::json body{{"relay_id", settings_.relay_id},
                        {"udp", settings_.udp},
                        {"ws", settings_.ws},
                        {"rooms", core_.rooms()},
                        {"peers", core_.peers()},
                        {"bytes_per_second", bytes_per_second},
                        {"time", time}};
    body["mac"] = sign_text(secret_, heartbeat_text(settings_.relay_id, settings_.udp, settings_.ws, core_.rooms(),
                                                    core_.peers(), bytes_per_second, time));
    // Added after signing and not part of heartbeat_text(), so a new counter leaves the signed
    // text unchanged. The entries of kCounters must be in the order of the Counter values.
    nlohmann::json counters = nlohmann::json::object();
    for (size_t i = 0; i < kCounters.size(); ++i) counters[kCounters[i].key] = core_.counters()[Counter(i)];
    body["counters"] = counters;

    auto r = std::make_shared<Request>(io_);
    r->request = http::request<http::string_body>(http::verb::post, kHeartbeatPath, 11);
    r->request.set(http::field::host, host_ + ":" + port_);
    r->request.set(http::field::content_type, "application/json");
    r->request.set(http::field::connection, "close");
    r->request.body() = body.dump();
    // Sets the content length from the body, so it must follow the body.
    r->request.prepare_payload();
    r->done = [this](const std::string& failure, unsigned) {
        in_flight_.reset();
        if (stopped_) return;
        // Logs only when the outcome changes: three failures in a row give one warning, and the
        // next success one notice.
        if (!failure.empty() && !failing_) spdlog::warn("heartbeat to the matchmaker failed: {}", failure);
        if (failure.empty() && failing_) spdlog::info("heartbeat to the matchmaker accepted again");
        failing_ = !failure.empty();
    };
    in_flight_ = r;
    r->run(host_, port_);
}

}  // namespace relay
