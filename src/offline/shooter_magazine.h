// The magazine every player shooter shares: the offline playershoot and the two networked
// ones, playershootNet and playershoot_Net. A frame either reloads, counts down or fires:
// an empty magazine refills by itself `timeToReload` seconds later; after a shot the
// countdown runs `fulltime` seconds, and the frame that ends it does not fire; a held fire
// stick then fires. The count and the reload flag are the shooter's class-wide fields
// (the HUD and the reload button read them), so the shooter class is the template argument.
#pragma once
#include "offline/Gun.h"

class ShooterMagazine {
public:
    // A full magazine, and the first shot free to leave at once.
    template <class Shooter>
    void start(const Shooter& s) {
        countdown_ = 0;
        Shooter::currentBullets = Shooter::startBullets = s.totalBullets;
        reload_left_ = s.timeToReload;
        Shooter::isReloading = false;
    }

    // One frame of `dt` seconds; `fire` launches the shot, which then counts.
    template <class Shooter, class Fire>
    void frame(const Shooter& s, float dt, Fire&& fire) {
        if (Shooter::currentBullets <= 0) {  // automatic reload: nothing else this frame
            Shooter::isReloading = true;
            reload_left_ -= dt;
            if (reload_left_ <= 0) {
                Shooter::currentBullets = s.totalBullets;
                Shooter::isReloading = false;
                reload_left_ = s.timeToReload;
            }
        } else if (countdown_ > 0) {
            countdown_ -= dt;  // no shot in this frame, even when it reaches 0
        } else if (Gun::firing) {
            fire();
            countdown_ = s.fulltime;
            Shooter::currentBullets -= 1;
        }
    }

private:
    float countdown_ = 0;    // seconds before the next shot may leave
    float reload_left_ = 0;  // seconds left of the automatic reload
};

// The settings every player shooter reads from its scene file, with their units and bounds.
template <class T, class B>
void register_shooter_settings(B& type) {
    type.setting("Bullet", &T::Bullet)
        .setting("speed", &T::speed)
        .setting("fulltime", &T::fulltime, {0.02, 60, "seconds"})
        .setting("totalBullets", &T::totalBullets, {1, 1000, "shells"})
        .setting("timeToReload", &T::timeToReload, {0, 60, "seconds"})
        .setting("Bulletrelease", &T::Bulletrelease);
}
