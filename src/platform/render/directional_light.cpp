/*
 * Registers the light component, exposing its colour, intensity and shadow switch as named
 * settings.
 */
#include "platform/render/directional_light.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(DirectionalLight, type) {
    type.setting("color", &DirectionalLight::color)
        .setting("intensity", &DirectionalLight::intensity)
        .setting("shadows", &DirectionalLight::shadows);
}
