#include "menus/MLTUnlock.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(MLTUnlock, type) { register_chained_unlock<MLTUnlock>(type); }
