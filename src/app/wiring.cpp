#include "app/wiring.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/ads/local_ads.h"
#include "platform/audio/audio.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/matchmaking/network_manager.h"
#include "platform/navigation/navigation.h"
#include "platform/net/net_manager.h"
#include "platform/physics/physics.h"
#include "platform/render/render_system.h"
#include "platform/render/renderer.h"

namespace {

// Puts the bot in every scene: the one it made goes with its scene, so a new one is made
// for the next.
class AutopilotHook : public EngineSystem {
public:
    const char* name() const override { return "autopilot"; }
    void begin_frame() override {
        if (bot_) return;
        const ComponentType* t = registry::find("Autopilot");
        if (!t || !t->make) return;
        auto c = t->make();
        Engine::instance().create_object("Autopilot").attach(c);
        bot_ = Ref<Component>(c);
    }

private:
    Ref<Component> bot_;
};

}  // namespace

bool parse_window_size(const std::string& s, int& w, int& h) {
    char rest = 0;
    return std::sscanf(s.c_str(), "%5dx%5d%c", &w, &h, &rest) == 2 && w >= 320 && h >= 200 && w <= 8192 && h <= 8192;
}

std::string install_platform(Engine& engine, const AppOptions& o) {
    if (o.autopilot) engine.add_system<AutopilotHook>();
    engine.add_system<PhysicsWorld>();
    engine.add_system<Navigation>();
    engine.add_system<NetManager>();  // idle until a match is hosted or joined
    NetworkManagerOptions net;
    net.matchmaker_url = o.matchmaker_url;
    net.bind_address = o.net_bind;
    engine.add_system<NetworkManager>(net);  // after the replication layer: it sees a frame's disconnects
    install_audio(engine, o.headless);
    install_ads(engine, ad_outcome_from_text(o.ads));
    if (!o.headless) {
        RenderOptions ro;
        ro.offscreen = o.offscreen;
        if (!parse_window_size(o.window_size, ro.width, ro.height)) return "--window-size takes " + kWindowSizeRule;
        try {
            install_renderer(engine, ro);  // last: it draws what the others left
        } catch (const std::exception& e) {
            return std::string("Cannot open a window: ") + e.what() + " (try --offscreen or --headless)";
        }
    }
    return {};
}

std::string take_screenshot(Engine& engine, const std::string& path) {
    if (!engine.system<Renderer>()) return "nothing is drawn in --headless mode";
    std::filesystem::path p(path);
    std::error_code ec;
    if (p.has_parent_path() && !std::filesystem::is_directory(p.parent_path(), ec)) {
        std::filesystem::create_directories(p.parent_path(), ec);
        if (ec) return "cannot make the folder " + p.parent_path().string() + ": " + ec.message();
    }
    errno = 0;
    if (save_screenshot(engine, path)) return {};
    int err = errno;
    return "the screenshot could not be written" + (err ? std::string(" (") + std::strerror(err) + ")" : std::string());
}
