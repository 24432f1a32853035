#pragma once

// Ending every process of one exact name and waiting until each is gone.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zelor::common::process {

struct StopReport {
  // Every process of the name met, each sent SIGTERM.
  std::vector<pid_t> found;
  // Those still there after the grace time, sent SIGKILL.
  std::vector<pid_t> killed;
  // Those still there at the end (not ours to signal, or stuck in the
  // kernel): the stop did not happen for them.
  std::vector<pid_t> left;

  bool allGone() const { return left.empty(); }
};

// Sends SIGTERM to every process named exactly name (/proc/<pid>/comm; a
// name that only contains it is never touched) and waits until all are gone,
// a zombie counting as gone; one that appears meanwhile gets SIGTERM too.
// What is left after grace gets SIGKILL and is waited for up to killWait.
// Returns when no process of the name is left, or at the latest after grace
// plus killWait.
StopReport StopByName(const std::string& name, std::chrono::milliseconds grace = std::chrono::seconds(2),
                      std::chrono::milliseconds killWait = std::chrono::seconds(1));

// The report as one log text: "found [..], killed [..], left [..]".
std::string Describe(const StopReport& report);

}  // namespace zelor::common::process
