#include "svr/quillon/settings/settings_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lib/common/util/atomic_file.h"
#include "lib/common/util/regular_file.h"

namespace {

namespace util = zelor::common::util;

// Lets edit change the copy at temp. Qt writes the copy through a file of
// its own, renamed over it, so the copy's mode is set again.
bool editCopy(const std::string& temp, mode_t mode, const std::function<void(QSettings&)>& edit) {
  {
    QSettings file(QString::fromStdString(temp), QSettings::IniFormat);
    edit(file);
    file.sync();
    if (file.status() != QSettings::NoError) return false;
  }
  return chmod(temp.c_str(), mode) == 0;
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

  std::string lock;
  const auto amend = [&](const std::string& temp) {
    lock = temp + ".lock";
    return editCopy(temp, mode, edit);
  };
  const bool ok = util::replaceThroughTemp(target, old, mode, true, amend);
  // A lock file Qt could create but not fill on a full disk.
  if (!lock.empty()) unlink(lock.c_str());
  return ok;
}
