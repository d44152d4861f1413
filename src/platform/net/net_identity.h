// The network identity of a scene object: its identity number (the same on every peer), and
// what this process may do with it. Every networked object carries one on its root; the
// networked components on the root and its children share it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/scene_object.h"

class NetComponent;
class Replication;

class NetIdentity : public Component {
public:
    NetIdentity();

    // 0 until the layer has spawned the object on this peer.
    uint32_t net_id() const { return id_; }
    bool spawned() const { return id_ != 0; }
    // This process's server has spawned the object (on a host, every networked object).
    bool server_copy() const { return server_copy_; }
    // The object has reached this process's client (a host's own client included).
    bool is_client() const { return client_copy_; }
    // The object is this peer's player object.
    bool is_local_player() const { return local_player_; }
    // This peer drives the object: on the server the objects no client owns and those of the
    // host's own client; on a client its player object and those it was given.
    bool has_authority() const;
    // Server side: the connection that owns the object, or -1.
    int owner() const { return owner_; }
    // The template the object was spawned from ("" for objects of the scene file).
    const std::string& template_name() const { return template_; }
    // Which object of the scene file this is ("" for spawned objects).
    const std::string& scene_key() const { return scene_key_; }

    // The networked components on this object and its children, in a fixed order that is the
    // same on every peer for the same template.
    std::vector<NetComponent*> net_components() const;
    template <class C>
    C* find_component() const {
        for (auto* c : net_components())
            if (auto* p = dynamic_cast<C*>(c)) return p;
        return nullptr;
    }

    void on_destroy() override;

private:
    friend class Replication;
    friend class ServerSession;
    friend class ClientSession;
    // Values the layer hands to the identity of an object it is about to copy from a
    // template, so that they hold already in the copy's creation steps.
    struct Preset {
        uint32_t id = 0;
        bool server_copy = false, client_copy = false, local_player = false, authority = false;
        int owner = -1;
        std::string template_name;
        NetIdentity* taken_by = nullptr;
    };
    static inline Preset* preset_ = nullptr;

    uint32_t id_ = 0;
    bool server_copy_ = false;
    bool client_copy_ = false;
    bool local_player_ = false;
    bool authority_ = false;  // client side
    bool player_ = false;     // server side: a connection's player object
    int owner_ = -1;
    std::string template_;
    std::string scene_key_;
};
