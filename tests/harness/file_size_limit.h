#pragma once

// A disk that has no room for a new file, as seen from one process: while a
// FileSizeLimit lives, no file of the process grows past `bytes`; a write
// beyond fails with EFBIG (SIGXFSZ is ignored meanwhile) as one fails with
// ENOSPC on a full disk. For unit tests, which mount nothing.

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace zelor::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit took effect.
  bool set() const { return set_; }

 private:
  rlimit old_{};
  sighandler_t previous_ = SIG_DFL;
  bool set_ = false;
};

}  // namespace zelor::test
