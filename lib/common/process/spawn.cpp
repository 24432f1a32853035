#include "lib/common/process/spawn.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace zelor::common::process {

namespace {

// Attributes and file actions of one start, released with the object.
class SpawnSetup {
 public:
  SpawnSetup() {
    attrOk_ = posix_spawnattr_init(&attr_) == 0;
    actionsOk_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attrOk_) posix_spawnattr_destroy(&attr_);
    if (actionsOk_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 or the error number.
  int prepare(const SpawnOptions& options) {
    if (!attrOk_ || !actionsOk_) return ENOMEM;
    sigset_t none;
    sigemptyset(&none);
    // Every bit set, the C library's own signals too: sigfillset leaves those
    // out, and the child would then start with them ignored.
    sigset_t all;
    std::memset(&all, 0xff, sizeof all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    int rc = posix_spawnattr_setsigmask(&attr_, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr_, &all);
    if (rc == 0 && options.newProcessGroup) {
      rc = posix_spawnattr_setpgroup(&attr_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    if (rc == 0) rc = posix_spawnattr_setflags(&attr_, flags);
    if (rc == 0 && options.stdoutFd >= 0) rc = posix_spawn_file_actions_adddup2(&actions_, options.stdoutFd, 1);
    if (rc == 0 && options.closeDescriptors) rc = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    if (rc == 0 && !options.dir.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions_, options.dir.c_str());
    return rc;
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool attrOk_ = false;
  bool actionsOk_ = false;
};

// A child inherits the processors of the thread that starts it. Threads of
// ours pin themselves to one processor; a program started from one would
// share that processor with every thread pinned there. For the time of a
// start the thread takes the processors of the process's main thread, which
// the user (taskset) or the system gave the process.
class MainThreadProcessors {
 public:
  MainThreadProcessors() {
    cpu_set_t main;
    if (pthread_getaffinity_np(pthread_self(), sizeof own_, &own_) != 0) return;
    if (sched_getaffinity(getpid(), sizeof main, &main) != 0 || CPU_EQUAL(&main, &own_)) return;
    changed_ = pthread_setaffinity_np(pthread_self(), sizeof main, &main) == 0;
  }
  ~MainThreadProcessors() {
    if (changed_) pthread_setaffinity_np(pthread_self(), sizeof own_, &own_);
  }
  MainThreadProcessors(const MainThreadProcessors&) = delete;
  MainThreadProcessors& operator=(const MainThreadProcessors&) = delete;

 private:
  cpu_set_t own_{};
  bool changed_ = false;
};

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty() || argv[0].empty()) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  SpawnSetup setup;
  int rc = setup.prepare(options);
  pid_t pid = -1;
  if (rc == 0) {
    const MainThreadProcessors processors;
    rc = options.searchPath ? posix_spawnp(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ)
                            : posix_spawn(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ);
  }
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

int WaitChild(pid_t pid) {
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return -1;
  }
}

}  // namespace zelor::common::process
