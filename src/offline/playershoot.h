// The player's shooter. While the fire stick is held it fires a shell every `fulltime`
// seconds from the muzzle point until the magazine is empty, then reloads by itself in
// `timeToReload` seconds. A frame either counts down or fires, so a held stick fires every
// `fulltime` rounded up to whole frames plus one frame. The fire stick's image shows the
// magazine as its fill.
#pragma once
#include <vector>

#include "offline/shooter_magazine.h"
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/template.h"
#include "platform/ui/widgets.h"

class playershoot : public Component {
public:
    Template Bullet;                 // the shell: a rigid body with a Projectile
    float speed = 0;                 // launch speed, units per second
    float fulltime = 0;              // seconds between two shots
    float totalBullets = 0;          // shots in a full magazine
    float timeToReload = 0;          // seconds of the automatic reload
    Ref<SceneObject> Bulletrelease;  // the muzzle point; turns with the turret
    // Several barrels firing together, for one shot of the magazine (the double barrel):
    // their muzzles as offsets in the muzzle point's own axes. Empty: the muzzle point itself.
    std::vector<Vec3> barrelOffsets;

    static inline Ref<Image> joystick;  // the fire stick's image; set by the battle start
    static inline float currentBullets = 0;
    static inline float startBullets = 0;
    static inline bool isReloading = false;

    void on_start() override;
    void on_update() override;

private:
    ShooterMagazine magazine;
    void fire();
    void launch(const SceneObject& muzzle, Vec3 offset);
};
