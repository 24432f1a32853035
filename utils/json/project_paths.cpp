/*
 * Pure string checks on names that become paths below the project folder, and on text that reaches
 * the interpreter's start line. None of them touches the file system.
 */
#include "utils/json/project_paths.h"

namespace zelor::config {

bool isPathSegment(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

bool isProjectFilePath(std::string_view relPath) {
  const std::string_view::size_type slash = relPath.find('/');
  if (slash == std::string_view::npos) return false;
  // The split is at the first '/'. "demo/main.lua" passes, but "demo/sub/x.lua" fails because its
  // second part still holds a '/', and "demo/" fails on its empty segment.
  return isPathSegment(relPath.substr(0, slash)) && isPathSegment(relPath.substr(slash + 1));
}

bool hasParentSegment(std::string_view path) {
  while (!path.empty()) {
    const std::string_view::size_type slash = path.find('/');
    // Only a whole segment counts: "a/../b" is true, while "a/..b" and "a/b.." are false.
    if (path.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

bool isStartLineText(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == ',' || c == '"' || c == '\\' || c == '$' || c == '`') return false;
  }
  return true;
}

}  // namespace zelor::config
