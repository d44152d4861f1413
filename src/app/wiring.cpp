#include "app/wiring.h"

#include "platform/engine/log.h"
#include "platform/engine/registry.h"

namespace {

// Puts the bot on the player's tank in every scene that has one.
class AutopilotHook : public EngineSystem {
public:
    const char* name() const override { return "autopilot"; }
    void begin_frame() override {
        const ComponentType* t = registry::find("Autopilot");
        if (!t || !t->make) return;
        for (auto& o : Engine::instance().objects())
            for (auto& c : o->components())
                if (t->is_instance(*c)) return;
        Engine::instance().create_object("Autopilot").attach(t->make());
    }
};

}  // namespace

std::string install_platform(Engine& engine, const AppOptions& o) {
    if (o.autopilot) engine.add_system<AutopilotHook>();
    return {};
}

std::string take_screenshot(Engine&, const std::string&) {
    return "nothing is drawn in --headless mode";
}
