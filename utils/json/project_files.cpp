// Projects and their point files: script paths of a project, the Lua table of
// a point file, and the pendant's point list.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include <json/value.h>

#include "install_paths.h"
#include "lib/common/util/regular_file.h"
#include "utils/json/json_project_reader.h"
#include "utils/json/project_paths.h"
#include "utils/json/project_structure.h"
#include "utils/json/settings_json.h"
#include "lib/log/line_log.h"

using zelor::config::convert;
using zelor::config::copyText;
using zelor::config::fileExists;
using zelor::config::isMissing;
using zelor::config::member;
using zelor::config::readSettings;

namespace {

std::string projectsFolder() { return std::string(zelor::paths::kProjectDir) + "/project"; }

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  if (n > 0) {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data() + at, static_cast<std::size_t>(n) + 1, fmt, again);
    out.resize(at + static_cast<std::size_t>(n));
  }
  va_end(again);
}

// Element i of an array member as a number; 0 when absent or not a number.
double numberAt(const Json::Value& array, unsigned i) {
  if (!array.isArray() || i >= array.size()) return 0.0;
  return convert<double>(array[i]).value_or(0.0);
}

// The point file's shape: an array of objects.
bool isPointList(const Json::Value& root) {
  if (!root.isArray()) return false;
  for (const Json::Value& point : root) {
    if (!point.isObject()) return false;
  }
  return true;
}

std::string textOf(Json::Value& item, const char* key, const char* func) {
  return member<std::string>(item, key, func).value_or("");
}

// A text as a log line shows it: quoted, printable ASCII as it is, any other
// byte as \xNN, at most 64 bytes of it, so that no name starts a line of its own.
std::string logText(std::string_view text) {
  constexpr std::size_t kShown = 64;
  std::string shown = "\"";
  for (const char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    } else {
      shown += c;
    }
  }
  shown += text.size() > kShown ? "\"..." : "\"";
  return shown;
}

std::string logValue(const Json::Value& value) {
  if (value.isNull()) return "(none)";
  return value.isString() ? logText(value.asString()) : "(not a text)";
}

// Lua's reserved words, and _ENV: a point of that name would replace the
// table the file's later points are stored in.
constexpr std::string_view kNoPointNames[] = {"and",  "break",  "do",     "else",  "elseif", "end",
                                              "false", "for",   "function", "goto", "if",   "in",
                                              "local", "nil",   "not",    "or",    "repeat", "return",
                                              "then",  "true",  "until",  "while", "_ENV"};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A name Lua reads as one plain global: a letter or '_', then letters,
// digits or '_', and not a reserved word.
bool isLuaName(std::string_view name) {
  if (name.empty() || isAsciiDigit(name.front())) return false;
  for (const char c : name) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_') return false;
  }
  return std::find(std::begin(kNoPointNames), std::end(kNoPointNames), name) == std::end(kNoPointNames);
}

// Why the point cannot become an entry of the Lua file that programs run:
// its name is written there as a Lua name and its orientation inside
// quotes. Empty when it can.
std::string pointFault(const Json::Value& point) {
  const Json::Value& name = point["name"];
  if (!name.isString() || !isLuaName(name.asString())) return "name " + logValue(name) + " is not a Lua name";
  const Json::Value& arm = point["armOrientation"];
  if (!arm.isString() || (arm.asString() != "left" && arm.asString() != "right")) {
    return "armOrientation " + logValue(arm) + " is not \"left\" or \"right\"";
  }
  return {};
}

// The point file read and checked as a whole; false, with the one line that
// says why, when no Lua file may be made of it (luaPath is then kept).
bool readPointFile(const std::string& jsonPath, const std::string& luaPath, Json::Value& root) {
  if (!fileExists(jsonPath)) {
    ZLOG_ERROR("Can't find file:%s", jsonPath.c_str());
    return false;
  }
  std::string errors;
  if (!zelor::config::parseFile(jsonPath, root, errors)) {
    ZLOG_ERROR("read file[%s] error:%s; %s kept", jsonPath.c_str(), errors.c_str(), luaPath.c_str());
    return false;
  }
  // Anything but a list of points would replace the points the programs
  // read with an empty table.
  if (!isPointList(root)) {
    ZLOG_ERROR("%s is not a list of points; %s kept", jsonPath.c_str(), luaPath.c_str());
    return false;
  }
  for (unsigned i = 0; i < root.size(); ++i) {
    const std::string fault = pointFault(root[i]);
    if (!fault.empty()) {
      ZLOG_ERROR("point[%u] of %s: %s; %s kept", i, jsonPath.c_str(), fault.c_str(), luaPath.c_str());
      return false;
    }
  }
  return true;
}

