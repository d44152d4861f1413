// A page's datagram endpoint (see websocket_link.h): one WebSocket per ENet socket, and the
// rest of what ENet asks of its platform in a page (its clock is enet_clock.cpp's, as on the
// desktop). The page is single-threaded: the WebSocket's callbacks run between frames and
// fill a queue that ENet's reads take from.
#include "platform/web/websocket_link.h"

#include <arpa/inet.h>
#include <emscripten/emscripten.h>
#include <emscripten/websocket.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <vector>

#include "platform/engine/log.h"
#include "platform/net/datagram_socket.h"
#include "platform/relay/relay_wire.h"

namespace {

using Datagram = std::vector<uint8_t>;

// What waits for the WebSocket to open (the leg's HELLOs, ENet's first sends), and what
// arrives faster than ENet reads it (a frame's worth is a few dozen); beyond either,
// datagrams are dropped as the network would.
constexpr size_t kMaxWaiting = 16;
constexpr size_t kMaxArrived = 1024;

// What the page's links have carried, for measurements: WebSocket messages and their bytes
// each way (the relay's framing included, HELLOs and control too), and the ENet datagrams
// among them with ENet's own bytes.
struct Counts {
    uint64_t ws_out = 0, ws_out_bytes = 0, ws_in = 0, ws_in_bytes = 0;
    uint64_t enet_out = 0, enet_out_bytes = 0, enet_in = 0, enet_in_bytes = 0;
} g_counts;

// The ENet bytes of a datagram to or from the relay: a host's carry the relay's frame header.
void count_enet(const Datagram& d, uint64_t& n, uint64_t& bytes) {
    if (relay::is_control(d)) return;
    ++n;
    bytes += relay::decode_host_frame(d) ? d.size() - relay::kHostFrameHeader : d.size();
}

std::optional<std::string> g_route;

class WebSocketEndpoint;
std::set<WebSocketEndpoint*> g_open;

// Lets go of a WebSocket for good: no callback of it may reach the program again (it may be
// ending, its memory gone).
EM_JS(void, forget_websocket, (int id), {
    var s = typeof WS !== 'undefined' && WS.sockets[id];
    if (!s) return;
    s.onopen = s.onmessage = s.onclose = s.onerror = null;
    try { s.close(); } catch (e) {}
});

class WebSocketEndpoint final : public net::DatagramEndpoint {
public:
    explicit WebSocketEndpoint(std::optional<std::string> url) {
        g_open.insert(this);
        if (url) open(*url);
    }
    ~WebSocketEndpoint() override {
        let_go();
        g_open.erase(this);
    }

    void let_go() {
        if (ws_ <= 0) return;
        forget_websocket(ws_);
        emscripten_websocket_delete(ws_);
        ws_ = 0;
    }

    int bind(const ENetAddress& a) override {
        bound_ = a;
        if (bound_.port == 0) bound_.port = websocket_link::kRelayStandInPort;  // nothing is bound for real
        return 0;
    }
    int local_address(ENetAddress& a) override {
        a = bound_;
        return 0;
    }
    int set_option(ENetSocketOption, int) override { return 0; }
    int get_option(ENetSocketOption, int& value) override {
        value = 0;  // ENET_SOCKOPT_ERROR: none pending
        return 0;
    }

    // Everything goes to the relay, whatever ENet addressed it to. A datagram that cannot go
    // (no link, the wait before opening full, an ended link) is lost as on a network.
    int send(const ENetAddress&, const ENetBuffer* buffers, size_t count) override {
        size_t total = 0;
        for (size_t i = 0; i < count; ++i) total += buffers[i].dataLength;
        if (ws_ <= 0 || ended_ || total == 0 || total > relay::kMaxDatagram) return int(total);
        Datagram d;
        d.reserve(total);
        for (size_t i = 0; i < count; ++i) {
            auto* b = static_cast<const uint8_t*>(buffers[i].data);
            d.insert(d.end(), b, b + buffers[i].dataLength);
        }
        if (!open_) {
            if (waiting_.size() < kMaxWaiting) waiting_.push_back(std::move(d));
        } else {
            send_now(d);
        }
        return int(total);
    }

    int receive(ENetAddress& from, ENetBuffer* buffers, size_t count) override {
        while (!arrived_.empty() && count > 0) {
            Datagram d = std::move(arrived_.front());
            arrived_.pop_front();
            if (d.size() > buffers[0].dataLength) continue;  // larger than ENet reads: dropped
            std::memcpy(buffers[0].data, d.data(), d.size());
            from = websocket_link::relay_stand_in();
            return int(d.size());
        }
        return 0;
    }

    // Nothing can wait in a page: what has arrived is there, or it comes after this frame.
    int wait(uint32_t& condition, uint32_t) override {
        bool readable = !arrived_.empty() && (condition & ENET_SOCKET_WAIT_RECEIVE);
        condition = readable ? ENET_SOCKET_WAIT_RECEIVE : ENET_SOCKET_WAIT_NONE;
        return 0;
    }

    // Once closed, and all that came before the close has been read: the relay's last word
    // (a refusal, CLOSED) reaches the leg first.
    bool gone() const override { return ended_ && arrived_.empty(); }
    bool tells_when_gone() const override { return true; }

private:
    void open(const std::string& url) {
        if (!emscripten_websocket_is_supported()) return end();
        EmscriptenWebSocketCreateAttributes a;
        emscripten_websocket_init_create_attributes(&a);
        a.url = url.c_str();
        a.createOnMainThread = EM_TRUE;
        EMSCRIPTEN_WEBSOCKET_T ws = emscripten_websocket_new(&a);
        if (ws <= 0) {
            log_error("Cannot open a WebSocket to {}", url);
            return end();
        }
        ws_ = ws;
        emscripten_websocket_set_onopen_callback(ws, this, on_open);
        emscripten_websocket_set_onmessage_callback(ws, this, on_message);
        emscripten_websocket_set_onclose_callback(ws, this, on_close);
        emscripten_websocket_set_onerror_callback(ws, this, on_error);
        log_info("Relay link to {}", url);
    }

