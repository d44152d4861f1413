// The lobby panel that covers the match scene until the host starts. Its start button sits
// on the host only; pressing it hides the host's panel, starts the host's clock and leaves a
// start request that a player set-up carries to every peer.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"

class LobbyPanel : public Component {
public:
    static inline Ref<SceneObject> lobbypanel;  // this match scene's panel
    static inline bool isMatchStarted = false;  // the clock runs on this peer
    static inline bool startMatch = false;      // a start request waiting to be sent

    void on_start() override;
    void StartMatch();  // the host's start button
};
