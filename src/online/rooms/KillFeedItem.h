// One line of the kill feed: the killer in bold, "killed", the victim in italics, all red.
#pragma once
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/ui/widgets.h"

class KillFeedItem : public Component {
public:
    Ref<TextLabel> text;

    void Setup(const std::string& player, const std::string& source);
};
