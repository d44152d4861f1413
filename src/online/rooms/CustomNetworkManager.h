// The online menu's network manager: the platform's, as it is. Its scene settings name the
// match scene and the menu scene that play returns to.
#pragma once
#include "platform/matchmaking/online_play_settings.h"

class CustomNetworkManager : public OnlinePlaySettings {};
