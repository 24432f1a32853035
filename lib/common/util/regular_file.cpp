#include "lib/common/util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "install_paths.h"

namespace zelor::common::util {

namespace {

bool absent(int error) { return error == ENOENT || error == ENOTDIR; }

// The path with every link and "." or ".." resolved; nothing when some part
// is missing or cannot be examined (errno tells).
std::optional<std::string> resolved(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string text(real);
  std::free(real);
  return text;
}

bool within(const std::string& real, const std::string& realFolder) {
  if (realFolder == "/") return true;
  return real.compare(0, realFolder.size(), realFolder) == 0 &&
         (real.size() == realFolder.size() || real[realFolder.size()] == '/');
}

// The entry at path, and in target the path to open: the resolved one where
// links were followed.
FileCheck examine(const std::string& path, const std::string& folder, std::string& target) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return absent(errno) ? FileCheck::kMissing : FileCheck::kUnreadable;
  const bool link = S_ISLNK(st.st_mode);
  if (!link && !S_ISREG(st.st_mode)) return FileCheck::kNotRegular;
  if (folder.empty()) {
    if (link) return FileCheck::kLeavesFolder;
    target = path;
    return FileCheck::kRegular;
  }
  const auto real = resolved(path);
  if (!real) return absent(errno) ? FileCheck::kMissing : FileCheck::kUnreadable;
  const auto realFolder = resolved(folder);
  if (!realFolder || !within(*real, *realFolder)) return FileCheck::kLeavesFolder;
  if (link) {
    if (lstat(real->c_str(), &st) != 0) return absent(errno) ? FileCheck::kMissing : FileCheck::kUnreadable;
    if (!S_ISREG(st.st_mode)) return FileCheck::kNotRegular;
  }
  target = *real;
  return FileCheck::kRegular;
}

// The nearest folder on the way to path that exists.
std::string nearestExisting(std::string path) {
  struct stat st{};
  for (;;) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    path.resize(slash == 0 ? 1 : slash);
    if (lstat(path.c_str(), &st) == 0 || path == "/") return path;
  }
}

}  // namespace

std::string linkFolderOf(const std::string& path) {
  const std::string project = paths::kProjectDir;
  const bool below =
      path.size() > project.size() + 1 && path.compare(0, project.size(), project) == 0 && path[project.size()] == '/';
  return below ? project : std::string();
}

FileCheck checkRegularFile(const std::string& path, const std::string& folder) {
  std::string target;
  return examine(path, folder, target);
}

int openRegularFile(const std::string& path, const std::string& folder, FileCheck* why) {
  std::string target;
  FileCheck check = examine(path, folder, target);
  int fd = -1;
  if (check == FileCheck::kRegular) {
    // Something put in its place since the check is refused here, at once.
    fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    if (fd < 0) {
      check = absent(errno) ? FileCheck::kMissing : (errno == ELOOP ? FileCheck::kNotRegular : FileCheck::kUnreadable);
    } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      fd = -1;
      check = FileCheck::kNotRegular;
    }
  }
  if (why != nullptr) *why = check;
  return fd;
}

FileCheck readRegularFile(const std::string& path, const std::string& folder, std::string& content) {
  content.clear();
  FileCheck check = FileCheck::kUnreadable;
  const int fd = openRegularFile(path, folder, &check);
  if (fd < 0) return check;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      content.clear();
      return FileCheck::kUnreadable;
    }
    content.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return FileCheck::kRegular;
}

FileCheck checkReplaceable(const std::string& path, const std::string& folder) {
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0) {
    std::string target;
    const FileCheck check = examine(path, folder, target);
    // A link to nothing would be replaced, not followed, but it still names
    // a place the writer did not mean.
    return check == FileCheck::kMissing ? FileCheck::kNotRegular : check;
  }
  if (!absent(errno)) return FileCheck::kUnreadable;
  if (folder.empty()) return FileCheck::kMissing;
  const auto realFolder = resolved(folder);
  // Without the folder there is no link on the way that could lead out.
  if (!realFolder) return FileCheck::kMissing;
  const auto real = resolved(nearestExisting(path));
  return real && within(*real, *realFolder) ? FileCheck::kMissing : FileCheck::kLeavesFolder;
}

const char* describe(FileCheck check) {
  switch (check) {
    case FileCheck::kRegular: return "a regular file";
    case FileCheck::kMissing: return "missing";
    case FileCheck::kNotRegular: return "not a regular file (a FIFO, folder, device or socket, or a link to one)";
    case FileCheck::kLeavesFolder: return "a link that leads out of its folder";
    case FileCheck::kUnreadable: return "not readable";
  }
  return "unknown";
}

}  // namespace zelor::common::util
