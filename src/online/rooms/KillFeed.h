// The kill feed: a line for every kill, under the feed's own object, gone two seconds later.
#pragma once
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/template.h"

class KillFeed : public Component {
public:
    Template killFeedItem;  // one line; carries a KillFeedItem

    void on_start() override;
    void OnKill(const std::string& player, const std::string& source);
};
