/*
 * Bakes the navmesh on start with the settings read from the loaded scene; without a current
 * Navigation it does nothing, and a failed bake is logged and otherwise ignored.
 */
#include "offline/ArenaNavigation.h"

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/navigation/navigation.h"

REGISTER_COMPONENT(ArenaNavigation, type) {}

void ArenaNavigation::on_start() {
    Navigation* nav = Navigation::current();
    if (!nav) return;
    // The scene's settings were checked when it loaded.
    NavSettings s = NavSettings::read(engine().scene_settings(), ParseContext{"scene", "/settings"});
    if (!nav->bake(s)) log_error("The arena's navmesh could not be baked");
}
