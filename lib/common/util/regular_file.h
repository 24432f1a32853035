#pragma once

#include <string>

namespace zelor::common::util {

// What lies at a path that is to be read or replaced. Only a regular file is
// ever opened: opening a FIFO waits for a writer, a device does what its
// driver does, and a link may lead anywhere.
enum class FileCheck {
  kRegular,       // a regular file, perhaps through a link that stays inside the folder
  kMissing,       // nothing there (or a link to nothing)
  kNotRegular,    // a FIFO, folder, device or socket, or a link to one
  kLeavesFolder,  // a link, of the entry or of a folder on its way, that leads out of the folder
  kUnreadable,    // the entry cannot be examined or opened
};

// The folder inside which the links on the way to path may lead: the project
// folder for a path below it; none (empty) for any other path, whose last
// component is then never followed when it is a link.
std::string linkFolderOf(const std::string& path);

// The entry at path, its links followed only while they stay inside folder
// (with an empty folder, a link is kLeavesFolder).
FileCheck checkRegularFile(const std::string& path, const std::string& folder);

// Opens path read-only when checkRegularFile finds a regular file; the open
// itself neither follows a link nor waits (O_NOFOLLOW, O_NONBLOCK), and the
// opened file is checked again. The descriptor, or -1 with *why set.
int openRegularFile(const std::string& path, const std::string& folder, FileCheck* why = nullptr);

// The whole content of the regular file at path; kRegular when it was read.
FileCheck readRegularFile(const std::string& path, const std::string& folder, std::string& content);

// Whether path may be replaced by a rename (which replaces a link rather than
// following it): kMissing or kRegular, and then no folder on its way that
// exists leads out of folder. Anything else must be left alone.
FileCheck checkReplaceable(const std::string& path, const std::string& folder);

// kRegular and kMissing: the path may be replaced.
inline bool replaceable(FileCheck check) { return check == FileCheck::kRegular || check == FileCheck::kMissing; }

// A short text for logs ("a FIFO, folder, device or socket", ...).
const char* describe(FileCheck check);

}  // namespace zelor::common::util
