// User motion settings: speed ratio, motor type, teach and playback speeds,
// arch heights, frames, frame selection, inch steps and the latch template.
#include <algorithm>
#include <cstdio>

#include <json/value.h>

#include "utils/json/json_project_reader.h"
#include "utils/json/settings_json.h"
#include "lib/log/line_log.h"

using zelor::config::clampToLimit;
using zelor::config::element;
using zelor::config::isMissing;
using zelor::config::member;
using zelor::config::ParseFailure;
using zelor::config::projectPath;
using zelor::config::readSettings;

namespace {

// The caller decides what to do next: kMissing wrote the defaults, kFilled read the array, and
// kBadForm means a present but wrongly shaped value with out untouched.
enum class Speeds { kMissing, kFilled, kBadForm };

// A speed array of exactly n numbers, each clamped to its limit; a missing
// array takes the limits' defaults, an element of the wrong kind its default.
Speeds readSpeeds(Json::Value& parent, const char* key, float* out, const st_triple* limit, unsigned n,
                  const char* func) {
  if (isMissing(parent, key)) {
    for (unsigned i = 0; i < n; ++i) out[i] = limit[i].def;
    return Speeds::kMissing;
  }
  Json::Value& array = parent[key];
  // A wrongly shaped array writes nothing, unlike the missing case. With n 6, a five-element array
  // or an object is rejected whole.
  if (!array.isArray() || array.size() != n) {
    zelor::log::lineLog("WARNI", func, __FILE__, __LINE__, "get %s error", key);
    return Speeds::kBadForm;
  }
  for (unsigned i = 0; i < n; ++i) {
    auto v = element<float>(array, i, key, func);
    // Example, with a limit of min 1 and max 100: 250 becomes 100, and "fast" fails conversion and
    // takes that limit's def.
    out[i] = v ? clampToLimit(*v, limit[i]) : limit[i].def;
  }
  return Speeds::kFilled;
}

// params of a frame: exactly six numbers, else nothing.
bool readFrameParams(Json::Value& entry, float (&out)[6]) {
  if (isMissing(entry, "params")) return false;
  Json::Value& params = entry["params"];
  // Values are staged in a local so that a bad element anywhere leaves out entirely unchanged.
  if (!params.isArray() || params.size() != 6) return false;
  float values[6];
  for (unsigned i = 0; i < 6; ++i) {
    // isNumeric rejects booleans, which convert<float> would otherwise accept as 0 or 1.
    if (!params[i].isNumeric()) return false;
    auto v = zelor::config::convert<float>(params[i]);
    if (!v) return false;
    values[i] = *v;
  }
  std::copy(values, values + 6, out);
  return true;
}

// Frame 0 is the base frame: always enabled, all zero.
void readFrames(Json::Value& root, st_coord (&frames)[kFrameCount], const char* badParamsLine,
                const char* func) {
  // root[0] is never read. With a three-element array only frames 0..2 change, and frames past the
  // array keep their values.
  const unsigned n = std::min(root.size(), static_cast<unsigned>(kFrameCount));
  frames[0] = st_coord{true, {0, 0, 0, 0, 0, 0}};
  for (unsigned i = 1; i < n; ++i) {
    Json::Value& entry = root[i];
    frames[i].enable = member<bool>(entry, "enable", func).value_or(false);
    // On failure the frame keeps its previous params, while enable has already been overwritten.
    if (!readFrameParams(entry, frames[i].params)) {
      zelor::log::lineLog("WARNI", func, __FILE__, __LINE__, "%s", badParamsLine);
    }
  }
}

}  // namespace

void JsonProjectReader::st_common_load() {
  Json::Value root;
  readSettings(projectPath("settings/common.json"), root, __func__);
  auto ratio = member<float>(root, "ratio", __func__);
  // limits.commonRatio is filled by st_default_load, so that load must run first for the clamp to
  // use the file's limits.
  common.ratio = ratio ? clampToLimit(*ratio, limits.commonRatio) : limits.commonRatio.def;
}

void JsonProjectReader::st_types_load() {
  Json::Value root;
  readSettings(projectPath("settings/productInfo/types.json"), root, __func__);
  const int type = member<int>(root, "motoTypes", __func__).value_or(1);
  // Example: 0 or 4 falls back to 1, as does a missing or unconvertible value.
  motoTypes = (type >= 1 && type <= 3) ? type : 1;
}

