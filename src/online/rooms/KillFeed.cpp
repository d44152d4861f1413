/*
 * Subscribes to the game manager's kill callback and turns each kill into a line copied from a
 * template. The line is filled in at once and given to the engine for timed destruction, so the
 * feed keeps no list of its lines.
 */
#include "online/rooms/KillFeed.h"

#include "online/combat/GameManagerNet.h"
#include "online/rooms/KillFeedItem.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(KillFeed, type) { type.setting("killFeedItem", &KillFeed::killFeedItem); }

void KillFeed::on_start() {
    GameManagerNet* gm = GameManagerNet::instance.get();
    // With no manager at this moment the feed stays unsubscribed, as nothing here tries again.
    if (!gm) return;
    // The callback lives in the manager, which may outlast this feed: it holds the feed weakly.
    Ref<KillFeed> self = ref<KillFeed>();
    gm->onPlayerKilledCallback.add([self](const std::string& player, const std::string& source) {
        if (KillFeed* feed = self.get()) feed->OnKill(player, source);
    });
}

void KillFeed::OnKill(const std::string& player, const std::string& source) {
    SceneObject* line = instantiate(killFeedItem, position(), rotation(), &object());
    if (!line) return;
    if (auto* item = line->get_component<KillFeedItem>()) item->Setup(player, source);
    destroy(line, 2.0f);
}
