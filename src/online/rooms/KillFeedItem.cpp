#include "online/rooms/KillFeedItem.h"

#include "platform/engine/registry.h"
#include "platform/ui/rich_text.h"

REGISTER_COMPONENT(KillFeedItem, type) { type.setting("text", &KillFeedItem::text); }

void KillFeedItem::Setup(const std::string& player, const std::string& source) {
    TextLabel* label = text.get();
    if (!label) return;
    // Names are the players' own: they read as typed, never as markup of the line.
    label->text =
        "<color=red><b>" + ui::rich_text_literal(source) + "</b> killed <i>" + ui::rich_text_literal(player) + "</i>";
}
