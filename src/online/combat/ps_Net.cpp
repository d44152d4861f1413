#include "online/combat/ps_Net.h"

#include "online/combat/net_remove.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(ps_Net, type) {}

void ps_Net::on_start() { start_routine(DestroyLater()); }

Routine ps_Net::DestroyLater() {
    co_await wait_seconds(0.5f);  // scaled: a blast stays while the match is stopped
    remove_on_all_peers(&object());
}