// The project's folder, resolved, lies in the projects folder.
bool folderInsideProjects(const std::string& folder) {
  char* real = realpath(folder.c_str(), nullptr);
  char* realProjects = realpath(projectsFolder().c_str(), nullptr);
  bool inside = false;
  if (real != nullptr && realProjects != nullptr) {
    const std::string_view r(real);
    const std::string_view base(realProjects);
    inside = r.size() > base.size() + 1 && r.substr(0, base.size()) == base && r[base.size()] == '/';
  }
  std::free(real);
  std::free(realProjects);
  return inside;
}

// The script names of a project file, each checked where it is read: it
// stays a name below the project folder, holds nothing the start line
// splits or quotes on, passes through QString unchanged, and names a regular
// file inside the folder (links followed) or nothing yet: a missing script
// is reported by the starters with their own reply and alarm.
class ScriptNames {
 public:
  ScriptNames(std::string folder, std::string prjPath) : folder_(std::move(folder)), prjPath_(std::move(prjPath)) {}

  // The full path of the script that text names, suffix appended; false,
  // with one line naming it, when it is refused.
  bool resolve(const std::string& key, const std::string& text, const char* suffix, QString& path) const {
    using zelor::common::util::FileCheck;
    const std::string full = folder_ + "/" + text + suffix;
    const char* why = nullptr;
    if ((!text.empty() && text.front() == '/') || zelor::config::hasParentSegment(text)) {
      why = "lies outside the project";
    } else if (!zelor::config::isStartLineText(full)) {
      why = "holds a character the start line splits or quotes on";
    } else if (QString::fromUtf8(full.c_str()).toUtf8().toStdString() != full) {
      why = "is not UTF-8 text";
    } else {
      FileCheck check = zelor::common::util::checkRegularFile(full, folder_);
      if (check == FileCheck::kMissing) check = zelor::common::util::checkReplaceable(full, folder_);
      if (check != FileCheck::kRegular && check != FileCheck::kMissing) why = zelor::common::util::describe(check);
    }
    if (why != nullptr) {
      refuse(key, logText(text) + " " + why);
      return false;
    }
    path = QString::fromUtf8(full.c_str());
    return true;
  }

  void refuse(const std::string& key, const std::string& why) const {
    ZLOG_ERROR("%s of %s is not a script of the project: %s", key.c_str(), prjPath_.c_str(), why.c_str());
  }

 private:
  std::string folder_;
  std::string prjPath_;
};

}  // namespace

bool JsonProjectReader::RegexProjectFile(const char* name, st_project** out) {
  *project = st_project{};
  if (name == nullptr || !zelor::config::isPathSegment(name) || !zelor::config::isStartLineText(name)) {
    ZLOG_ERROR("project name [%s] is not a folder name", name != nullptr ? logText(name).c_str() : "");
    return false;
  }
  const std::string folder = projectsFolder() + "/" + name;
  const std::string prjPath = folder + "/prj.json";
  ZLOG_DEBUG("Check lua project path:%s", prjPath.c_str());

  Json::Value root;
  readSettings(prjPath, root, __func__);

  if (isMissing(root, "cpus") || !root["cpus"].isArray() || root["cpus"].empty()) {
    ZLOG_ERROR("Can't find cpus files");
    return false;
  }
  if (!folderInsideProjects(folder)) {
    ZLOG_ERROR("project folder %s leads out of %s", folder.c_str(), projectsFolder().c_str());
    return false;
  }
  const ScriptNames names(folder, prjPath);
  st_project resolved;
  const Json::Value& cpus = root["cpus"];
  for (unsigned i = 0; i < cpus.size(); ++i) {
    const std::string key = "cpus[" + std::to_string(i) + "]";
    if (!cpus[i].isString()) {
      names.refuse(key, logValue(cpus[i]) + " is not a text");
      return false;
    }
    QString path;
    if (!names.resolve(key, cpus[i].asString(), "", path)) return false;
    resolved.cpus.append(path);
  }
  // A global or teach-point script named empty, or not at all, is skipped:
  // its path stays empty, so no road checks or runs it.
  const auto optionalScript = [&](const char* key, const char* suffix, QString& path) {
    if (isMissing(root, key)) return true;
    const Json::Value& value = root[key];
    if (!value.isString()) {
      names.refuse(key, logValue(value) + " is not a text");
      return false;
    }
    return value.asString().empty() || names.resolve(key, value.asString(), suffix, path);
  };
  if (!optionalScript("global", "", resolved.global) || !optionalScript("teach_point", ".lua", resolved.teachPoint)) {
    return false;
  }
  // The point file behind the teach-point script is checked as its
  // conversion checks it, so that a Lua file left from before runs no name
  // as code.
  if (!resolved.teachPoint.isEmpty()) {
    const std::string luaPath = resolved.teachPoint.toStdString();
    const std::string jsonPath = luaPath.substr(0, luaPath.size() - std::strlen(".lua"));
    struct stat st{};
    Json::Value points;
    if (lstat(jsonPath.c_str(), &st) == 0 && !readPointFile(jsonPath, luaPath, points)) return false;
  }
  *project = resolved;
  if (out != nullptr) *out = project.get();
  return true;
}

