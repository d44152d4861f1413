#include "offline/ArenaNavigation.h"

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/navigation/navigation.h"

REGISTER_COMPONENT(ArenaNavigation, type) {}

namespace {
float read(const Json& j, const char* key, float def) {
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<float>() : def;
}
}  // namespace

void ArenaNavigation::on_start() {
    Navigation* nav = Navigation::current();
    if (!nav) return;
    NavSettings s;
    const Json& settings = engine().scene_settings();
    if (auto it = settings.find("navigation"); it != settings.end() && it->is_object()) {
        s.agent_radius = read(*it, "agent_radius", s.agent_radius);
        s.agent_height = read(*it, "agent_height", s.agent_height);
        s.agent_climb = read(*it, "agent_climb", s.agent_climb);
        s.agent_max_slope = read(*it, "agent_max_slope", s.agent_max_slope);
        s.cell_size = read(*it, "cell_size", s.cell_size);
        s.cell_height = read(*it, "cell_height", s.cell_height);
    }
    if (!nav->bake(s)) log_error("The arena's navmesh could not be baked");
}
