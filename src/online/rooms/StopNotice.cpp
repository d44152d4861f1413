/*
 * Polls the network manager every frame for a stop reason and, when there is one, writes it into
 * the label and shows its object.
 */
#include "online/rooms/StopNotice.h"

#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/matchmaking/online_play.h"

REGISTER_COMPONENT(StopNotice, type) { type.setting("label", &StopNotice::label); }

void StopNotice::on_update() {
    auto* m = OnlinePlay::current();
    if (!m) return;
    std::string why = m->take_stop_reason();
    if (why.empty()) return;
    if (auto* t = label.get()) {
        t->text = why;
        t->object().set_active(true);
    }
}