void JsonProjectReader::st_teach_load() {
  Json::Value joint;
  readSettings(projectPath("settings/teach/joint.json"), joint, __func__, ParseFailure::kNothing);
  // A bad velocity array ends the whole load, so joint acceleration and both coordinate arrays
  // keep their previous values.
  if (readSpeeds(joint, "velocity", teach.jointVelocity, limits.teachJointVelocity, kAxisCount, __func__) ==
      Speeds::kBadForm)
    return;
  if (readSpeeds(joint, "acceleration", teach.jointAcceleration, limits.teachJointAcceleration, kAxisCount,
                 __func__) == Speeds::kBadForm)
    return;

  Json::Value coordinate;
  // kNothing logs a parse failure without the parser's text.
  readSettings(projectPath("settings/teach/coordinate.json"), coordinate, __func__, ParseFailure::kNothing);
  if (readSpeeds(coordinate, "velocity", teach.coordinateVelocity, limits.teachCoordinateVelocity,
                 kAxisCount, __func__) == Speeds::kBadForm)
    return;
  // A bad acceleration array skips only itself.
  readSpeeds(coordinate, "acceleration", teach.coordinateAcceleration, limits.teachCoordinateAcceleration,
             kAxisCount, __func__);
}

void JsonProjectReader::st_playback_load() {
  Json::Value joint;
  readSettings(projectPath("settings/playback/joint.json"), joint, __func__);
  // || stops at the first kBadForm, so the arrays after it and all later files keep their old
  // values.
  if (readSpeeds(joint, "velocity", playback.jointVelocity, limits.playbackJointVelocity, kAxisCount,
                 __func__) == Speeds::kBadForm ||
      readSpeeds(joint, "acceleration", playback.jointAcceleration, limits.playbackJointAcceleration,
                 kAxisCount, __func__) == Speeds::kBadForm ||
      readSpeeds(joint, "jerk", playback.jointJerk, limits.playbackJointJerk, kAxisCount, __func__) ==
          Speeds::kBadForm)
    return;

  Json::Value coordinate;
  readSettings(projectPath("settings/playback/coordinate.json"), coordinate, __func__);
  // Coordinate arrays hold exactly two values, where the joint arrays hold kAxisCount, so only
  // limit entries 0 and 1 are used.
  if (readSpeeds(coordinate, "velocity", playback.coordinateVelocity, limits.playbackCoordinateVelocity, 2,
                 __func__) == Speeds::kBadForm ||
      readSpeeds(coordinate, "acceleration", playback.coordinateAcceleration,
                 limits.playbackCoordinateAcceleration, 2, __func__) == Speeds::kBadForm ||
      readSpeeds(coordinate, "jerk", playback.coordinateJerk, limits.playbackCoordinateJerk, 2, __func__) ==
          Speeds::kBadForm)
    return;

  Json::Value root;
  readSettings(projectPath("settings/playback/arch.json"), root, __func__);
  // A missing file also lands here, because readSettings leaves root null.
  if (!root.isArray()) {
    ZLOG_WARN("get arch error");
    return;
  }
  const unsigned n = std::min(root.size(), static_cast<unsigned>(kArchCount));
  for (unsigned k = 0; k < n; ++k) {
    Json::Value& entry = root[k];
    arch[k].enable = member<bool>(entry, "enable", __func__).value_or(false);
    // enable is already set, but the three heights keep their old values when params is absent.
    if (isMissing(entry, "params")) continue;
    Json::Value& params = entry["params"];
    struct Row {
      const char* key;
      float st_arch::*field;
      const st_triple& limit;
    };
    const Row rows[] = {
        {"startHeight", &st_arch::startHeight, limits.archStartHeight},
        {"endHeight", &st_arch::endHeight, limits.archEndHeight},
        {"zLimit", &st_arch::zLimit, limits.archZLimit},
    };
    for (const Row& row : rows) {
      auto v = member<float>(params, row.key, __func__);
      // Each height is clamped against its own triple from st_default_load.
      arch[k].*row.field = v ? clampToLimit(*v, row.limit) : row.limit.def;
    }
  }
}

