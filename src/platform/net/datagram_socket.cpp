#include "platform/net/datagram_socket.h"

// A page has no operating system's sockets: its endpoints are WebSockets
// (src/platform/web/websocket_link.cpp), made by the maker it sets.
#ifndef __EMSCRIPTEN__
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <enet/protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/net/relay_leg.h"

#ifndef __EMSCRIPTEN__
// ENet's own POSIX socket calls, compiled under these names (cmake/enet.cmake).
extern "C" {
ENetSocket enet_os_socket_create(ENetSocketType);
int enet_os_socket_bind(ENetSocket, const ENetAddress*);
int enet_os_socket_get_address(ENetSocket, ENetAddress*);
int enet_os_socket_set_option(ENetSocket, ENetSocketOption, int);
int enet_os_socket_get_option(ENetSocket, ENetSocketOption, int*);
int enet_os_socket_send(ENetSocket, const ENetAddress*, const ENetBuffer*, size_t);
int enet_os_socket_receive(ENetSocket, ENetAddress*, ENetBuffer*, size_t);
int enet_os_socket_wait(ENetSocket, enet_uint32*, enet_uint32);
void enet_os_socket_destroy(ENetSocket);
}
#endif

namespace net {

namespace {

#ifndef __EMSCRIPTEN__
void note_refusal(const sockaddr_in& to);

class UdpEndpoint final : public DatagramEndpoint {
public:
    explicit UdpEndpoint(ENetSocket s) : s_(s) {
        // The kernel keeps the ICMP errors our datagrams met, for take_errors to read.
        int on = 1;
        setsockopt(s_, SOL_IP, IP_RECVERR, &on, sizeof on);
    }
    ~UdpEndpoint() override { enet_os_socket_destroy(s_); }
    int bind(const ENetAddress& a) override { return enet_os_socket_bind(s_, &a); }
    int local_address(ENetAddress& a) override { return enet_os_socket_get_address(s_, &a); }
    int set_option(ENetSocketOption o, int v) override { return enet_os_socket_set_option(s_, o, v); }
    int get_option(ENetSocketOption o, int& v) override { return enet_os_socket_get_option(s_, o, &v); }
    // A pending ICMP error fails the next send or receive once; it is read and the call made
    // again, so ENet never takes a peer's closed port for a broken socket.
    int send(const ENetAddress& to, const ENetBuffer* b, size_t n) override {
        int r = enet_os_socket_send(s_, &to, b, n);
        if (r < 0 && errno == ECONNREFUSED && take_errors()) r = enet_os_socket_send(s_, &to, b, n);
        return r;
    }
    int receive(ENetAddress& from, ENetBuffer* b, size_t n) override {
        take_errors();
        int r = enet_os_socket_receive(s_, &from, b, n);
        if (r < 0 && errno == ECONNREFUSED && take_errors()) r = enet_os_socket_receive(s_, &from, b, n);
        return r;
    }
    int wait(uint32_t& condition, uint32_t timeout_ms) override {
        enet_uint32 c = condition;
        int r = enet_os_socket_wait(s_, &c, timeout_ms);
        condition = c;
        return r;
    }

private:
    // Reads the errors waiting (a bounded number); notes each port that refused us. Whether
    // any was read.
    bool take_errors() {
        bool any = false;
        for (int i = 0; i < 64; ++i) {
            sockaddr_in to{};
            char data[1];
            alignas(cmsghdr) char control[256];
            iovec iov{data, sizeof data};
            msghdr m{};
            m.msg_name = &to;
            m.msg_namelen = sizeof to;
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            if (recvmsg(s_, &m, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) break;
            any = true;
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
                sock_extended_err e;
                std::memcpy(&e, CMSG_DATA(c), sizeof e);
                constexpr uint8_t kUnreachable = 3, kPortUnreachable = 3;  // ICMP's type and code
                if (e.ee_origin == SO_EE_ORIGIN_ICMP && e.ee_type == kUnreachable && e.ee_code == kPortUnreachable &&
                    m.msg_namelen >= sizeof to && to.sin_family == AF_INET)
                    note_refusal(to);
            }
        }
        return any;
    }

