/*
 * Builds the online chooser's buttons, one for each catalogue row, laid out in a grid under this
 * object. Each gets its row's title and, when a chooser is set, a click binding that passes the
 * row's index to SelectTank.
 */
#include "menus/TankChooserButtons.h"

#include <string>

#include "core/tank_catalogue.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/ui/widgets.h"

REGISTER_COMPONENT(TankChooserButtons, type) {
    type.setting("button", &TankChooserButtons::button)
        .setting("chooser", &TankChooserButtons::chooser)
        .setting("columns", &TankChooserButtons::columns, {1, 16, "buttons"})
        .setting("spacing", &TankChooserButtons::spacing)
        .setting("first", &TankChooserButtons::first);
}

// TankChoiceMark gathers its buttons in on_start, so they must exist by then to be marked.
void TankChooserButtons::on_create() {
    if (!button) return;
    for (int i = 0; i < tank_count(); ++i) {
        SceneObject* b = instantiate(button, {0, 0, 0}, identity_rotation(), &object());
        if (!b) continue;
        b->name = "Tank" + std::to_string(i);
        // Fills row by row, downwards: with 3 columns, button 4 lands in column 1 of row 1.
        // columns is a divisor here and must not be 0.
        if (auto* rect = b->get_component<UiRect>())
            rect->offset = first + Vec2{float(i % columns) * spacing.x, -float(i / columns) * spacing.y};
        if (auto* label = b->get_component_in_children<TextLabel>()) label->text = tank_catalogue()[size_t(i)].title;
        auto* press = b->get_component<Button>();
        if (!press || !chooser) continue;
        Binding select = Binding::to(*chooser.get(), "SelectTank");
        // The index goes in as an int, the type TankChoiceMark looks for when it pairs buttons
        // with tanks.
        select.arg = i;
        select.has_arg = true;
        press->on_click.push_back(select);
    }
}
