// What the match's networked pieces and its screens share, below both: the lobby's flags,
// the chosen match length and the kill callback. The lobby panel and the length buttons
// carry these under their own names (LobbyPanel::isMatchStarted, GameTimer::gameTime); the
// networked classes read them here, without knowing the screens.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/ref.h"
#include "platform/engine/scene_object.h"

// The lobby that covers the match scene until the host starts.
struct LobbyFlags {
    static inline Ref<SceneObject> lobbypanel;  // this match scene's panel
    static inline bool isMatchStarted = false;  // the clock runs on this peer
    static inline bool startMatch = false;      // a start request waiting to be sent
    static inline int countdown = -1;           // seconds before the match starts by itself; -1: none
    // The match's controls the panel keeps hidden while it shows; the panel sets them.
    static inline std::vector<Ref<SceneObject>> keptHidden;

    // Hides this match scene's lobby and shows what it kept hidden: the start on every peer,
    // and a player who arrives after it (the running clock tells them).
    static void HideLobby() {
        SceneObject* panel = lobbypanel.get();
        if (!panel) return;
        for (auto& o : keptHidden)
            if (SceneObject* obj = o.get()) obj->set_active(true);
        panel->set_active(false);
    }
};

// The match length chosen in the online menu. Class-wide, it outlives the menu scene: the
// match manager reads it once, when it is created.
struct MatchLength {
    static inline float gameTime = 5;  // minutes
};

// Raised with the dead player's name and the killer's name.
class OnPlayerKilledCallback {
public:
    using Listener = std::function<void(const std::string& player, const std::string& source)>;
    void add(Listener l) { listeners_.push_back(std::move(l)); }
    void invoke(const std::string& player, const std::string& source) const {
        for (auto& l : listeners_) l(player, source);
    }

private:
    std::vector<Listener> listeners_;
};
