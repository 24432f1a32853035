#include "svr/quillon/settings/settings_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "lib/common/util/regular_file.h"

namespace {

namespace util = zelor::common::util;

std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

bool writeAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool flushToDisk(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = fsync(fd) == 0;
  return close(fd) == 0 && flushed;
}

}  // namespace

bool editSettingsFile(const QString& path, const std::function<void(QSettings&)>& edit) {
  const std::string target = path.toStdString();
  const std::string linkFolder = util::linkFolderOf(target);
  std::string old;
  const util::FileCheck found = util::readRegularFile(target, linkFolder, old);
  if (found != util::FileCheck::kRegular && found != util::FileCheck::kMissing) return false;
  if (!util::replaceable(util::checkReplaceable(target, linkFolder))) return false;
  struct stat st {};
  const mode_t mode = found == util::FileCheck::kRegular && stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;

  std::string temp = folderOf(target) + "/.settings.XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0 && writeAll(fd, old);
  ok = close(fd) == 0 && ok;
  if (ok) {
    QSettings file(QString::fromStdString(temp), QSettings::IniFormat);
    edit(file);
    file.sync();
    ok = file.status() == QSettings::NoError;
  }
  // Qt writes the copy through a file of its own, renamed over it.
  ok = ok && chmod(temp.c_str(), mode) == 0 && flushToDisk(temp) && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  // A lock file Qt could create but not fill on a full disk.
  unlink((temp + ".lock").c_str());
  return ok;
}
