/*
 * Registers the panel type with no settings or operations of its own.
 */
#include "online/rooms/MatchListPanel.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(MatchListPanel, type) {}
