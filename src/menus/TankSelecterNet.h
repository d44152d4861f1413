// The online tank chooser (scene 9): stores a tank number and opens the online menu.
#pragma once
#include "platform/engine/component.h"

class TankSelecterNet : public Component {
public:
    void SelectTank(int Tank);
    void PlayButton();
};
