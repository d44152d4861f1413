/*
 * Registers the lineup's settings and, on creation, turns the list from make_tank_models into a
 * grid. on_create walks the models and the catalogue by one shared index, so it places, turns,
 * spins and shows each loaded model under its own row's name, and puts a label by it when one is
 * set.
 */
#include "tank/TankLineup.h"

#include "core/tank_catalogue.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/render/spinner.h"
#include "platform/ui/widgets.h"
#include "tank/tank_models.h"

REGISTER_COMPONENT(TankLineup, type) {
    type.setting("columns", &TankLineup::columns, {1, 64, "models"})
        .setting("spacing", &TankLineup::spacing)
        .setting("yaw", &TankLineup::yaw, {-360, 360, "degrees"})
        .setting("degrees_per_second", &TankLineup::degrees_per_second, {-3600, 3600, "degrees a second"})
        .setting("label", &TankLineup::label)
        .setting("front_label_offset", &TankLineup::front_label_offset)
        .setting("label_offset", &TankLineup::label_offset);
}

void TankLineup::on_create() {
    std::vector<Ref<SceneObject>> models = make_tank_models(object());
    for (size_t i = 0; i < models.size(); ++i) {
        SceneObject* model = models[i].get();
        // A kind whose model failed to load leaves its place in the grid empty.
        if (!model) continue;
        const TankInfo& row = tank_catalogue()[i];
        int column = int(i) % columns, rank = int(i) / columns;
        // Columns are centred on the lineup: with 3 columns and a spacing of 6.5, x is -6.5, 0 or
        // 6.5. Index 4 is column 1 of rank 1, so it stands at x 0, one row back.
        Vec3 at{(float(column) - float(columns - 1) / 2) * spacing.x, 0, float(rank) * spacing.y};
        model->name = "Tank_" + row.text;
        model->local_position = at;
        model->local_rotation = euler_degrees({0, yaw, 0});
        model->add_component<Spinner>().degrees_per_second = degrees_per_second;
        model->set_active(true);
        if (!label) continue;
        Vec3 offset = rank == 0 ? front_label_offset : label_offset;
        if (SceneObject* l =
                instantiate(label, object().position() + at + offset, euler_degrees({0, 180, 0}), &object())) {
            l->name = "Label_" + row.text;
            if (auto* text = l->get_component_in_children<TextLabel>()) text->text = row.title;
        }
    }
}
