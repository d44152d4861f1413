// The bot of an online match: the offline autopilot, driving this peer's own networked tank
// through the same stick axes a player uses and hunting the other players' tanks. The
// application puts it in the match instead of the offline bot when play is networked.
#pragma once
#include "offline/Autopilot.h"

class AutopilotNet : public Autopilot {
protected:
    SceneObject* own_tank() override;  // this peer's player tank, while it is alive and the lobby gone
    const char* target_tag() const override { return "Player"; }
    std::vector<SceneObject*> targets(SceneObject& tank) override;  // the others, alive
    SceneObject* muzzle(SceneObject& tank) override;
};
