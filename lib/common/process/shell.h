#pragma once

// Shell command lines, run through Spawn: the shell and what it starts begin
// with an empty signal mask and default signal actions.

#include <sys/types.h>

#include <optional>
#include <string>

namespace zelor::common::process {

// Runs "/bin/sh -c line" and waits for the shell: its wait status as
// system() gives it; -1 with errno set when no shell could be started, or
// when SIGCHLD is ignored and the status was lost (see WaitChild). A line
// that ends in "&" returns once the shell has put it in the background.
int RunShell(const std::string& line);

struct GroupShell {
  // The shell's process group, its pid; -1 when no shell could be started.
  pid_t group = -1;
  // The shell's wait status as RunShell gives it.
  int status = -1;
};

// Runs "/bin/sh -c line" as the leader of a new process group and waits for
// the shell: what the line leaves running in the background is found by that
// group (GroupMembers), after the shell has gone too.
GroupShell RunShellInGroup(const std::string& line);

// Runs "/bin/sh -c line" with its standard output into a pipe and returns
// all that it wrote, once the shell has ended; nothing when it could not be
// started.
std::optional<std::string> CaptureShell(const std::string& line);

}  // namespace zelor::common::process
