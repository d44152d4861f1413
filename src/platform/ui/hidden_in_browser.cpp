/*
 * Sets its object inactive on creation in Emscripten builds; elsewhere creation changes nothing.
 */
#include "platform/ui/hidden_in_browser.h"

#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"

void HiddenInBrowser::on_create() {
#ifdef __EMSCRIPTEN__
    object().set_active(false);
#endif
}

REGISTER_COMPONENT(HiddenInBrowser, type) {}
