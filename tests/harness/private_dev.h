#pragma once

// A private /dev in the test's own mount namespace (the isolation harness
// gives each test one): tmpfs with /dev/null (and, on request, zero, urandom,
// random and tty) bound from the real one, and a fresh devpts whose ptmx any
// process of the test may open. Serial ports are then pseudo-terminal slaves
// linked at their device names.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/harness/isolation_check.h"

namespace zelor::test {

// False with why set when a step failed.
inline bool privateDev(std::string& why, const std::vector<std::string>& extra = {}) {
  if (!insideIsolation(why)) return false;
  std::vector<std::string> keep{"null"};
  keep.insert(keep.end(), extra.begin(), extra.end());
  // Each device is bound to a file of /tmp first, and back once /dev is new.
  for (const std::string& name : keep) {
    const std::string saved = "/tmp/dev-" + name;
    if (FILE* f = std::fopen(saved.c_str(), "w")) std::fclose(f);
    if (mount(("/dev/" + name).c_str(), saved.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return why = "bind /dev/" + name, false;
  }
  if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) return why = "tmpfs on /dev", false;
  for (const std::string& name : keep) {
    const std::string path = "/dev/" + name;
    if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
    if (mount(("/tmp/dev-" + name).c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return why = path, false;
  }
  mkdir("/dev/pts", 0755);
  if (mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0) return why = "devpts", false;
  if (symlink("pts/ptmx", "/dev/ptmx") != 0) return why = "/dev/ptmx", false;
  return true;
}

// A pseudo-terminal pair whose slave is linked at a device name: the master
// is the far end of the cable.
class SerialCable {
 public:
  explicit SerialCable(const std::string& device) : device_(device) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // Programs the test starts must not hold the far end open.
    if (master_ >= 0) fcntl(master_, F_SETFD, FD_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* slave = ptsname(master_);
    if (slave == nullptr) return;
    unlink(device_.c_str());
    linked_ = symlink(slave, device_.c_str()) == 0;
  }
  ~SerialCable() { close(); }
  SerialCable(const SerialCable&) = delete;
  SerialCable& operator=(const SerialCable&) = delete;

  bool ready() const { return master_ >= 0 && linked_; }
  int master() const { return master_; }

  // The master end goes: the slave side sees a hang-up.
  void close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  std::string device_;
  int master_ = -1;
  bool linked_ = false;
};

}  // namespace zelor::test
