#pragma once

// Sleeps of the thread that runs an input, while it runs one, return at once
// after a yield: the waits of the code under test for a drive, an arm or a
// settle time (polls of 50 ms, settles of 100 ms) would otherwise take most
// of every input. A poll still polls, so what it waits for still has to
// come; other threads keep their sleeps. Include this header in one file of
// a target only (it defines nanosleep for the whole program) and hold an
// InputSleeps for the length of each input.
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace zelor::fuzz {

inline thread_local bool tInputRunning = false;

class InputSleeps {
 public:
  InputSleeps() { tInputRunning = true; }
  ~InputSleeps() { tInputRunning = false; }
  InputSleeps(const InputSleeps&) = delete;
  InputSleeps& operator=(const InputSleeps&) = delete;
};

}  // namespace zelor::fuzz

// std::this_thread::sleep_for and sleep_until end here.
extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
  if (zelor::fuzz::tInputRunning) {
    sched_yield();
    if (remaining != nullptr) *remaining = timespec{};
    return 0;
  }
  return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
}
