#include "platform/heap_warmer.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace cliptidy {

void heap_warmer::received(std::size_t bytes) {
  if (bytes < from || stopping_.load()) return;
  if (!thread_.joinable()) {
    // Room the system refuses is no loss: the pass then touches its memory itself.
    room_.reset(new (std::nothrow) std::byte[most]);
    if (room_ == nullptr) return;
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