void JsonProjectReader::st_coord_load() {
  Json::Value user;
  readSettings(projectPath("settings/coordinate/user.json"), user, __func__);
  // A bad user file also stops the tool frames from loading.
  if (!user.isArray()) {
    ZLOG_WARN("get user tool error");
    return;
  }
  readFrames(user, userCoord, "get user coord error", __func__);

  Json::Value tool;
  readSettings(projectPath("settings/coordinate/tool.json"), tool, __func__);
  if (!tool.isArray()) {
    ZLOG_WARN("get tool tool error");
    return;
  }
  readFrames(tool, toolCoord, "get tool coord error", __func__);
}

void JsonProjectReader::st_temp_load() {
  Json::Value root;
  readSettings(projectPath("settings/quillon/config.json"), root, __func__);
  // Each index changes only when present and convertible; otherwise temp keeps its value.
  if (isMissing(root, "coordinate")) return;
  Json::Value& coordinate = root["coordinate"];
  if (auto v = member<int>(coordinate, "user", __func__)) temp.user = *v;
  if (auto v = member<int>(coordinate, "tool", __func__)) temp.tool = *v;
}

void JsonProjectReader::st_inch_load() {
  const std::string path = projectPath("settings/teach/inch.json");
  Json::Value root;
  // root stays null both when the file is absent and when readSettings resets it after a failed
  // parse.
  if (zelor::config::fileExists(path)) readSettings(path, root, __func__);
  // A file that does not parse counts as absent, like everywhere else.
  if (root.isNull()) {
    inch.distance = 0.1f;
    inch.angle = 0.1f;
    return;
  }
  // distance keeps its previous value when missing or of the wrong kind, while angle falls back to
  // 0.1.
  if (auto v = member<float>(root, "distance", __func__)) inch.distance = *v;
  inch.angle = member<float>(root, "angle", __func__).value_or(0.1f);
}

void JsonProjectReader::st_load_latchPos() {
  const std::string path = projectPath("settings/teach/latch_pos.json");
  // With no file, latchPos is left as it was and nothing is printed.
  if (!zelor::config::fileExists(path)) return;
  Json::Value root;
  readSettings(path, root, __func__);
  if (auto v = member<float>(root, "x", __func__)) latchPos.x = *v;
  if (auto v = member<float>(root, "y", __func__)) latchPos.y = *v;
  if (auto v = member<float>(root, "r", __func__)) latchPos.r = *v;
  if (isMissing(root, "jointAngle") || !root["jointAngle"].isArray()) {
    ZLOG_WARN("get pos template:jointAngle error");
  } else {
    Json::Value& angles = root["jointAngle"];
    // At most four angles are read; an unconvertible element is skipped and keeps that joint's old
    // value.
    const unsigned n = std::min(angles.size(), 4u);
    for (unsigned i = 0; i < n; ++i) {
      auto v = element<float>(angles, i, "jointAngle", __func__);
      if (!v) continue;
      latchPos.joint[i] = *v;
      std::printf("[%s], pos template:jointAngle[%u]: %f \n", __func__, i, latchPos.joint[i]);
    }
  }
  std::printf("[%s], pos template:[x,y,z,r]:[%f,%f,%f,%f] \n", __func__, latchPos.x, latchPos.y, latchPos.z,
              latchPos.r);
}

bool JsonProjectReader::st_temp_coord_save(int user, int tool) {
  const std::string path = projectPath("settings/quillon/config.json");
  Json::Value root;
  std::string errors;
  // A missing file skips parsing. A file that fails to parse is printed, and saving still goes on
  // with a new object that holds only the coordinate selection.
  if (zelor::config::fileExists(path) && !zelor::config::parseFile(path, root, errors)) {
    std::printf("read file[%s] error:%s\n", path.c_str(), errors.c_str());
  }
  // Only an object can hold the selection beside the other members.
  if (!root.isObject()) root = Json::Value(Json::objectValue);
  // A copy, so the other members of an existing coordinate object survive, and a non-object value
  // is replaced.
  Json::Value coordinate =
      root["coordinate"].isObject() ? root["coordinate"] : Json::Value(Json::objectValue);
  coordinate["user"] = user;
  coordinate["tool"] = tool;
  root["coordinate"] = coordinate;

  // temp is updated only after the file is written, so a failed save leaves memory matching the
  // old file.
  if (!zelor::config::saveTextFile(path, root.toStyledString())) {
    ZLOG_ERROR("Create file error");
    return false;
  }
  temp.user = user;
  temp.tool = tool;
  return true;
}
