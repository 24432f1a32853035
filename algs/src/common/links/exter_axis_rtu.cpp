/*
 * Implements the driver link as a singleton. attach() creates or reopens the message queue, status
 * memory and semaphore under one ftok key. Setters number their commands from counter_ and post
 * them without waiting, and getters answer from status_, the per-cycle copy that readStatus takes.
 * counter_, awaitingDone_ and doneIndex_ tie the last numbered command to the driver's
 * reachedIndex, so getCmdAllDone can tell when it finished. The free functions at the end forward
 * to the singleton.
 */
#include "algs/src/common/links/exter_axis_rtu.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/motion_state.h"

namespace ExterAxisRTU {

namespace {

constexpr int kPermissions = 0666;
// Index handed back when nothing was sent because the driver is offline.
constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

// System V leaves the caller to declare this union for semctl's fourth argument.
union semun {
  int val;
  semid_ds* buf;
  unsigned short* array;
};

// At set-up only (off the cycle): how long to wait for a driver that holds
// the semaphore before its status is read anyway.
constexpr timespec kSetUpLockWait{0, 200 * 1000 * 1000};

void report(std::uint32_t* index, std::uint32_t value) {
  if (index != nullptr) *index = value;
}

// Creates the object exclusively; when a previous run left it behind, opens
// that one instead so the link keeps working with a driver that still waits on
// it. `created` tells which of the two happened.
template <typename Get>
int createOrOpen(Get get, const char* what, bool& created) {
  created = false;
  int id = get(IPC_CREAT | IPC_EXCL | kPermissions);
  if (id >= 0) {
    created = true;
    return id;
  }
  // Any other failure, or a failed reopen, is logged and returns -1.
  if (errno == EEXIST) id = get(kPermissions);
  if (id < 0) std::printf("[ExterAxisRTU] %s: %s\n", what, std::strerror(errno));
  return id;
}

}  // namespace

exterAxisRTU& exterAxisRTU::instance() {
  static exterAxisRTU link;
  return link;
}

exterAxisRTU::exterAxisRTU() { attach(); }

// Only detaches the memory; the queue, memory and semaphore stay in the system for the driver.
exterAxisRTU::~exterAxisRTU() {
  if (shm_ != nullptr) shmdt(shm_);
}

void exterAxisRTU::attach() {
  // One key names all three objects, so the driver has to derive the same key from kKeyPath and
  // kKeyId.
  const key_t key = ftok(kKeyPath, kKeyId);
  if (key == -1) {
    std::printf("[ExterAxisRTU] ftok(%s, %d): %s\n", kKeyPath, kKeyId, std::strerror(errno));
    return;
  }
  bool msqCreated = false;
  msqId_ = createOrOpen([key](int flags) { return msgget(key, flags); }, "msgget", msqCreated);
  bool shmCreated = false;
  shmId_ = createOrOpen([key](int flags) { return shmget(key, kStatusMemorySize, flags); }, "shmget",
                        shmCreated);
  bool semCreated = false;
  semId_ = createOrOpen([key](int flags) { return semget(key, 1, flags); }, "semget", semCreated);
  // Only the creator initialises the semaphore: resetting a live driver's set
  // could release a lock it holds.
  if (semCreated) {
    semun arg{};
    // Initial value 1 makes the semaphore a free mutex between the link and the driver.
    arg.val = 1;
    if (semctl(semId_, 0, SETVAL, arg) == -1) {
      std::printf("[ExterAxisRTU] semctl SETVAL: %s\n", std::strerror(errno));
    }
  }
  if (shmId_ >= 0) {
    void* address = shmat(shmId_, nullptr, 0);
    // On failure shm_ stays null, so attached() is false, Init() returns -1 and readStatus always
    // fails.
    if (address == reinterpret_cast<void*>(-1)) {
      std::printf("[ExterAxisRTU] shmat: %s\n", std::strerror(errno));
    } else {
      shm_ = address;
    }
  }
  // A driver that already runs has handled indexes of an earlier link; new
  // indexes must lie above them or its completion report would look current.
  if (!shmCreated && shm_ != nullptr) {
    sembuf op{0, -1, SEM_UNDO};
    // Set-up may wait up to 200 ms for the driver. The status is copied even when the lock was not
    // had, and released only if it was taken.
    const bool locked = semtimedop(semId_, &op, 1, &kSetUpLockWait) == 0;
    std::memcpy(&status_, shm_, sizeof(status_));
    if (locked) sem_v();
    // The next index starts above both reported ones: cmdIndex 40 and reachedIndex 41 give
    // counter_ 41, so the next command is 42.
    counter_ = std::max(status_.cmdIndex, status_.reachedIndex);
  }
}

exterAxisRTU::Lock exterAxisRTU::tryLock() {
  // IPC_NOWAIT makes a held semaphore fail with EAGAIN instead of blocking. SEM_UNDO has the
  // system release the semaphore if the process dies holding it.
  sembuf op{0, -1, SEM_UNDO | IPC_NOWAIT};
  if (semop(semId_, &op, 1) == 0) return Lock::kTaken;
  return errno == EAGAIN ? Lock::kBusy : Lock::kFailed;
}

int exterAxisRTU::sem_p() { return tryLock() == Lock::kTaken ? 1 : -1; }

int exterAxisRTU::sem_v() {
  sembuf op{0, 1, SEM_UNDO};
  return semop(semId_, &op, 1) == 0 ? 1 : -1;
}

void exterAxisRTU::noteBusy() {
  ++misses_;
  // Only the first busy read of a run logs; a successful copy clears missing_ and so starts a new
  // run.
  if (missing_) return;
  missing_ = true;
  KernelLog("[ExterAxisRTU] status semaphore held by the driver: last status used (%u misses)\r\n",
            static_cast<unsigned>(misses_));
}

bool exterAxisRTU::readStatus() {
  if (shm_ == nullptr) return false;
  const std::uint32_t cycle = gSystick;
  // gSystick numbers the cycle, so later calls in the same cycle reuse status_ without a system
  // call.
  if (statusRead_ && statusCycle_ == cycle) return true;
  statusRead_ = true;
  statusCycle_ = cycle;
  // The difference is unsigned, so a wrapping gSystick still gives the right gap. Trace: busy at
  // cycle 100 sets gap 1, so cycle 101 tries. Busy again sets gap 2 from 101, so 102 is skipped
  // and 103 tries. The gaps keep doubling up to kMaxBusyGapCycles.
  if (busyGap_ != 0 && cycle - busyTry_ < busyGap_) return true;
  switch (tryLock()) {
    case Lock::kTaken:
      std::memcpy(&status_, shm_, sizeof(status_));
      sem_v();
      missing_ = false;
      busyGap_ = 0;
      break;
    case Lock::kBusy:
      busyTry_ = cycle;
      busyGap_ = busyGap_ == 0 ? 1 : std::min(2 * busyGap_, kMaxBusyGapCycles);
      noteBusy();
      break;
    case Lock::kFailed:
      // A semaphore that cannot be used guards nothing: the copy is taken anyway.
      std::memcpy(&status_, shm_, sizeof(status_));
      break;
  }
  return true;
}

int exterAxisRTU::send(long type, std::int32_t cmd, ExterAxisValue value, std::uint32_t index) {
  msg_.mtype = type;
  msg_.body.cmd = cmd;
  msg_.body.value = value;
  msg_.body.index = index;
  // msgsnd's size counts only the body after mtype. IPC_NOWAIT makes a full queue fail at once
  // instead of blocking the cycle.
  return msgsnd(msqId_, &msg_, kCmdBodySize, IPC_NOWAIT);
}

int exterAxisRTU::sendNew(long type, std::int32_t cmd, ExterAxisValue value, std::uint32_t* index) {
  if (!driverOnline()) {
    report(index, kNoIndex);
    return -1;
  }
  // counter_ advances before the send, so a failed send still uses up its index.
  ++counter_;
  report(index, counter_);
  const int rc = send(type, cmd, value, counter_);
  // A message that never reached the queue is never finished; waiting for it
  // would never end.
  if (rc == 0) {
    awaitingDone_ = true;
    // The driver reports completion as index + 1. With counter_ at 41 this sends 42 and waits
    // until reachedIndex reaches 43.
    doneIndex_ = counter_ + 1;
  }
  return rc;
}

int exterAxisRTU::sendCurrent(long type, std::int32_t cmd, std::int32_t value, std::uint32_t* index) {
  if (!driverOnline()) {
    report(index, kNoIndex);
    return -1;
  }
  // Immediate commands reuse the last index and leave counter_ and the completion wait unchanged,
  // so a pause or stop does not disturb tracking of the move it interrupts.
  report(index, counter_);
  return send(type, cmd, ExterAxisValue{.i = value}, counter_);
}

int exterAxisRTU::setEnable(bool on, std::uint32_t* index) {
  return sendNew(kMsgSetting, kCmdEnable, ExterAxisValue{.i = on ? 1 : 0}, index);
}

int exterAxisRTU::setJog(int value, std::uint32_t* index) {
  return sendNew(kMsgMotion, kCmdJog, ExterAxisValue{.i = value}, index);
}

int exterAxisRTU::setInch(float step, std::uint32_t* index) {
  ExterAxisValue value;
  value.f = step;
  return sendNew(kMsgMotion, kCmdInch, value, index);
}

int exterAxisRTU::setPause(int value, std::uint32_t* index) {
  return sendCurrent(kMsgImmediate, kCmdPause, value, index);
}

int exterAxisRTU::setContinue(int value, std::uint32_t* index) {
  return sendCurrent(kMsgImmediate, kCmdContinue, value, index);
}

int exterAxisRTU::setStop(int value, std::uint32_t* index) {
  return sendCurrent(kMsgImmediate, kCmdStop, value, index);
}

int exterAxisRTU::setEStop(int value, std::uint32_t* index) {
  return sendCurrent(kMsgImmediate, kCmdEStop, value, index);
}

// The driver reports a finished move as its index + 1, so a move takes two
// indexes and the caller gets the one that means "arrived".
int exterAxisRTU::setPosition(float position, std::uint32_t* index) {
  if (!driverOnline()) {
    report(index, kNoIndex);
    return -1;
  }
  // Example: with counter_ at 41 the move is sent as 42, counter_ advances to 43, 43 is handed
  // back and reachedIndex 43 is awaited. The next command gets 44.
  const std::uint32_t moveIndex = counter_ + 1;
  counter_ += 2;
  report(index, counter_);
  ExterAxisValue value;
  value.f = position;
  const int rc = send(kMsgMotion, kCmdPosition, value, moveIndex);
  if (rc == 0) {
    awaitingDone_ = true;
    doneIndex_ = moveIndex + 1;
  }
  return rc;
}

int exterAxisRTU::setZeroPos(std::uint32_t* index) {
  return sendNew(kMsgSetting, kCmdZeroPos, ExterAxisValue{.i = 0}, index);
}

int exterAxisRTU::setReload(std::uint32_t* index) {
  return sendNew(kMsgSetting, kCmdReload, ExterAxisValue{.i = 0}, index);
}

int exterAxisRTU::setRate(float rate, std::uint32_t* index) {
  ExterAxisValue value;
  value.f = rate;
  return sendNew(kMsgSetting, kCmdRate, value, index);
}

int exterAxisRTU::setSpeed(float speed, std::uint32_t* index) {
  ExterAxisValue value;
  value.f = speed;
  return sendNew(kMsgSetting, kCmdSpeed, value, index);
}

int exterAxisRTU::setAccel(float accel, std::uint32_t* index) {
  ExterAxisValue value;
  value.f = accel;
  return sendNew(kMsgSetting, kCmdAccel, value, index);
}

// Offline, a stale alarm of an absent driver is cleared in place.
int exterAxisRTU::clearAlarm(std::uint32_t* index) {
  if (driverOnline()) return sendNew(kMsgSetting, kCmdClearAlarm, ExterAxisValue{.i = 0}, index);
  report(index, kNoIndex);
  if (shm_ == nullptr) return -1;
  const Lock lock = tryLock();
  // Writing beside a holder could tear its status; this clear is dropped.
  if (lock == Lock::kBusy) {
    noteBusy();
    return -1;
  }
  // With the lock taken, or with a semaphore that cannot be used, the block is read, its alarm
  // words are zeroed and it is written back. -1 is returned because no command went to the driver.
  std::memcpy(&status_, shm_, sizeof(status_));
  status_.alarmCode = 0;
  status_.alarmFlags = 0;
  std::memcpy(shm_, &status_, sizeof(status_));
  if (lock == Lock::kTaken) {
    sem_v();
    missing_ = false;
    busyGap_ = 0;
  }
  return -1;
}

int exterAxisRTU::getPosition(float* position) {
  // The online flag is checked first, so an offline driver never costs a semaphore try.
  if (!driverOnline() || !readStatus()) {
    *position = 0.0f;
    return -1;
  }
  *position = status_.position;
  return 0;
}

int exterAxisRTU::getStopState(bool* stopped) {
  if (!driverOnline() || !readStatus()) {
    *stopped = false;
    return -1;
  }
  *stopped = status_.stopState != 0;
  return 0;
}

int exterAxisRTU::getAlarm(std::uint16_t* words) {
  // Unlike the other getters, this one reads the status even offline, so a stale alarm stays
  // visible. The words are filled but the result is -1.
  const bool online = driverOnline();
  if (!readStatus()) {
    words[0] = 0;
    words[1] = 0;
    return -1;
  }
  words[0] = status_.alarmCode;
  words[1] = status_.alarmFlags;
  return online ? 0 : -1;
}

int exterAxisRTU::getReady(int* ready) {
  if (!driverOnline() || !readStatus()) {
    *ready = 0;
    return -1;
  }
  *ready = (status_.statusWord & kStateReady) != 0 ? 1 : 0;
  return 0;
}

int exterAxisRTU::getCmdIndex(std::uint32_t* index) {
  if (!driverOnline() || !readStatus()) {
    *index = 0;
    return -1;
  }
  *index = status_.cmdIndex;
  return 0;
}

int exterAxisRTU::getCmdAllDone(bool* done) {
  if (!driverOnline() || !readStatus()) {
    *done = true;
    return -1;
  }
  *done = !awaitingDone_ || status_.reachedIndex >= doneIndex_;
  return 0;
}

// Calling instance() here builds the singleton and attaches the IPC objects.
int Init() { return exterAxisRTU::instance().attached() ? 0 : -1; }

// Each free function forwards to the member of the same name on the singleton.
int setEnable(bool on, std::uint32_t* index) { return exterAxisRTU::instance().setEnable(on, index); }
int setJog(int value, std::uint32_t* index) { return exterAxisRTU::instance().setJog(value, index); }
int setInch(float step, std::uint32_t* index) { return exterAxisRTU::instance().setInch(step, index); }
int setPause(int value, std::uint32_t* index) { return exterAxisRTU::instance().setPause(value, index); }
int setContinue(int value, std::uint32_t* index) {
  return exterAxisRTU::instance().setContinue(value, index);
}
int setStop(int value, std::uint32_t* index) { return exterAxisRTU::instance().setStop(value, index); }
int setEStop(int value, std::uint32_t* index) { return exterAxisRTU::instance().setEStop(value, index); }
int setPosition(float position, std::uint32_t* index) {
  return exterAxisRTU::instance().setPosition(position, index);
}
int setZeroPos(std::uint32_t* index) { return exterAxisRTU::instance().setZeroPos(index); }
int setReload(std::uint32_t* index) { return exterAxisRTU::instance().setReload(index); }
int setRate(float rate, std::uint32_t* index) { return exterAxisRTU::instance().setRate(rate, index); }
int setSpeed(float speed, std::uint32_t* index) { return exterAxisRTU::instance().setSpeed(speed, index); }
int setAccel(float accel, std::uint32_t* index) { return exterAxisRTU::instance().setAccel(accel, index); }
int clearAlarm(std::uint32_t* index) { return exterAxisRTU::instance().clearAlarm(index); }

int getPosition(float* position) { return exterAxisRTU::instance().getPosition(position); }
int getStopState(bool* stopped) { return exterAxisRTU::instance().getStopState(stopped); }
int getAlarm(std::uint16_t* words) { return exterAxisRTU::instance().getAlarm(words); }
int getReady(int* ready) { return exterAxisRTU::instance().getReady(ready); }
int getCmdIndex(std::uint32_t* index) { return exterAxisRTU::instance().getCmdIndex(index); }
int getCmdAllDone(bool* done) { return exterAxisRTU::instance().getCmdAllDone(done); }

}  // namespace ExterAxisRTU
