/*
 * Registers the menu's network manager with the platform's own settings description.
 */
#include "online/rooms/CustomNetworkManager.h"

REGISTER_COMPONENT(CustomNetworkManager, type) { describe_network_manager_settings(type); }
