/*
 * Counts down on frame time, then starts one routine that loads the stored map and feeds its
 * progress to the slider. LoadMap either ends with the map loaded or falls through to the notice
 * and the return to the menu.
 */
#include "menus/LevelLoader.h"

#include <algorithm>

#include "core/prefs_keys.h"
#include "core/scene_numbers.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void LevelLoader::on_start() { map = prefs().get_int(keys::Map, scenes::DefaultMap); }

void LevelLoader::on_update() {
    if (c > 0) {
        c -= delta_time();
        return;
    }
    // d is a one-shot latch: clearing it keeps later frames from starting a second load.
    if (d == 1) {
        start_routine(LoadMap());
        d = 0;
    }
}

bool LevelLoader::is_battle_map(int index) const {
    // Loading the active scene would run this loader again with the same stored number, so it is
    // refused even when maps is empty.
    if (index == active_scene_index()) return false;
    return maps.empty() || std::find(maps.begin(), maps.end(), index) != maps.end();
}

Routine LevelLoader::LoadMap() {
    if (is_battle_map(map)) {
        auto load = load_scene_async(map);
        while (!load->done() && !load->failed()) {
            // Progress of 0.45 shows as half, and 0.9 or more as a full slider.
            if (auto* s = slider.get()) s->set_value(std::clamp(load->progress() / 0.9f, 0.0f, 1.0f));
            co_await next_frame();
        }
        if (load->done()) co_return;
    }
    // Waiting here would be for ever: say so, and let the player choose again.
    log_error("Map {} cannot be loaded; back to the map selection", map);
    if (auto* notice = MapNotice.get()) notice->set_active(true);
    co_await wait_seconds(kNoticeSeconds);
    load_scene(scenes::MainScreenPlay);
}

REGISTER_COMPONENT(LevelLoader, type) {
    type.setting("slider", &LevelLoader::slider)
        .setting("maps", &LevelLoader::maps)
        .setting("MapNotice", &LevelLoader::MapNotice);
}
