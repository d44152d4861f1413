// The turntable of the menus: shows the model of the saved tank kind and turns it.
#pragma once
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"

class tankRotate : public Component {
public:
    // The models in garage-index order, all inactive; made from the catalogue, as children,
    // when the scene gives none.
    std::vector<Ref<SceneObject>> tanks;

    // Shows the model of the saved kind. Never hides one, so a second call after the saved
    // kind changed leaves the earlier model shown as well.
    void tankcheck();

    void on_start() override;
    void on_update() override;

private:
    std::string tankname;
};
