#include "modules/exchange/timed_receive.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

// glibc before 2.38 names the field only inside its union.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace interface {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After the first expiry the timer repeats at this period, so that an expiry
// that lands just before the receive blocks is followed by another.
constexpr auto kRepeat = 5ms;
// Without a timer the queue is polled at this period.
constexpr auto kPollPause = 1ms;

// The timer's signal; its handler does nothing: its only effect is that a
// receive it interrupts returns EINTR (a System V receive is never
// restarted).
int wakeSignal() { return SIGRTMIN + 3; }

void onWake(int) {}

bool installHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = onWake;
    sigemptyset(&action.sa_mask);
    // Other calls the signal might interrupt are restarted.
    action.sa_flags = SA_RESTART;
    return sigaction(wakeSignal(), &action, nullptr) == 0;
  }();
  return installed;
}

timespec toTimespec(Clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// The calling thread's timer, aimed at that thread; made on first use,
// deleted when the thread ends.
class ThreadTimer {
 public:
  ThreadTimer() {
    if (!installHandler()) return;
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, wakeSignal());
    pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = wakeSignal();
    event.sigev_notify_thread_id = static_cast<pid_t>(syscall(SYS_gettid));
    made_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
  }
  ~ThreadTimer() {
    if (made_) timer_delete(timer_);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  bool made() const { return made_; }

  bool arm(Clock::duration after) {
    itimerspec spec{};
    spec.it_value = toTimespec(after);
    spec.it_interval = toTimespec(kRepeat);
    return timer_settime(timer_, 0, &spec, nullptr) == 0;
  }
  void disarm() {
    const itimerspec none{};
    timer_settime(timer_, 0, &none, nullptr);
  }

 private:
  timer_t timer_{};
  bool made_ = false;
};

ssize_t receive(int msq, QueueMessage& message, long type, int flags) {
  return msgrcv(msq, &message, kQueueBodySize, type, flags | MSG_NOERROR);
}

// Where no timer can be had: polls.
ssize_t pollUntil(int msq, QueueMessage& message, long type, Clock::time_point deadline) {
  for (;;) {
    const ssize_t got = receive(msq, message, type, IPC_NOWAIT);
    if (got >= 0 || errno != ENOMSG) return got;
    if (Clock::now() >= deadline) {
      errno = EAGAIN;
      return -1;
    }
    std::this_thread::sleep_for(kPollPause);
  }
}

}  // namespace

ssize_t receiveUntil(int msq, QueueMessage& message, long type, Clock::time_point deadline) {
  thread_local ThreadTimer timer;
  const Clock::duration left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) {
    const ssize_t got = receive(msq, message, type, IPC_NOWAIT);
    if (got < 0 && errno == ENOMSG) errno = EAGAIN;
    return got;
  }
  // A reply already queued (its sender often runs on this processor as soon
  // as the request wakes it) is taken without arming the timer.
  const ssize_t ready = receive(msq, message, type, IPC_NOWAIT);
  if (ready >= 0 || errno != ENOMSG) return ready;
  if (!timer.made() || !timer.arm(left)) return pollUntil(msq, message, type, deadline);
  ssize_t got = -1;
  int error = 0;
  for (;;) {
    got = receive(msq, message, type, 0);
    error = errno;
    if (got >= 0 || error != EINTR) break;
    if (Clock::now() >= deadline) {
      error = EAGAIN;
      break;
    }
  }
  timer.disarm();
  errno = error;
  return got;
}

}  // namespace interface
