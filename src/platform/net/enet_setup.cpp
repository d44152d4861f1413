#include "platform/net/enet_setup.h"

#include <enet/enet.h>

#include <cstdlib>

#include "platform/engine/log.h"

namespace net {
bool enet_ready() {
    static const bool ok = [] {
        if (enet_initialize() != 0) {
            log_error("The network library could not be initialised");
            return false;
        }
        std::atexit(enet_deinitialize);
        return true;
    }();
    return ok;
}
}  // namespace net
