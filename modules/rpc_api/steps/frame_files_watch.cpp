#include "modules/rpc_api/steps/frame_files_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zelor::modules::rpcExecuteApis {

namespace {

// Writes in place (modify, close), saves by rename, creation and removal; and
// the folder itself going away.
constexpr std::uint32_t kEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

FrameFilesWatch::FrameFilesWatch(std::string folder, std::initializer_list<const char*> names)
    : folder_(std::move(folder)), names_(names.begin(), names.end()) {}

FrameFilesWatch::~FrameFilesWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FrameFilesWatch::watch() {
  if (fd_ < 0) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  wd_ = inotify_add_watch(fd_, folder_.c_str(), kEvents);
  return wd_ >= 0;
}

FrameFilesWatch::Look FrameFilesWatch::look() {
  if (wd_ < 0) return watch() ? Look::Changed : Look::Unknown;
  return eventsSayChanged() ? Look::Changed : Look::Unchanged;
}

// Reads every queued event. The folder removed or moved ends the watch: the
// next look watches the folder now at the path afresh.
bool FrameFilesWatch::eventsSayChanged() {
  alignas(inotify_event) char buffer[4096];
  bool changed = false;
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        changed = true;
      } else if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        changed = true;
        // A watch ended earlier reports its end too: only the current one counts.
        if (event->wd != wd_) continue;
        if (wd_ >= 0 && (event->mask & IN_IGNORED) == 0) inotify_rm_watch(fd_, wd_);
        wd_ = -1;
      } else if (event->len > 0) {
        const char* name = event->name;
        for (const std::string& wanted : names_) {
          if (wanted == name) changed = true;
        }
      }
    }
  }
  if (wd_ < 0) {
    // The folder may be back already: watch it now so that no event between
    // this look and the next is missed.
    watch();
    changed = true;
  }
  return changed;
}

}  // namespace zelor::modules::rpcExecuteApis
