#include "modules/controller/deferred_channel_log.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/sinks/sink.h>

#include "lib/log/msq_sink.h"
#include "lib/log/ombrel.h"

namespace zelor::brevan {

using namespace std::chrono_literals;

// Queues every line and writes it on its own thread onto the channel's sink.
// Woken once for many lines: a line that finds the writer asleep wakes it;
// the writer then lets lines gather for a period, writes them, and waits one
// more period for further lines before it sleeps again. While lines keep
// coming, the writer wakes once a period and the threads that log never wake
// it. The channel's reader is given the time to take a batch: a line that
// finds the channel full waits for room, unless the writer is far behind.
class DeferredSink final : public spdlog::sinks::sink {
 public:
  explicit DeferredSink(std::shared_ptr<spdlog::sinks::msq_sink> target) : target_(std::move(target)) {
    writer_ = std::thread([this] { write(); });
    pthread_setname_np(writer_.native_handle(), "channel-log");
  }
  ~DeferredSink() override { stop(); }

  void log(const spdlog::details::log_msg& msg) override {
    std::unique_lock lock(mutex_);
    if (stopped_) {
      lock.unlock();
      target_->log(msg);
      return;
    }
    // A writer far behind holds the logger back rather than losing lines.
    space_.wait(lock, [this] { return queued_.size() < kMaxQueued || stopped_; });
    if (stopped_) {
      lock.unlock();
      target_->log(msg);
      return;
    }
    queued_.emplace_back(msg);
    ++logged_;
    if (idle_ || queued_.size() == kWakeAt) {
      idle_ = false;
      wake_.notify_one();
    }
  }

  void flush() override {
    std::unique_lock lock(mutex_);
    const std::size_t wanted = logged_;
    if (!stopped_) {
      idle_ = false;
      flushWanted_ = true;
      wake_.notify_one();
      written_cv_.wait(lock, [&] { return written_ >= wanted || stopped_; });
    }
    lock.unlock();
    target_->flush();
  }

  void set_pattern(const std::string& pattern) override { target_->set_pattern(pattern); }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    target_->set_formatter(std::move(formatter));
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopping_ = true;
      idle_ = false;
    }
    wake_.notify_one();
    if (writer_.joinable()) writer_.join();
    // Lines from now on are written on the threads that log them; those
    // queued after the writer's last batch are written here.
    target_->wait_for_room(std::chrono::microseconds(0));
    // Under the lock: a thread's later lines, written by itself, come after.
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (const spdlog::details::log_msg_buffer& line : queued_) target_->log(line);
    written_ += queued_.size();
    queued_.clear();
    space_.notify_all();
    written_cv_.notify_all();
  }

 private:
  static constexpr std::size_t kMaxQueued = 4096;
  // Lines queued that wake the writer before its period ends.
  static constexpr std::size_t kWakeAt = kMaxQueued / 4;
  static constexpr auto kPeriod = 10ms;
  // Lines a buffer keeps room for between batches.
  static constexpr std::size_t kKeptRoom = 256;
  // How long a line waits for room in the channel while the batch is small.
  static constexpr auto kRoomWait = 20ms;

  void write() {
    // The two buffers trade places at every batch and keep their room: a
    // line queued costs no allocation once they have grown.
    std::vector<spdlog::details::log_msg_buffer> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !idle_ || stopping_; });
      // Lines gather for a period; a flush, a stop or a long queue end it.
      wake_.wait_for(lock, kPeriod, [this] { return stopping_ || flushWanted_ || queued_.size() >= kWakeAt; });
      flushWanted_ = false;
      batch.swap(queued_);
      space_.notify_all();
      lock.unlock();
      target_->wait_for_room(batch.size() < kWakeAt ? std::chrono::microseconds(kRoomWait)
                                                     : std::chrono::microseconds(0));
      for (const spdlog::details::log_msg_buffer& line : batch) target_->log(line);
      const std::size_t count = batch.size();
      batch.clear();
      // The room of a burst is given back.
      if (batch.capacity() > kKeptRoom) batch.shrink_to_fit();
      lock.lock();
      written_ += count;
      written_cv_.notify_all();
      if (stopping_ && queued_.empty()) return;
      // No line in the batch: the writer sleeps until the next one wakes it.
      // Otherwise it stays awake one more period for the lines to come.
      if (count == 0 && queued_.empty()) idle_ = true;
    }
  }

  std::shared_ptr<spdlog::sinks::msq_sink> target_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable space_;
  std::condition_variable written_cv_;
  std::vector<spdlog::details::log_msg_buffer> queued_;
  std::size_t logged_ = 0;
  std::size_t written_ = 0;
  bool flushWanted_ = false;
  bool idle_ = true;
  bool stopping_ = false;
  bool stopped_ = false;
  std::thread writer_;
};

DeferredChannelLog::DeferredChannelLog(int channel) {
  spdlog::ombrel& channels = spdlog::ombrel::Instance();
  const std::shared_ptr<spdlog::logger> direct = channels.loggers[channel];
  if (!direct) return;
  sink_ = std::make_shared<DeferredSink>(channels.sinks[channel]);
  // Same name, level and flush level: the sink keeps its pattern, so every
  // line reads as it did.
  auto deferred = std::make_shared<spdlog::logger>(direct->name(), sink_);
  deferred->set_level(direct->level());
  deferred->flush_on(direct->flush_level());
  channels.loggers[channel] = std::move(deferred);
}

void DeferredChannelLog::stop() {
  if (sink_) sink_->stop();
}

void DeferredChannelLog::flush() {
  if (sink_) sink_->flush();
}

}  // namespace zelor::brevan
