// The small settings files: controller type, collision level, version
// history, joint limits, serial number and speed factor.
#include <cmath>
#include <cstdio>
#include <limits>

#include <rapidjson/document.h>

#include "lib/common/util/atomic_file.h"
#include "lib/common/util/json_util.h"
#include "lib/common/util/json_util_detail.h"
#include "lib/common/util/regular_file.h"
#include "lib/log/channels.h"
#include "lib/log/ombrel.h"

namespace zelor::common::util {

namespace {

// Row count that setJointLimts demands of the request's "limits" and of the limits already in
// structure.json; any other count is refused before anything is written.
constexpr int kJointCount = 6;

}  // namespace

// Returns readJsonFile's status unchanged; name is set only when the file holds an object with a
// string "name", and otherwise keeps what the caller put in it.
int JsonUtil::getControllerType(std::string& name, bool) {
  rapidjson::Document doc;
  const int status = readJsonFile(detail::settingsPath("properties/controllerType.json").c_str(), doc);
  if (status == 0 && doc.IsObject()) {
    auto it = doc.FindMember("name");
    if (it != doc.MemberEnd() && it->value.IsString()) name.assign(it->value.GetString(), it->value.GetStringLength());
  }
  return status;
}

int JsonUtil::setControllerType(std::string&, bool) { return -1; }

int JsonUtil::setControllerType(rapidjson::Document*, bool) { return -1; }

int JsonUtil::getCollisionLevel(int& level, bool) {
  rapidjson::Document doc;
  const int status = readJsonFile(detail::settingsPath("settings/function/collisionDect.json").c_str(), doc);
  // Cleared first, so a failed read or a missing member leaves the level at 0 rather than at the
  // caller's old value.
  level = 0;
  if (status == 0 && doc.IsObject()) {
    auto it = doc.FindMember("level");
    // Only a whole number is a level.
    if (it != doc.MemberEnd() && it->value.IsInt()) {
      level = it->value.GetInt();
    } else {
      detail::printNoMember(__func__, __LINE__, "level");
    }
  }
  return status;
}

// Appends version to the "controllerVersion" array unless it equals the last entry: ["1.0","1.1"]
// with "1.1" stays as it is, and with "1.2" gains a third entry. A member that is no array is
// replaced by a one-entry array; the result of writing the file is returned.
int JsonUtil::setVersionInfo(std::string version, bool) {
  const std::string path = detail::settingsPath("properties/versionInfo.json");
  rapidjson::Document doc;
  // An unreadable file, or one that is no object, starts the history anew.
  if (readJsonFile(path.c_str(), doc) != 0 || !doc.IsObject()) doc.Parse("{}");
  auto& alloc = doc.GetAllocator();
  rapidjson::Value entry(version.data(), static_cast<rapidjson::SizeType>(version.size()), alloc);
  auto it = doc.FindMember("controllerVersion");
  if (it != doc.MemberEnd() && it->value.IsArray()) {
    rapidjson::Value& list = it->value;
    std::printf("lastIndex = %d\n", static_cast<int>(list.Size()));
    const bool same = !list.Empty() && list[list.Size() - 1].IsString() && list[list.Size() - 1] == entry;
    if (!same) list.PushBack(entry, alloc);
  } else {
    rapidjson::Value list(rapidjson::kArrayType);
    list.PushBack(entry, alloc);
    if (it != doc.MemberEnd()) {
      // rapidjson assignment moves list into the member, leaving list null.
      it->value = list;
    } else {
      doc.AddMember("controllerVersion", list, alloc);
    }
  }
  return writeJsonFile(path.c_str(), &doc, true);
}

namespace {

// structure.json parsed into doc, with its "structure"."limits" array; the
// failure is logged as the joint-limit operations report it.
rapidjson::Value* structureLimits(rapidjson::Document& doc, const char* func, const char* cannotOpen) {
  // The pointer returned points into doc, so it is valid only while doc lives and is not parsed
  // again; a failed read is logged on channel 14 with cannotOpen, and every later failure on
  // channel 15.
  const std::string path = detail::settingsPath("properties/structure.json");
  std::string text;
  if (readRegularFile(path, linkFolderOf(path), text) != FileCheck::kRegular) {
    spdlog::ombrel::basicLog(zelor::log::kChannel14, __LINE__, func, spdlog::level::err, "{}", cannotOpen);
    return nullptr;
  }
  auto fail = [func](int line, const char* message) -> rapidjson::Value* {
    spdlog::ombrel::basicLog(zelor::log::kChannel15, line, func, spdlog::level::err, "{}", message);
    return nullptr;
  };
  // Checked before Parse, whose recursion per level a deeply nested file would otherwise drive
  // past the stack.
  if (!detail::nestingWithinLimit(text)) return fail(__LINE__, "parse error!");
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError()) return fail(__LINE__, "parse error!");
  if (!doc.IsObject()) return fail(__LINE__, "should be an object!");
  auto structure = doc.FindMember("structure");
  if (structure == doc.MemberEnd() || !structure->value.IsObject()) return fail(__LINE__, "Failed to find structure!");
  auto limits = structure->value.FindMember("limits");
  if (limits == structure->value.MemberEnd() || !limits->value.IsArray()) {
    return fail(__LINE__, "limits is not an array, please check!");
  }
  return &limits->value;
}

bool isPair(const rapidjson::Value& row) { return row.IsArray() && row.Size() == 2; }

}  // namespace

