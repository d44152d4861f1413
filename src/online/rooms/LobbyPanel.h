// The lobby panel that covers the match scene until the host starts. Its start button sits
// on the host only; pressing it hides the host's panel, starts the host's clock and leaves a
// start request that a player set-up carries to every peer. While it shows, it lists who has
// joined and keeps the match's controls hidden under it.
#pragma once
#include <string>
#include <vector>

#include "online/match/match_state.h"
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/ui/widgets.h"

// Its class-wide fields (lobbypanel, isMatchStarted, startMatch, countdown) and HideLobby()
// are the lobby flags, which the networked match reads too.
class LobbyPanel : public Component, public LobbyFlags {
public:

    // ---- settings (all optional)
    Ref<TextLabel> playerList;   // "Players 2/8", then one name a line
    Ref<TextLabel> waitingText;  // what this peer waits for
    std::vector<Ref<SceneObject>> hiddenUnder;  // the match's controls, shown once it starts
    int roomSize = 8;            // shown in the count when the network manager knows none

    void on_create() override;
    void on_start() override;
    void on_update() override;
    void StartMatch();  // the host's start button

private:
    void show_hidden(bool shown);
    std::string shown_list_;
};
