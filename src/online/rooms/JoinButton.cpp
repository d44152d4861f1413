/*
 * Registers the marker component, which has no settings or operations.
 */
#include "online/rooms/JoinButton.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(JoinButton, type) {}
