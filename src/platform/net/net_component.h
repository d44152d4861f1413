// Base of every networked component: identity and roles, the dirty-bit word of synchronized
// variables, state writing and reading, and the senders of commands and client calls.
//
// A networked class declares its messages once (net_message.h), binds each to the body it
// runs, and derives the rest:
//
//   void Player::RpcTakeDamage(int a, const std::string& s) { send<Wire::RpcTakeDamage>(*this, a, s); }
//
//   bool Player::class_setup() {   // run by a static initialiser next to the class
//       return net::set_up_class<Player, Wire>(
//           net::bind<Wire::CmdBroadCastNewPlayerSetup, &Player::run_CmdBroadCastNewPlayerSetup>,
//           ...);
//   }
//
// set_up_class registers a handler per message (its side guard, the decoding of its
// arguments, the body on the object's component of the class) in the declared order, then
// the class by name on channel 0. send<M> guards the side, runs a command's body at once on
// the host, and otherwise writes and sends the frame.
//
// Lower down, a sender may also write its frame with begin_command / begin_client_call and
// hand it to send_command / send_client_call, which finish the length field.
#pragma once
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>

#include "platform/engine/component.h"
#include "platform/engine/log.h"
#include "platform/net/message_registry.h"
#include "platform/net/net_identity.h"
#include "platform/net/net_message.h"
#include "platform/net/protocol.h"
#include "platform/net/wire.h"

class NetComponent : public Component {
public:
    // The identity of this component's object (its own or the nearest ancestor's), or null.
    NetIdentity* identity() const;
    uint32_t net_id() const;
    // A client is active in this process and the object has reached it.
    bool is_client() const;
    bool is_local_player() const;
    bool has_authority() const;

    // ---- synchronized variables
    uint32_t dirty_bits() const { return dirty_bits_; }
    void clear_dirty_bits() { dirty_bits_ = 0; }
    // Stores `value` and marks `bit` when it differs from the stored value; an equal value
    // changes nothing. Runs wherever the assignment is made; only the server's marks are sent.
    template <class T, class V>
    void set_sync_var(T& field, V&& value, uint32_t bit) {
        if (field == value) return;
        field = std::forward<V>(value);
        dirty_bits_ |= bit;
    }

    // ---- state: the server's copy writes, the clients' copies read. Full state when the
    // object first reaches a client, delta state (the variables whose bits are set) after.
    // Returns whether anything was written.
    virtual bool write_state(NetWriter& /*w*/, bool /*full*/) { return false; }
    virtual void read_state(NetReader& /*r*/, bool /*full*/) {}

    // Runs on every peer whose client gets the object (the host's own client too), after the
    // identity number is known and before the object's start step.
    virtual void on_client_start() {}

protected:
    // Sends the declared message M from `self` (this component as its own class): the
    // sender's side guard, the host shortcut for a command, else the frame on the wire.
    template <class M, class C, class... A>
    void send(C& self, A&&... args);

    // Starts a frame: length 0, type, hash, this object's identity number.
    NetWriter begin_command(int32_t hash) const;
    NetWriter begin_client_call(int32_t hash) const;
    // Finishes and sends a command to the server. Dropped with a warning unless the object is
    // this client's player object or under this client's authority.
    void send_command(NetWriter& msg, const char* name);
    // Finishes and sends a client call to every ready client, the host's own included (it runs
    // there when the message arrives, like everywhere else).
    void send_client_call(NetWriter& msg, const char* name, net::Delivery delivery = net::Delivery::Reliable);

private:
    uint32_t dirty_bits_ = 0;
};

