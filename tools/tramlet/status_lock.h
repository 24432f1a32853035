#pragma once

// The lock of the status memory: semaphore 0 of the set the motion library
// shares with this program, taken around every write of the memory.

#include <mutex>

namespace tramlet_detail {

// One semop on semaphore 0 with SEM_UNDO (the system gives the semaphore back
// when the process dies holding it): 1, or -1 on failure. P waits; a wait cut
// short by a signal or by a stop and continue (EINTR) is taken up again.
int sem_p(int semId);
int sem_v(int semId);

// The semaphore, with a mutex of this process beside it: the threads of this
// program take the mutex first, so that they queue here and not on the
// semaphore, and so that the thread checker, which cannot see a System V
// semaphore, sees their order.
class StatusLock {
 public:
  explicit StatusLock(int semId) : semId_(semId) {}
  StatusLock(const StatusLock&) = delete;
  StatusLock& operator=(const StatusLock&) = delete;

  // True with both held; false with neither when the semaphore fails (the
  // first failure of a run is printed).
  bool lock();
  void unlock();

 private:
  std::mutex mutex_;
  int semId_;
  // Under mutex_: the last P failed and was printed.
  bool failing_ = false;
};

}  // namespace tramlet_detail
