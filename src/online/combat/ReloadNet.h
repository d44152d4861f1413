// The reload control of the online HUD, for the networked shooter that reports its hits: the
// label tells whether it reloads, the button starts a manual reload of two seconds.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"
#include "platform/ui/widgets.h"

class ReloadNet : public Component {
public:
    Ref<TextLabel> ReloadText;

    void ReloadTheGun();
    void on_update() override;

private:
    Routine Load();
};
