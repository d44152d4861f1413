#include "offline/ps.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(ps, type) {}

void ps::on_start() { destroy(&object(), 0.5f); }
