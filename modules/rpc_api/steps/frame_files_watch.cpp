#include "modules/rpc_api/steps/frame_files_watch.h"

#include <fcntl.h>
#include <signal.h>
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

// The signal of an event, sent to the watching thread; the exchange's timer
// uses SIGRTMIN + 3.
int eventSignal() { return SIGRTMIN + 4; }

// Signals the calling thread has had: its watches read their events when the
// count moved on.
thread_local volatile sig_atomic_t tSignals = 0;

// Kept below the largest sig_atomic_t: it wraps, never overflows.
void onEvent(int) { tSignals = (tSignals + 1) & 0xFFFFFF; }

bool installHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = onEvent;
    sigemptyset(&action.sa_mask);
    // The calls the signal interrupts are restarted where they can be.
    action.sa_flags = SA_RESTART;
    return sigaction(eventSignal(), &action, nullptr) == 0;
  }();
  return installed;
}

}  // namespace

FrameFilesWatch::FrameFilesWatch(std::string folder, std::initializer_list<const char*> names)
    : folder_(std::move(folder)), names_(names.begin(), names.end()) {}

FrameFilesWatch::~FrameFilesWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FrameFilesWatch::watch() {
  if (fd_ < 0) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    signalled_ = signalTo();
  }
  wd_ = inotify_add_watch(fd_, folder_.c_str(), kEvents);
  return wd_ >= 0;
}

// Every event queued from now on signals the calling thread.
bool FrameFilesWatch::signalTo() {
  if (!installHandler()) return false;
  sigset_t events;
  sigemptyset(&events);
  sigaddset(&events, eventSignal());
  if (pthread_sigmask(SIG_UNBLOCK, &events, nullptr) != 0) return false;
  const f_owner_ex owner{F_OWNER_TID, gettid()};
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETSIG, eventSignal()) != 0 || fcntl(fd_, F_SETOWN_EX, &owner) != 0 ||
      fcntl(fd_, F_SETFL, flags | O_ASYNC) != 0) {
    return false;
  }
  owner_ = pthread_self();
  seen_ = tSignals;
  return true;
}

FrameFilesWatch::Look FrameFilesWatch::look() {
  if (wd_ < 0) return watch() ? Look::Changed : Look::Unknown;
  if (signalled_ && pthread_equal(owner_, pthread_self()) != 0) {
    const int signals = tSignals;
    if (signals == seen_) return Look::Unchanged;
    // Taken before the read: an event queued during it signals anew.
    seen_ = signals;
  }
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
