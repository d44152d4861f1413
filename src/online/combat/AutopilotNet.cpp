/*
 * Answers the inherited autopilot's questions for a networked match: which tank to drive, which to
 * hunt and where the shots leave. Tanks are looked up afresh by tag on each call and filtered
 * through their Player component, so a dead tank is neither driven nor hunted.
 */
#include "online/combat/AutopilotNet.h"

#include "online/combat/Player.h"
#include "online/combat/playershootNet.h"
#include "online/combat/playershoot_Net.h"
#include "online/match/match_state.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(AutopilotNet, type) {
    type.setting("keep_distance", &AutopilotNet::keep_distance)
        .setting("stuck_time", &AutopilotNet::stuck_time)
        .setting("escape_time", &AutopilotNet::escape_time);
}

namespace {
Player* alive_player(SceneObject* o) {
    Player* p = o ? o->get_component<Player>() : nullptr;
    return p && !p->isDead() ? p : nullptr;
}
}  // namespace

SceneObject* AutopilotNet::own_tank() {
    // In the lobby a player's touches reach no stick, and neither do the bot's.
    if (SceneObject* lobby = LobbyFlags::lobbypanel.get(); lobby && lobby->active_in_hierarchy()) return nullptr;
    for (SceneObject* o : find_all_with_tag("Player"))
        if (Player* p = alive_player(o); p && p->is_local_player()) return o;
    return nullptr;
}

std::vector<SceneObject*> AutopilotNet::targets(SceneObject& tank) {
    std::vector<SceneObject*> out;
    // Compared by address: the tank passed in is never its own target.
    for (SceneObject* o : find_all_with_tag("Player"))
        if (o != &tank && alive_player(o)) out.push_back(o);
    return out;
}

SceneObject* AutopilotNet::muzzle(SceneObject& tank) {
    // playershootNet wins if a tank has both shooters; with neither, the result is null.
    if (auto* gun = tank.get_component_in_children<playershootNet>()) return gun->Bulletrelease.get();
    if (auto* gun = tank.get_component_in_children<playershoot_Net>()) return gun->Bulletrelease.get();
    return nullptr;
}
