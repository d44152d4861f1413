// Shows its notice over the match while the network manager tries to get a lost link back
// ("Reconnecting…"); the match stays on screen under it.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"

class ReconnectingNotice : public Component {
public:
    Ref<SceneObject> notice;

    void on_update() override;
};
