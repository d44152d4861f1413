/*
 * Stores the chosen map number and loads scenes for its buttons. The two operations are
 * independent, so the map must be stored before the loader scene starts and reads it.
 */
#include "menus/MainScreen_MapSelecter.h"

#include "core/prefs_keys.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

namespace MainScreen {

// The number is stored as given; LevelLoader decides later whether it can be loaded.
void MapSelecter::SelectMap(int map) { prefs().set_int(keys::Map, map); }

void MapSelecter::SelectTank(int scene) { load_scene(scene); }

}  // namespace MainScreen

REGISTER_COMPONENT_AS(MainScreen::MapSelecter, "MainScreen.MapSelecter", MainScreenMapSelecter, type) {
    type.operation("SelectMap", &MainScreen::MapSelecter::SelectMap)
        .operation("SelectTank", &MainScreen::MapSelecter::SelectTank);
}
