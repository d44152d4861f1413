#ifndef __EMSCRIPTEN__  // a page cannot start processes
#include "online/rooms/RoomServer.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "online/combat/PlayerSetup.h"
#include "online/rooms/GameTimer.h"
#include "online/rooms/LobbyPanel.h"
#include "platform/engine/log.h"
#include "platform/engine/scene_object.h"
#include "platform/matchmaking/online_play.h"
#include "platform/net/replication.h"

namespace {
double now_seconds() { return Engine::instance().unscaled_time(); }
}  // namespace

RoomServer::RoomServer(RoomServerOptions options) : options_(std::move(options)) {
    options_.size = std::clamp(options_.size, kMinSize, kMaxSize);
    options_.bots = std::clamp(options_.bots, 0, options_.size - 1);
    GameTimer::gameTime = options_.match_minutes;
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "tankbattle-bots-XXXXXX").string();
    if (char* made = mkdtemp(tmpl.data())) bot_dir_ = made;
    else log_error("No folder for the bots' progress: the room runs without bots");
}

RoomServer::~RoomServer() {
    for (Bot& b : bots_) stop_bot(b);
    // A bot that has not gone within 2 s is ended.
    for (int i = 0; i < 40 && !bots_.empty(); ++i) {
        reap_bots();
        if (!bots_.empty()) usleep(50'000);
    }
    for (Bot& b : bots_) {
        kill(b.pid, SIGKILL);
        waitpid(b.pid, nullptr, 0);
    }
    std::error_code ec;
    if (!bot_dir_.empty()) std::filesystem::remove_all(bot_dir_, ec);
}

void RoomServer::begin_frame() {
    keep_room();
    reap_bots();
    fill_places();
    run_matches();
}

// ------------------------------------------------------------------ the room

void RoomServer::keep_room() {
    OnlinePlay* m = OnlinePlay::current();
    Replication* n = Replication::current();
    if (!m || !n) return;
    // The online menu's settings name the match scene; until it is loaded, wait.
    if (net::server_active() || m->onlineScene < 0 || now_seconds() < next_create_) return;
    next_create_ = now_seconds() + kRetrySeconds;
    CreateMatchRequest r;
    r.name = options_.room;
    // The service counts a room's creator as one of its places: the server's room is one
    // larger there, and the host welcomes no more than the players' places.
    r.size = uint32_t(options_.size + 1);
    r.advertise = true;
    log_info("Room server: creating room \"{}\" for {} with {} bots", r.name, options_.size, options_.bots);
    m->create_match(r);
}

// ------------------------------------------------------------------ bots

int RoomServer::bots_present() const {
    return int(std::count_if(bots_.begin(), bots_.end(), [](const Bot& b) { return !b.leaving; }));
}

void RoomServer::reap_bots() {
    for (auto it = bots_.begin(); it != bots_.end();) {
        int status = 0;
        if (waitpid(it->pid, &status, WNOHANG) == it->pid) {
            log_info("Bot {} has gone", it->number);
            it = bots_.erase(it);
        } else ++it;
    }
}

void RoomServer::fill_places() {
    Replication* n = Replication::current();
    OnlinePlay* m = OnlinePlay::current();
    if (!n || !net::server_active() || !m || !m->match_info() || bot_dir_.empty()) return;
    // Bots still on their way in hold no place yet, so humans are never over-counted.
    int humans = std::max(0, n->places_taken() - int(bots_.size()));
    int wanted = std::clamp(options_.size - 1 - humans, 0, options_.bots);
    int present = bots_present();
    if (present > wanted) {
        for (auto it = bots_.rbegin(); it != bots_.rend(); ++it)
            if (!it->leaving) {
                log_info("Bot {} gives its place to a player", it->number);
                stop_bot(*it);
                break;
            }
    } else if (present < wanted && int(bots_.size()) == present && now_seconds() >= next_bot_) {
        // Not while one is on its way out: its place may be free before it has gone, and
        // the count would take it for a human who left.
        next_bot_ = now_seconds() + kBotStartSeconds;
        start_bot();
    }
}

bool RoomServer::start_bot() {
    OnlinePlay* m = OnlinePlay::current();
    int number = 1;
    while (std::any_of(bots_.begin(), bots_.end(), [&](const Bot& b) { return b.number == number; })) ++number;
    std::string dir = bot_dir_ + "/bot" + std::to_string(number);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::vector<std::string> args{options_.program,
                                  "--headless",
                                  "--autopilot",
                                  "--scene",
                                  "1",
                                  "--matchmaker",
                                  options_.matchmaker_url,
                                  "--data-dir",
                                  dir,
                                  "--join-room",
                                  std::to_string(m->match_info()->networkId),
                                  "--log-file",
                                  dir + ".log",
                                  "--name",
                                  "Bot " + std::to_string(number)};
    args.insert(args.end(), options_.bot_args.begin(), options_.bot_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        log_error("Bot {} could not be started", number);
        return false;
    }
    if (pid == 0) {
        // A bot goes with its server, however the server ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(0);
        // Its log goes to its own folder, not into the server's.
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    bots_.push_back({pid, number, false});
    log_info("Bot {} started", number);
    return true;
}

void RoomServer::stop_bot(Bot& bot) {
    if (bot.leaving) return;
    bot.leaving = true;
    kill(bot.pid, SIGTERM);  // the bot leaves the match on purpose on its way out
}

// ------------------------------------------------------------------ matches

void RoomServer::run_matches() {
    Replication* n = Replication::current();
    OnlinePlay* m = OnlinePlay::current();
    GameManagerNet* game = GameManagerNet::instance.get();
    if (!n || !net::server_active() || !m || !game) {
        countdown_ = board_ = -1;
        return;
    }
    double dt = Engine::instance().unscaled_delta_time();
    SceneObject* lobby = LobbyPanel::lobbypanel.get();
    if (lobby && lobby->active_in_hierarchy()) {
        std::vector<Player*> players = GameManagerNet::GetAllPlayers();
        int humans = std::max(0, n->places_taken() - int(bots_.size()));
        if (players.size() < 2 || humans < 1) {
            if (countdown_ >= 0) game->RpcLobbyCountdown(-1);
            countdown_ = -1;
            shown_countdown_ = -1;
            return;
        }
        if (countdown_ < 0) countdown_ = kCountdownSeconds;
        countdown_ -= dt;
        int shown = std::max(0, int(std::ceil(countdown_)));
        if (shown != shown_countdown_) {
            shown_countdown_ = shown;
            game->RpcLobbyCountdown(shown);
        }
        if (countdown_ > 0) return;
        countdown_ = -1;
        shown_countdown_ = -1;
        log_info("Room server: the match starts");
        LobbyPanel::isMatchStarted = true;
        LobbyPanel::HideLobby();
        // Any player object carries the start to every peer.
        for (Player* p : players)
            if (auto* setup = p->get_component<PlayerSetup>()) {
                setup->RpcStartMatch();
                break;
            }
        return;
    }
    SceneObject* board = game->finalScoreBoard.get();
    if (!board || !board->active_in_hierarchy()) {
        board_ = -1;
        return;
    }
    if (board_ < 0) board_ = kBoardSeconds;
    board_ -= dt;
    if (board_ > 0) return;
    board_ = -1;
    log_info("Room server: the next match");
    n->change_scene(m->onlineScene);
}
#endif
