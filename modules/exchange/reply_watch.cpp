#include "modules/exchange/reply_watch.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>

namespace interface {

namespace {

// In the words after the packet, where a reply carries its failed mark.
constexpr std::size_t kWakeUpOffset = kReplyStatusOffset + sizeof(std::uint32_t) * 4;
constexpr std::uint64_t kWakeUpMark = 0x5055454B41575850ULL;
constexpr auto kFullQueuePause = std::chrono::milliseconds(1);

}  // namespace

bool ReplyWatch::isWakeUp(const QueueMessage& message) {
  std::uint64_t mark = 0;
  std::memcpy(&mark, message.body + kWakeUpOffset, sizeof mark);
  return mark == kWakeUpMark;
}

void ReplyWatch::markWakeUp(QueueMessage& message) {
  std::memcpy(message.body + kWakeUpOffset, &kWakeUpMark, sizeof kWakeUpMark);
}

void ReplyWatch::arm(int msq, long sequence, Clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  msq_ = msq;
  sequence_ = sequence;
  deadline_ = deadline;
  armed_ = true;
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { run(); });
  } else if (idle_) {
    changed_.notify_one();
  }
}

void ReplyWatch::disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
}

void ReplyWatch::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  stopping_ = false;
  armed_ = false;
  idle_ = false;
}

void ReplyWatch::run() {
  QueueMessage wakeUp{};
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (!armed_) {
      idle_ = true;
      changed_.wait(lock);
      idle_ = false;
      continue;
    }
    // A later exchange may have moved the deadline on while this slept.
    if (Clock::now() < deadline_) {
      changed_.wait_until(lock, deadline_);
      continue;
    }
    std::memset(&wakeUp, 0, sizeof wakeUp);
    wakeUp.mtype = sequence_;
    markWakeUp(wakeUp);
    const int msq = msq_;
    lock.unlock();
    const int sent = msgsnd(msq, &wakeUp, kQueueBodySize, IPC_NOWAIT);
    const int error = errno;
    lock.lock();
    if (sent == 0 || (error != EAGAIN && error != EINTR)) {
      // Sent, or the queue is gone and the receive fails by itself.
      if (sequence_ == wakeUp.mtype) armed_ = false;
    } else {
      // A full queue: the blocked receive is draining it.
      lock.unlock();
      std::this_thread::sleep_for(kFullQueuePause);
      lock.lock();
    }
  }
}

}  // namespace interface
