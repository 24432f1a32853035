#include "lib/common/util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "lib/common/util/regular_file.h"
#include "lib/common/util/write_all.h"

namespace zelor::common::util {

namespace {

std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}


// Flushes the regular file (or, for folder, the folder) named path to disk
// through a descriptor of its own; a file's own name is never a link.
bool flushEntry(const std::string& path, bool folder) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW));
  if (fd < 0) return false;
  struct stat st {};
  const bool flushed =
      fstat(fd, &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) && fsync(fd) == 0;
  return close(fd) == 0 && flushed;
}

}  // namespace

bool replaceThroughTemp(const std::string& path, const std::string& text, mode_t mode, bool flush,
                        const AmendStep& amend) {
  std::string temp = folderOf(path) + "/.settings.XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  fchmod(fd, mode);

  bool ok = writeAll(fd, text);
  // Without an amend step the descriptor written through is the one flushed.
  if (ok && flush && !amend && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && amend) ok = amend(temp) && (!flush || flushEntry(temp, false));
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool writeFileAtomic(const std::string& path, const std::string& text) {
  if (!replaceable(checkReplaceable(path, linkFolderOf(path)))) return false;
  struct stat old {};
  const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  return replaceThroughTemp(path, text, mode, true);
}

bool replaceOwnFile(const std::string& path, const std::string& text) {
  // Only a regular file of this name lends its mode; what a link leads to is not ours.
  struct stat old {};
  const bool regular = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  return replaceThroughTemp(path, text, regular ? (old.st_mode & 07777) : 0644, false);
}

bool flushFilesAndFolders(const std::vector<std::string>& paths) {
  bool ok = true;
  std::set<std::string> folders;
  for (const std::string& path : paths) {
    if (!flushEntry(path, false)) ok = false;
    folders.insert(folderOf(path));
  }
  for (const std::string& folder : folders) {
    if (!flushEntry(folder, true)) ok = false;
  }
  return ok;
}

bool makeFolders(const std::string& path) {
  struct stat st {};
  if (path.empty()) return false;
  // Walk every prefix that ends before a '/', then the whole path.
  for (std::string::size_type pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string level = path.substr(0, pos);
    if (mkdir(level.c_str(), 0775) != 0 && errno != EEXIST) return false;
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace zelor::common::util
