#include "lib/common/router/adopted_children.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "lib/common/process/proc_entry.h"

namespace zelor::modules::router {

namespace {

constexpr const char* kInterpreterName = "lua";

// The first ended child, left waitable; 0 when there is none.
pid_t peekEnded() {
  siginfo_t info{};
  if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return 0;
  return info.si_pid;
}

}  // namespace

bool BecomeSubreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

std::optional<int> ReapIfEnded(pid_t pid, bool* notOurs) {
  if (notOurs != nullptr) *notOurs = false;
  int status = 0;
  pid_t got = 0;
  do {
    got = waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid) return status;
  if (got < 0 && notOurs != nullptr) *notOurs = true;
  return std::nullopt;
}

void AdoptedChildren::reap(Clock::time_point now, pid_t skip, const InterpreterEnd& onInterpreter) {
  for (int n = 0; n < kMaxReaps; ++n) {
    const pid_t pid = peekEnded();
    if (pid <= 0 || pid == skip) break;
    const std::optional<std::string> name = common::process::ProcessName(pid);
    const bool interpreter = name && *name == kInterpreterName;
    if (!interpreter) {
      // The first one seen may be a shell whose waiter is about to reap it:
      // it is given the grace time, and nothing behind it is looked at now.
      const auto [at, fresh] = endedSince_.try_emplace(pid, now);
      if (fresh || now - at->second < grace_) break;
    }
    const std::optional<int> status = ReapIfEnded(pid);
    endedSince_.erase(pid);
    if (status && interpreter && onInterpreter) onInterpreter(pid, *status);
  }
  // Forget children that ended and were reaped by their waiters.
  for (auto it = endedSince_.begin(); it != endedSince_.end();) {
    it = now - it->second > 2 * grace_ ? endedSince_.erase(it) : std::next(it);
  }
}

}  // namespace zelor::modules::router
