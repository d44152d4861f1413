/*
 * Paints a tank's meshes and keeps its name tag in step with the Player component on the same
 * object. Each frame the update picks a colour from the net id, ownership and waiting flag,
 * repaints only when that colour changes, then sets the tag's visibility and text. Meshes are
 * recognised by the model's original colours, so they must be gathered before the first repaint
 * overwrites those.
 */
#include "online/combat/PlayerLook.h"

#include <cmath>

#include "online/combat/Player.h"
#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/render/camera.h"

REGISTER_COMPONENT(PlayerLook, type) {
    type.setting("paintColor", &PlayerLook::paintColor)
        .setting("shadeColor", &PlayerLook::shadeColor)
        .setting("ownColor", &PlayerLook::ownColor)
        .setting("waitingColor", &PlayerLook::waitingColor)
        .setting("nameTag", &PlayerLook::nameTag)
        .setting("nameTagCanvas", &PlayerLook::nameTagCanvas);
}

namespace {
bool near(const Color& a, const Color& b) {
    return std::abs(a.r - b.r) < 0.01f && std::abs(a.g - b.g) < 0.01f && std::abs(a.b - b.b) < 0.01f;
}
}  // namespace

Color PlayerLook::colour_for(uint32_t net_id, bool own, bool waiting, const PlayerLook& look) {
    // Waiting outranks ownership, and the palette comes last. Net id 9 gives 9 % 7 = 2, orange, so
    // ids seven apart share a colour.
    if (waiting) return look.waitingColor;
    if (own) return look.ownColor;
    return kPalette[net_id % kPalette.size()];
}

// The painted parts are those of the model's own colour, found once the model is in place.
void PlayerLook::find_paint() {
    found_ = true;
    std::vector<SceneObject*> todo{&object()};
    // The list grows while it is walked, hence the index: a push may reallocate and would
    // invalidate iterators. At most 4096 objects are examined.
    for (size_t i = 0; i < todo.size() && i < 4096; ++i) {
        SceneObject* o = todo[i];
        if (auto* m = o->get_component<MeshRenderer>()) {
            if (near(m->color, paintColor)) paint_.push_back(m->ref<MeshRenderer>());
            else if (near(m->color, shadeColor)) shade_.push_back(m->ref<MeshRenderer>());
        }
        for (SceneObject* c : o->children()) todo.push_back(c);
    }
}

void PlayerLook::on_update() {
    Player* player = get_component<Player>();
    if (!player || !player->net_id()) return;  // not on the network yet: the model's own paint
    if (!found_) find_paint();
    bool own = player->is_local_player();
    Color c = colour_for(player->net_id(), own, player->waitingForRejoin, *this);
    // The painted_ flag forces the first paint even if the colour equals the initial shown_.
    if (!painted_ || !(c == shown_)) {
        for (auto& r : paint_)
            if (MeshRenderer* m = r.get()) m->color = c;
        // Scaling keeps the two-tone look: a green of 0.48 becomes about 0.42 here, while alpha is
        // kept.
        for (auto& r : shade_)
            if (MeshRenderer* m = r.get()) m->color = {c.r * kShade, c.g * kShade, c.b * kShade, c.a};
        shown_ = c;
        painted_ = true;
    }
    // World canvases are drawn over the scene: a dead tank's tag would show through the
    // ground it waits under.
    if (SceneObject* canvas = nameTagCanvas.get()) {
        bool shown = !own && !player->isDead();
        if (canvas->active_self() != shown) canvas->set_active(shown);
    }
    if (TextLabel* tag = nameTag.get()) {
        std::string text = player->waitingForRejoin ? player->username + "\n" + kWaitingTag : player->username;
        if (tag->text != text) tag->text = std::move(text);
    }
}

void PlayerLook::on_late_update() {
    SceneObject* canvas = nameTagCanvas.get();
    Camera* cam = Camera::main_camera();
    if (canvas && cam && canvas->active_self()) canvas->set_rotation(cam->object().rotation());
}
