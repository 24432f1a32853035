#pragma once

// Sleeps of the thread that runs an input, while it runs one, return at once
// after a yield: the waits of the code under test for a drive, an arm or a
// settle time (polls of 50 ms, settles of 100 ms) would otherwise take most
// of every input. A poll still polls, so what it waits for still has to
// come; other threads keep their sleeps. Include this header in one file of
// a target only (it defines nanosleep and sched_yield for the whole program)
// and hold an InputSleeps for the length of each input.
//
// An InputSleeps may carry a pump: a turn of a stand-in that the input's
// thread then runs at each of its sleeps and yields, so that what the input
// polls for comes from its own thread instead of after another thread's
// wake-up (a round trip to a polling stand-in thread costs one of its
// pauses, a pump turn a few system calls).
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace zelor::fuzz {

using InputPump = void (*)(void* context);

inline thread_local bool tInputRunning = false;
inline thread_local InputPump tPump = nullptr;
inline thread_local void* tPumpContext = nullptr;
inline thread_local bool tPumping = false;

class InputSleeps {
 public:
  InputSleeps() { tInputRunning = true; }
  InputSleeps(InputPump pump, void* context) : InputSleeps() {
    tPump = pump;
    tPumpContext = context;
  }
  ~InputSleeps() {
    tInputRunning = false;
    tPump = nullptr;
    tPumpContext = nullptr;
  }
  InputSleeps(const InputSleeps&) = delete;
  InputSleeps& operator=(const InputSleeps&) = delete;
};

// One pump turn; none from within a turn.
inline void pumpOnce() {
  if (!tInputRunning || tPump == nullptr || tPumping) return;
  tPumping = true;
  tPump(tPumpContext);
  tPumping = false;
}

}  // namespace zelor::fuzz

// std::this_thread::yield ends here.
extern "C" int sched_yield() {
  zelor::fuzz::pumpOnce();
  return static_cast<int>(syscall(SYS_sched_yield));
}

// std::this_thread::sleep_for and sleep_until end here.
extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
  if (zelor::fuzz::tInputRunning) {
    sched_yield();
    if (remaining != nullptr) *remaining = timespec{};
    return 0;
  }
  return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
}
