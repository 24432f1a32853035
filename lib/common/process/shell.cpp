/*
 * Runs "/bin/sh -c line" through Spawn in three ways: waiting for the shell, waiting for it as
 * leader of a new process group whose id is returned, or capturing its standard output through a
 * pipe.
 */
#include "lib/common/process/shell.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "lib/common/process/spawn.h"

namespace zelor::common::process {

namespace {

constexpr const char* kShell = "/bin/sh";

}  // namespace

int RunShell(const std::string& line) {
  const pid_t pid = Spawn({kShell, "-c", line});
  if (pid < 0) return -1;
  return WaitChild(pid);
}

GroupShell RunShellInGroup(const std::string& line) {
  SpawnOptions options;
  options.newProcessGroup = true;
  GroupShell shell;
  const pid_t pid = Spawn({kShell, "-c", line}, options);
  // No shell started: group and status both stay -1.
  if (pid < 0) return shell;
  shell.group = pid;
  shell.status = WaitChild(pid);
  return shell;
}

std::optional<std::string> CaptureShell(const std::string& line) {
  int fds[2];
  // Close-on-exec: no other child started meanwhile holds the pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  SpawnOptions options;
  options.stdoutFd = fds[1];
  const pid_t pid = Spawn({kShell, "-c", line}, options);
  // The parent's write end is closed here so that read sees end of file once the shell and
  // everything holding its output have closed it.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  // The wait comes after the pipe is drained, so a shell that fills the pipe is never left
  // blocked; its status is not used.
  WaitChild(pid);
  return output;
}

}  // namespace zelor::common::process
