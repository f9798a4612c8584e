// The stand-ins' cached world: reused while the file's text is unchanged,
// read again as soon as it changes, even to a text of the same size written
// within the same timestamp tick.
#include "standins/World.h"
#include "tests/bluetooth/StackWorld.h"

#include <gtest/gtest.h>

namespace tavrin::standins {
namespace {

TEST(WorldShared, FollowsTheFilesText) {
    bluetooth::testing::StackWorld world;
    world.Write("[Stacks]\nToshiba=ready\n");
    const auto first = World::Shared();
    EXPECT_EQ(first->State(WorldStack::Toshiba), StackState::Ready);
    EXPECT_EQ(World::Shared(), first);  // unchanged text: the same parse

    world.Write("[Stacks]\nToshiba=broken\n");
    EXPECT_EQ(World::Shared()->State(WorldStack::Toshiba), StackState::Broken);
    world.Write("[Stacks]\nToshiba=absent\n");  // same size as the one before
    EXPECT_EQ(World::Shared()->State(WorldStack::Toshiba), StackState::Absent);
    EXPECT_EQ(World::Current().State(WorldStack::Toshiba), StackState::Absent);
    EXPECT_EQ(first->State(WorldStack::Toshiba), StackState::Ready);  // a holder keeps its own
}

}  // namespace
}  // namespace tavrin::standins
