// The small map chooser: stores a map and opens a scene by number (the map selection's
// battle button uses it to open the loader).
#pragma once
#include "platform/engine/component.h"

namespace MainScreen {

class MapSelecter : public Component {
public:
    void SelectMap(int map);
    void SelectTank(int scene);
};

}  // namespace MainScreen
