#pragma once

// A disk with no room left, for some folders of the installation: one small
// tmpfs holds a copy of each folder and is bound over it (inside the test's
// mount namespace, after insideIsolation), and a filler file takes every
// byte it has until the test empties it again. What the folders hold can be
// taken as a snapshot: every entry below them with its bytes.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/harness/isolation_check.h"

namespace zelor::test {

class FullDisk {
 public:
  // Every entry below the folders: its path and, for a file, its bytes (a
  // folder: "<folder>").
  using Snapshot = std::map<std::string, std::string>;

  FullDisk() = default;
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  ~FullDisk() {
    empty();
    for (auto it = bound_.rbegin(); it != bound_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    if (mounted_) umount2(kRoot, MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(kRoot, ec);
  }

  // Mounts a tmpfs of `bytes` and binds a copy of each folder over it. False
  // with why set when a step fails (outside the sandbox nothing is mounted).
  bool mount(const std::vector<std::string>& folders, std::size_t bytes, std::string& why) {
    namespace fs = std::filesystem;
    if (!insideIsolation(why)) return false;
    fs::create_directories(kRoot);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", kRoot, "tmpfs", 0, options.c_str()) != 0) return fail(why, "mount tmpfs on ", kRoot);
    mounted_ = true;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const std::string copy = std::string(kRoot) + "/" + std::to_string(i);
      std::error_code ec;
      fs::create_directories(folders[i], ec);
      fs::copy(folders[i], copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
      if (ec) {
        why = "copy of " + folders[i] + ": " + ec.message();
        return false;
      }
      if (::mount(copy.c_str(), folders[i].c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return fail(why, "bind over ", folders[i].c_str());
      }
      bound_.push_back(folders[i]);
    }
    return true;
  }

  // Takes every byte left, then checks that a new file of one byte has no
  // room in the first folder.
  bool fill(std::string& why) {
    const int fd = open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return fail(why, "open ", filler().c_str());
    static const std::string chunk(64 * 1024, 'f');
    for (const std::size_t size : {chunk.size(), std::size_t{4096}, std::size_t{1}}) {
      while (write(fd, chunk.data(), size) > 0) {
      }
    }
    const int error = errno;
    close(fd);
    if (error != ENOSPC) {
      errno = error;
      return fail(why, "fill ", filler().c_str());
    }
    if (bound_.empty()) return true;
    const std::string probe = bound_.front() + "/.full-disk-probe";
    const int p = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool room = p >= 0 && write(p, "x", 1) == 1;
    if (p >= 0) close(p);
    unlink(probe.c_str());
    if (room) {
      why = "a byte still fits in " + bound_.front();
      return false;
    }
    return true;
  }

  // Gives the filler's room back.
  void empty() { truncate(filler().c_str(), 0); }

  Snapshot snapshot() const {
    namespace fs = std::filesystem;
    Snapshot out;
    for (const std::string& folder : bound_) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        const std::string path = it->path().string();
        if (it->is_directory(ec)) {
          out[path] = "<folder>";
        } else {
          std::ifstream in(path, std::ios::binary);
          out[path] = std::string(std::istreambuf_iterator<char>(in), {});
        }
      }
    }
    return out;
  }

 private:
  static constexpr const char* kRoot = "/tmp/full_disk";

  static std::string filler() { return std::string(kRoot) + "/.filler"; }

  static bool fail(std::string& why, const char* what, const char* where) {
    why = std::string(what) + where + ": " + std::strerror(errno);
    return false;
  }

  bool mounted_ = false;
  std::vector<std::string> bound_;
};

}  // namespace zelor::test
