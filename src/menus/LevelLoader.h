// The loader scene: waits half a second of game time, then loads the stored map
// asynchronously while the slider shows the progress. A stored number that names no battle
// map (a menu, the loader itself, a scene not in the build or one that fails to load) shows
// the map notice and leads back to the map selection.
#pragma once
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"
#include "platform/ui/widgets.h"

class LevelLoader : public Component {
public:
    Ref<Slider> slider;
    std::vector<int> maps;       // build indices of the battle maps (empty: any other scene)
    Ref<SceneObject> MapNotice;  // says that the stored map cannot be loaded
    int map = 3;
    float c = 0.5f;
    int d = 1;

    void on_start() override;
    void on_update() override;
    Routine LoadMap();

    static constexpr float kNoticeSeconds = 2.5f;  // the notice's time on screen before going back

private:
    bool is_battle_map(int index) const;
};