bool JsonProjectReader::JsonToLua(const char* relPath) {
  if (relPath == nullptr || !zelor::config::isProjectFilePath(relPath)) {
    ZLOG_ERROR("point file [%s] is not <project>/<file>", relPath != nullptr ? logText(relPath).c_str() : "");
    return false;
  }
  // The Lua file always lies beside the point file under another name, so
  // the point file itself is never written.
  const std::string jsonPath = projectsFolder() + "/" + relPath;
  const std::string luaPath = jsonPath + ".lua";
  Json::Value root;
  if (!readPointFile(jsonPath, luaPath, root)) return false;

  const bool withAuxJoint = extAxis.auxJoint && extAxis.addPoints;
  std::string lua;
  for (unsigned i = 0; i < root.size(); ++i) {
    Json::Value& point = root[i];
    // Checked above: a Lua name, and "left" or "right".
    const std::string name = textOf(point, "name", __func__);
    const std::string arm = textOf(point, "armOrientation", __func__);
    Json::Value none;
    const Json::Value& coordinate = isMissing(point, "coordinate") ? none : point["coordinate"];

    std::string joint = " ";
    if (!isMissing(point, "joint")) {
      const Json::Value& j = point["joint"];
      joint.clear();
      appendf(joint, " joint={%f, %f, %f, %f, %f, %f},", numberAt(j, 0), numberAt(j, 1), numberAt(j, 2),
              numberAt(j, 3), numberAt(j, 4), numberAt(j, 5));
    }
    std::string auxJoint = " ";
    if (withAuxJoint && !isMissing(point, "auxJoint")) {
      const Json::Value& a = point["auxJoint"];
      auxJoint.clear();
      appendf(auxJoint, " auxJoint={%f, %f, %f},", numberAt(a, 0), numberAt(a, 1), numberAt(a, 2));
    }
    std::string load = " ";
    if (!isMissing(point, "load")) {
      load.clear();
      appendf(load, ", load=%d", member<int>(point, "load", __func__).value_or(0));
    }
    appendf(lua, "%s={armOrientation=\"%s\", coordinate={%f, %f, %f, %f, %f, %f},%s%stool=%d, user=%d%s}\n",
            name.c_str(), arm.c_str(), numberAt(coordinate, 0), numberAt(coordinate, 1), numberAt(coordinate, 2),
            numberAt(coordinate, 3), numberAt(coordinate, 4), numberAt(coordinate, 5), joint.c_str(),
            auxJoint.c_str(), member<int>(point, "tool", __func__).value_or(0),
            member<int>(point, "user", __func__).value_or(0), load.c_str());
  }

  if (!zelor::config::saveTextFile(luaPath, lua)) {
    ZLOG_ERROR("Create file lua error%s", luaPath.c_str());
    return false;
  }
  std::printf("[%s], Create file lua %s\n", __func__, luaPath.c_str());
  return true;
}

