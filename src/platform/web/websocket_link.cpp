// ENet's socket layer in the browser (see websocket_link.h): the functions its unix.c gives
// on the desktop, over one WebSocket per ENet host. The page is single-threaded: the
// WebSocket's callbacks run between frames and fill a queue that ENet's reads take from.
#include "platform/web/websocket_link.h"

#include <arpa/inet.h>
#include <emscripten/emscripten.h>
#include <emscripten/websocket.h>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/log.h"
#include "platform/net/relay_leg.h"
#include "platform/relay/relay_wire.h"

namespace {

using Datagram = std::vector<uint8_t>;

// What a link holds for ENet before the relay answers, and what arrives faster than ENet
// reads it (a frame's worth is a few dozen); beyond either, datagrams are dropped as the
// network would.
constexpr size_t kMaxWaiting = 64;
constexpr size_t kMaxArrived = 1024;

const char* const kLost = "The relay was lost.";
const char* const kFull = "The relay is full.";
const char* const kUnreachable = "The host cannot be reached.";

struct Link {
    std::optional<websocket_link::Route> route;  // none: a socket that only holds a port
    EMSCRIPTEN_WEBSOCKET_T ws = 0;
    bool welcomed = false;
    double last_hello_ms = 0;  // a host says HELLO again now and then, as the desktop's leg does
    std::string ended;              // the notice once it ended
    ENetAddress bound{};            // what ENet bound it to
    ENetAddress peer{};             // as a player: where ENet sends, given back as the source
    std::deque<Datagram> waiting;   // ENet's sends before the welcome
    std::deque<std::pair<uint16_t, Datagram>> arrived;  // (node id on the host leg, ENet bytes)
};

// What the page's links have carried, for measurements: WebSocket messages and their bytes
// each way (the relay's framing included, HELLOs and control too), and the ENet datagrams
// among them with ENet's own bytes.
struct Counts {
    uint64_t ws_out = 0, ws_out_bytes = 0, ws_in = 0, ws_in_bytes = 0;
    uint64_t enet_out = 0, enet_out_bytes = 0, enet_in = 0, enet_in_bytes = 0;
} g_counts;

std::map<int, std::unique_ptr<Link>> g_links;
int g_next_socket = 1;
std::optional<websocket_link::Route> g_route;
std::string g_last_ended;  // the notice of the last link that ended, kept after it is gone
double g_time_base = 0;

Link* link_of(ENetSocket s) {
    auto it = g_links.find(s);
    return it == g_links.end() ? nullptr : it->second.get();
}
Link* link_of_ws(EMSCRIPTEN_WEBSOCKET_T ws) {
    for (auto& [s, l] : g_links)
        if (l->ws == ws) return l.get();
    return nullptr;
}

void end_link(Link& l, const char* notice) {
    if (!l.ended.empty()) return;
    l.ended = notice;
    g_last_ended = notice;
    l.waiting.clear();
    log_warning("Relay link ended: {}", notice);
    if (l.ws > 0) emscripten_websocket_close(l.ws, 1000, "");
}

void send_now(Link& l, const uint8_t* bytes, size_t size) {
    if (l.ws <= 0 || !l.ended.empty()) return;
    emscripten_websocket_send_binary(l.ws, const_cast<uint8_t*>(bytes), uint32_t(size));
    ++g_counts.ws_out;
    g_counts.ws_out_bytes += size;
}

void say_hello(Link& l) {
    Datagram hello = relay::encode_hello(l.route->ticket);
    if (hello.empty()) return end_link(l, kUnreachable);
    send_now(l, hello.data(), hello.size());
    l.last_hello_ms = emscripten_get_now();
}

// A room's host may send nothing for a while (no players yet): saying HELLO again keeps the
// relay from closing its slot as idle.
void keep_up(Link& l) {
    using namespace std::chrono;
    const double every = double(duration_cast<milliseconds>(net::RelayLeg::kKeepAliveEvery).count());
    if (l.route && l.route->host && l.welcomed && l.ended.empty() && emscripten_get_now() - l.last_hello_ms >= every)
        say_hello(l);
}

EM_BOOL on_open(int, const EmscriptenWebSocketOpenEvent* e, void*) {
    Link* l = link_of_ws(e->socket);
    if (!l || !l->route) return EM_TRUE;
    say_hello(*l);  // a stream loses nothing: once is enough to be welcomed
    return EM_TRUE;
}

void on_control(Link& l, const relay::Control& c) {
    if (c.kind == relay::ControlKind::Welcome) {
        if (c.code == uint8_t(relay::WelcomeStatus::Ok)) {
            if (l.welcomed) return;
            l.welcomed = true;
            log_info("Relay link open ({})", l.route->host ? "hosting" : "playing");
            for (Datagram& d : l.waiting) send_now(l, d.data(), d.size());
            l.waiting.clear();
        } else {
            log_warning("The relay refused this link (status {})", int(c.code));
            end_link(l, c.code == uint8_t(relay::WelcomeStatus::RelayFull) ? kFull : kUnreachable);
        }
    } else if (c.kind == relay::ControlKind::Closed) {
        // A host hears of one player leaving with that player's slot; ENet notices the
        // silence on its own. Anything else ends the link.
        if (c.slot && l.route && l.route->host) return;
        end_link(l, l.welcomed ? kLost : kUnreachable);
    }
}

EM_BOOL on_message(int, const EmscriptenWebSocketMessageEvent* e, void*) {
    Link* l = link_of_ws(e->socket);
    if (!l || !l->ended.empty()) return EM_TRUE;
    relay::Bytes bytes(e->data, e->numBytes);
    ++g_counts.ws_in;
    g_counts.ws_in_bytes += bytes.size();
    if (e->isText || bytes.size() > relay::kMaxDatagram) return EM_TRUE;  // not the relay's: dropped
    if (relay::is_control(bytes)) {
        if (auto c = relay::decode_control(bytes)) on_control(*l, *c);
        return EM_TRUE;
    }
    if (!l->welcomed || l->arrived.size() >= kMaxArrived) return EM_TRUE;
    if (l->route->host) {
        auto f = relay::decode_host_frame(bytes);
        if (!f) return EM_TRUE;
        l->arrived.emplace_back(f->node_id, Datagram(f->enet.begin(), f->enet.end()));
    } else {
        if (bytes.empty() || bytes.size() > relay::kMaxEnetDatagram) return EM_TRUE;
        l->arrived.emplace_back(0, Datagram(bytes.begin(), bytes.end()));
    }
    return EM_TRUE;
}

EM_BOOL on_close(int, const EmscriptenWebSocketCloseEvent* e, void*) {
    if (Link* l = link_of_ws(e->socket)) end_link(*l, l->welcomed ? kLost : kUnreachable);
    return EM_TRUE;
}

EM_BOOL on_error(int, const EmscriptenWebSocketErrorEvent* e, void*) {
    if (Link* l = link_of_ws(e->socket)) end_link(*l, l->welcomed ? kLost : kUnreachable);
    return EM_TRUE;
}

// Lets go of a WebSocket for good: no callback of it may reach the program again (it may be
// ending, its memory gone).
EM_JS(void, forget_websocket, (int id), {
    var s = typeof WS !== 'undefined' && WS.sockets[id];
    if (!s) return;
    s.onopen = s.onmessage = s.onclose = s.onerror = null;
    try { s.close(); } catch (e) {}
});

void close_all() {
    for (auto& [s, l] : g_links)
        if (l->ws > 0) {
            forget_websocket(l->ws);
            emscripten_websocket_delete(l->ws);
            l->ws = 0;
        }
}

bool open_link(Link& l) {
    if (!emscripten_websocket_is_supported()) {
        end_link(l, kUnreachable);
        return false;
    }
    EmscriptenWebSocketCreateAttributes a;
    emscripten_websocket_init_create_attributes(&a);
    a.url = l.route->url.c_str();
    a.createOnMainThread = EM_TRUE;
    EMSCRIPTEN_WEBSOCKET_T ws = emscripten_websocket_new(&a);
    if (ws <= 0) {
        log_error("Cannot open a WebSocket to {}", l.route->url);
        end_link(l, kUnreachable);
        return false;
    }
    l.ws = ws;
    emscripten_websocket_set_onopen_callback(ws, nullptr, on_open);
    emscripten_websocket_set_onmessage_callback(ws, nullptr, on_message);
    emscripten_websocket_set_onclose_callback(ws, nullptr, on_close);
    emscripten_websocket_set_onerror_callback(ws, nullptr, on_error);
    log_info("Relay link to {}", l.route->url);
    return true;
}

uint16_t virtual_node(const ENetAddress& a) {
    return net::RelayLeg::is_virtual(a) ? uint16_t(ntohl(a.host) & 0xFFFF) : 0;
}

}  // namespace

