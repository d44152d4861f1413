#include "online/combat/PlayerLook.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
float distance(const Color& a, const Color& b) {
    return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b));
}
}  // namespace

// Every peer paints a player alike (by identity number); no other tank takes the own tank's
// colour or the grey of a waiting one, and tanks joined one after another differ.
TEST(PlayerLook, OwnOthersAndWaitingTanksAreToldApart) {
    PlayerLook look;
    struct Case {
        uint32_t id;
        bool own, waiting;
        Color want;
    } cases[] = {
        {5, true, false, look.ownColor},
        {5, true, true, look.waitingColor},  // even the own tank, while its link is lost
        {5, false, true, look.waitingColor},
        {5, false, false, PlayerLook::kPalette[5 % PlayerLook::kPalette.size()]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(PlayerLook::colour_for(c.id, c.own, c.waiting, look), c.want);
    }
    for (uint32_t id = 1; id < 1 + PlayerLook::kPalette.size(); ++id) {
        Color c = PlayerLook::colour_for(id, false, false, look);
        EXPECT_GT(distance(c, look.ownColor), 0.25f) << id;
        EXPECT_GT(distance(c, look.waitingColor), 0.25f) << id;
        for (uint32_t other = 1; other < id; ++other)
            EXPECT_GT(distance(c, PlayerLook::colour_for(other, false, false, look)), 0.2f) << id << " " << other;
    }
}
