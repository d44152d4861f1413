// The battle manager, one per battle map. On creation it publishes the HUD references the
// player's tank needs, reads the saved tank kind, takes a pro token for a pro tank (or falls
// back to the base tank and shows the notice) and leaves the chosen template for the spawn
// point, which copies it on start.
#pragma once
#include <vector>
#include <string>

#include "core/tank_catalogue.h"
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/template.h"
#include "platform/ui/widgets.h"

class GameManager : public Component {
public:
    Ref<SceneObject> InsuffientProTokensText;
    Ref<Image> PlayerHealthBar;
    Ref<Image> PlayerShootJoystick;
    // The player tank template of each kind, by catalogue order. A kind's template is the
    // one its catalogue row names unless the scene sets it under the kind's template field
    // name ("Tank", "RapidFireTank", ... "BigHitTank").
    std::vector<Template> templates = std::vector<Template>(tank_catalogue().size());

    static inline Ref<GameManager> instance;

    void on_create() override;

private:
    std::string player;
};
