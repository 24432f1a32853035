#pragma once

// The control program is the subreaper of what its command lines start in
// the background: an interpreter started by "lua ... &" becomes its child
// once the shell has gone, so that its exit status can be read. Those
// children are reaped here; children the program waits for itself (the
// shells of its command lines) are left to their waiters.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace zelor::modules::router {

// Makes this process the reaper of its orphaned descendants; false when the
// system refused.
bool BecomeSubreaper();

// Reaps pid when it has ended: its wait status. Nothing while it runs, or
// when it is no child of this process (ECHILD; see notOurs).
std::optional<int> ReapIfEnded(pid_t pid, bool* notOurs = nullptr);

class AdoptedChildren {
 public:
  using Clock = std::chrono::steady_clock;
  // Called for an ended child named lua, with its pid and wait status.
  using InterpreterEnd = std::function<void(pid_t, int)>;

  // A child that has ended and is not reaped after grace was not waited for
  // by its starter: an orphan.
  explicit AdoptedChildren(std::chrono::milliseconds grace) : grace_(grace) {}

  // Reaps ended interpreters (except skip, which its watcher reaps) at once
  // and other ended children once grace has passed since they were first seen
  // ended. Bounded: at most kMaxReaps children per call.
  void reap(Clock::time_point now, pid_t skip, const InterpreterEnd& onInterpreter);

 private:
  static constexpr int kMaxReaps = 64;

  std::chrono::milliseconds grace_;
  std::map<pid_t, Clock::time_point> endedSince_;
};

}  // namespace zelor::modules::router
