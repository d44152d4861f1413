#include "menus/LevelLoader.h"

#include "core/prefs_keys.h"
#include "core/scene_numbers.h"
#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void LevelLoader::on_start() { map = prefs().get_int(keys::Map, scenes::DefaultMap); }

void LevelLoader::on_update() {
    if (c > 0) {
        c -= delta_time();
        return;
    }
    if (d == 1) {
        start_routine(LoadMap());
        d = 0;
    }
}

Routine LevelLoader::LoadMap() {
    auto load = load_scene_async(map);
    while (!load->done()) {
        // A map that is not in the build is refused; the loader stays on screen.
        if (load->failed()) co_return;
        if (auto* s = slider.get()) s->set_value(std::clamp(load->progress() / 0.9f, 0.0f, 1.0f));
        co_await next_frame();
    }
}

REGISTER_COMPONENT(LevelLoader, type) { type.setting("slider", &LevelLoader::slider); }
