#pragma once

#include <pthread.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace zelor::modules::rpcExecuteApis {

// Tells whether files of one folder may have changed since the last look,
// from inotify events: a writer's event is queued before its write or rename
// returns, so a change made by any process, this one included, is seen by the
// next look. The events are read only when there are some: each event sends
// a signal to the thread that made the watch, whose handler counts it before
// that thread next leaves the kernel; a look on that thread that finds the
// count unchanged makes no call at all. Looks from other threads, or without
// the signal, read the events every time. One watch per thread, not shared.
class FrameFilesWatch {
 public:
  FrameFilesWatch(std::string folder, std::initializer_list<const char*> names);
  ~FrameFilesWatch();
  FrameFilesWatch(const FrameFilesWatch&) = delete;
  FrameFilesWatch& operator=(const FrameFilesWatch&) = delete;

  enum class Look { Unchanged, Changed, Unknown };
  // Changed after an event for one of the names (or one that may hide one: a
  // lost event, the folder gone or replaced) and on the first look once the
  // folder is watched; Unknown while it cannot be watched (no such folder,
  // no inotify), when the caller must check by other means.
  Look look();

 private:
  bool watch();
  bool signalTo();
  bool eventsSayChanged();

  std::string folder_;
  std::vector<std::string> names_;
  int fd_ = -1;
  int wd_ = -1;
  // The thread the events signal (when signalled_), and its count of
  // signals at the last read of the events.
  bool signalled_ = false;
  pthread_t owner_{};
  int seen_ = 0;
};

}  // namespace zelor::modules::rpcExecuteApis
