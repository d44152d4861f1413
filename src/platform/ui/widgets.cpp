/*
 * Carries out button presses and text edits by firing the widgets' bindings, and registers the
 * widget types with their fields as named settings. Text changes and the end of an edit are
 * separate steps: set_text stores and announces a value, while end_edit drops the focus and
 * announces the text as it then stands.
 */
#include "platform/ui/widgets.h"

#include "platform/engine/scene_object.h"

bool Button::press() {
    if (!interactable || !active_and_enabled()) return false;
    invoke_all(on_click);
    return true;
}

void InputField::set_text(const std::string& t) {
    std::string v = t;
    // The limit is compared with the string's size in bytes, so a character outside ASCII uses up
    // more than one; zero or less means no limit.
    if (max_length > 0 && int(v.size()) > max_length) {
        // Cut on a UTF-8 character boundary.
        size_t n = size_t(max_length);
        while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
        // With a limit of 4, "abcé" is 5 bytes and byte 4 is the second half of "é", so n steps
        // back to 3 and "abc" remains.
        v.resize(n);
    }
    text = v;
    // Runs over a copy, so a binding may change on_value_changed without upsetting this loop.
    // `text` is read afresh for each binding: if one calls set_text, those after it get the newer
    // text.
    Bindings copy = on_value_changed;
    for (auto& b : copy) b.invoke_with_text(text);
}

void InputField::end_edit() {
    // Cleared before the bindings run, so they see the field without focus, and one that sets it
    // again is not overruled.
    focused = false;
    Bindings copy = on_end_edit;
    for (auto& b : copy) b.invoke_with_text(text);
}

REGISTER_COMPONENT(Canvas, type) {
    type.setting_enum("mode", &Canvas::mode, {{"screen", Canvas::Screen}, {"world", Canvas::World}})
        .setting("sort_order", &Canvas::sort_order)
        .setting("world_size", &Canvas::world_size);
}

REGISTER_COMPONENT(UiRect, type) {
    type.setting("anchor_min", &UiRect::anchor_min)
        .setting("anchor_max", &UiRect::anchor_max)
        .setting("pivot", &UiRect::pivot)
        .setting("offset", &UiRect::offset)
        .setting("size", &UiRect::size);
}

REGISTER_COMPONENT(TextLabel, type) {
    type.setting("text", &TextLabel::text)
        .setting("font_size", &TextLabel::font_size, {1, 512, "pixels"})
        .setting("color", &TextLabel::color)
        .setting_enum("align", &TextLabel::align, {{"left", 0}, {"center", 1}, {"right", 2}})
        .setting("bold", &TextLabel::bold)
        .setting("rich", &TextLabel::rich)
        .setting("ellipsis", &TextLabel::ellipsis);
}

REGISTER_COMPONENT(Image, type) {
    type.setting("color", &Image::color)
        .setting("fill_amount", &Image::fill_amount)
        .setting_enum("fill_method", &Image::fill_method,
                      {{"horizontal", Image::Horizontal}, {"radial", Image::Radial}, {"vertical", Image::Vertical}})
        .setting("circle", &Image::circle)
        .setting("sprite", &Image::sprite);
}

REGISTER_COMPONENT(Slider, type) {
    type.setting("value", &Slider::value)
        .setting("fill_color", &Slider::fill_color)
        .setting("back_color", &Slider::back_color);
}

REGISTER_COMPONENT(Button, type) {
    // The operation is bound to press_op, which drops the result of press(): a refused press
    // simply runs no bindings.
    type.setting("on_click", &Button::on_click)
        .setting("interactable", &Button::interactable)
        .setting("color", &Button::color)
        .operation("press", &Button::press_op);
}

REGISTER_COMPONENT(InputField, type) {
    type.setting("text", &InputField::text)
        .setting("placeholder", &InputField::placeholder)
        .setting("max_length", &InputField::max_length, {0, 10000, "characters"})
        .setting("font_size", &InputField::font_size, {0, 200, "reference pixels"})
        .setting("on_value_changed", &InputField::on_value_changed)
        .setting("on_end_edit", &InputField::on_end_edit);
}

REGISTER_COMPONENT(Panel, type) { type.setting("color", &Panel::color).setting("block_input", &Panel::block_input); }
