#include "modules/controller/deferred_channel_log.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/sinks/sink.h>

#include "lib/log/ombrel.h"

namespace zelor::brevan {

using namespace std::chrono_literals;

// Queues every line and writes it on its own thread onto the channel's sink.
// Woken once for a burst: it lets lines gather for a moment before it writes,
// so a command that logs several lines pays one wake-up at most.
class DeferredSink final : public spdlog::sinks::sink {
 public:
  explicit DeferredSink(std::shared_ptr<spdlog::sinks::sink> target) : target_(std::move(target)) {
    writer_ = std::thread([this] { write(); });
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
    if (idle_) {
      idle_ = false;
      wake_.notify_one();
    }
  }

  void flush() override {
    std::unique_lock lock(mutex_);
    const std::size_t wanted = logged_;
    if (!stopped_) {
      idle_ = false;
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
    std::lock_guard lock(mutex_);
    stopped_ = true;
    space_.notify_all();
    written_cv_.notify_all();
  }

 private:
  static constexpr std::size_t kMaxQueued = 4096;
  static constexpr auto kGather = 1ms;

  void write() {
    std::deque<spdlog::details::log_msg_buffer> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !idle_ || stopping_; });
      if (!stopping_) {
        lock.unlock();
        std::this_thread::sleep_for(kGather);
        lock.lock();
      }
      batch.swap(queued_);
      space_.notify_all();
      lock.unlock();
      for (const spdlog::details::log_msg_buffer& line : batch) target_->log(line);
      const std::size_t count = batch.size();
      batch.clear();
      lock.lock();
      written_ += count;
      written_cv_.notify_all();
      if (queued_.empty()) {
        if (stopping_) return;
        idle_ = true;
      }
    }
  }

  std::shared_ptr<spdlog::sinks::sink> target_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable space_;
  std::condition_variable written_cv_;
  std::deque<spdlog::details::log_msg_buffer> queued_;
  std::size_t logged_ = 0;
  std::size_t written_ = 0;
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
