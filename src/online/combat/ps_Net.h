// A networked blast effect: half a second of game time after it appears it is removed from
// every peer. It plays no sound.
#pragma once
#include "platform/engine/routine.h"
#include "platform/net/net_component.h"

class ps_Net : public NetComponent {
public:
    void on_start() override;

private:
    Routine DestroyLater();
};
