#include "platform/posix/socket_alarm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace cliptidy {
namespace {

constexpr int alarm_signal = SIGALRM;
constexpr long repeat_ns = 10'000'000;

bool same_file(const struct stat& now, dev_t device, ino_t inode) {
  return now.st_dev == device && now.st_ino == inode;
}

void shut_watched_sockets(int, siginfo_t* info, void*) {
  // Only this alarm's timer: any other such signal is not the deadline.
  if (info->si_code != SI_TIMER) return;
  auto* watching = static_cast<socket_alarm::state*>(info->si_value.sival_ptr);
  watching->rang = 1;
  if (watching->inside == 0) return;
  const int saved = errno;
  for (int i = 0; i < watching->count; ++i) {
    struct stat now {};
    const int fd = watching->first + i;
    if (fstat(fd, &now) != 0 || !S_ISSOCK(now.st_mode)) continue;
    const auto& before = watching->before[i];
    if (before.open && same_file(now, before.device, before.inode)) continue;
    shutdown(fd, SHUT_RDWR);
  }
  errno = saved;
}

// The lowest free descriptor, where the next socket goes.
int lowest_free() {
  const int probe = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (probe >= 0) close(probe);
  return probe;
}

timespec at(std::chrono::steady_clock::time_point when) {
  const auto since = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  return {static_cast<time_t>(seconds.count()),
          static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
}

}  // namespace

socket_alarm::socket_alarm(time_point deadline) {
  state_.first = lowest_free();
  if (state_.first < 0) return;
  state_.count = window;
  // The connect that opens them is all the thread does meanwhile.
  state_.inside = 1;
  pollfd listed[window];
  for (int i = 0; i < window; ++i) listed[i] = {state_.first + i, 0, 0};
  if (poll(listed, window, 0) < 0) return;
  for (int i = 0; i < window; ++i) {
    struct stat now {};
    if ((listed[i].revents & POLLNVAL) != 0 || fstat(listed[i].fd, &now) != 0) continue;
    state_.before[i] = {true, now.st_dev, now.st_ino};
  }
  arm();
  set(deadline);
}

socket_alarm::socket_alarm(int socket) {
  state_.first = socket;
  state_.count = 1;
  arm();
}

void socket_alarm::arm() {
  // A signal the launcher blocked stays blocked after exec: it is let through while the alarm
  // lives.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, alarm_signal);
  if (pthread_sigmask(SIG_UNBLOCK, &alarm, &previous_mask_) != 0) return;
  struct sigaction action {};
  action.sa_sigaction = shut_watched_sockets;
  // No SA_RESTART: a connect() blocked at the deadline returns.
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(alarm_signal, &action, &previous_action_) != 0) {
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    return;
  }
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = alarm_signal;
  event.sigev_value.sival_ptr = &state_;
  event._sigev_un._tid = gettid();
  if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
    sigaction(alarm_signal, &previous_action_, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    return;
  }
  armed_ = true;
  maker_ = getpid();
}

void socket_alarm::set(time_point deadline) {
  if (!armed()) return;
  // The deadline is a time of steady_clock, which the C++ library reads from CLOCK_MONOTONIC.
  static_assert(std::chrono::steady_clock::is_steady);
  const itimerspec when{{0, repeat_ns}, at(deadline)};
  // Where the timer cannot be set, the alarm is as good as rung: the wait is not started.
  if (timer_settime(timer_, TIMER_ABSTIME, &when, nullptr) != 0) state_.rang = 1;
}

void socket_alarm::clear() {
  if (!armed()) return;
  const itimerspec never{};
  timer_settime(timer_, 0, &never, nullptr);
}

socket_alarm::~socket_alarm() {
  if (!armed()) return;
  // A signal already sent stays pending once the timer is gone: it is taken here, blocked, and
  // not left to the previous action (which would end the process).
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, alarm_signal);
  pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  timer_delete(timer_);
  const timespec none{0, 0};
  while (sigtimedwait(&alarm, nullptr, &none) == alarm_signal) {
  }
  sigaction(alarm_signal, &previous_action_, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

}  // namespace cliptidy
