#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace cliptidy {

// Touches memory for the pass on a thread of its own while a large answer arrives in pieces, and
// frees it once the answer is taken, with room for the rest of the pass. Freed, it stays with the
// process (the allocator is set up to keep it), so the pass finds its pages ready: a page the
// process touches for the first time costs a fault of about 10 us on some virtual machines, a tenth
// of a million lines' run, while during the read the processor mostly waits for the owner.
class heap_warmer {
 public:
  // Answers this large or larger are warmed for.
  static constexpr std::size_t from = std::size_t{1} << 20;
  // Texts this large or larger are left room for the pass. A huge page is resident whole once
  // touched: the last of each stretch the pass fills rounds its peak up by as much as 2 MiB,
  // which on a smaller text weighs too much against it.
  static constexpr std::size_t room_from = std::size_t{12} << 20;
  // At most one block below the size from which the allocator maps blocks on their own (which it
  // would give back when freed).
  static constexpr std::size_t most = (std::size_t{32} << 20) - (std::size_t{1} << 20);

  heap_warmer() = default;
  ~heap_warmer() { finish(); }
  heap_warmer(const heap_warmer&) = delete;
  heap_warmer& operator=(const heap_warmer&) = delete;

  // The answer has reached this many bytes: room for one and a half times them is touched, less
  // than the pass takes for its lines and keys, so the peak does not grow.
  void received(std::size_t bytes);
  // Stops touching and frees the room; the pass may take it from then on.
  void finish();
  // Finishes where memory ran short: the answer comes first, and the pass is left no room.
  void give_back();
  // Finishes once the whole answer has come, and leaves the pass room for the rest, unless memory
  // ran short on the way.
  void finish_for_pass();
  // Leaves room at the heap's top for what a pass over a text this large adds to it, three times
  // the text (three blocks at most), marked for huge pages: taken and freed at once, so it costs
  // address space only, and most of the pass's memory comes from there with a five-hundredth of
  // the page faults.
  static void leave_room_for_pass(std::size_t text_bytes);
  // Bytes touched so far.
  std::size_t warmed() const;

 private:
  void warm();

  mutable std::mutex lock_;
  std::condition_variable more_;
  std::size_t target_ = 0, warmed_ = 0, received_ = 0;
  std::atomic<bool> stopping_{false};
  bool short_of_memory_ = false;
  std::unique_ptr<std::byte[]> room_;
  std::thread thread_;
};

}  // namespace cliptidy
