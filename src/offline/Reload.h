// The offline HUD's reload control, for the player's playershoot.
#pragma once
#include "offline/ManualReload.h"
#include "offline/playershoot.h"

class Reload : public ManualReload<playershoot> {};
