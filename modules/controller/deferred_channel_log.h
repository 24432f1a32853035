#pragma once

#include <memory>

namespace zelor::brevan {

class DeferredSink;

// Moves the writing of one log channel's lines off the threads that log
// them: each line is formatted by its logger as before (its text and time are
// taken when it is logged) and queued; one thread writes the queued lines, in
// the order they were logged, onto the channel's own sink. A command thread
// then answers its client without waiting for the log queue.
class DeferredChannelLog {
 public:
  // Installs the deferred logger on the channel; the writing thread starts.
  explicit DeferredChannelLog(int channel);
  ~DeferredChannelLog() { stop(); }
  DeferredChannelLog(const DeferredChannelLog&) = delete;
  DeferredChannelLog& operator=(const DeferredChannelLog&) = delete;

  // Returns once every line logged before the call is written.
  void flush();
  // Writes what is queued and ends the thread; later lines are written at
  // once on the thread that logs them.
  void stop();

 private:
  std::shared_ptr<DeferredSink> sink_;
};

}  // namespace zelor::brevan
