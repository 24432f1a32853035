/*
 * Helpers that every settings loader builds on. readSettings resets the document and parses only
 * through parseFile, which reads nothing but a regular file. member, element and readTriple rest
 * on isMissing and the convert specializations, so a value of the wrong kind becomes nothing plus
 * one warning line instead of a JsonCpp exception.
 */
#include "utils/json/settings_json.h"

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>

#include "lib/common/util/atomic_file.h"
#include "lib/common/util/regular_file.h"
#include "install_paths.h"
#include "lib/log/line_log.h"

namespace zelor::config {

std::string projectPath(const char* relative) {
  // Plain concatenation with no normalisation: "settings/common.json" gives kProjectDir +
  // "/settings/common.json", and any ".." in relative passes through unchanged.
  return std::string(paths::kProjectDir) + "/" + relative;
}

// F_OK tests existence only, so a file that exists but cannot be read still counts here;
// readSettings checks R_OK separately.
bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool parseFile(const std::string& path, Json::Value& root, std::string& errors) {
  // Only a regular file is opened: a FIFO would hold the caller until a
  // writer came.
  std::string text;
  const common::util::FileCheck check = common::util::readRegularFile(path, common::util::linkFolderOf(path), text);
  // Any result other than kRegular fails before JsonCpp sees any text, and errors then holds the
  // check's description.
  if (check != common::util::FileCheck::kRegular) {
    errors = std::string("cannot open: ") + common::util::describe(check);
    return false;
  }
  Json::CharReaderBuilder builder;
  try {
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // parse returns false and fills errors on malformed text; the catch turns a thrown exception
    // into the same false return.
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const std::exception& e) {
    errors = e.what();
    return false;
  }
}

void readSettings(const std::string& path, Json::Value& root, const char* func,
                  ParseFailure failure) {
  // Reset first, so an unreadable file leaves root null rather than holding whatever the caller
  // passed in.
  root = Json::Value();
  // A file that cannot be opened is not an error: every key counts as missing.
  if (access(path.c_str(), R_OK) != 0) return;
  std::string errors;
  const bool parsed = parseFile(path, root, errors);
  if (!parsed) {
    // What a failed parse leaves behind is not a document to trust.
    root = Json::Value();
    if (failure == ParseFailure::kNothing) {
      zelor::log::lineLog("ERROR", func, __FILE__, __LINE__, "read file[%s] error, nothing", path.c_str());
    } else {
      zelor::log::lineLog("ERROR", func, __FILE__, __LINE__, "read file[%s] error:%s", path.c_str(),
                          errors.c_str());
    }
    return;
  }
  if (root.isNull()) {
    zelor::log::lineLog("ERROR", func, __FILE__, __LINE__, "read file[%s] error, nothing", path.c_str());
  }
}

bool isMissing(Json::Value& parent, const char* key) {
  // The early return matters: JsonCpp's operator[] with a string key fails on arrays and scalars
  // instead of giving null.
  if (!parent.isObject() && !parent.isNull()) return true;
  return parent[key].isNull();
}

template <>
std::optional<double> convert<double>(const Json::Value& value) {
  try {
    double d = value.asDouble();
    // asDouble throws on strings, arrays and objects. A non-finite result is refused as well,
    // because clampToLimit would pass a NaN through unchanged, since both of its comparisons are
    // false.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <>
std::optional<float> convert<float>(const Json::Value& value) {
  std::optional<double> d = convert<double>(value);
  // Example: 1e39 converts fine as a double but exceeds FLT_MAX (about 3.4e38), so it gives
  // nothing rather than infinity.
  if (!d || std::fabs(*d) > FLT_MAX) return std::nullopt;
  return static_cast<float>(*d);
}

template <>
std::optional<int> convert<int>(const Json::Value& value) {
  try {
    // asInt throws on a string such as "3" and on numbers outside int range such as 3000000000,
    // and both give nothing; a real such as 2.5 is truncated to 2.
    return value.asInt();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <>
std::optional<unsigned> convert<unsigned>(const Json::Value& value) {
  try {
    return value.asUInt();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <>
std::optional<bool> convert<bool>(const Json::Value& value) {
  try {
    return value.asBool();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <>
std::optional<std::string> convert<std::string>(const Json::Value& value) {
  try {
    // asString turns numbers and booleans into text but throws on arrays and objects.
    return value.asString();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void logWrongKind(const char* func, const char* key) {
  zelor::log::lineLog("WARNI", func, __FILE__, __LINE__, "get %s error, wrong type", key);
}

std::optional<st_triple> readTriple(Json::Value& value, const char* key, const char* func) {
  if (!value.isObject()) {
    logWrongKind(func, key);
    return std::nullopt;
  }
  // Each member that is missing or fails conversion keeps its starting value here. So {"min": 5}
  // changes only min, and member logs a wrong kind.
  st_triple t{100.0f, 1.0f, 50.0f};
  if (auto v = member<float>(value, "def", func)) t.def = *v;
  if (auto v = member<float>(value, "min", func)) t.min = *v;
  if (auto v = member<float>(value, "max", func)) t.max = *v;
  return t;
}

void copyText(char* field, std::size_t size, const std::string& text) {
  // With size 0, size - 1 would wrap to the largest size_t.
  if (size == 0) return;
  std::memset(field, 0, size);
  // Example: size 8 and text "abcdefghij" copy 7 bytes, and byte 7 stays 0 from the memset.
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

std::string styledText(const Json::Value& value) {
  // The project files have always been written in this writer's layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  return writer.write(value);
#pragma GCC diagnostic pop
}

bool saveTextFile(const std::string& path, const std::string& text) {
  return zelor::common::util::writeFileAtomic(path, text);
}

}  // namespace zelor::config
