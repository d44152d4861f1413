#include "menus/MapSelecter.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void MapSelecter::on_start() {
    TotalGold = prefs().get_int("TotalGold", 0);
    if (auto* t = GoldAmount.get()) t->text = std::to_string(TotalGold);
}

// Only stores the choice; the loader scene loads it.
void MapSelecter::SelecTMap(int map) { prefs().set_int("Map", map); }

void MapSelecter::Back() { load_scene(0); }

REGISTER_COMPONENT(MapSelecter, type) {
    type.setting("GoldAmount", &MapSelecter::GoldAmount)
        .operation("SelecTMap", &MapSelecter::SelecTMap)
        .operation("Back", &MapSelecter::Back);
}
