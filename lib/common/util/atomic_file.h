#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zelor::common::util {

// Replaces path with text so that a crash leaves either the old or the new
// file: a temporary file in the same folder, flushed to disk, then renamed
// over path. A replaced file keeps its mode; a new one gets 0644. False when
// any step fails (the temporary file is then removed), and at once when path
// holds something other than a regular file or a link to one inside the
// project (checkReplaceable): the rename would replace it.
bool writeFileAtomic(const std::string& path, const std::string& text);

// For a file the program alone owns and rewrites again and again: a
// temporary file in the same folder renamed over path, whatever entry path
// names (a link or a FIFO there is replaced, never written through). Not
// flushed to disk: losing the last version in a crash costs nothing. A new
// file gets 0644. False when any step fails.
bool replaceOwnFile(const std::string& path, const std::string& text);

// Runs on the written and closed temporary file of a replacement, given its
// name, before the flush and the rename; false gives the replacement up.
using AmendStep = std::function<bool(const std::string& temp)>;

// Writes text into a new temporary file beside path (".settings.XXXXXX" in
// path's folder) with mode, lets amend change it when one is given, flushes
// it to disk when flush says so, and renames it over path, whatever entry
// path names. False when any step fails; the temporary file is then removed.
// The two calls above and the settings editor are made of it.
bool replaceThroughTemp(const std::string& path, const std::string& text, mode_t mode, bool flush,
                        const AmendStep& amend = {});

// Flushes each file of paths, and once each folder that holds one, to disk:
// what was written and renamed there survives a crash. Only a regular file
// and a folder are flushed (a FIFO is opened without waiting and fails).
// False when one cannot be opened or flushed; the others are flushed still.
bool flushFilesAndFolders(const std::vector<std::string>& paths);

// Creates every missing folder level of path with mkdir(2), mode 0775.
// True when path is a folder afterwards.
bool makeFolders(const std::string& path);

}  // namespace zelor::common::util
