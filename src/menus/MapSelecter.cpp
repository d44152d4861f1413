/*
 * Copies the saved gold into the label at start, then turns button presses into a stored map
 * number or a return to the main screen. The label is written here just once, at start.
 */
#include "menus/MapSelecter.h"

#include "core/prefs_keys.h"
#include "core/scene_numbers.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void MapSelecter::on_start() {
    // A store without the key counts as 0 gold.
    TotalGold = prefs().get_int(keys::TotalGold, 0);
    if (auto* t = GoldAmount.get()) t->text = std::to_string(TotalGold);
}

// Only stores the choice; the loader scene loads it.
void MapSelecter::SelecTMap(int map) { prefs().set_int(keys::Map, map); }

void MapSelecter::Back() { load_scene(scenes::MainScreen); }

REGISTER_COMPONENT(MapSelecter, type) {
    type.setting("GoldAmount", &MapSelecter::GoldAmount)
        .operation("SelecTMap", &MapSelecter::SelecTMap)
        .operation("Back", &MapSelecter::Back);
}
