// Request URIs of the file server on port 22001 as its dispatch and file
// handlers take them apart: the "/" segments, the file path under the
// project folder and the ".." refusal. A path the handlers would open must
// stay inside the project folder. Input: the URI.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "install_paths.h"
#include "service/file_request_path.h"

namespace {

// Whether path, taken lexically, lies inside folder.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path normal = path.lexically_normal();
  auto a = normal.begin();
  for (auto b = folder.begin(); b != folder.end(); ++a, ++b) {
    if (b->empty()) continue;  // the folder's trailing "/"
    if (a == normal.end() || *a != *b) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelor::modules::service;
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  for (const std::string& segment : splitUri(uri)) {
    if (segment.empty() || segment.find('/') != std::string::npos) std::abort();
  }
  const auto path = filePathOf(uri);
  if (!path || containsDotDot(*path)) return 0;
  if (!inside(*path, zelor::paths::kProjectDir)) std::abort();
  return 0;
}
