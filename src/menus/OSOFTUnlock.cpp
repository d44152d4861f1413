#include "menus/OSOFTUnlock.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(OSOFTUnlock, type) { register_chained_unlock<OSOFTUnlock>(type); }
