// Shows on the online menu why play last stopped when it was not asked for (the host left,
// the link was lost), once: the label's object is shown with the reason.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/ui/widgets.h"

class StopNotice : public Component {
public:
    Ref<TextLabel> label;

    void on_update() override;
};
