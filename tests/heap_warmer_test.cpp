#include "platform/heap_warmer.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/posix/allocator.h"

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

// Whether the mapping that holds at is marked for huge pages, from /proc/self/smaps.
bool marked_for_huge_pages(const void* at) {
  const auto address = reinterpret_cast<std::uintptr_t>(at);
  std::ifstream maps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (fields >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= address && address < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line.find(" hg") != std::string::npos;
    }
  }
  return false;
}

TEST(heap_warmer, leaves_the_pass_room_marked_for_huge_pages) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps no heap the room could be left in";
#endif
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
    GTEST_SKIP() << "This kernel has no transparent huge pages";
  set_up_allocator();
  // A smaller text leaves nothing: a huge page, resident whole, would weigh on its pass's peak.
  constexpr std::size_t text = heap_warmer::room_from;
  heap_warmer::leave_room_for_pass(text - 1);
  const std::unique_ptr<std::byte[]> small(new std::byte[2 * text]);
  EXPECT_FALSE(marked_for_huge_pages(small.get() + text));

  heap_warmer::leave_room_for_pass(text);
  // The pass's larger blocks then come from that room, each with whole huge pages inside.
  const std::unique_ptr<std::byte[]> entries(new std::byte[2 * text]);
  EXPECT_TRUE(marked_for_huge_pages(entries.get() + text));
}

// Where memory ran short while the answer came, the pass is left no room: its blocks would only
// take the address space the pass may need.
TEST(heap_warmer, leaves_no_room_where_memory_ran_short) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps no heap the room could be left in";
#endif
  set_up_allocator();
  const auto heap = [] { return mallinfo2().arena; };
  heap_warmer short_of_memory;
  short_of_memory.received(heap_warmer::room_from);
  short_of_memory.give_back();
  const std::size_t before = heap();
  short_of_memory.finish_for_pass();
  EXPECT_EQ(heap(), before);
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
