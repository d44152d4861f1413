// Every catalogue kind's model on show, in rows across and away from the camera, each turning
// on the spot with its heading on a label: the demo scene of the models, which a new kind
// joins by its row alone. The models are named "Tank_" and the kind's text, the labels
// "Label_" and the kind's text.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/template.h"

class TankLineup : public Component {
public:
    int columns = 3;                       // models a row
    Vec2 spacing{6.5f, 8};                 // world units between models across and between rows
    float yaw = 140;                       // degrees each model is turned to at first
    float degrees_per_second = 30;         // how fast each turns
    Template label;                        // a world-space label; its text becomes the kind's heading
    Vec3 front_label_offset{0, 0.5f, -3};  // from a model of the front row: before it
    Vec3 label_offset{0, 4, 0};            // from a model of the rows behind: above it, over the front row

    void on_create() override;
};
