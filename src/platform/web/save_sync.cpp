// The page's pre-js (web/pre.js) mounts the saves folder on IndexedDB before main and runs
// the copies; this only asks for one.
#include <emscripten.h>

#include "platform/prefs/save_sync.h"

void saved_files_changed() {
    EM_ASM({
        if (Module.tankbattleSyncSaves) Module.tankbattleSyncSaves();
    });
}
