/*
 * Starts test programs as child processes and reaps them. runProcess forks a program with pipes on
 * its stdin, stdout and stderr. It feeds the input and drains both outputs in one poll loop until
 * all three pipes close or the deadline passes, then waits for the child. ChildProcess starts a
 * long-running program, optionally in another directory and with stdout sent to a file; running,
 * stop and the destructor reap it. The pid is passed to registerOwnChild after the fork and to
 * forgetOwnChild once reaped, and output holding a race report is copied to the test's stderr.
 */
#include "tests/harness/process.h"

#include "tests/harness/orphan_reaper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace zelor::test {

namespace {

// Pointers borrow the strings' buffers, so argv must stay alive and unchanged until execv; the
// trailing nullptr ends the list.
std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

void readSome(int& fd, std::string& into) {
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // On end of file or a hard error the fd becomes -1, which poll skips; the loop ends once all
    // three are -1. EINTR and EAGAIN keep it open for the next round.
    close(fd);
    fd = -1;
  }
}

// A race report of a program whose output the test captured reaches the
// test's own stderr, where the race-check run looks for it.
void passOnRaceReports(const std::string& output) {
  if (output.find("WARNING: ThreadSanitizer:") == std::string::npos) return;
  std::fwrite(output.data(), 1, output.size(), stderr);
}

void decodeStatus(int status, ProcessResult& r) {
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         std::chrono::milliseconds timeout) {
  ProcessResult r;
  int in[2], out[2], err[2];
  // O_CLOEXEC drops the original pipe ends at exec, while the dup2 copies on 0, 1 and 2 do not
  // carry the flag. On failure the result comes back with started false.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return r;
  // Before the fork, as in ChildProcess: the child does not allocate.
  std::vector<char*> args = argvOf(argv);
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execv(args[0], args.data());
    _exit(127);
  }
  registerOwnChild(pid);
  r.started = true;
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child that exits without reading all its input then makes write fail with EPIPE instead of
  // killing the test; the setting stays for the whole test process.
  signal(SIGPIPE, SIG_IGN);

  int inFd = in[1], outFd = out[0], errFd = err[0];
  // Non-blocking stdin lets the loop keep draining stdout and stderr while the child is busy, so
  // neither side stalls on a full pipe.
  fcntl(inFd, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timedOut = true;
      break;
    }
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    // EINTR goes round again; any other poll error leaves the loop without timedOut, and the child
    // is then waited for.
    if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (fds[0].revents) readSome(outFd, r.out);
    if (fds[1].revents) readSome(errFd, r.err);
    if (fds[2].revents) {
      const ssize_t n = write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A hard error such as EPIPE counts the input as sent, so stdin is closed and the loop can
      // end.
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      if (written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  // Only a timed-out child is killed; otherwise waitpid blocks until the child exits, even if it
  // closed its pipes earlier.
  if (r.timedOut) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  forgetOwnChild(pid);
  decodeStatus(status, r);
  passOnRaceReports(r.out);
  passOnRaceReports(r.err);
  return r;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options)
    : stdoutFile_(options.stdoutFile) {
  // Made before the fork: the child of a process with threads must not
  // allocate (another thread may have held the allocator's lock at the fork,
  // and the child would then spin on it for ever instead of starting).
  std::vector<char*> args = argvOf(argv);
  pid_ = fork();
  if (pid_ == 0) {
    // Setup failures exit with 126 and a failed exec with 127, so the wait status tells them
    // apart.
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
    if (!options.stdoutFile.empty()) {
      const int out = open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
      close(out);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  registerOwnChild(pid_);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && status_ == -1) stop(SIGKILL);
}

bool ChildProcess::running() {
  if (pid_ <= 0 || status_ != -1) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped(status);
    return false;
  }
  return true;
}

// Polls every 5 ms; at the deadline it escalates to SIGKILL and blocks. Once the child is reaped,
// later calls return the stored status without signalling.
int ChildProcess::stop(int sig, std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  if (status_ != -1) return status_;
  kill(pid_, sig);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reaped(status);
  return status_;
}

void ChildProcess::reaped(int status) {
  status_ = status;
  forgetOwnChild(pid_);
  if (!stdoutFile_.empty()) {
    std::ifstream file(stdoutFile_);
    passOnRaceReports(std::string(std::istreambuf_iterator<char>(file), {}));
  }
}

}  // namespace zelor::test
