// The reload control of a HUD, for any player shooter: its button starts a manual reload, its
// label tells whether a reload is running. A manual reload does not stop the shooter; after 2
// seconds it refills the magazine, whatever is left in it. The shooter's count and reload flag
// are class-wide, so the shooter class is the template argument (as with ShooterMagazine).
// The routine belongs to the control, so it goes on after the player's tank is destroyed.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"
#include "platform/ui/widgets.h"

template <class Shooter>
class ManualReload : public Component {
public:
    static constexpr float kSeconds = 2.0f;  // a manual reload's length, scaled time

    Ref<TextLabel> ReloadText;

    void ReloadTheGun() { start_routine(Load()); }
    void on_update() override {
        if (TextLabel* label = ReloadText.get()) label->text = Shooter::isReloading ? "Reloading" : "Reload";
    }

private:
    Routine Load() {
        Shooter::isReloading = true;
        co_await wait_seconds(kSeconds);
        Shooter::isReloading = false;
        Shooter::currentBullets = Shooter::startBullets;
    }
};

// Scene-file settings and the button's operation of a reload control.
template <class T, class B>
void register_manual_reload(B& type) {
    type.setting("ReloadText", &T::ReloadText).operation("ReloadTheGun", &T::ReloadTheGun);
}
