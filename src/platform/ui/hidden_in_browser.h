// Hides its object in the browser build: a page cannot close its own tab, so a control that
// quits the program (the main screen's Quit) would only freeze the last frame there.
#pragma once
#include "platform/engine/component.h"

class HiddenInBrowser : public Component {
public:
    void on_create() override;
};
