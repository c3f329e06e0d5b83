#include "tidy/parallel.h"

#include <algorithm>
#include <system_error>

namespace cliptidy {

unsigned parallelism::thread_count() const {
  const unsigned wanted = threads != 0 ? threads : std::thread::hardware_concurrency();
  return std::max(wanted, 1u);
}

std::size_t parallelism::parts(std::size_t count) const {
  if (count < min_lines) return 1;
  return std::min<std::size_t>(thread_count(), std::max<std::size_t>(count / min_lines, 1));
}

bool thread_group::start(std::function<void()> work) {
  const std::lock_guard<std::mutex> held(lock_);
  if (running_ + 1 >= most_) return false;
  try {
    threads_.emplace_back([this, work = std::move(work)] {
      try {
        work();
      } catch (...) {
        const std::lock_guard<std::mutex> failed(lock_);
        if (!failure_) failure_ = std::current_exception();
      }
      const std::lock_guard<std::mutex> done(lock_);
      --running_;
    });
  } catch (const std::system_error&) {
    // No thread to be had: the caller does the work itself.
    return false;
  }
  ++running_;
  return true;
}

void thread_group::join() {
  // Threads may start others while this waits, so the list is read under the lock each time.
  for (std::size_t k = 0;; ++k) {
    std::thread* next = nullptr;
    {
      const std::lock_guard<std::mutex> held(lock_);
      if (k == threads_.size()) break;
      next = &threads_[k];
    }
    if (next->joinable()) next->join();
  }
}

void thread_group::finish() {
  join();
  if (failure_) std::rethrow_exception(failure_);
}

void for_each_range(std::size_t count, std::size_t parts,
                    const std::function<void(std::size_t, std::size_t, std::size_t)>& work) {
  const auto bound = [&](std::size_t part) {
    return count / parts * part + std::min(part, count % parts);
  };
  if (parts <= 1) {
    work(0, 0, count);
    return;
  }
  thread_group group(static_cast<unsigned>(parts));
  std::size_t part = 1;
  for (; part < parts; ++part) {
    if (!group.start([&work, part, first = bound(part), last = bound(part + 1)] {
          work(part, first, last);
        }))
      break;
  }
  // Ranges no thread could take are done here, after the first.
  work(0, 0, bound(1));
  for (; part < parts; ++part) work(part, bound(part), bound(part + 1));
  group.finish();
}

}  // namespace cliptidy
