// The reload control of the HUD: its button starts a manual reload, its label tells whether
// a reload is running. A manual reload does not stop the shooter; after 2 seconds it refills
// the magazine, whatever is left in it.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"
#include "platform/ui/widgets.h"

class Reload : public Component {
public:
    Ref<TextLabel> ReloadText;

    void ReloadTheGun();
    void on_update() override;

private:
    Routine Load();
};
