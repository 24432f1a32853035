// Requests of the file server on port 22001 as its operations take them: the
// URI's "/" segments, then a read, write or delete on a scratch project
// folder laid out afresh for every input, beside a folder outside it that a
// link of the project points at. Checked per input: a write answered true
// leaves exactly the body in the file the URI names, a read answers the
// file's every byte, a delete answered true removed its entry, a refusal
// changes nothing, nothing outside the project changes, the project
// folder itself stays, and a FIFO in it is never opened (the open would wait
// for a writer: the input times out). Input: [selector byte][URI up to the first newline][body].
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/service/file_operations.h"
#include "modules/service/file_request_path.h"

namespace {

namespace fs = std::filesystem;
using namespace zelor::modules::service;

std::string gBase;
std::string gRoot;
std::string gOutside;
// The project as laid out, and whether the last input changed it.
std::vector<std::pair<std::string, std::string>> gPristine;
std::vector<std::pair<std::string, std::string>> gOutsidePristine;
bool gChanged = true;

// The fixed tree of the project before every input.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"settings/common.json", "{\"a\":1}"},
    {"d1/f.txt", std::string("one\0two", 7)},
    {"plain.txt", "plain"},
};

[[noreturn]] void fail() { std::abort(); }

void check(bool ok) {
  if (!ok) fail();
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every entry below a folder, with its content or link target.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    if (it->is_symlink()) {
      entries.emplace_back(p.string(), "-> " + fs::read_symlink(p).string());
    } else if (it->is_regular_file()) {
      entries.emplace_back(p.string(), slurp(p));
    } else {
      entries.emplace_back(p.string() + "/", "");
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

void layOut() {
  std::error_code ec;
  fs::remove_all(gRoot, ec);
  fs::create_directories(gRoot + "/settings");
  fs::create_directories(gRoot + "/d1/sub");
  for (const auto& [name, content] : kFiles) put(gRoot + "/" + name, content);
  fs::create_symlink(gOutside, gRoot + "/lnk");
  fs::create_symlink("d1", gRoot + "/self");
  if (mkfifo((gRoot + "/d1/pipe").c_str(), 0644) != 0) fail();
  fs::create_symlink("pipe", gRoot + "/d1/to_pipe");
}

// The file a URI names, taken lexically: the rest from the first "/" at or
// after index 8, without the query.
std::string namedPath(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  const std::size_t slash = uri.size() > 8 ? uri.find('/', 8) : std::string_view::npos;
  return fs::path(gRoot + std::string(uri.substr(slash))).lexically_normal().string();
}

// Whether path, taken lexically, lies strictly below the project folder.
bool strictlyBelowRoot(const std::string& path) {
  const fs::path p = fs::path(path).lexically_normal();
  const fs::path root(gRoot);
  auto a = p.begin();
  for (auto b = root.begin(); b != root.end(); ++a, ++b) {
    if (a == p.end() || *a != *b) return false;
  }
  return a != p.end() && !a->empty();
}

FileMethod methodOf(std::uint8_t selector) {
  switch ((selector / 3) % 3) {
    case 0: return FileMethod::kGet;
    case 1: return FileMethod::kPost;
    default: return FileMethod::kOther;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The operations' console lines.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) fail();
  char base[] = "/tmp/file_request_XXXXXX";
  if (mkdtemp(base) == nullptr) fail();
  gBase = base;
  gRoot = gBase + "/project";
  gOutside = gBase + "/outside";
  fs::create_directories(gOutside);
  put(gOutside + "/keep.txt", "outside");
  gOutsidePristine = snapshot(gOutside);
  layOut();
  gPristine = snapshot(gRoot);
  gChanged = false;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(gBase, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  const std::string_view input = size > 0 ? whole.substr(1) : whole;
  for (const std::string& segment : splitUri(input)) check(!segment.empty() && segment.find('/') == std::string::npos);
  if (size < 1) return 0;
  const std::size_t newline = input.find('\n');
  const std::string_view uri = input.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const FileMethod method = methodOf(data[0]);

  // Laid out afresh only after a change, so that every input meets the same tree.
  if (gChanged) layOut();
  const auto& outsideBefore = gOutsidePristine;
  const auto& projectBefore = gPristine;
  FileAnswer a;
  switch (data[0] % 3) {
    case 0: a = readProjectFile(gRoot, uri, method); break;
    case 1: a = writeProjectFile(gRoot, uri, method, body); break;
    default: a = deleteProjectFile(gRoot, uri, method); break;
  }

  check(fs::is_directory(fs::symlink_status(gRoot)));
  check(snapshot(gOutside) == outsideBefore);
  const auto projectAfter = snapshot(gRoot);
  gChanged = projectAfter != projectBefore;
  const bool claimed = a.body == "{\"status\":true}";
  switch (data[0] % 3) {
    case 0:
      if (a.status == 200) {
        check(fs::is_regular_file(namedPath(uri)) && method == FileMethod::kGet);
        check(a.body == slurp(namedPath(uri)));
      }
      check(!gChanged);
      break;
    case 1:
      check(claimed == (a.status == 200));
      if (a.status == 200) {
        const std::string path = namedPath(uri);
        check(method == FileMethod::kPost && strictlyBelowRoot(path));
        check(fs::is_regular_file(fs::symlink_status(path)) && slurp(path) == body);
      } else {
        check(!gChanged);
      }
      break;
    default:
      check(claimed == (a.status == 200));
      if (a.status == 200) {
        const std::string path = namedPath(uri);
        check(method == FileMethod::kPost && strictlyBelowRoot(path));
        check(!fs::exists(fs::symlink_status(path)));
      } else {
        check(!gChanged);
      }
      break;
  }
  return 0;
}
