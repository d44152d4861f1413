/*
 * Keeps the notice object visible just while the online play manager reports that it is
 * reconnecting, and hidden when there is no manager.
 */
#include "online/rooms/ReconnectingNotice.h"

#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/matchmaking/online_play.h"

REGISTER_COMPONENT(ReconnectingNotice, type) { type.setting("notice", &ReconnectingNotice::notice); }

void ReconnectingNotice::on_update() {
    auto* m = OnlinePlay::current();
    bool shown = m && m->reconnecting();
    // The state is compared first, so set_active is called only when it changes, not on every
    // update.
    if (SceneObject* o = notice.get(); o && o->active_self() != shown) o->set_active(shown);
}
