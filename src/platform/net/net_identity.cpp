/*
 * Fills a new identity from the preset of the copy being made, answers whether this copy has
 * authority, and tells the replication layer when the object is destroyed.
 */
#include "platform/net/net_identity.h"

#include "platform/engine/registry.h"
#include "platform/net/net_component.h"
#include "platform/net/replication.h"

REGISTER_COMPONENT(NetIdentity, type) {}

NetIdentity::NetIdentity() {
    // The first identity built while the layer copies a template is that copy's root.
    if (preset_ && !preset_->taken_by) {
        // Claiming the preset keeps identities built later in the same copy from taking the same
        // number.
        preset_->taken_by = this;
        id_ = preset_->id;
        server_copy_ = preset_->server_copy;
        client_copy_ = preset_->client_copy;
        local_player_ = preset_->local_player;
        authority_ = preset_->authority;
        owner_ = preset_->owner;
        template_ = preset_->template_name;
    }
}

bool NetIdentity::has_authority() const {
    // On the server's copy the owner decides: -1 gives true, as does the host's own connection,
    // and another connection gives false.
    if (server_copy_) return owner_ < 0 || owner_ == int(Replication::kLocalConnection);
    return authority_;
}

std::vector<NetComponent*> NetIdentity::net_components() const {
    std::vector<NetComponent*> out;
    object().get_components_in_children<NetComponent>(out);
    return out;
}

void NetIdentity::on_destroy() {
    if (auto* m = Replication::current()) m->forget(*this);
}
