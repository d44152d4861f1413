// Helpers for the offline battle tests: templates written in the test, and a counter of the
// objects a test cares about.
#pragma once
#include <string>

#include "platform/engine/template.h"
#include "tank/tank_fixture.h"

class BattleTest : public GameTest {
public:
    // A template made here, findable by name from scenes and settings.
    static Template tpl(const std::string& name, const std::string& json) {
        return Template::from_json(name, Json::parse(json));
    }

    int count_named(const std::string& name) const {
        int n = 0;
        for (auto& o : eng->objects())
            if (!o->destroy_requested() && o->name == name) ++n;
        return n;
    }
    std::vector<SceneObject*> all_named(const std::string& name) const {
        std::vector<SceneObject*> v;
        for (auto& o : eng->objects())
            if (!o->destroy_requested() && o->name == name) v.push_back(o.get());
        return v;
    }
    void load_json(const std::string& scene, int index = 3) {
        eng->load_scene_json_now(Json::parse(scene), "<test>", index);
    }
};
