/*
 * Registers the start position component with the engine.
 */
#include "platform/net/net_start_position.h"

#include "platform/engine/registry.h"

// The class has no fields, so no settings.
REGISTER_COMPONENT(NetStartPosition, type) {}
