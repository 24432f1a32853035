// Reading and writing whole JSON files, and the document-level accessors of
// the fixed settings files.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "lib/common/util/atomic_file.h"
#include "lib/common/util/json_util.h"
#include "lib/common/util/json_util_detail.h"
#include "lib/common/util/regular_file.h"
#include "install_paths.h"

namespace zelor::common::util {

namespace {

// A document made without an allocator gets its own memory pool, which grows
// in chunks of 64 KiB.
constexpr std::size_t kParseStackCapacity = 1024;

// Gives printf a printable name for a null path.
const char* shown(const char* path) { return path != nullptr ? path : "(null)"; }

// True only when readRegularFile reports a regular file, checked against the folder linkFolderOf
// gives; a null path fails before touching the file system.
bool readText(const char* path, std::string& text) {
  if (path == nullptr) return false;
  const std::string file(path);
  return readRegularFile(file, linkFolderOf(file), text) == FileCheck::kRegular;
}

void printCannotOpen(const char* path) { std::printf("[%s] can not open %s!!!!!!\n", "readJsonFile", shown(path)); }
void printParseFailed(const char* path) { std::printf("[%s] parse %s faild!!!!!!\n", "readJsonFile", shown(path)); }

}  // namespace

namespace detail {

// Joins the project directory and a relative name with one slash, e.g. "settings/common.json"
// becomes kProjectDir + "/settings/common.json".
std::string settingsPath(const char* relative) { return std::string(paths::kProjectDir) + "/" + relative; }

// Any entry counts, not only a regular file: a folder or FIFO of that name is reported as
// existing.
bool fileExists(const char* path) { return path != nullptr && access(path, F_OK) == 0; }

// Four-space indentation. Accept fails on a value the writer cannot express, such as NaN; text is
// then left as it was.
bool renderPretty(const rapidjson::Value& value, std::string& text) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 4);
  if (!value.Accept(writer)) return false;
  text.assign(buffer.GetString(), buffer.GetSize());
  return true;
}

void printNoMember(const char* func, int line, const char* key) {
  std::printf("[%s] #%d: can not find member %s\n", func, line, key);
}

