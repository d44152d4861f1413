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
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

struct RoomServerOptions {
    std::string room = "Room";
    int size = 8;          // places in the room, every one a player's (2 to 16)
    int bots = 0;          // bots filling free places (0 to size - 1)
    float match_minutes = 5;
    std::string matchmaker_url;
    std::string program;   // this program, started again for each bot
    std::vector<std::string> bot_args;  // passed on to every bot (pace, assets)
};

class RoomServer : public EngineSystem {
public:
    static constexpr int kMinSize = 2, kMaxSize = 16;
    static constexpr double kCountdownSeconds = 10;
    static constexpr double kBoardSeconds = 10;
    static constexpr double kRetrySeconds = 3;     // between two tries to create the room
    static constexpr double kBotStartSeconds = 1;  // between two bot starts

    explicit RoomServer(RoomServerOptions options);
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
    void keep_room();
    void reap_bots();
    void fill_places();
    void run_matches();
    bool start_bot();
    void stop_bot(Bot& bot);
    int bots_present() const;

    RoomServerOptions options_;
    std::string bot_dir_;  // each bot's saved progress, removed with the server
    std::vector<Bot> bots_;
    double next_create_ = 0, next_bot_ = 0;
    // Match phases, in unscaled seconds of this process's frames.
    double countdown_ = -1;  // < 0: not counting
    int shown_countdown_ = -1;
    double board_ = -1;      // < 0: the final scoreboard is not up
};
