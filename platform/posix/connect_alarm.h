#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <ctime>

namespace cliptidy {

// Bounds a blocking connect made on this thread, such as xcb's, which waits for the server's
// answer for ever, without a thread of its own to wait on (starting one would cost a small run
// more than half a millisecond). From the deadline on, and every 10 ms after, a timer signals this
// thread: the signal interrupts a blocked connect(), and shuts down every socket opened since the
// guard was made, which ends a wait for the peer's answer with an error. Sockets open before are
// left alone: one may be shared with another process. Only one guard lives at a time.
class connect_alarm {
 public:
  explicit connect_alarm(std::chrono::steady_clock::time_point deadline);
  ~connect_alarm();
  connect_alarm(const connect_alarm&) = delete;
  connect_alarm& operator=(const connect_alarm&) = delete;

  // False where no timer could be set: the connect must not be tried then.
  bool armed() const { return armed_; }
  // True once the deadline has come: what was connected meanwhile may have been shut down.
  bool rang() const { return state_.rang != 0; }

  // How many descriptors from the lowest free one the guard watches: the socket gets the lowest
  // free one unless another thread (ICU loading) opens files meanwhile, a few at most.
  static constexpr int watched = 64;

  // What the signal handler reads; filled in before the timer is set.
  struct state {
    volatile std::sig_atomic_t rang = 0;
    int first = 0;
    struct {
      bool open = false;
      dev_t device = 0;
      ino_t inode = 0;
    } before[watched];
  };

 private:
  state state_;
  bool armed_ = false;
  timer_t timer_{};
  struct sigaction previous_action_ {};
  sigset_t previous_mask_{};
};

}  // namespace cliptidy
