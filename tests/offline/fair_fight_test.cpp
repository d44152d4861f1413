// The battle must be a fair fight: the bot on the base tank, which aims well but drives
// simply, lasts about a minute and destroys several enemies on every map.
#include <algorithm>
#include <cstdio>

#include "offline/Autopilot.h"
#include "offline/PlayerHealth.h"
#include "offline/ScoreKeeperOffline.h"
#include "offline/battle_fixture.h"
#include "platform/navigation/navigation.h"

namespace {

// Each seeded battle runs frame by frame in simulated time, with Autopilot added to the loaded map
// as the player, so a result depends on the map and the seed rather than on the speed of the
// machine.
class FairFight : public BattleTest, public ::testing::WithParamInterface<int> {
public:
    void add_systems() override {
        BattleTest::add_systems();
        eng->add_system<Navigation>();
    }
    struct Outcome {
        float survived;
        int destroyed;
    };
    Outcome play(int map, uint32_t seed, float limit) {
        eng->seed(seed);
        // The flag is static and may still be set from the previous seed's battle; the loop below
        // would then end before its first frame.
        PlayerHealth::isDead = false;
        set_time_scale(1);
        eng->load_scene_now(map);
        eng->create_object("Autopilot").add_component<Autopilot>();
        int n = 0, max_frames = int(limit / kDt);
        while (n < max_frames && !PlayerHealth::isDead) {
            eng->step_frame();
            ++n;
        }
        // Each destroyed enemy earns exactly one EXP, so the EXP total doubles as the number
        // destroyed.
        return {n * kDt, ScoreKeeperOffline::EXPEarned};
    }
};

}  // namespace

TEST_P(FairFight, TheBotOnTheBaseTankLastsAboutAMinuteAndDestroysSeveral) {
    int map = GetParam();
    std::vector<float> lasted;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        Outcome o = play(map, seed, 200);
        std::printf("map %d seed %u: lasted %.1f s, destroyed %d\n", map, seed, o.survived, o.destroyed);
        EXPECT_GE(o.destroyed, 3) << "seed " << seed;
        EXPECT_LT(o.survived, 200) << "the enemies win in the end";
        lasted.push_back(o.survived);
    }
    std::sort(lasted.begin(), lasted.end());
    // Index 2 of five sorted times is the median, so two unusually short or long battles do not
    // fail the map.
    EXPECT_GE(lasted[2], 40) << "median";
    EXPECT_LE(lasted[2], 120) << "median";
}

INSTANTIATE_TEST_SUITE_P(Maps, FairFight, ::testing::Values(3, 4, 5, 6));