    ENetSocket s_;
};
#endif  // __EMSCRIPTEN__

using Clock = std::chrono::steady_clock;

// A datagram of acknowledgements alone waits up to this long for the next datagram to the
// same peer and rides in it: a player reads its link every frame, and a datagram of its own
// for each acknowledgement would cost more than its tank's transforms do. Well under ENet's
// resend time and its ping interval, so no peer takes a held one for a lost one.
constexpr auto kAcknowledgementWait = std::chrono::milliseconds(100);
// A datagram with acknowledgements added stays within ENet's own datagram size.
constexpr size_t kMergedBytes = 1400;
constexpr size_t kAcknowledgeBytes = sizeof(ENetProtocolAcknowledge);

// Acknowledgements waiting for one peer of the socket.
struct HeldAcks {
    ENetAddress to{};
    uint16_t peer = 0;  // the peer and session bits of ENet's header
    std::vector<uint8_t> commands;
    Clock::time_point since{};
};

struct Socket {
    std::unique_ptr<DatagramEndpoint> endpoint;
    std::shared_ptr<RelayLeg> leg;
    std::vector<HeldAcks> held;
    WireCount count;
};

int send_now(Socket& k, const ENetAddress& to, const std::vector<uint8_t>& d) {
    ENetBuffer b{};
    b.data = const_cast<uint8_t*>(d.data());
    b.dataLength = d.size();
    int sent = k.leg ? k.leg->send(*k.endpoint, to, &b, 1) : k.endpoint->send(to, &b, 1);
    if (sent > 0) {
        ++k.count.datagrams_sent;
        k.count.bytes_sent += d.size();
    }
    return sent;
}

// Held acknowledgements in a datagram of their own, under a header without flags.
void send_held(Socket& k, const HeldAcks& h) {
    std::vector<uint8_t> d{uint8_t(h.peer >> 8), uint8_t(h.peer)};
    d.insert(d.end(), h.commands.begin(), h.commands.end());
    send_now(k, h.to, d);
}

// The size of ENet's header at the front of a datagram; 0 for one we leave as it is.
size_t header_bytes(const std::vector<uint8_t>& d) {
    if (d.size() < 2) return 0;
    uint16_t field = uint16_t(d[0] << 8 | d[1]);
    if (field & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return 0;
    size_t h = field & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME ? 4 : 2;
    return d.size() >= h ? h : 0;
}

bool acknowledgements_only(const std::vector<uint8_t>& d, size_t header) {
    if (d.size() == header) return false;
    size_t at = header;
    for (; at + kAcknowledgeBytes <= d.size(); at += kAcknowledgeBytes)
        if ((d[at] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_ACKNOWLEDGE) return false;
    return at == d.size();
}

bool same(const ENetAddress& a, const ENetAddress& b) { return a.host == b.host && a.port == b.port; }

// Sends a datagram ENet made, holding one of acknowledgements alone for the peer's next and
// putting held ones in that. ENet is told the size it gave, as if sent as it was.
int send_or_hold(Socket& k, const ENetAddress& to, std::vector<uint8_t> d) {
    size_t header = header_bytes(d);
    if (header == 0) return send_now(k, to, d);
    uint16_t peer = uint16_t((d[0] << 8 | d[1]) & ~ENET_PROTOCOL_HEADER_FLAG_MASK);
    auto it = std::find_if(k.held.begin(), k.held.end(),
                           [&](const HeldAcks& h) { return h.peer == peer && same(h.to, to); });
    int size = int(d.size());
    if (acknowledgements_only(d, header)) {
        if (it == k.held.end()) {
            k.held.push_back({to, peer, {}, Clock::now()});
            it = k.held.end() - 1;
        }
        if (it->commands.size() + d.size() <= kMergedBytes) {
            it->commands.insert(it->commands.end(), d.begin() + long(header), d.end());
            return size;
        }
    }
    if (it == k.held.end()) return send_now(k, to, d);
    if (d.size() + it->commands.size() > kMergedBytes) {
        send_held(k, *it);
        k.held.erase(it);
        return send_now(k, to, d);
    }
    d.insert(d.begin() + long(header), it->commands.begin(), it->commands.end());
    k.held.erase(it);
    int sent = send_now(k, to, d);
    return sent > 0 ? size : sent;
}

// Held acknowledgements that have waited long enough go on their own; all of them when `all`.
void release_held(Socket& k, bool all = false) {
    auto now = Clock::now();
    for (size_t i = 0; i < k.held.size();) {
        if (!all && now - k.held[i].since < kAcknowledgementWait) {
            ++i;
            continue;
        }
        send_held(k, k.held[i]);
        k.held.erase(k.held.begin() + long(i));
    }
}

// Every open socket by its number. ENet's calls come from the game's thread; the lock is for
// the odd socket opened elsewhere (a port reserved before hosting).
struct Sockets {
    std::mutex mutex;
    std::map<ENetSocket, Socket> open;
    ENetSocket next = 1;
    EndpointMaker maker;
    // Ports that refused us, by address (host in network order) and port, and when.
    std::map<std::pair<uint32_t, uint16_t>, std::chrono::steady_clock::time_point> refused;
};

Sockets& sockets() {
    static Sockets s;
    return s;
}

#ifndef __EMSCRIPTEN__
// Called from a socket's own calls, which run under no lock of ours.
void note_refusal(const sockaddr_in& to) {
    Sockets& all = sockets();
    std::lock_guard lock(all.mutex);
    if (all.refused.size() >= 256) all.refused.clear();  // a host that sprays a closed range keeps no more
    all.refused[{to.sin_addr.s_addr, ntohs(to.sin_port)}] = std::chrono::steady_clock::now();
}
#endif

// The socket's endpoint and leg, or nulls. They stay valid until the socket is destroyed,
// which only its owner does.
std::pair<DatagramEndpoint*, RelayLeg*> find(ENetSocket s) {
    Sockets& all = sockets();
    std::lock_guard lock(all.mutex);
    auto it = all.open.find(s);
    if (it == all.open.end()) return {nullptr, nullptr};
    return {it->second.endpoint.get(), it->second.leg.get()};
}

Socket* find_socket(ENetSocket s) {
    Sockets& all = sockets();
    std::lock_guard lock(all.mutex);
    auto it = all.open.find(s);
    return it == all.open.end() ? nullptr : &it->second;
}

}  // namespace

WireCount wire_count(ENetSocket s) {
    Sockets& all = sockets();
    std::lock_guard lock(all.mutex);
    auto it = all.open.find(s);
    return it == all.open.end() ? WireCount{} : it->second.count;
}

std::unique_ptr<DatagramEndpoint> make_udp_endpoint() {
#ifdef __EMSCRIPTEN__
    return nullptr;
#else
    ENetSocket s = enet_os_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL) return nullptr;
    return std::make_unique<UdpEndpoint>(s);
#endif
}

void set_endpoint_maker(EndpointMaker maker) {
    Sockets& all = sockets();
    std::lock_guard lock(all.mutex);
    all.maker = std::move(maker);
}

std::chrono::steady_clock::time_point refused_at(const ENetAddress& to) {
    Sockets& all = sockets();
    std::lock_guard lock(all.mutex);
    auto it = all.refused.find({to.host, to.port});
    return it == all.refused.end() ? std::chrono::steady_clock::time_point{} : it->second;
}

bool attach_relay_leg(ENetSocket s, std::shared_ptr<RelayLeg> leg) {
    Sockets& all = sockets();
    std::lock_guard lock(all.mutex);
    auto it = all.open.find(s);
    if (it == all.open.end()) return false;
    it->second.leg = std::move(leg);
    return true;
}

}  // namespace net

using net::find;

extern "C" {

ENetSocket enet_socket_create(ENetSocketType type) {
    if (type != ENET_SOCKET_TYPE_DATAGRAM) return ENET_SOCKET_NULL;  // ENet's hosts only ever ask for these
    net::Sockets& all = net::sockets();
    std::lock_guard lock(all.mutex);
    auto endpoint = all.maker ? all.maker() : net::make_udp_endpoint();
    if (!endpoint) return ENET_SOCKET_NULL;
    ENetSocket s = all.next++;
    all.open[s].endpoint = std::move(endpoint);
    return s;
}

void enet_socket_destroy(ENetSocket s) {
    net::Sockets& all = net::sockets();
    std::lock_guard lock(all.mutex);
    auto it = all.open.find(s);
    if (it == all.open.end()) return;
    net::release_held(it->second, true);  // the last word of a host that goes, a disconnect's answer say
    all.open.erase(it);
}

int enet_socket_bind(ENetSocket s, const ENetAddress* a) {
    auto [e, leg] = find(s);
    if (!e) return -1;
    ENetAddress any{};
    any.host = ENET_HOST_ANY;
    return e->bind(a ? *a : any);
}

int enet_socket_get_address(ENetSocket s, ENetAddress* a) {
    auto [e, leg] = find(s);
    return e && a ? e->local_address(*a) : -1;
}

int enet_socket_set_option(ENetSocket s, ENetSocketOption o, int v) {
    auto [e, leg] = find(s);
    return e ? e->set_option(o, v) : -1;
}

int enet_socket_get_option(ENetSocket s, ENetSocketOption o, int* v) {
    auto [e, leg] = find(s);
    return e && v ? e->get_option(o, *v) : -1;
}

int enet_socket_send(ENetSocket s, const ENetAddress* to, const ENetBuffer* b, size_t n) {
    net::Socket* k = net::find_socket(s);
    if (!k || !to) return -1;
    std::vector<uint8_t> d;
    for (size_t i = 0; i < n; ++i) {
        auto* p = static_cast<const uint8_t*>(b[i].data);
        d.insert(d.end(), p, p + b[i].dataLength);
    }
    return net::send_or_hold(*k, *to, std::move(d));
}

int enet_socket_receive(ENetSocket s, ENetAddress* from, ENetBuffer* b, size_t n) {
    net::Socket* k = net::find_socket(s);
    if (!k) return -1;
    net::release_held(*k);  // ENet reads at least once whenever it is serviced
    ENetAddress ignored{};
    ENetAddress& f = from ? *from : ignored;
    int got = k->leg ? k->leg->receive(*k->endpoint, f, b, n) : k->endpoint->receive(f, b, n);
    if (got > 0) {
        ++k->count.datagrams_received;
        k->count.bytes_received += uint64_t(got);
    }
    return got;
}

int enet_socket_wait(ENetSocket s, enet_uint32* condition, enet_uint32 timeout) {
    auto [e, leg] = find(s);
    if (!e || !condition) return -1;
    uint32_t c = *condition;
    int r = e->wait(c, timeout);
    *condition = c;
    return r;
}

}  // extern "C"
