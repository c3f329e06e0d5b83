#include "platform/posix/socket_alarm.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <string>

namespace cliptidy {
namespace {

using clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds bound{200};

// A socket pair made before the guard, as one shared with another process would be: above a free
// descriptor, where a new socket would go, so that the guard watches it.
struct shared_pair {
  int ends[2] = {-1, -1};
  shared_pair() {
    const int hole = dup(STDIN_FILENO);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    close(hole);
  }
  ~shared_pair() {
    close(ends[0]);
    close(ends[1]);
  }
  bool still_carries() const {
    char byte = 'x';
    return send(ends[0], &byte, 1, MSG_NOSIGNAL) == 1 && read(ends[1], &byte, 1) == 1 &&
           byte == 'x';
  }
};

// A listening socket with no room left in its queue: a connect to it blocks.
struct full_listener {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  int queued = -1;
  full_listener() {
    address.sun_family = AF_UNIX;
    const std::string name = "cliptidy-connect-alarm-" + std::to_string(getpid());
    // An abstract name: nothing is left in the file system.
    name.copy(address.sun_path + 1, name.size());
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, 0), 0);
    queued = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(queued, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  ~full_listener() {
    close(queued);
    close(fd);
  }
  // The error of a connect that waits for room, at most 3 s (the send timeout bounds that wait).
  int connect_blocking() const {
    const int client = socket(AF_UNIX, SOCK_STREAM, 0);
    const timeval most{3, 0};
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &most, sizeof most);
    const int result = connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = result == 0 ? 0 : errno;
    close(client);
    return error;
  }
};

// Waits, as xcb does (again when a signal interrupts), for the socket to read its end: true once
// it has been shut down, false when nothing came within the bound.
bool shut_down_within(int socket, int bound_ms) {
  pollfd waiting{socket, POLLIN, 0};
  int ready = 0;
  do ready = poll(&waiting, 1, bound_ms);
  while (ready < 0 && errno == EINTR);
  char byte = 0;
  return ready == 1 && read(socket, &byte, 1) == 0;
}

TEST(socket_alarm, ends_a_blocked_connect_and_a_wait_for_an_answer) {
  shared_pair shared;
  {
    const clock::time_point started = clock::now();
    const socket_alarm alarm(started + bound);
    ASSERT_TRUE(alarm.armed());
    const full_listener listener;
    // The second connect finds the queue full and waits, until the alarm interrupts it.
    EXPECT_EQ(listener.connect_blocking(), EINTR);
    EXPECT_TRUE(alarm.rang());
    EXPECT_GE(clock::now() - started, bound);

    // A socket opened since the guard was made is shut down: a wait for its answer ends.
    int answered[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, answered), 0);
    EXPECT_TRUE(shut_down_within(answered[0], 5000));
    close(answered[0]);
    close(answered[1]);
    EXPECT_LT(clock::now() - started, std::chrono::seconds(5));
  }
  EXPECT_TRUE(shared.still_carries());
}

TEST(socket_alarm, leaves_no_signal_behind) {
  struct sigaction before {};
  sigaction(SIGALRM, nullptr, &before);
  {
    const socket_alarm alarm(clock::now());
    ASSERT_TRUE(alarm.armed());
    const clock::time_point give_up = clock::now() + std::chrono::seconds(2);
    while (!alarm.rang() && clock::now() < give_up) usleep(1000);
    ASSERT_TRUE(alarm.rang());
    // Sent again and again after the deadline: some are pending as the guard goes.
    usleep(30'000);
  }
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGALRM), 0);
  struct sigaction after {};
  sigaction(SIGALRM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  // With the default action back, a signal left over would have ended the test.
  usleep(30'000);
}

TEST(socket_alarm, rings_where_the_launcher_blocked_its_signal) {
  sigset_t alarm, before;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &before);
  {
    const socket_alarm alarm_guard(clock::now() + bound);
    ASSERT_TRUE(alarm_guard.armed());
    int answered[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, answered), 0);
    EXPECT_TRUE(shut_down_within(answered[0], 2000));
    EXPECT_TRUE(alarm_guard.rang());
    close(answered[0]);
    close(answered[1]);
  }
  // Blocked again as the launcher left it.
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, &before, &after);
  EXPECT_EQ(sigismember(&after, SIGALRM), 1);
}

TEST(socket_alarm, shuts_the_socket_given_only_inside_a_call) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  {
    socket_alarm alarm(ends[0]);
    ASSERT_TRUE(alarm.armed());
    alarm.set(clock::now() + bound);
    // Past the deadline in the program's own code: the alarm rings, the socket stays.
    usleep(300'000);
    EXPECT_TRUE(alarm.rang());
    char byte = 'z';
    EXPECT_EQ(send(ends[1], &byte, 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(read(ends[0], &byte, 1), 1);
    // Inside a call that waits for what never comes: shut down, the wait ends.
    {
      const socket_alarm::inside waiting(alarm);
      EXPECT_TRUE(shut_down_within(ends[0], 5000));
    }
    alarm.clear();
  }
  close(ends[0]);
  close(ends[1]);
}

TEST(socket_alarm, is_silent_before_the_deadline) {
  shared_pair shared;
  const socket_alarm alarm(clock::now() + std::chrono::seconds(60));
  int fresh[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fresh), 0);
  usleep(30'000);
  EXPECT_FALSE(alarm.rang());
  char byte = 'y';
  EXPECT_EQ(write(fresh[0], &byte, 1), 1);
  EXPECT_EQ(read(fresh[1], &byte, 1), 1);
  close(fresh[0]);
  close(fresh[1]);
}

// A POSIX timer is not inherited across fork: in the child the alarm is not armed, and setting or
// clearing it leaves alone the timers the child makes itself, whatever ids they get.
TEST(socket_alarm, is_not_armed_in_a_forked_child) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  {
    socket_alarm alarm(ends[0]);
    ASSERT_TRUE(alarm.armed());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      constexpr int count = 8;
      timer_t own[count];
      sigevent none{};
      none.sigev_notify = SIGEV_NONE;
      const itimerspec later{{0, 0}, {60, 0}};
      for (timer_t& timer : own)
        if (timer_create(CLOCK_MONOTONIC, &none, &timer) != 0 ||
            timer_settime(timer, 0, &later, nullptr) != 0)
          _exit(2);
      alarm.set(clock::now());
      alarm.clear();
      for (timer_t& timer : own) {
        itimerspec left{};
        if (timer_gettime(timer, &left) != 0 || left.it_value.tv_sec == 0) _exit(3);
      }
      _exit(alarm.armed() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The alarm still works in the process that made it.
    EXPECT_TRUE(alarm.armed());
  }
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace cliptidy
