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

namespace {
RoomServer* g_room_server = nullptr;
}  // namespace

RoomServer::RoomServer(RoomServerOptions options) : options_(std::move(options)) {
    options_.size = std::clamp(options_.size, kMinSize, kMaxSize);
    options_.bots = std::clamp(options_.bots, 0, options_.size - 1);
    if (options_.serve) GameTimer::gameTime = options_.match_minutes;
    if (!g_room_server) g_room_server = this;
}

RoomServer::~RoomServer() {
    if (g_room_server == this) g_room_server = nullptr;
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

RoomServer* RoomServer::current() { return g_room_server; }

void RoomServer::begin_frame() {
    reap_bots();
    if (!running()) return;
    // Its bots all join from this machine's loopback: that address may hold their places too.
    if (Replication* n = Replication::current()) n->loopback_allowance = options_.bots;
    keep_room();
    fill_places();
    run_matches();
}

bool RoomServer::host_for_player(int size, int bots) {
    if (options_.serve) return false;
    options_.size = std::clamp(size, kMinSize, kMaxSize);
    options_.bots = std::clamp(bots, 0, options_.size - 2);
    for_player_ = true;
    player_hosted_ = false;
    player_wait_until_ = now_seconds() + kHostWaitSeconds;
    countdown_ = board_ = -1;
    log_info("Quick match: hosting a room of {} with up to {} bots", options_.size, options_.bots);
    return true;
}

// The player has left the room (or it never opened): its bots go, the game is a player's again.
void RoomServer::end_for_player() {
    for_player_ = player_hosted_ = false;
    for (Bot& b : bots_) stop_bot(b);
    if (OnlinePlay* m = OnlinePlay::current()) m->room_humans.reset();
    if (Replication* n = Replication::current()) n->loopback_allowance = 0;
    countdown_ = board_ = -1;
}

// People in the room: the remote players who are not our bots (bots on their way in hold no
// place yet, so a person is never counted as a bot), and the player of this game.
int RoomServer::humans() const {
    Replication* n = Replication::current();
    int remote = n && net::server_active() ? std::max(0, n->places_taken() - int(bots_.size())) : 0;
    return remote + (for_player_ ? 1 : 0);
}

// ------------------------------------------------------------------ the room

void RoomServer::keep_room() {
    OnlinePlay* m = OnlinePlay::current();
    Replication* n = Replication::current();
    if (!m || !n) return;
    if (for_player_) {
        if (net::server_active()) {
            player_hosted_ = true;
            m->room_humans = humans();
        } else if (player_hosted_ || now_seconds() >= player_wait_until_) {
            end_for_player();
        }
        return;
    }
    if (net::server_active()) m->room_humans = humans();
    // The online menu's settings name the match scene; until it is loaded, wait.
    if (net::server_active() || m->onlineScene < 0 || now_seconds() < next_create_) return;
    next_create_ = now_seconds() + kRetrySeconds;
    CreateMatchRequest r;
    r.name = options_.room;
    // The server plays no tank: every place is a player's.
    r.size = uint32_t(options_.size);
    r.hostPlays = false;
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
    if (!n || !net::server_active() || !m || !m->match_info() || !running()) return;
    int wanted = std::clamp(options_.size - 1 - humans(), 0, options_.bots);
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
    Replication* n = Replication::current();
    OnlinePlay* m = OnlinePlay::current();
    if (!n || !m) return false;
    if (bot_dir_.empty()) {
        std::error_code ec;
        if (!options_.bots_dir.empty()) {
            std::filesystem::remove_all(options_.bots_dir, ec);  // what a killed run left
            if (std::filesystem::create_directories(options_.bots_dir, ec)) bot_dir_ = options_.bots_dir;
        } else {
            std::string tmpl = (std::filesystem::temp_directory_path(ec) / ("tankbattle-bots-" + std::to_string(::getpid()) + "-XXXXXX")).string();
            if (char* made = mkdtemp(tmpl.data())) bot_dir_ = made;
        }
        if (bot_dir_.empty()) {
            log_error("No folder for the bots' progress: the room runs without bots");
            options_.bots = 0;
            return false;
        }
    }
    // Our own game port, on this machine: a wildcard bind is reached on the loopback.
    std::string bind = m->bind_address();
    if (bind.empty() || bind == "0.0.0.0") bind = "127.0.0.1";
    std::string host = bind + ":" + std::to_string(n->port());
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
                                  "--data-dir",
                                  dir,
                                  "--join-host",
                                  host,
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
    if (!n || !net::server_active() || !m || !game || !running()) {
        countdown_ = board_ = -1;
        return;
    }
    double dt = Engine::instance().unscaled_delta_time();
    SceneObject* lobby = LobbyPanel::lobbypanel.get();
    if (lobby && lobby->active_in_hierarchy()) {
        std::vector<Player*> players = GameManagerNet::GetAllPlayers();
        if (players.size() < 2 || humans() < 1) {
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
