#include "platform/heap_warmer.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/huge_pages.h"

namespace cliptidy {

void heap_warmer::received(std::size_t bytes) {
  if (bytes < from || stopping_.load()) return;
  if (!thread_.joinable()) {
    // Room the system refuses is no loss: the pass then touches its memory itself.
    room_.reset(new (std::nothrow) std::byte[most]);
    if (room_ == nullptr) return;
    prefer_huge_pages(room_.get(), most);
    try {
      thread_ = std::thread([this] { warm(); });
    } catch (const std::system_error&) {
      room_.reset();
      return;
    }
  }
  {
    const std::lock_guard<std::mutex> hold(lock_);
    target_ = std::min(most, bytes / 2 * 3);
    received_ = bytes;
  }
  more_.notify_one();
}

void heap_warmer::finish() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_.store(true);
  }
  more_.notify_one();
  if (thread_.joinable()) thread_.join();
  room_.reset();
}

void heap_warmer::give_back() {
  finish();
  short_of_memory_ = true;
}

void heap_warmer::finish_for_pass() {
  finish();
  std::size_t bytes = 0;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    bytes = std::exchange(received_, 0);
  }
  if (!short_of_memory_) leave_room_for_pass(bytes);
}

void heap_warmer::leave_room_for_pass(std::size_t text_bytes) {
  if (text_bytes < room_from) return;
  // In blocks the allocator takes from the heap, which lie one after the other at its top and
  // join up again once freed. The pass's own blocks that are larger come from mappings of their
  // own, so on a larger text more room would only take address space.
  constexpr std::size_t most_blocks = 3;
  std::vector<std::unique_ptr<std::byte[]>> blocks;
  try {
    for (std::size_t room = 0; room / 3 < text_bytes && blocks.size() < most_blocks; room += most) {
      std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[most]);
      if (block == nullptr) break;
      prefer_huge_pages(block.get(), most);
      blocks.push_back(std::move(block));
    }
  } catch (const std::bad_alloc&) {
    // The room is only a help: with less of it the pass takes its pages as they come.
  }
}

std::size_t heap_warmer::warmed() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return warmed_;
}

void heap_warmer::warm() {
  constexpr std::size_t page = 4096;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    more_.wait(hold, [this] { return stopping_.load() || target_ > warmed_; });
    if (stopping_.load()) return;
    std::size_t at = warmed_;
    const std::size_t to = target_;
    hold.unlock();
    // A byte a page is enough; the stop is looked at often, as the pass waits for it.
    volatile std::byte* const room = room_.get();
    for (; at < to && !stopping_.load(std::memory_order_relaxed); at += page)
      room[at] = std::byte{0};
    hold.lock();
    warmed_ = std::min(at, to);
  }
}

}  // namespace cliptidy
