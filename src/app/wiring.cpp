#include "app/wiring.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#ifndef __EMSCRIPTEN__
#include "matchmaker_service.h"
#endif
#include "platform/ads/local_ads.h"
#include "platform/audio/audio.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/matchmaking/online_play.h"
#include "platform/navigation/navigation.h"
#include "platform/net/replication.h"
#include "platform/physics/physics.h"
#include "platform/render/render_system.h"
#include "platform/render/renderer.h"
#ifndef __EMSCRIPTEN__
#include "online/rooms/RoomServer.h"
#endif
#include "online/rooms/RoomJoiner.h"

namespace {

// Puts the bot in every scene: the one it made goes with its scene, so a new one is made
// for the next. In networked play it is the online bot, which drives this peer's own tank.
class AutopilotHook : public EngineSystem {
public:
    const char* name() const override { return "autopilot"; }
    void begin_frame() override {
        if (bot_) return;
        Replication* net = Replication::current();
        bool online = net && net->running();
        const ComponentType* t = registry::find(online ? "AutopilotNet" : "Autopilot");
        if (!t || !t->make) return;
        auto c = t->make();
        Engine::instance().create_object("Autopilot").attach(c);
        bot_ = Ref<Component>(c);
    }

private:
    Ref<Component> bot_;
};

#ifndef __EMSCRIPTEN__
// The matchmaking service started inside the game when nothing answers at --matchmaker, so
// that two windows on one machine can host and join with no other set-up. It lives as long as
// the network manager's client that may call it (it holds this through a shared pointer).
class LocalMatchmaker {
public:
    // Worker thread of the matchmaking client. True when a service now answers at `at`.
    bool start(const ServiceAddress& at) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (service_ && service_->running()) return false;  // ours answers; nothing more to do
        // An address this machine cannot listen on fails the same way each time: try again
        // only now and then, and say so once.
        auto now = std::chrono::steady_clock::now();
        if (now < next_try_) return false;
        next_try_ = now + std::chrono::seconds(10);
        MatchmakerOptions o;
        o.host = at.host;
        o.port = at.port;
        // Called on the service's threads: straight to standard error, not the game's log.
        o.log = [](MatchmakerLogLevel level, const std::string& line) {
            if (level != MatchmakerLogLevel::info) std::fprintf(stderr, "[matchmaker] %s\n", line.c_str());
        };
        service_ = std::make_unique<MatchmakerService>(o);
        std::string error;
        if (service_->start(error)) return true;
        if (!said_)
            std::fprintf(stderr, "No matchmaking service could be started at %s:%u: %s\n", at.host.c_str(),
                         unsigned(at.port), error.c_str());
        said_ = true;
        service_.reset();
        return false;
    }

private:
    std::mutex mutex_;
    std::unique_ptr<MatchmakerService> service_;
    std::chrono::steady_clock::time_point next_try_{};
    bool said_ = false;
};
#endif

}  // namespace

bool parse_window_size(const std::string& s, int& w, int& h) {
    char rest = 0;
    return std::sscanf(s.c_str(), "%5dx%5d%c", &w, &h, &rest) == 2 && w >= 320 && h >= 200 && w <= 8192 && h <= 8192;
}

std::string install_platform(Engine& engine, const AppOptions& o) {
    if (o.autopilot) engine.add_system<AutopilotHook>();
    engine.add_system<PhysicsWorld>();
    engine.add_system<Navigation>();
    engine.add_system<Replication>();  // idle until a match is hosted or joined
    OnlinePlayOptions net;
    // A bot that joins its host directly needs no service: it opens no connection to one.
    net.matchmaker_url = o.join_host.empty() ? o.matchmaker_url : "";
    net.bind_address = o.net_bind;
    net.relay = parse_relay_mode(o.relay).value_or(RelayMode::Auto);
    if (o.serve) net.server_secret = o.server_secret;
#ifndef __EMSCRIPTEN__  // a page cannot listen for the service's requests
    auto local = std::make_shared<LocalMatchmaker>();
    net.start_local_service = [local](const ServiceAddress& at) { return local->start(at); };
#endif
    engine.add_system<OnlinePlay>(net);  // after the replication layer: it sees a frame's disconnects
    if (o.join_room) engine.add_system<RoomJoiner>(o.join_room);
    std::string join_host;
    uint16_t join_port = 0;
    if (split_host_port(o.join_host, join_host, join_port)) engine.add_system<RoomJoiner>(join_host, join_port);
#ifndef __EMSCRIPTEN__
    {
        // The host's own client asks for no tank: the room server plays none. A player's game
        // has one idle, for the room Quick match may host with bots.
        if (auto* n = engine.system<Replication>(); n && o.serve) n->auto_add_player = false;
        RoomServerOptions rs;
        rs.serve = o.serve;
        rs.room = o.room_name;
        rs.size = o.room_size;
        rs.bots = o.bots;
        rs.match_minutes = o.match_minutes;
        std::error_code ec;
        rs.program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        rs.bot_args = o.bot_args;
        rs.bots_dir = o.bots_dir;
        engine.add_system<RoomServer>(std::move(rs));
    }
#endif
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
