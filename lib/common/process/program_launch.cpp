/*
 * Starts a shell line in a process group of its own and polls that group through /proc until a
 * process of the wanted name shows, the group empties, a stop comes or the show time runs out.
 * Each poll takes one snapshot of the group (look), so the name check and the living check agree.
 * Whenever it gives up on the group, endGroup sends SIGTERM and then SIGKILL to the whole group
 * and waits for it. The Start must already have launched; otherwise nothing runs and kStopped
 * comes back.
 */
#include "lib/common/process/program_launch.h"

#include <signal.h>

#include <thread>
#include <vector>

#include "lib/common/process/proc_entry.h"
#include "lib/common/process/shell.h"

namespace zelor::common::process {

namespace {

using Clock = std::chrono::steady_clock;

struct GroupView {
  bool anyLiving = false;
  bool nameSeen = false;
};

GroupView look(pid_t group, const std::string& name) {
  GroupView view;
  for (const GroupMember& member : GroupMembers(group)) {
    if (!member.gone) view.anyLiving = true;
    // A member that has already ended still counts as seen, so a program that showed and ended
    // between two polls is reported as shown.
    if (member.name == name) view.nameSeen = true;
  }
  return view;
}

// The empty name only fills nameSeen, which is ignored here; only anyLiving counts.
bool groupGone(pid_t group) { return !look(group, "").anyLiving; }

// Waits up to timeout until nothing of the group runs.
bool awaitGroupGone(pid_t group, std::chrono::milliseconds timeout, std::chrono::milliseconds poll) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!groupGone(group)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

// SIGTERM to every process of the group, SIGKILL to what is left after grace.
void endGroup(pid_t group, const LaunchLimits& limits) {
  // When the signal reaches no process of the group, there is nothing left to wait for.
  if (kill(-group, SIGTERM) != 0) return;
  if (awaitGroupGone(group, limits.grace, limits.poll)) return;
  kill(-group, SIGKILL);
  awaitGroupGone(group, limits.killWait, limits.poll);
}

}  // namespace

LaunchResult LaunchProgramLine(const StartStopOrder::Start& start, const std::string& line, const std::string& name,
                               const LaunchLimits& limits) {
  LaunchResult result;
  if (!start.launched()) {
    result.outcome = LaunchOutcome::kStopped;
    return result;
  }
  const GroupShell shell = RunShellInGroup(line);
  result.group = shell.group;
  result.shellStatus = shell.status;
  // No shell started: the outcome stays kNoShell.
  if (shell.group <= 0) return result;
  // -1: the shell ran but its status was lost (SIGCHLD ignored); what it
  // started is followed all the same.
  if (shell.status != 0 && shell.status != -1) {
    // The shell failed, so the outcome stays kNoShell, but anything it left running in the
    // background is ended.
    endGroup(shell.group, limits);
    return result;
  }
  const Clock::time_point deadline = Clock::now() + limits.shows;
  for (;;) {
    const GroupView view = look(shell.group, name);
    if (view.nameSeen) {
      result.outcome = LaunchOutcome::kShown;
      return result;
    }
    if (!view.anyLiving) {
      result.outcome = LaunchOutcome::kEnded;
      return result;
    }
    // Stop is checked after the snapshot, so a program already seen is reported kShown and left to
    // the stop.
    if (start.stopCame()) {
      endGroup(shell.group, limits);
      result.outcome = LaunchOutcome::kStopped;
      return result;
    }
    if (Clock::now() >= deadline) {
      endGroup(shell.group, limits);
      result.outcome = LaunchOutcome::kNotShown;
      return result;
    }
    std::this_thread::sleep_for(limits.poll);
  }
}

const char* Describe(LaunchOutcome outcome) {
  switch (outcome) {
    case LaunchOutcome::kShown:
      return "shown";
    case LaunchOutcome::kEnded:
      return "ended";
    case LaunchOutcome::kStopped:
      return "stopped";
    case LaunchOutcome::kNotShown:
      return "not shown";
    case LaunchOutcome::kNoShell:
      return "no shell";
  }
  // Reached only for a value outside the enum.
  return "unknown";
}

}  // namespace zelor::common::process
