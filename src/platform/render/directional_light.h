// The scene's sun: light along its object's forward axis, with a shadow map. The first
// active one is used. Ambient light and fog are scene settings ("render").
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/math.h"

class DirectionalLight : public Component {
public:
    Color color{1, 0.96f, 0.9f, 1};
    float intensity = 1;
    bool shadows = true;
};
