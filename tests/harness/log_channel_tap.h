#pragma once

// Reads one log channel without losing lines. A channel's queue holds five
// lines and its senders drop what does not fit, so a reader that a busy
// machine leaves waiting misses lines. The tap makes the queue before the
// programs start and keeps its byte limit at 4 MiB (each program's logger
// lowers it to five lines when it starts): a keeper thread puts the limit
// back within moments, and a reader waits on the queue and keeps every line,
// both under the FIFO policy when that is permitted, so that the reader
// empties the queue as each line comes while the limit is low. Two readers
// of one queue would share its lines between them: the observers of a test
// share one tap per channel (shared()).

#include <pthread.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "install_paths.h"
#include "lib/log/log_line.h"
#include "tests/harness/repeat_count.h"

namespace zelor::test {

class LogChannelTap {
 public:
  static constexpr unsigned long kRoom = 4 * 1024 * 1024;

  explicit LogChannelTap(int channel)
      : msq_((allowRoom(), msgget(ftok(zelor::paths::kLogKeyPath, channel), IPC_CREAT | 0666))),
        keeper_([this] { keep(); }),
        reader_([this] { read(); }) {}
  ~LogChannelTap() {
    stopping_ = true;
    keeper_.join();
    spdlog::LogLine stop{kStopType, {}};
    if (msq_ >= 0) msgsnd(msq_, &stop, 1, 0);
    reader_.join();
  }
  LogChannelTap(const LogChannelTap&) = delete;
  LogChannelTap& operator=(const LogChannelTap&) = delete;

  // The process's tap of the channel, made on first use, kept while used.
  static std::shared_ptr<LogChannelTap> shared(int channel) {
    static std::mutex registryMutex;
    static std::map<int, std::weak_ptr<LogChannelTap>> registry;
    std::lock_guard lock(registryMutex);
    std::shared_ptr<LogChannelTap> tap = registry[channel].lock();
    if (!tap) {
      tap = std::make_shared<LogChannelTap>(channel);
      registry[channel] = tap;
    }
    return tap;
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lines so far, from the from-th on, that contain text (every line for an
  // empty text).
  // Copies that the sink collapsed count too (repeat_count.h).
  int count(const std::string& text, std::size_t from = 0) {
    std::lock_guard lock(mutex_);
    return countWithRepeats(lines_, text, from);
  }
  // Waits until at least atLeast such lines have come.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout, int atLeast = 1, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count(text, from) < atLeast) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  static constexpr long kStopType = 0x5707;

  // Queues of this IPC namespace may hold kRoom bytes.
  static void allowRoom() {
    std::ofstream limit("/proc/sys/kernel/msgmnb");
    limit << kRoom << '\n';
  }

  // Refused without the right: the thread then runs as any thread does.
  static void runFirst() {
    sched_param param{};
    param.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  }

  // Each wake-up costs a context switch, which is dear on a virtual machine:
  // the keeper looks four times a millisecond.
  void keep() {
    runFirst();
    while (!stopping_) {
      msqid_ds info{};
      if (msgctl(msq_, IPC_STAT, &info) == 0 && info.msg_qbytes < kRoom) {
        info.msg_qbytes = kRoom;
        msgctl(msq_, IPC_SET, &info);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
  }

  void read() {
    runFirst();
    spdlog::LogLine line{};
    while (msq_ >= 0) {
      std::memset(line.text, 0, sizeof line.text);
      if (msgrcv(msq_, &line, sizeof line.text, 0, MSG_NOERROR) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (line.type == kStopType) break;
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line.text, strnlen(line.text, sizeof line.text));
    }
  }

  int msq_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread keeper_;
  std::thread reader_;
};

}  // namespace zelor::test
