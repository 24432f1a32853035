#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace zelor::modules::rpcExecuteApis {

// Tells whether files of one folder may have changed since the last look,
// from inotify events: a writer's event is queued before its write or rename
// returns, so a change made by any process, this one included, is seen by the
// next look. Not thread-safe; the caller serialises.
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
  bool eventsSayChanged();

  std::string folder_;
  std::vector<std::string> names_;
  int fd_ = -1;
  int wd_ = -1;
};

}  // namespace zelor::modules::rpcExecuteApis
