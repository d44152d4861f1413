// A short-lived blast effect (impact or destruction): plays its sound when it appears and
// removes itself half a second of game time later.
#pragma once
#include "platform/engine/component.h"

class ps : public Component {
public:
    void on_start() override;
};