namespace websocket_link {
void set_route(Route route) {
    g_route = std::move(route);
    g_last_ended.clear();
}
void clear_route() { g_route.reset(); }
std::string ended() {
    for (auto& [s, l] : g_links)
        if (l->route) return l->ended;
    return g_last_ended;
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

// ------------------------------------------------------------------ ENet's platform functions

extern "C" {

int enet_initialize(void) {
    static bool once = [] {
        g_time_base = emscripten_get_now();
        std::atexit(close_all);  // the page outlives the program: its sockets must not call back
        return true;
    }();
    return once ? 0 : -1;
}
void enet_deinitialize(void) {}

enet_uint32 enet_host_random_seed(void) { return enet_uint32(emscripten_random() * 4294967295.0); }

enet_uint32 enet_time_get(void) { return enet_uint32(emscripten_get_now() - g_time_base); }
void enet_time_set(enet_uint32 t) { g_time_base = emscripten_get_now() - t; }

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

ENetSocket enet_socket_create(ENetSocketType type) {
    if (type != ENET_SOCKET_TYPE_DATAGRAM) return ENET_SOCKET_NULL;
    auto l = std::make_unique<Link>();
    l->route = g_route;
    if (l->route) g_route.reset();  // one link per route: the next host needs its own ticket
    int s = g_next_socket++;
    Link& link = *l;
    g_links[s] = std::move(l);
    if (link.route) open_link(link);
    return s;
}

int enet_socket_bind(ENetSocket s, const ENetAddress* address) {
    Link* l = link_of(s);
    if (!l) return -1;
    if (address) l->bound = *address;
    if (l->bound.port == 0) l->bound.port = net::RelayLeg::kVirtualPort;  // any port: nothing is bound for real
    return 0;
}
int enet_socket_get_address(ENetSocket s, ENetAddress* address) {
    Link* l = link_of(s);
    if (!l) return -1;
    *address = l->bound;
    return 0;
}
int enet_socket_listen(ENetSocket, int) { return -1; }
ENetSocket enet_socket_accept(ENetSocket, ENetAddress*) { return ENET_SOCKET_NULL; }
int enet_socket_connect(ENetSocket, const ENetAddress*) { return -1; }
int enet_socket_set_option(ENetSocket, ENetSocketOption, int) { return 0; }
int enet_socket_get_option(ENetSocket, ENetSocketOption, int* value) {
    *value = 0;  // ENET_SOCKOPT_ERROR: none pending
    return 0;
}
int enet_socket_shutdown(ENetSocket, ENetSocketShutdown) { return 0; }

void enet_socket_destroy(ENetSocket s) {
    auto it = g_links.find(s);
    if (it == g_links.end()) return;
    Link& l = *it->second;
    if (l.ws > 0) {
        forget_websocket(l.ws);
        emscripten_websocket_delete(l.ws);
    }
    g_links.erase(it);
}

// A datagram that cannot go (no link, not yet welcomed and the hold full, an ended link) is
// lost as on a network; ENet resends what must arrive.
int enet_socket_send(ENetSocket s, const ENetAddress* address, const ENetBuffer* buffers, size_t count) {
    Link* l = link_of(s);
    if (!l) return -1;
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) total += buffers[i].dataLength;
    if (!l->route || !l->ended.empty() || total == 0 || total > relay::kMaxEnetDatagram) return int(total);
    Datagram d;
    d.reserve(relay::kHostFrameHeader + total);
    if (l->route->host) {
        uint16_t node = address ? virtual_node(*address) : 0;
        if (node == 0) return int(total);  // not one of the relay's players
        d.resize(relay::kHostFrameHeader);
        relay::write_host_frame_header(node, d.data());
    } else if (address) {
        l->peer = *address;
    }
    for (size_t i = 0; i < count; ++i) {
        auto* b = static_cast<const uint8_t*>(buffers[i].data);
        d.insert(d.end(), b, b + buffers[i].dataLength);
    }
    ++g_counts.enet_out;
    g_counts.enet_out_bytes += total;
    if (!l->welcomed) {
        if (l->waiting.size() < kMaxWaiting) l->waiting.push_back(std::move(d));
    } else {
        send_now(*l, d.data(), d.size());
    }
    return int(total);
}

int enet_socket_receive(ENetSocket s, ENetAddress* address, ENetBuffer* buffers, size_t count) {
    Link* l = link_of(s);
    if (!l) return -1;
    keep_up(*l);
    if (l->arrived.empty() || count == 0) return 0;
    auto [node, d] = std::move(l->arrived.front());
    l->arrived.pop_front();
    ++g_counts.enet_in;
    g_counts.enet_in_bytes += d.size();
    if (d.size() > buffers[0].dataLength) return 0;  // larger than ENet reads: dropped
    std::memcpy(buffers[0].data, d.data(), d.size());
    if (address) {
        if (l->route && l->route->host) {
            *address = net::RelayLeg::virtual_address(node);
        } else {
            *address = l->peer;
        }
    }
    return int(d.size());
}

// Nothing can wait in a page: what has arrived is there, or it comes after this frame.
int enet_socket_wait(ENetSocket s, enet_uint32* condition, enet_uint32) {
    Link* l = link_of(s);
    if (!l) return -1;
    bool readable = !l->arrived.empty() && (*condition & ENET_SOCKET_WAIT_RECEIVE);
    *condition = readable ? ENET_SOCKET_WAIT_RECEIVE : ENET_SOCKET_WAIT_NONE;
    return 0;
}

int enet_socketset_select(ENetSocket, ENetSocketSet*, ENetSocketSet*, enet_uint32) { return 0; }

}  // extern "C"
