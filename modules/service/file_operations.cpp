// The file server's operations on the project folder, apart from HTTP.
#include "modules/service/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "lib/common/protocol/http_status.h"
#include "lib/common/util/regular_file.h"
#include "lib/common/util/write_all.h"
#include "modules/service/file_request_path.h"

namespace zelor::modules::service {

namespace {

namespace fs = std::filesystem;

using http_status::kBadMethod;
using http_status::kInternalError;
using http_status::kInvalidRequest;
using http_status::kNoContent;
using http_status::kOk;
constexpr const char* kTrue = "{\"status\":true}";
constexpr const char* kFalse = "{\"status\":false}";
constexpr mode_t kNewFileMode = 0644;
// The longest name when the file system does not tell.
constexpr std::size_t kNameMax = 255;

FileAnswer answer(int status, std::string body = {}) { return FileAnswer{status, std::move(body)}; }

bool existsNoFollow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string below(const std::string& root, const std::vector<std::string>& segments) {
  std::string path = root;
  for (const std::string& s : segments) path.append("/").append(s);
  return path;
}

void printIllegal(const std::string& path) { std::printf("dir contains '..'  Illegal!!!!! path :%s\n", path.c_str()); }

// Whether path, with every link resolved, is root or lies below it.
bool resolvesInside(const fs::path& path, const std::string& root) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec) return false;
  const fs::path realRoot = fs::canonical(root, ec);
  if (ec) return false;
  return std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end()).first == realRoot.end();
}

// The whole content of a regular file (through links that stay inside
// root), or nothing: a FIFO, device or folder is never opened.
std::optional<std::string> readWhole(const std::string& path, const std::string& root) {
  std::string content;
  if (common::util::readRegularFile(path, root, content) != common::util::FileCheck::kRegular) return std::nullopt;
  return content;
}

bool syncFolder(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Writes the bytes to a new file beside path, flushes it, renames it over
// path and flushes the folder: a failure or a crash leaves the old content.
bool saveWhole(const std::string& path, const std::string& dir, std::string_view data) {
  struct stat old{};
  const mode_t mode = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : kNewFileMode;
  // A short name: path's own may already be as long as a name can be.
  std::string tmp = dir + "/.write.XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0 && common::util::writeAll(fd, data) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  return syncFolder(dir);
}

}  // namespace

FileAnswer readProjectFile(const std::string& root, std::string_view uri, FileMethod method) {
  const auto rest = fileRestOf(uri);
  if (!rest) return answer(kInvalidRequest);
  const std::string path = root + *rest;
  if (hasDotSegment(*rest)) {
    printIllegal(path);
    return answer(kInvalidRequest);
  }
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    std::printf("%s  not exist!!!!!\n", path.c_str());
    return answer(kNoContent);
  }
  if (method != FileMethod::kGet) return answer(kBadMethod, "bad methord! get only!");
  if (!resolvesInside(path, root)) {
    std::printf("[%s] %s lies outside the project\n", "fileReadHandler", path.c_str());
    return answer(kInvalidRequest);
  }
  auto content = readWhole(path, root);
  if (!content) {
    std::printf("[%s] can not open %s!!!!!!\n", "fileReadHandler", path.c_str());
    return answer(kNoContent);
  }
  return answer(kOk, std::move(*content));
}

FileAnswer writeProjectFile(const std::string& root, std::string_view uri, FileMethod method, std::string_view body) {
  if (method != FileMethod::kPost) return answer(kBadMethod, "bad methord! post only!");
  const auto rest = fileRestOf(uri);
  if (!rest) return answer(kInvalidRequest);
  const auto segments = entrySegments(*rest);
  // A rest ending in "/" names a folder, never a file.
  if (!segments || rest->back() == '/') {
    if (hasDotSegment(*rest)) printIllegal(root + *rest);
    return answer(kInvalidRequest);
  }
  const std::string path = below(root, *segments);
  const std::string dir = fs::path(path).parent_path().string();

  // The deepest part of the folder that exists must be a folder inside root.
  fs::path existing = dir;
  fs::path firstMissing;
  while (!existsNoFollow(existing) && existing.has_relative_path()) {
    firstMissing = existing;
    existing = existing.parent_path();
  }
  std::error_code ec;
  if (!fs::is_directory(existing, ec) || !resolvesInside(existing, root)) {
    std::printf("[%s] %s is not a folder of the project\n", "fileWriteHandler", existing.c_str());
    return answer(kInvalidRequest);
  }
  // A name the file system cannot hold is refused before a folder is made.
  const long nameMax = pathconf(existing.c_str(), _PC_NAME_MAX);
  const std::size_t longest = nameMax > 0 ? static_cast<std::size_t>(nameMax) : kNameMax;
  for (const std::string& segment : *segments) {
    if (segment.size() > longest) {
      std::printf("[%s] a name of %zu bytes is longer than %zu\n", "fileWriteHandler", segment.size(), longest);
      return answer(kInvalidRequest);
    }
  }
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    std::printf("[%s] %s is a folder\n", "fileWriteHandler", path.c_str());
    return answer(kInvalidRequest);
  }
  const common::util::FileCheck target = common::util::checkReplaceable(path, root);
  if (!common::util::replaceable(target)) {
    std::printf("[%s] %s is %s, not written\n", "fileWriteHandler", path.c_str(), common::util::describe(target));
    return answer(kInvalidRequest);
  }
  if (existing != fs::path(dir)) {
    std::printf("dir_path not exist! creat it using cmd %s\n", ("mkdir -p " + dir).c_str());
    fs::create_directories(dir, ec);
    if (ec) {
      std::printf("[%s] can not create %s: %s\n", "fileWriteHandler", dir.c_str(), ec.message().c_str());
      fs::remove_all(firstMissing, ec);
      return answer(kInternalError, kFalse);
    }
  }
  if (!saveWhole(path, dir, body)) {
    std::printf("[%s] can not write %s!!!!!!\n", "fileWriteHandler", path.c_str());
    // The folders made for it are taken back.
    if (!firstMissing.empty()) fs::remove_all(firstMissing, ec);
    return answer(kInternalError, kFalse);
  }
  return answer(kOk, kTrue);
}

FileAnswer deleteProjectFile(const std::string& root, std::string_view uri, FileMethod method) {
  std::printf("[%s] enter!\n", "fileDeleteHandler");
  const auto rest = fileRestOf(uri);
  if (!rest) return answer(kInvalidRequest);
  if (method != FileMethod::kPost) return answer(kBadMethod);
  const auto segments = entrySegments(*rest);
  if (!segments) {
    if (hasDotSegment(*rest)) printIllegal(root + *rest);
    return answer(kInvalidRequest);
  }
  const std::string path = below(root, *segments);
  if (!existsNoFollow(path)) {
    std::printf("file or path not exist !path:%s\n", path.c_str());
    return answer(kNoContent);
  }
  if (!resolvesInside(fs::path(path).parent_path(), root)) {
    std::printf("[%s] %s lies outside the project\n", "fileDeleteHandler", path.c_str());
    return answer(kInvalidRequest);
  }
  std::error_code ec;
  fs::remove_all(path, ec);
  std::printf("removed file(or direactory) using cmd %s\n", ("rm -rf " + path).c_str());
  if (ec) {
    std::printf("[%s] can not remove %s: %s\n", "fileDeleteHandler", path.c_str(), ec.message().c_str());
    return answer(kInternalError, kFalse);
  }
  return answer(kOk, kTrue);
}

}  // namespace zelor::modules::service
