#include "platform/heap_warmer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace cliptidy {
namespace {

// Waits, within a bound, for the warmer to have touched bytes.
bool warms_to(const heap_warmer& warmer, std::size_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (warmer.warmed() != bytes) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(heap_warmer, touches_one_and_a_half_times_what_came_once_it_is_large) {
  heap_warmer small;
  small.received(heap_warmer::from - 1);
  small.finish();
  EXPECT_EQ(small.warmed(), 0u);

  heap_warmer warmer;
  warmer.received(heap_warmer::from);
  EXPECT_TRUE(warms_to(warmer, heap_warmer::from / 2 * 3));
  warmer.received(4 * heap_warmer::from);
  EXPECT_TRUE(warms_to(warmer, 6 * heap_warmer::from));
  // However much comes, one block below the allocator's mapping size at most.
  warmer.received(64 * heap_warmer::from);
  EXPECT_TRUE(warms_to(warmer, heap_warmer::most));
  warmer.finish();
  // Nothing more once finished: the pass has the room.
  warmer.received(128 * heap_warmer::from);
  EXPECT_EQ(warmer.warmed(), heap_warmer::most);
}

}  // namespace
}  // namespace cliptidy
