// A dedicated room server: a headless host that plays no tank of its own. It creates its
// room through the matchmaking service (trying again every few seconds until one answers;
// the network manager keeps it alive), keeps free places filled with bots and runs matches
// one after another by itself.
//
// Bots are game processes of their own (this program with the autopilot, joining the room
// like any player). A room with bots keeps one place open, so that a human can always join;
// the human's arrival sends the newest bot away, and it leaves as a player who stops does.
//
// Matches: once two players, one of them human, are in the lobby, it counts down
// kCountdownSeconds (every player's lobby shows it) and starts; when the clock has run out
// the final scoreboard stays kBoardSeconds, then the match scene starts again with whoever
// is still there.
//
// Bots join their server's match directly at its game port, not through the service: they
// hold no place there, so the service's limits on one address never meet them.
//
// A player's game has one too, idle: Quick match, finding no open room, hosts one in the
// player's own game and has it fill the room with bots and run its matches the same way,
// the player counting as its one human, until the player leaves.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

struct RoomServerOptions {
    bool serve = false;    // a dedicated room server (--serve); otherwise idle until asked
    std::string room = "Room";
    int size = 8;          // places in the room, every one a player's (2 to 16)
    int bots = 0;          // bots filling free places (0 to size - 1)
    float match_minutes = 5;
    std::string program;   // this program, started again for each bot
    std::vector<std::string> bot_args;  // passed on to every bot (pace, assets)
    std::string bots_dir;  // the bots' progress, emptied first ("": a temporary folder of its own)
};

class RoomServer : public EngineSystem {
public:
    static constexpr int kMinSize = 2, kMaxSize = 16;
    static constexpr double kCountdownSeconds = 10;
    static constexpr double kBoardSeconds = 10;
    static constexpr double kRetrySeconds = 3;     // between two tries to create the room
    static constexpr double kBotStartSeconds = 1;  // between two bot starts

    explicit RoomServer(RoomServerOptions options);
    // The one of this process, or null.
    static RoomServer* current();

    // Bots and self-running matches for the room this player's game is about to host: a
    // room of `size` places, the player's own among them, with up to `bots` bots (fewer than
    // size - 1, so one place stays open). It ends when the hosting does, or when none has
    // begun within kHostWaitSeconds. False on a dedicated server.
    bool host_for_player(int size, int bots);
    bool hosting_for_player() const { return for_player_; }
    static constexpr double kHostWaitSeconds = 15;
    ~RoomServer() override;
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    const char* name() const override { return "room server"; }
    void begin_frame() override;

private:
    struct Bot {
        pid_t pid = -1;
        int number = 0;
        bool leaving = false;  // asked to stop
    };
    bool running() const { return options_.serve || for_player_; }
    void keep_room();
    void end_for_player();
    int humans() const;
    void reap_bots();
    void fill_places();
    void run_matches();
    bool start_bot();
    void stop_bot(Bot& bot);
    int bots_present() const;

    RoomServerOptions options_;
    std::string bot_dir_;  // each bot's saved progress, made at the first bot, removed with the server
    std::vector<Bot> bots_;
    double next_create_ = 0, next_bot_ = 0;
    bool for_player_ = false;      // Quick match's room in a player's game
    bool player_hosted_ = false;   // that room's hosting has begun
    double player_wait_until_ = 0;
    // Match phases, in unscaled seconds of this process's frames.
    double countdown_ = -1;  // < 0: not counting
    int shown_countdown_ = -1;
    double board_ = -1;      // < 0: the final scoreboard is not up
};
