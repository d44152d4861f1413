/*
 * Makes the menus' models by copying each catalogue row's template. A load error is logged and the
 * loop goes on with the next kind.
 */
#include "tank/tank_models.h"

#include <string>

#include "core/tank_catalogue.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/template.h"

std::vector<Ref<SceneObject>> make_tank_models(SceneObject& parent) {
    std::vector<Ref<SceneObject>> models;
    for (int i = 0; i < tank_count(); ++i) {
        SceneObject* m = nullptr;
        try {
            m = instantiate(Template::find(tank_catalogue()[size_t(i)].model_template), {0, 0, 0}, identity_rotation());
        } catch (const SceneLoadError& e) { log_error("{}", e.what()); }
        if (m) {
            m->set_parent(&parent, false);
            m->name = "Tank" + std::to_string(i);
            m->set_active(false);
        }
        // An empty entry stands in for a failed copy so that positions in the list stay equal to
        // catalogue indexes.
        models.push_back(m ? m->ref() : Ref<SceneObject>());
    }
    return models;
}
