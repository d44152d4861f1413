/*
 * Turns the object by degrees_per_second times delta_time, so speed ignores the frame rate.
 */
#include "platform/render/spinner.h"

#include "platform/engine/engine.h"

void Spinner::on_update() { object().rotate_degrees(kWorldUp, degrees_per_second * delta_time()); }

REGISTER_COMPONENT(Spinner, type) { type.setting("degrees_per_second", &Spinner::degrees_per_second); }
