// The matchmaking service's HTTP/1.1 server: every connection on one I/O thread, none holding
// a thread of its own, so slow or silent clients cost a socket and a little memory, never the
// answers of others. Each connection has a stated time to send a whole request and a stated
// time to sit idle between requests; headers and bodies are bounded; connections are capped
// per address and in all (when all places are taken the oldest waiting one gives way). What a
// request means is the handler's business: it may answer from any thread, once.
#pragma once
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mm {

struct HttpLimits {
    std::chrono::milliseconds request_time{5000};  // first byte to last byte of headers and body
    std::chrono::milliseconds idle_time{10000};    // between requests on a kept-alive connection
    std::chrono::milliseconds write_time{5000};    // for the answer to leave
    size_t header_bytes = 8 * 1024;                // the request line and every header together
    size_t header_fields = 64;
    size_t body_bytes = 8 * 1024;
    int connections_per_address = 8;  // IPv4 address, or IPv6 /64
    int connections = 1024;           // in all
};

struct HttpRequest {
    std::string method;  // "POST", "OPTIONS", ...
    std::string target;  // the path as sent
    std::string origin;  // the Origin header, "" when none
    std::string preflight_method;  // Access-Control-Request-Method, "" when none
    std::string body;
    std::string remote;  // the client's address, no port
    bool first_on_connection = false;  // its connection's allowance was taken when it opened
};

struct HttpResponse {
    int status = 200;
    std::string body;                                          // JSON
    std::vector<std::pair<std::string, std::string>> headers;  // beyond type and length
    bool close = false;                                        // close the connection after it
};

// Answers the request it was given; callable once, from any thread.
using HttpRespond = std::function<void(HttpResponse)>;

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port
    HttpLimits limits;
    std::string tls_cert_file, tls_key_file;  // both, or neither for plain HTTP
    // Whether a new connection from this address may open (the rate limit); I/O thread. A
    // connection refused by it, or over the per-address cap, is answered 429 and closed.
    std::function<bool(const std::string& address)> admit;
    // A request read whole; I/O thread, so it must hand slow work elsewhere.
    std::function<void(HttpRequest&&, HttpRespond)> handle;
    // The answer to a request refused before it was read whole (400, 413, 431); I/O thread.
    std::function<HttpResponse(int status)> refusal;
};

// Which addresses count as one for the per-address limits: an IPv4 address, or the /64 of an
// IPv6 one (a single home or phone is given a whole /64).
std::string address_group(const std::string& address);

class HttpServer {
public:
    HttpServer(boost::asio::io_context& io, HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts accepting (the io_context must then be run); says why on failure.
    bool start(std::string& error);
    uint16_t port() const;
    // Connections open now (for tests and the log); I/O thread.
    size_t connections() const;

    struct Impl;  // shared with the connections

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace mm