// Leaves the whole parsed structure.json in doc and renders only {"limits": [...]} into text; -1
// when the file cannot be read, lacks the array, or holds a value with no JSON form.
int JsonUtil::getJointLimts(rapidjson::Document& doc, std::string& text) {
  const rapidjson::Value* limits = structureLimits(doc, __func__, "cann't open!");
  if (limits == nullptr) return -1;
  rapidjson::Document out;
  out.SetObject();
  // Deep copy into out's allocator: limits belongs to doc, and the two documents have separate
  // allocators.
  rapidjson::Value copy(*limits, out.GetAllocator());
  out.AddMember("limits", copy, out.GetAllocator());
  return detail::renderPretty(out, text) ? 0 : -1;
}

// The request must be an object whose "limits" holds six [int, int] rows, and the file's limits
// must have the same shape; the file's values are then replaced row by row and the whole document
// is written back. 0 on success, -1 with a log entry otherwise.
int JsonUtil::setJointLimts(rapidjson::Document& request) {
  auto fail = [](int line, const char* message) {
    spdlog::ombrel::basicLog(zelor::log::kChannel15, line, "setJointLimts", spdlog::level::err, "{}", message);
    return -1;
  };
  if (request.HasParseError()) return fail(__LINE__, "The content of request is error!");
  if (!request.IsObject() || !request.HasMember("limits")) return fail(__LINE__, "can't find the key limits!");
  const rapidjson::Value& wanted = request["limits"];
  if (!wanted.IsArray() || wanted.Size() != kJointCount) return fail(__LINE__, "the content is wrong!,please check!");

  rapidjson::Document structure;
  rapidjson::Value* found = structureLimits(structure, __func__, "can't open!");
  if (found == nullptr) return -1;
  rapidjson::Value& limits = *found;
  if (limits.Size() != kJointCount) return fail(__LINE__, "limits is not an array, please check!");

  // Every row is checked before the file is touched: it is written once, at
  // the end, or not at all.
  for (rapidjson::SizeType j = 0; j < kJointCount; ++j) {
    const rapidjson::Value& in = wanted[j];
    const rapidjson::Value& row = limits[j];
    if (!isPair(in) || !isPair(row)) return fail(__LINE__, "please check the request or the structure file!");
    if (!in[0].IsInt() || !in[1].IsInt() || !row[0].IsInt() || !row[1].IsInt()) {
      return fail(__LINE__, "the parameter of the request or the structure is not integer!");
    }
  }
  for (rapidjson::SizeType j = 0; j < kJointCount; ++j) {
    // Only the two numbers of each row change; every other member of structure.json is rendered as
    // it was read.
    limits[j][0].SetInt(wanted[j][0].GetInt());
    limits[j][1].SetInt(wanted[j][1].GetInt());
  }
  std::string text;
  if (!detail::renderPretty(structure, text) ||
      !writeFileAtomic(detail::settingsPath("properties/structure.json"), text)) {
    return fail(__LINE__, "failed to open!");
  }
  return 0;
}

// Returns 1, not 0, when a string "SNcode" was found; -1 when the file cannot be read or lacks it.
int JsonUtil::getSNcode(std::string& sn) {
  rapidjson::Document doc;
  const int status = readJsonFile(detail::settingsPath("settings/productInfo/hardwareInfo.json").c_str(), doc);
  if (status == 0 && doc.IsObject()) {
    auto it = doc.FindMember("SNcode");
    if (it != doc.MemberEnd() && it->value.IsString()) {
      sn.assign(it->value.GetString(), it->value.GetStringLength());
      spdlog::ombrel::basicLog(zelor::log::kChannel15, __LINE__, __func__, spdlog::level::info, "{},ret:{}", sn,
                               status);
      return 1;
    }
  }
  spdlog::ombrel::basicLog(zelor::log::kChannel14, __LINE__, __func__, spdlog::level::err,
                           "hardwareInfo.json SNcode error");
  return -1;
}

// The ratio is stored as a whole number cut toward zero: 55.9 becomes 55, 0.75 becomes 0, NaN or
// an infinity becomes 0, and 3e9 saturates to INT_MAX. The result is that of the document overload
// called at the end, or -2 when nothing is stored.
int JsonUtil::setSpeedFactor(float ratio, bool) {
  int whole = 0;
  if (std::isfinite(ratio)) {
    // Compared as floats first because casting a float outside the int range to int is undefined;
    // INT_MAX as a float rounds up to 2147483648.
    whole = ratio >= static_cast<float>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
            : ratio <= static_cast<float>(std::numeric_limits<int>::min()) ? std::numeric_limits<int>::min()
                                                                            : static_cast<int>(ratio);
  }
  spdlog::ombrel::basicLog(zelor::log::kChannel13, __LINE__, __func__, spdlog::level::info,
                           "setting speed factor to {} ", ratio);
  // The ratio joins the other members of the common settings: a missing
  // file becomes one holding the ratio alone; a file that holds no object
  // is not written over, since whatever it holds would be lost.
  const std::string path = detail::settingsPath("settings/common.json");
  rapidjson::Document doc;
  const int read = readJsonFile(path.c_str(), doc);
  // Only a failed read of a file that is not there starts a fresh object; a file that exists but
  // cannot be read falls to the -2 branch.
  if (read == -1 && !detail::fileExists(path.c_str())) {
    doc.SetObject();
  } else if (read != 0 || !doc.IsObject()) {
    spdlog::ombrel::basicLog(zelor::log::kChannel13, __LINE__, __func__, spdlog::level::err,
                             "{} holds no JSON object: speed factor not stored", path);
    return -2;
  }
  if (doc.HasMember("ratio")) {
    doc["ratio"].SetInt(whole);
  } else {
    doc.AddMember("ratio", whole, doc.GetAllocator());
  }
  return setSpeedFactor(doc, true);
}

}  // namespace zelor::common::util
