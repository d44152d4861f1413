// The online HUD's reload control, for the networked shooter that reports its hits.
#pragma once
#include "offline/ManualReload.h"
#include "online/combat/playershootNet.h"

class ReloadNet : public ManualReload<playershootNet> {};
