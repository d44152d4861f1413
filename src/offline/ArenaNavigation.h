// Bakes the navmesh again once a generated arena stands: its walls are made on start, after
// the scene's own bake, and the enemies must find their way round them. Place it after the
// arena's generator in the scene so that its start step follows the generator's.
#pragma once
#include "platform/engine/component.h"

class ArenaNavigation : public Component {
public:
    void on_start() override;
};