namespace net {

// Roles of this process (false when no replication layer exists). server_active() is the
// one way to ask "am I the server".
bool server_active();
bool client_active();

template <class C>
NetComponent* find_component_of(NetIdentity& object) {
    return object.find_component<C>();
}

template <class C>
bool register_command(int32_t hash, std::string name, MessageHandler fn) {
    return register_handler({kCommandMessage, typeid(C), hash, std::move(name), fn, &find_component_of<C>});
}

template <class C>
bool register_client_call(int32_t hash, std::string name, MessageHandler fn) {
    return register_handler({kClientCallMessage, typeid(C), hash, std::move(name), fn, &find_component_of<C>});
}

template <class C>
void register_class(std::string name, uint32_t channel) {
    register_class(typeid(C), std::move(name), channel);
}

// True while the body of a message that came from another peer (or the host's own client
// through the wire) runs; false in the host shortcut. A command that only the host itself
// may run checks it.
bool from_peer();
namespace detail {
// Marks the body run inside it as come from a peer (or not), and restores the mark after.
class FromPeer {
public:
    explicit FromPeer(bool from_peer);
    ~FromPeer();
    FromPeer(const FromPeer&) = delete;
    FromPeer& operator=(const FromPeer&) = delete;

private:
    bool saved_;
};
}  // namespace detail

// The body class C runs for message M, over the arguments as read; set at class set-up.
template <class C, class M>
inline void (*body_of)(C&, const typename M::Args&) = nullptr;

// Binds message M to the member function Body of its class.
template <class M, auto Body>
struct Binding;

template <class M, class C, class... P, void (C::*Body)(P...)>
struct Binding<M, Body> {
    using Class = C;
    using Message = M;
    static_assert(std::is_same_v<std::tuple<std::remove_cvref_t<P>...>, typename M::Args>,
                  "a message's body takes the message's arguments, in order");

    static void run(C& self, const typename M::Args& args) {
        std::apply([&](const auto&... a) { (self.*Body)(a...); }, args);
    }
    static void receive(NetComponent* target, NetReader& r) {
        if constexpr (M::is_command) {
            if (!server_active()) {
                log_error("Command {} called on client.", M::name);
                return;
            }
        } else if (!client_active()) {
            log_error("RPC {} called on server.", M::name);
            return;
        }
        typename M::Args args = M::read_args(r);
        if (!r.finish()) return;
        if (auto* self = dynamic_cast<C*>(target)) {
            detail::FromPeer scope(true);
            run(*self, args);
        }
    }
};

template <class M, auto Body>
inline constexpr Binding<M, Body> bind{};

// Class set-up: one handler per message of Wire, in Wire's order, then the class by name.
template <class C, class Wire, class... B>
bool set_up_class(B...) {
    static_assert(std::is_same_v<typename Wire::Messages, MessageList<typename B::Message...>>,
                  "bind every message the class declares, in the declared order");
    static_assert((std::is_same_v<typename B::Class, C> && ...), "bodies are members of the class");
    bool ok = true;
    auto one = [&]<class Bd>(Bd) {
        using M = typename Bd::Message;
        body_of<C, M> = &Bd::run;
        ok = register_handler(
                 {M::kind, typeid(C), M::hash, M::name, &Bd::receive, &find_component_of<C>, M::delivery}) &&
             ok;
    };
    (one(B{}), ...);
    register_class<C>(Wire::name, 0);
    return ok;
}

}  // namespace net

template <class M, class C, class... A>
void NetComponent::send(C& self, A&&... args) {
    if constexpr (M::is_command) {
        if (!net::client_active()) {
            log_error("Command function {} called on server.", M::name);
            return;
        }
        if (auto* id = identity(); id && id->server_copy()) {  // the host shortcut: run at once, send nothing
            net::detail::FromPeer scope(false);
            if (auto run = net::body_of<C, M>) run(self, typename M::Args{std::forward<A>(args)...});
            return;
        }
        NetWriter w = begin_command(M::hash);
        M::write_args(w, args...);
        send_command(w, M::name);
    } else {
        if (!net::server_active()) {
            log_error("RPC Function {} called on client.", M::name);
            return;
        }
        NetWriter w = begin_client_call(M::hash);
        M::write_args(w, args...);
        send_client_call(w, M::name, M::delivery);
    }
}
