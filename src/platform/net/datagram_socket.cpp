// A page has sockets of its own (src/platform/web/): none of this is built there.
#ifndef __EMSCRIPTEN__

#include "platform/net/datagram_socket.h"


#include <map>
#include <mutex>

#include "platform/net/relay_leg.h"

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

namespace net {

namespace {

class UdpEndpoint final : public DatagramEndpoint {
public:
    explicit UdpEndpoint(ENetSocket s) : s_(s) {}
    ~UdpEndpoint() override { enet_os_socket_destroy(s_); }
    int bind(const ENetAddress& a) override { return enet_os_socket_bind(s_, &a); }
    int local_address(ENetAddress& a) override { return enet_os_socket_get_address(s_, &a); }
    int set_option(ENetSocketOption o, int v) override { return enet_os_socket_set_option(s_, o, v); }
    int get_option(ENetSocketOption o, int& v) override { return enet_os_socket_get_option(s_, o, &v); }
    int send(const ENetAddress& to, const ENetBuffer* b, size_t n) override {
        return enet_os_socket_send(s_, &to, b, n);
    }
    int receive(ENetAddress& from, ENetBuffer* b, size_t n) override { return enet_os_socket_receive(s_, &from, b, n); }
    int wait(uint32_t& condition, uint32_t timeout_ms) override {
        enet_uint32 c = condition;
        int r = enet_os_socket_wait(s_, &c, timeout_ms);
        condition = c;
        return r;
    }

private:
    ENetSocket s_;
};

struct Socket {
    std::unique_ptr<DatagramEndpoint> endpoint;
    std::shared_ptr<RelayLeg> leg;
};

// Every open socket by its number. ENet's calls come from the game's thread; the lock is for
// the odd socket opened elsewhere (a port reserved before hosting).
struct Sockets {
    std::mutex mutex;
    std::map<ENetSocket, Socket> open;
    ENetSocket next = 1;
    EndpointMaker maker;
};

Sockets& sockets() {
    static Sockets s;
    return s;
}

// The socket's endpoint and leg, or nulls. They stay valid until the socket is destroyed,
// which only its owner does.
std::pair<DatagramEndpoint*, RelayLeg*> find(ENetSocket s) {
    Sockets& all = sockets();
    std::lock_guard lock(all.mutex);
    auto it = all.open.find(s);
    if (it == all.open.end()) return {nullptr, nullptr};
    return {it->second.endpoint.get(), it->second.leg.get()};
}

}  // namespace

std::unique_ptr<DatagramEndpoint> make_udp_endpoint() {
    ENetSocket s = enet_os_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL) return nullptr;
    return std::make_unique<UdpEndpoint>(s);
}

void set_endpoint_maker(EndpointMaker maker) {
    Sockets& all = sockets();
    std::lock_guard lock(all.mutex);
    all.maker = std::move(maker);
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
    all.open.erase(s);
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
    auto [e, leg] = find(s);
    if (!e || !to) return -1;
    return leg ? leg->send(*e, *to, b, n) : e->send(*to, b, n);
}

int enet_socket_receive(ENetSocket s, ENetAddress* from, ENetBuffer* b, size_t n) {
    auto [e, leg] = find(s);
    if (!e) return -1;
    ENetAddress ignored{};
    ENetAddress& f = from ? *from : ignored;
    return leg ? leg->receive(*e, f, b, n) : e->receive(f, b, n);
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

#endif  // __EMSCRIPTEN__
