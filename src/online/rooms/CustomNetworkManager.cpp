/*
 * Registers the manager with the platform's own online play settings and adds none.
 */
#include "online/rooms/CustomNetworkManager.h"

REGISTER_COMPONENT(CustomNetworkManager, type) { describe_online_play_settings(type); }
