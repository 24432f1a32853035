/*
 * Performs P and V on semaphore 0 of the shared set, and the StatusLock that pairs the semaphore
 * with a process mutex. lock takes the mutex and then the semaphore. If P fails, lock releases the
 * mutex again and prints only the first failure of a run. A success resets failing_, so the next
 * run of failures is printed again.
 */
#include "tools/tramlet/status_lock.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tramlet_detail {

int sem_p(int semId) {
  sembuf op{0, -1, SEM_UNDO};
  int r;
  do {
    r = semop(semId, &op, 1);
  } while (r == -1 && errno == EINTR);
  return r == 0 ? 1 : -1;
}

int sem_v(int semId) {
  sembuf op{0, 1, SEM_UNDO};
  // V never waits, so it has no EINTR loop.
  return semop(semId, &op, 1) == 0 ? 1 : -1;
}

bool StatusLock::lock() {
  mutex_.lock();
  if (sem_p(semId_) == 1) {
    failing_ = false;
    return true;
  }
  // failing_ is read and written only while mutex_ is held.
  if (!failing_) std::printf("sem_p: %s, status not published\n", std::strerror(errno));
  failing_ = true;
  mutex_.unlock();
  return false;
}

void StatusLock::unlock() {
  // The mutex is released even when V fails.
  if (sem_v(semId_) != 1) std::printf("sem_v: %s\n", std::strerror(errno));
  mutex_.unlock();
}

}  // namespace tramlet_detail
