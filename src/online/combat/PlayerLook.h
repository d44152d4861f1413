// How a player's tank tells who drives it: each player's tank in a colour of its own (this
// peer's own always the same one, which no other takes), a name tag over every other
// player's tank, and a tank whose player's link is lost greyed, its tag saying it waits.
#pragma once
#include <array>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/ref.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/widgets.h"

class Player;

class PlayerLook : public Component {
public:
    // The colours of other players' tanks, taken by identity number, so every peer paints a
    // player alike; none is near the own tank's.
    static constexpr std::array<Color, 7> kPalette{{
        {0.78f, 0.22f, 0.2f, 1},   // red
        {0.2f, 0.42f, 0.85f, 1},   // blue
        {0.9f, 0.55f, 0.12f, 1},   // orange
        {0.58f, 0.3f, 0.78f, 1},   // purple
        {0.15f, 0.72f, 0.75f, 1},  // teal
        {0.85f, 0.78f, 0.2f, 1},   // yellow
        {0.88f, 0.42f, 0.62f, 1},  // pink
    }};
    static constexpr const char* kWaitingTag = "reconnecting…";

    // ---- settings
    Color paintColor{0.28f, 0.48f, 0.22f, 1};  // the model's own paint, which the player's replaces
    Color shadeColor{0.24f, 0.42f, 0.19f, 1};  // its darker paint (the turret): the player's, darker
    static constexpr float kShade = 0.87f;
    Color ownColor{0.28f, 0.48f, 0.22f, 1};    // this peer's own tank
    Color waitingColor{0.42f, 0.42f, 0.44f, 1};
    Ref<TextLabel> nameTag;         // over the tank
    Ref<SceneObject> nameTagCanvas;  // its world canvas: hidden on the own tank and a dead one

    // The colour this peer shows for a player's tank.
    static Color colour_for(uint32_t net_id, bool own, bool waiting, const PlayerLook& look);

    void on_update() override;
    // The tag faces the camera, so it reads square-on whichever way the tank turns.
    void on_late_update() override;

private:
    void find_paint();
    std::vector<Ref<MeshRenderer>> paint_, shade_;
    bool found_ = false;
    bool painted_ = false;
    Color shown_{};
};
