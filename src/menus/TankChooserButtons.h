// The online tank chooser's buttons, one per catalogue kind, copied from one button template
// into rows under this object: each shows the kind's heading and, pressed, hands the chooser
// its garage index. A new kind gets its button by its row alone.
#pragma once
#include "menus/TankSelecterNet.h"
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/ref.h"
#include "platform/engine/template.h"

class TankChooserButtons : public Component {
public:
    Template button;               // a button with a label; named "Tank" and the index
    Ref<TankSelecterNet> chooser;  // whose SelectTank the buttons call
    int columns = 3;               // buttons a row
    Vec2 spacing{300, 104};        // reference pixels between buttons' centres, across and down
    Vec2 first{-300, 90};          // the first button's centre from this object's centre

    void on_create() override;
};
