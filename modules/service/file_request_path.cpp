/*
 * Turns a request URI of the form /file/<operation>/<path> into the path it names. splitUri cuts a
 * URI into its non-empty segments, and withoutQuery drops anything from "?" or "#" onward.
 * fileRestOf keeps the part after the operation name, and filePathOf puts the root in front of it.
 * entrySegments and hasDotSegment reject "." and ".." segments. None of these functions touch the
 * file system or normalise a path.
 */
#include "modules/service/file_request_path.h"

#include "install_paths.h"

namespace zelor::modules::service {

namespace {
// Index from which the "/" that ends the operation name is looked for.
constexpr std::size_t kOperationEndSearch = 8;
}  // namespace

// Empty segments are skipped, so "//file//read/" gives {"file","read"}. An empty URI gives no
// segments: the first find fails and the loop stops after one pass.
std::vector<std::string> splitUri(std::string_view uri) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= uri.size()) {
    const std::size_t slash = uri.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? uri.size() : slash;
    if (end > start) segments.emplace_back(uri.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

std::string_view withoutQuery(std::string_view uri) { return uri.substr(0, uri.find_first_of("?#")); }

// For "/file/read/a/b?x" the search from index 8 finds the "/" at index 10, giving "/a/b". For
// "/file/r/x" there is no "/" at or after index 8, so nothing is returned.
std::optional<std::string> fileRestOf(std::string_view uri) {
  uri = withoutQuery(uri);
  if (uri.size() <= kOperationEndSearch) return std::nullopt;
  const std::size_t slash = uri.find('/', kOperationEndSearch);
  if (slash == std::string_view::npos) return std::nullopt;
  // No file name holds a zero byte: the system would cut the name there.
  if (uri.find('\0', slash) != std::string_view::npos) return std::nullopt;
  return std::string(uri.substr(slash));
}

// Plain concatenation: root "/p" and rest "/a/b" give "/p/a/b", so root must not end in "/".
std::optional<std::string> filePathOf(std::string_view uri, std::string_view root) {
  const auto rest = fileRestOf(uri);
  if (!rest) return std::nullopt;
  std::string path(root);
  path.append(*rest);
  return path;
}

std::optional<std::string> filePathOf(std::string_view uri) { return filePathOf(uri, zelor::paths::kProjectDir); }

std::optional<std::vector<std::string>> entrySegments(std::string_view rest) {
  std::vector<std::string> segments = splitUri(rest);
  // A rest of "/" has no segments; it names the root itself, which is not strictly below the root.
  if (segments.empty()) return std::nullopt;
  for (const std::string& s : segments) {
    if (s == "." || s == "..") return std::nullopt;
  }
  return segments;
}

bool hasDotSegment(std::string_view rest) {
  for (const std::string& s : splitUri(rest)) {
    if (s == "." || s == "..") return true;
  }
  return false;
}

}  // namespace zelor::modules::service
