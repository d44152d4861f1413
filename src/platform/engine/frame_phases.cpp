/*
 * Keeps the one Totals that timers and next_frame share, zeroed at first use.
 */
#include "platform/engine/frame_phases.h"

namespace frame_phases {

Totals& totals() {
    static Totals t;
    return t;
}

}  // namespace frame_phases
