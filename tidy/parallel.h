#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace cliptidy {

// How much of the pass may run on other threads. The result is the same byte for byte whatever
// the setting: work is only ever split into disjoint ranges done by the same steps.
struct parallelism {
  // Work on fewer lines than this stays on the calling thread: a thread costs more than it saves.
  std::size_t min_lines = 20000;
  // Threads in all, the calling one included; 0 means one per processor.
  unsigned threads = 0;

  unsigned thread_count() const;
  // How many ranges count lines are split into: 1 below min_lines, else up to thread_count().
  std::size_t parts(std::size_t count) const;
};

// Threads started on the way, at most a given number running at once, all joined before it goes.
class thread_group {
 public:
  // most counts the calling thread, so a group of 1 starts none.
  explicit thread_group(unsigned most) : most_(most) {}
  // Joins whatever still runs; an exception raised on it is then lost, as another is on its way.
  ~thread_group() { join(); }
  thread_group(const thread_group&) = delete;
  thread_group& operator=(const thread_group&) = delete;

  // Runs work on a new thread when fewer than most - 1 of the group's still run, else returns
  // false and runs nothing. A thread that has finished leaves room for another.
  bool start(std::function<void()> work);
  // Joins every thread and rethrows the first exception one of them raised.
  void finish();

 private:
  void join();

  unsigned most_;
  std::mutex lock_;
  unsigned running_ = 0;
  // A deque keeps its elements in place, so a thread can be joined while others are added.
  std::deque<std::thread> threads_;
  std::exception_ptr failure_;
};

// Runs work(part, first, last) on consecutive ranges that cover [0, count), part numbering them
// from 0, each range on a thread of its own (the first on the calling thread). Rethrows the first
// exception a range raised once all have ended.
void for_each_range(std::size_t count, std::size_t parts,
                    const std::function<void(std::size_t, std::size_t, std::size_t)>& work);

}  // namespace cliptidy
