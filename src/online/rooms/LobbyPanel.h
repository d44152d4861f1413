// The lobby panel that covers the match scene until the host starts. Its start button sits
// on the host only; pressing it hides the host's panel, starts the host's clock and leaves a
// start request that a player set-up carries to every peer. While it shows, it lists who has
// joined and keeps the match's controls hidden under it.
#pragma once
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/ui/widgets.h"

class LobbyPanel : public Component {
public:
    static inline Ref<SceneObject> lobbypanel;  // this match scene's panel
    static inline bool isMatchStarted = false;  // the clock runs on this peer
    static inline bool startMatch = false;      // a start request waiting to be sent
    static inline int countdown = -1;           // seconds before the match starts by itself; -1: none

    // ---- settings (all optional)
    Ref<TextLabel> playerList;   // "Players 2/8", then one name a line
    Ref<TextLabel> waitingText;  // what this peer waits for
    std::vector<Ref<SceneObject>> hiddenUnder;  // the match's controls, shown once it starts
    int roomSize = 8;            // shown in the count when the network manager knows none

    void on_create() override;
    void on_start() override;
    void on_update() override;
    void StartMatch();  // the host's start button

    // Hides this match scene's lobby and shows what it kept hidden: the start on every peer,
    // and a player who arrives after it (the running clock tells them).
    static void HideLobby();

private:
    void show_hidden(bool shown);
    std::string shown_list_;
};