    void end() {
        if (ended_) return;
        ended_ = true;
        waiting_.clear();
        if (ws_ > 0) {
            log_warning("Relay link ended");
            emscripten_websocket_close(ws_, 1000, "");
        }
    }

    void send_now(const Datagram& d) {
        emscripten_websocket_send_binary(ws_, const_cast<uint8_t*>(d.data()), uint32_t(d.size()));
        ++g_counts.ws_out;
        g_counts.ws_out_bytes += d.size();
        count_enet(d, g_counts.enet_out, g_counts.enet_out_bytes);
    }

    static EM_BOOL on_open(int, const EmscriptenWebSocketOpenEvent*, void* self) {
        auto* e = static_cast<WebSocketEndpoint*>(self);
        if (e->ended_) return EM_TRUE;
        e->open_ = true;
        for (const Datagram& d : e->waiting_) e->send_now(d);  // the leg's HELLO first among them
        e->waiting_.clear();
        return EM_TRUE;
    }

    static EM_BOOL on_message(int, const EmscriptenWebSocketMessageEvent* m, void* self) {
        auto* e = static_cast<WebSocketEndpoint*>(self);
        ++g_counts.ws_in;
        g_counts.ws_in_bytes += m->numBytes;
        // Text, or larger than any datagram of the relay's: not the relay's, dropped.
        if (e->ended_ || m->isText || m->numBytes == 0 || m->numBytes > relay::kMaxDatagram ||
            e->arrived_.size() >= kMaxArrived)
            return EM_TRUE;
        Datagram d(m->data, m->data + m->numBytes);
        count_enet(d, g_counts.enet_in, g_counts.enet_in_bytes);
        e->arrived_.push_back(std::move(d));
        return EM_TRUE;
    }

    static EM_BOOL on_close(int, const EmscriptenWebSocketCloseEvent*, void* self) {
        static_cast<WebSocketEndpoint*>(self)->end();
        return EM_TRUE;
    }
    static EM_BOOL on_error(int, const EmscriptenWebSocketErrorEvent*, void* self) {
        static_cast<WebSocketEndpoint*>(self)->end();
        return EM_TRUE;
    }

    EMSCRIPTEN_WEBSOCKET_T ws_ = 0;
    bool open_ = false, ended_ = false;
    ENetAddress bound_{};
    std::deque<Datagram> waiting_, arrived_;
};

void close_all() {
    for (WebSocketEndpoint* e : g_open) e->let_go();
}

}  // namespace

namespace websocket_link {
void set_route(std::string url) { g_route = std::move(url); }
void clear_route() { g_route.reset(); }
ENetAddress relay_stand_in() {
    ENetAddress a{};
    inet_pton(AF_INET, kRelayStandIn, &a.host);
    a.port = kRelayStandInPort;
    return a;
}
}  // namespace websocket_link

// The counts as JSON, for a measurement's driver to read from the page.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tb_link_counts() {
    static std::string text;
    const Counts& c = g_counts;
    text = "{\"ws_out\":" + std::to_string(c.ws_out) + ",\"ws_out_bytes\":" + std::to_string(c.ws_out_bytes) +
           ",\"ws_in\":" + std::to_string(c.ws_in) + ",\"ws_in_bytes\":" + std::to_string(c.ws_in_bytes) +
           ",\"enet_out\":" + std::to_string(c.enet_out) + ",\"enet_out_bytes\":" + std::to_string(c.enet_out_bytes) +
           ",\"enet_in\":" + std::to_string(c.enet_in) + ",\"enet_in_bytes\":" + std::to_string(c.enet_in_bytes) + "}";
    return text.c_str();
}

// ------------------------------------------------------------------ ENet's platform in a page
// The sockets are datagram_socket.cpp's and the clock enet_clock.cpp's, as on the desktop;
// these are the rest of what ENet's unix.c gives there.

extern "C" {

int enet_initialize(void) {
    static bool once = [] {
        // Every socket is a WebSocket endpoint, opening the route given just before it.
        net::set_endpoint_maker([] {
            auto route = std::exchange(g_route, std::nullopt);  // one link per route: the next needs its own
            return std::make_unique<WebSocketEndpoint>(std::move(route));
        });
        std::atexit(close_all);  // the page outlives the program: its sockets must not call back
        return true;
    }();
    return once ? 0 : -1;
}
void enet_deinitialize(void) {}

enet_uint32 enet_host_random_seed(void) { return enet_uint32(emscripten_random() * 4294967295.0); }


// No name lookups in a page: dotted addresses, and localhost.
int enet_address_set_host_ip(ENetAddress* address, const char* name) {
    in_addr a{};
    if (!name || inet_pton(AF_INET, name, &a) != 1) return -1;
    address->host = a.s_addr;
    return 0;
}
int enet_address_set_host(ENetAddress* address, const char* name) {
    if (name && std::strcmp(name, "localhost") == 0) name = "127.0.0.1";
    return enet_address_set_host_ip(address, name);
}
int enet_address_get_host_ip(const ENetAddress* address, char* name, size_t length) {
    in_addr a{};
    a.s_addr = address->host;
    return inet_ntop(AF_INET, &a, name, socklen_t(length)) ? 0 : -1;
}
int enet_address_get_host(const ENetAddress* address, char* name, size_t length) {
    return enet_address_get_host_ip(address, name, length);
}

}  // extern "C"
