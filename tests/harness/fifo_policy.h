#pragma once

// Whether this process may run a thread under the real-time FIFO policy
// (root, or a real-time limit above 0). Tried on a thread of its own, so the
// caller's policy is left alone.

#include <pthread.h>
#include <sched.h>

#include <thread>

namespace zelor::test {

inline bool fifoPermitted() {
  bool granted = false;
  std::thread([&] {
    sched_param param{};
    param.sched_priority = 1;
    granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  }).join();
  return granted;
}

}  // namespace zelor::test