// Saturates instead of wrapping: an int64 of -3000000000 gives INT32_MIN, any uint64 beyond int64
// gives INT32_MAX, 2.9 truncates to 2, and NaN falls to INT32_MIN because both comparisons fail.
// The value must be a number.
std::int32_t toInt32(const rapidjson::Value& number) {
  if (number.IsInt()) return number.GetInt();
  if (number.IsInt64()) return number.GetInt64() < 0 ? std::numeric_limits<std::int32_t>::min()
                                                     : std::numeric_limits<std::int32_t>::max();
  if (number.IsUint64()) return std::numeric_limits<std::int32_t>::max();
  const double d = number.GetDouble();
  if (!(d > std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (!(d < std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(d);
}

}  // namespace detail

// A null out is -1 before anything else; past that check every failure leaves *out null.
int JsonUtil::readJsonFile(const char* path, rapidjson::Document** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  std::printf("enter1 %s,%d, %s\n", __func__, __LINE__, shown(path));
  std::string text;
  if (!readText(path, text)) {
    printCannotOpen(path);
    return -1;
  }
  std::printf("enter2 %s,%d, %s\n", __func__, __LINE__, text.c_str());
  // The bracket count runs before parsing, so over-deep text never reaches the parser.
  if (!detail::nestingWithinLimit(text)) {
    printParseFailed(path);
    return -2;
  }
  // A null allocator makes the document own its memory pool; the unique_ptr frees it on every
  // early return.
  auto doc = std::make_unique<rapidjson::Document>(nullptr, kParseStackCapacity);
  doc->Parse(text.data(), text.size());
  if (doc->HasParseError()) {
    // Never hand out a half-parsed document.
    printParseFailed(path);
    return -2;
  }
  *out = doc.release();
  std::printf("enter3 %s,%d\n", __func__, __LINE__);
  return 0;
}

int JsonUtil::readJsonFile(const char* path, rapidjson::Document& doc) {
  std::printf("enter %s,%d\n", __func__, __LINE__);
  std::string text;
  if (!readText(path, text)) {
    printCannotOpen(path);
    return -1;
  }
  if (!detail::nestingWithinLimit(text)) {
    printParseFailed(path);
    return -2;
  }
  // On a parse error doc is left holding the error state, so the caller must go by the status, not
  // by doc.
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError()) {
    printParseFailed(path);
    return -2;
  }
  return 0;
}

int JsonUtil::readJsonFile(const char* path, std::string& text) {
  std::string raw;
  if (!readText(path, raw)) {
    printCannotOpen(path);
    text.clear();
    return -1;
  }
  rapidjson::Document doc;
  // Parsing then reprinting normalises the text: whitespace and layout follow renderPretty, not
  // the file.
  const bool parsable = detail::nestingWithinLimit(raw);
  if (parsable) doc.Parse(raw.data(), raw.size());
  if (!parsable || doc.HasParseError()) {
    printParseFailed(path);
    text.clear();
    return -2;
  }
  return json2str(doc, text);
}

int JsonUtil::writeJsonFile(const char* path, rapidjson::Document* doc, bool create) {
  std::printf("enter %s,%d\n", __func__, __LINE__);
  // The checks run in this order, so a null path with a null document is -11, and -123 wins over a
  // non-regular target.
  if (path == nullptr) return -11;
  if (doc == nullptr) return -12;
  if (doc->HasParseError()) return -13;
  if (!create && !detail::fileExists(path)) return -123;
  const FileCheck target = checkReplaceable(path, linkFolderOf(path));
  if (!replaceable(target)) {
    std::printf("[%s] %s is %s, not written\n", "writeJsonFile", path, describe(target));
    return -14;
  }

  std::string text;
  // A NaN or infinity has no JSON form: writing what precedes it would leave
  // a broken file.
  if (!detail::renderPretty(*doc, text)) return -13;
  // Reached only with the text fully rendered, so a -13 above leaves the file on disk untouched.
  if (writeFileAtomic(path, text)) return 0;

  // The first failure is taken as a missing folder: the parent folders are made after a 1 ms pause
  // and the write is tried once more; makeFolders' result is not checked, the retry decides.
  std::printf("%s cannot be create!,try to create folder!!!!\n", path);
  const std::string full(path);
  const std::string::size_type slash = full.rfind('/');
  // A path without a slash has no folder to make, and only the retry happens.
  const std::string folder = slash == std::string::npos ? std::string() : full.substr(0, slash);
  usleep(1000);
  if (!folder.empty()) makeFolders(folder);
  if (writeFileAtomic(path, text)) {
    std::printf(" try to create dir %s ok write done!\n", folder.c_str());
    return 0;
  }
  std::printf(" try to write %s faild !!!\n", path);
  return -3;
}

int JsonUtil::json2str(rapidjson::Document& doc, std::string& text) {
  if (!detail::renderPretty(doc, text)) {
    text.clear();
    return -1;
  }
  return 0;
}

// Same nesting limit as the file readers; too deep and unparsable text both give -1.
int JsonUtil::str2json(rapidjson::Document& doc, std::string& text) {
  if (!detail::nestingWithinLimit(text)) return -1;
  doc.Parse(text.data(), text.size());
  return doc.HasParseError() ? -1 : 0;
}

namespace {
constexpr const char* kVisionParams = "process/vision/params.json";
constexpr const char* kControllerType = "properties/controllerType.json";
constexpr const char* kExtEStop = "settings/function/extEStop.json";
constexpr const char* kCommon = "settings/common.json";
}  // namespace

int JsonUtil::getVisionParams(rapidjson::Document** out, bool) {
  return readJsonFile(detail::settingsPath(kVisionParams).c_str(), out);
}

int JsonUtil::setVisionParams(rapidjson::Document* doc, bool create) {
  return writeJsonFile(detail::settingsPath(kVisionParams).c_str(), doc, create);
}

int JsonUtil::getControllerType(rapidjson::Document** out, bool) {
  return readJsonFile(detail::settingsPath(kControllerType).c_str(), out);
}

int JsonUtil::getSafeSignalConfig(rapidjson::Document** out, bool) { return readJsonFile(detail::settingsPath(kExtEStop).c_str(), out); }

int JsonUtil::setSafeSignalConfig(rapidjson::Document* doc, bool create) {
  return writeJsonFile(detail::settingsPath(kExtEStop).c_str(), doc, create);
}

// Writes the whole document over settings/common.json, so members the caller leaves out are lost.
int JsonUtil::setSpeedFactor(rapidjson::Document& doc, bool create) {
  return writeJsonFile(detail::settingsPath(kCommon).c_str(), &doc, create);
}

namespace detail {

// Counts [ and { outside string literals and fails as soon as depth passes kMaxJsonNesting;
// balance is not checked, the parser judges that. "[[1]]" reaches depth 2, while brackets inside a
// string such as "[[[" add nothing.
bool nestingWithinLimit(const std::string& text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // A backslash escapes the next character, so an escaped quote inside a string does not end
      // it.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonNesting) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closer at depth 0 is ignored, so a stray ] cannot push the count below zero and hide
      // later nesting.
      --depth;
    }
  }
  return true;
}

}  // namespace detail

}  // namespace zelor::common::util
