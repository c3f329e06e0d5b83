#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>

namespace cliptidy {

// Ends a wait inside a library that waits for ever, such as xcb's connect and xcb's read of the
// rest of a reply a stopped server left half sent, without a thread of its own to wait on
// (starting one would cost a small run more than half a millisecond). From the deadline on, and
// every 10 ms after, a timer signals this thread: the signal interrupts a blocked connect(), and
// shuts down the sockets watched, which ends a wait for the peer with an error. Only one alarm
// lives at a time, on the thread that waits.
class socket_alarm {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  // Watches every socket opened since it was made (those a connect opens), set for deadline.
  // Sockets open before are left alone: one may be shared with another process.
  explicit socket_alarm(time_point deadline);
  // Watches this socket, from set until clear.
  explicit socket_alarm(int socket);
  ~socket_alarm();
  socket_alarm(const socket_alarm&) = delete;
  socket_alarm& operator=(const socket_alarm&) = delete;

  // False where no timer could be made: a wait it was to end must not be started then. A timer
  // belongs to the process that made it (a forked child inherits none, and the same id there may
  // name a timer of the child's own), so in a child the alarm is not armed, and never rings.
  bool armed() const { return armed_ && getpid() == maker_; }
  // True once a deadline has come: what was watched may have been shut down.
  bool rang() const { return state_.rang != 0; }
  // Rings from deadline on, every 10 ms, until cleared.
  void set(time_point deadline);
  void clear();

  // How many descriptors from the lowest free one are watched for new sockets: a connect's socket
  // gets the lowest free one unless another thread (ICU loading) opens files meanwhile, a few at
  // most.
  static constexpr int window = 64;

  // What the signal handler reads; filled in before the timer is made.
  struct state {
    volatile std::sig_atomic_t rang = 0;
    volatile std::sig_atomic_t inside = 0;
    int first = 0;
    int count = 0;
    struct {
      bool open = false;
      dev_t device = 0;
      ino_t inode = 0;
    } before[window];
  };

  // For a watched socket given: while one lives, a ring shuts the socket down; otherwise it only
  // marks rang. So the socket is shut only while the thread is inside the call that may wait for
  // ever, not while it is in the program's own code, late after a deadline on a busy machine.
  class inside {
   public:
    explicit inside(socket_alarm& alarm) : state_(alarm.state_) { state_.inside = 1; }
    ~inside() { state_.inside = 0; }
    inside(const inside&) = delete;
    inside& operator=(const inside&) = delete;

   private:
    state& state_;
  };

 private:
  void arm();

  state state_;
  bool armed_ = false;
  pid_t maker_ = 0;
  timer_t timer_{};
  struct sigaction previous_action_ {};
  sigset_t previous_mask_{};
};

}  // namespace cliptidy
