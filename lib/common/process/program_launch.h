#pragma once

// A program started by a shell line that runs it in the background ("... &"),
// followed until it shows: the start stays in flight (a stop waits for it)
// from the shell line until a process of the program's name runs, or nothing
// of what the line started is left, and never leaves a program running that a
// stop came for before it showed.

#include <sys/types.h>

#include <chrono>
#include <string>

#include "lib/common/process/start_stop_order.h"

namespace zelor::common::process {

enum class LaunchOutcome {
  kShown,     // a process of the name ran in the line's group
  kEnded,     // all of the group ended and none of the name was seen
  kStopped,   // a stop came before one showed: the group was ended
  kNotShown,  // none showed in time: the group was ended
  kNoShell,   // the shell could not start, or failed
};

struct LaunchLimits {
  // How long the named process may take to show.
  std::chrono::milliseconds shows{15000};
  // How long the group has to end on SIGTERM before SIGKILL, and after it.
  std::chrono::milliseconds grace{1000};
  std::chrono::milliseconds killWait{1000};
  std::chrono::milliseconds poll{5};
};

struct LaunchResult {
  LaunchOutcome outcome = LaunchOutcome::kNoShell;
  // The shell's wait status (-1 when none ran).
  int shellStatus = -1;
  pid_t group = -1;
};

// Runs line with /bin/sh as the leader of a process group of its own, for a
// start that has launched, and follows the group as described above. A stop
// is looked for between every step; what the line started is ended with
// SIGTERM to the whole group, SIGKILL after grace. After kShown the stop
// ends the program itself.
LaunchResult LaunchProgramLine(const StartStopOrder::Start& start, const std::string& line, const std::string& name,
                               const LaunchLimits& limits = {});

// "shown", "ended", "stopped", "not shown", "no shell".
const char* Describe(LaunchOutcome outcome);

}  // namespace zelor::common::process
