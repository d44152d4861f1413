// Base of every networked component: identity and roles, the dirty-bit word of synchronized
// variables, state writing and reading, and the senders of commands and client calls.
//
// A networked class registers its messages once, at class set-up (a static initialiser next
// to the class), and then itself by name and channel:
//
//   static const bool set_up = [] {
//       net::register_command<Player>(Player::kCmdCmdBroadCastNewPlayerSetup,
//                                     "CmdBroadCastNewPlayerSetup", &Player::receive_CmdBroadCastNewPlayerSetup);
//       net::register_class<Player>("Player", 0);
//       return true;
//   }();
//
// A sender writes its frame with begin_command / begin_client_call, adds its arguments and
// hands the buffer to send_command / send_client_call, which finish the length field.
#pragma once
#include <cstdint>
#include <string>
#include <typeindex>
#include <utility>

#include "platform/engine/component.h"
#include "platform/net/message_registry.h"
#include "platform/net/net_identity.h"
#include "platform/net/protocol.h"
#include "platform/net/wire.h"

class NetComponent : public Component {
public:
    // The identity of this component's object (its own or the nearest ancestor's), or null.
    NetIdentity* identity() const;
    uint32_t net_id() const;
    // The server of this process has this object (the host for every networked object).
    bool is_server() const;
    // A client is active in this process and the object has reached it.
    bool is_client() const;
    bool is_local_player() const;
    bool has_authority() const;

    // ---- synchronized variables
    uint32_t dirty_bits() const { return dirty_bits_; }
    void set_dirty_bit(uint32_t bits) { dirty_bits_ |= bits; }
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
    // Starts a frame: length 0, type, hash, this object's identity number.
    NetWriter begin_command(int32_t hash) const;
    NetWriter begin_client_call(int32_t hash) const;
    // Finishes and sends a command to the server. Dropped with a warning unless the object is
    // this client's player object or under this client's authority.
    void send_command(NetWriter& msg, const char* name);
    // Finishes and sends a client call to every ready client, the host's own included (it runs
    // there when the message arrives, like everywhere else).
    void send_client_call(NetWriter& msg, const char* name);

private:
    uint32_t dirty_bits_ = 0;
};

namespace net {

// Roles of this process (false when no network manager exists).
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

}  // namespace net
