#pragma once

// Starting programs from a process whose threads block or ignore signals:
// every child starts with an empty signal mask and every signal at its
// default action, whatever the parent's threads have set, and on the
// processors of the parent's main thread, not on those the starting thread
// is pinned to. Every program the controller starts goes through here.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zelor::common::process {

struct SpawnOptions {
  // The child's working folder; empty keeps the parent's.
  std::string dir;
  // argv[0] is looked up in PATH when it holds no '/'.
  bool searchPath = false;
  // Descriptors from 3 up are closed in the child.
  bool closeDescriptors = false;
  // Becomes the child's standard output when not negative.
  int stdoutFd = -1;
  // The child leads a process group of its own, whose id is its pid; what
  // it starts stays in that group unless it moves it.
  bool newProcessGroup = false;
};

// Starts argv[0] with the arguments argv, no shell in between. The child's
// pid, or -1 with errno set when it could not be started (a program that
// cannot be executed included).
pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Waits until the child has ended and returns its wait status; EINTR is
// retried. When SIGCHLD is ignored in this process (the data server does so
// at a Lua start) the system reaps the child itself: the wait still returns
// only once the child has ended, but its status is lost, and the result is
// -1 with errno ECHILD, as system() gives then.
int WaitChild(pid_t pid);

}  // namespace zelor::common::process