int JsonProjectReader::GetAllTeachPoint(const char* path, HMIPoint* points) {
  if (path == nullptr || points == nullptr) return -1;
  Json::Value root;
  readSettings(path, root, __func__);
  if (!root.isArray()) return 0;
  for (unsigned i = 0; i < root.size() && i < static_cast<unsigned>(kHmiPointCount); ++i) {
    Json::Value& item = root[i];
    HMIPoint& p = points[i];
    copyText(p.name, sizeof p.name, textOf(item, "name", __func__));
    copyText(p.armOrientation, sizeof p.armOrientation, textOf(item, "armOrientation", __func__));
    Json::Value none;
    const Json::Value& coordinate = isMissing(item, "coordinate") ? none : item["coordinate"];
    p.x = static_cast<float>(numberAt(coordinate, 0));
    p.y = static_cast<float>(numberAt(coordinate, 1));
    p.z = static_cast<float>(numberAt(coordinate, 2));
    p.r = static_cast<float>(numberAt(coordinate, 3));
    // Frame indices are kept in 8 bits.
    p.tool = static_cast<std::uint8_t>(member<int>(item, "tool", __func__).value_or(0));
    p.user = static_cast<std::uint8_t>(member<int>(item, "user", __func__).value_or(0));
    std::printf("[coordinate] :name:%s, arm: %s, [%f,%f,%f,%f], tool: %d,user: %d\n", p.name, p.armOrientation,
                p.x, p.y, p.z, p.r, p.tool, p.user);
  }
  return static_cast<int>(root.size());
}

void JsonProjectReader::UpdateLuaJson(const char* path, HMIPoint* points) {
  std::printf("[JsonProjectReader::UpdateLuaJson] path: %s \n", path != nullptr ? path : "");
  if (path == nullptr || points == nullptr) return;
  if (zelor::config::hasParentSegment(path)) {
    ZLOG_ERROR("point file %s lies outside its folder", path);
    return;
  }
  Json::Value root;
  if (fileExists(path)) {
    std::string errors;
    if (!zelor::config::parseFile(path, root, errors)) {
      // Writing back what the parser left would lose the user's points.
      ZLOG_ERROR("read file[%s] error:%s", path, errors.c_str());
      return;
    }
  }
  // Only the points GetAllTeachPoint fills are compared; later elements stay.
  for (unsigned r = 0; root.isArray() && r < root.size() && r < static_cast<unsigned>(kHmiPointCount); ++r) {
    Json::Value& item = root[r];
    const HMIPoint& p = points[r];
    const std::string pointName(p.name, strnlen(p.name, sizeof p.name));
    if (!item.isObject() || isMissing(item, "name")) {
      std::printf("not input PX name \n");
      continue;
    }
    const std::string itemName = textOf(item, "name", __func__);
    std::printf("input %s, PX name : %s\n", pointName.c_str(), itemName.c_str());
    if (pointName != itemName) {
      std::printf("compare is not eq!\n");
      continue;
    }
    const std::string arm(p.armOrientation, strnlen(p.armOrientation, sizeof p.armOrientation));
    if (arm == "left" || arm == "right") item["armOrientation"] = arm;
    if (!item["coordinate"].isArray()) item["coordinate"] = Json::Value(Json::arrayValue);
    Json::Value& coordinate = item["coordinate"];
    coordinate[0u] = p.x;
    coordinate[1u] = p.y;
    coordinate[2u] = p.z;
    coordinate[3u] = p.r;
    item["user"] = p.user;
    item["tool"] = p.tool;
    std::printf("root:[%d] [%s, %f,%f,%f,%f, %d,%d, %d,%d]\n", static_cast<int>(r),
                textOf(item, "armOrientation", __func__).c_str(), coordinate[0u].asDouble(),
                coordinate[1u].asDouble(), coordinate[2u].asDouble(), coordinate[3u].asDouble(),
                item["user"].asInt(), item["tool"].asInt(), p.user, p.tool);
  }
  if (!zelor::config::saveTextFile(path, zelor::config::styledText(root))) {
    ZLOG_ERROR("Create file error%s", path);
    return;
  }
  std::printf("UpdateLuaJson ...\n");
}

int JsonProjectReader::DeleteLua(const char* name) {
  if (name == nullptr || !zelor::config::isProjectFilePath(name)) {
    ZLOG_ERROR("point file [%s] is not <project>/<file>", name != nullptr ? name : "");
    return 0;
  }
  // Always "<name>.lua": never the point file itself.
  const std::string luaPath = projectsFolder() + "/" + name + ".lua";
  if (!fileExists(luaPath)) return 1;
  if (unlink(luaPath.c_str()) != 0 && errno != ENOENT) {
    ZLOG_DEBUG("Can't remove file");
    return 0;
  }
  return 1;
}
