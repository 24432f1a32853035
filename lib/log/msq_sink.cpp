#include "lib/log/msq_sink.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "install_paths.h"
#include "lib/log/log_line.h"
#include "lib/log/repeat_collapser.h"

namespace spdlog::sinks {

msq_sink::msq_sink(int channel) {
  const key_t key = ftok(zelor::paths::kLogKeyPath, channel);
  msq_ = msgget(key, IPC_CREAT | 0666);
  std::printf("[%s] this->msq = %d\n", "initMSQ", msq_);
  if (msq_ == -1) {
    std::printf("[%s] this->msq == -1\n", "initMSQ");
    return;
  }
  msqid_ds attrs{};
  (void)msgctl(msq_, IPC_STAT, &attrs);
  attrs.msg_qbytes = kLogQueueBytes;
  (void)msgctl(msq_, IPC_SET, &attrs);
}

namespace {

// Identical consecutive lines (same level and text) of one channel are sent
// once, then counted. The collapsers stand beside the sinks, one per sink.
// Never destroyed: threads that log may still run while the process exits.
std::mutex& gRepeatsMutex = *new std::mutex;
std::map<const msq_sink*, zelor::log::RepeatCollapser>& gRepeats =
    *new std::map<const msq_sink*, zelor::log::RepeatCollapser>;

// A line waiting for room looks again after a pause that doubles from the
// first to the longest: a reader that drains now and then (every 20 ms, the
// log viewer's idle pause) is met within a few looks, not a hundred.
constexpr auto kFirstRoomPause = std::chrono::microseconds(200);
constexpr auto kLongestRoomPause = std::chrono::milliseconds(5);

}  // namespace

void msq_sink::send(const char* text, std::size_t size) {
  LogLine line;
  std::memset(line.text, 0, sizeof line.text);
  std::memcpy(line.text, text, std::min(size, sizeof line.text));
  line.type = kLogLineType;
  if (msgsnd(msq_, &line, sizeof line.text, IPC_NOWAIT) == 0) {
    readerAway_ = false;
    return;
  }
  const std::int64_t waitUs = roomWaitUs_.load(std::memory_order_relaxed);
  if (waitUs <= 0 || readerAway_ || errno != EAGAIN) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(waitUs);
  std::chrono::microseconds pause = kFirstRoomPause;
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, end - now));
    if (msgsnd(msq_, &line, sizeof line.text, IPC_NOWAIT) == 0) return;
    if (errno != EAGAIN) return;
    pause = std::min<std::chrono::microseconds>(pause * 2, kLongestRoomPause);
  }
  readerAway_ = true;
}

void msq_sink::sink_it_(const details::log_msg& msg) {
  if (msq_ == -1) return;
  // Compared without the pattern: a time stamp would make every copy differ.
  std::string key(1, static_cast<char>('0' + static_cast<int>(msg.level)));
  key.append(msg.payload.data(), msg.payload.size());
  zelor::log::RepeatCollapser::Lines out;
  {
    std::lock_guard<std::mutex> lock(gRepeatsMutex);
    out = gRepeats[this].accept(key, zelor::log::RepeatCollapser::Clock::now());
  }
  // The collapser hands back keys (level and text) for lines held back, and
  // bare texts for its counts.
  for (const std::string& item : out) {
    if (item == key) {
      memory_buf_t formatted;
      formatter_->format(msg, formatted);
      send(formatted.data(), formatted.size());
    } else if (item.rfind("last ", 0) == 0) {
      const std::string summary = item + "\n";
      send(summary.data(), summary.size());
    } else {
      // A held-back line of an earlier group, formatted as it would have been.
      const details::log_msg held(msg.logger_name, static_cast<level::level_enum>(item[0] - '0'),
                                  string_view_t(item.data() + 1, item.size() - 1));
      memory_buf_t formatted;
      formatter_->format(held, formatted);
      send(formatted.data(), formatted.size());
    }
  }
}

}  // namespace spdlog::sinks
