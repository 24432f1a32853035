#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelor::modules::service {

// The non-empty segments of a request URI split at "/".
std::vector<std::string> splitUri(std::string_view uri);

// The URI up to its query ("?") or fragment ("#"): neither names a file.
std::string_view withoutQuery(std::string_view uri);

// The rest of a /file/<operation>/<path> URI from its first "/" at or after
// index 8, the query dropped; nothing when there is no such "/" or the rest
// holds a zero byte.
std::optional<std::string> fileRestOf(std::string_view uri);

// The file a /file/<operation>/<path> URI names below root: root followed by
// the rest of the URI; nothing when the URI has no rest.
std::optional<std::string> filePathOf(std::string_view uri, std::string_view root);
std::optional<std::string> filePathOf(std::string_view uri);

// The segments of a rest that names an entry strictly below the root: at
// least one segment and none of them "." or "..". Nothing otherwise.
std::optional<std::vector<std::string>> entrySegments(std::string_view rest);

// The rest holds a "." or ".." segment.
bool hasDotSegment(std::string_view rest);

}  // namespace zelor::modules::service
