/*
 * Registers the HUD's reload control through the shared helper in ManualReload.h.
 */
#include "offline/Reload.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(Reload, type) { register_manual_reload<Reload>(type); }
