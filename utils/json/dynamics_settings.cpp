// Collision detection, payload and dynamic model parameters. The first three
// loaders fill the process-wide records that the motion library reads.
#include <atomic>
#include <cstdio>
#include <string>

#include <json/value.h>

#include "utils/json/collision_switch.h"
#include "utils/json/json_project_reader.h"
#include "utils/json/parameter_globals.h"
#include "utils/json/settings_json.h"
#include "lib/log/line_log.h"

using zelor::config::isMissing;
using zelor::config::member;
using zelor::config::projectPath;
using zelor::config::readSettings;

namespace {

constexpr int kLevelCount = 5;
// The 4 is also the number of torDiff rows that GetTorDiffParams copies.
constexpr int kThresholdJoints = 4;  // joints 5 and 6 have no thresholds in the file

}  // namespace

// When the keys are absent, the switch, mode and level keep their previous values. resumeType and
// stopType, by contrast, are always stored and fall back to 0. The threshold table is read only
// for a level from 1 to 5.
void JsonProjectReader::st_collision_load() {
  Json::Value root;
  readSettings(projectPath("settings/function/collisionDect.json"), root, __func__);

  if (auto on = member<bool>(root, "value", __func__)) {
    zelor::config::setCollisionSwitch(*on ? 1 : 0);
    ZLOG_DEBUG("gIsCollisionDect:%d", zelor::config::collisionSwitchValue());
  }
  if (auto mode = member<int>(root, "mode", __func__)) {
    zelor::config::gCollisonMode = *mode;
    ZLOG_DEBUG("gCollisonMode:%d", zelor::config::gCollisonMode);
  }
  if (auto level = member<int>(root, "level", __func__)) {
    m_st_collisionParams.level = *level;
    ZLOG_DEBUG("level:%d", m_st_collisionParams.level);
  } else if (auto other = member<int>(root, "Level", __func__)) {
    // The capitalised key is only reported; it does not set the level.
    ZLOG_DEBUG("Level:%d", *other);
  }
  // The data server's light thread reads the reaction while a route reloads it.
  const int resumeType = member<int>(root, "resumeType", __func__).value_or(0);
  std::atomic_ref<int>(collisionStop.resumeType).store(resumeType, std::memory_order_relaxed);
  ZLOG_DEBUG("resumeType:%d", resumeType);
  const int stopType = member<int>(root, "stopType", __func__).value_or(0);
  std::atomic_ref<int>(collisionStop.stopType).store(stopType, std::memory_order_relaxed);
  ZLOG_DEBUG("stopType:%d", stopType);

  // A level of 0 or one out of range leaves the stored threshold table as it was.
  if (m_st_collisionParams.level < 1 || m_st_collisionParams.level > kLevelCount) return;

  Json::Value params;
  readSettings(projectPath("properties/collisionParams.json"), params, __func__);
  for (int k = 1; k <= kLevelCount; ++k) {
    const std::string key = "Level" + std::to_string(k);
    float values[kThresholdJoints];
    // Each LevelK must be an array of exactly six elements, though only the first four are read.
    bool ok = !isMissing(params, key.c_str()) && params[key].isArray() && params[key].size() == 6;
    for (unsigned j = 0; ok && j < kThresholdJoints; ++j) {
      const Json::Value& v = params[key][j];
      // Only JSON numbers count here, so a numeric string fails the level.
      auto number = v.isNumeric() ? zelor::config::convert<float>(v) : std::nullopt;
      if (!number) ok = false;
      else values[j] = *number;
    }
    // The first bad level ends the load. Earlier levels are already updated, and later ones keep
    // their old thresholds.
    if (!ok) {
      ZLOG_WARN("get %s error", key.c_str());
      return;
    }
    float (&torDiff)[6][5] = m_st_collisionParams.torDiff;
    // Rows are joints and columns are levels. Level3's four values go into torDiff[0..3][2].
    for (int j = 0; j < kThresholdJoints; ++j) torDiff[j][k - 1] = values[j];
    // Rows 4 and 5 are printed but never written by this loader.
    std::printf("st_collision_load torDiffJ1[%d]:1:%f,2:%f,3:%f,4:%f,5:%f,6:%f\n", k - 1, torDiff[0][k - 1],
                torDiff[1][k - 1], torDiff[2][k - 1], torDiff[3][k - 1], torDiff[4][k - 1], torDiff[5][k - 1]);
  }
}

// Each of the five keys goes through setLoadParam with its member pointer. A key that
// member<float> cannot convert leaves that field unchanged.
void JsonProjectReader::st_setloadparams_load() {
  Json::Value root;
  readSettings(projectPath("settings/function/loadParams.json"), root, __func__);
  struct Row {
    const char* key;
    float st_loadParams::*field;
  };
  static constexpr Row kRows[] = {
      {"inertiaX", &st_loadParams::inertiaX},   {"inertiaY", &st_loadParams::inertiaY},
      {"inertiaZ", &st_loadParams::inertiaZ},   {"loadValue", &st_loadParams::loadValue},
      {"toolLength", &st_loadParams::toolLength},
  };
  for (const Row& row : kRows) {
    // Absent is reported; null keeps the value silently.
    if (!root.isObject() || !root.isMember(row.key)) {
      ZLOG_WARN("get %s error", row.key);
      continue;
    }
    if (auto v = member<float>(root, row.key, __func__)) {
      setLoadParam(row.field, *v);
      ZLOG_DEBUG("%s:%f", row.key, *v);
    }
  }
}

// The model, gripper and limit sections are read independently. A missing section is logged and
// its fields are kept. Inside a section that is present, every listed field is written, with 0 for
// a missing or unconvertible key.
void JsonProjectReader::st_dynamicparams6_load() {
  Json::Value root;
  readSettings(projectPath("settings/function/dynamicsParams.json"), root, __func__);
  st_basicdynamicparams6& p = m_st_basicdynamicparams6;

  if (isMissing(root, "dynamicparams")) {
    ZLOG_ERROR("Can't find dynamicparams params");
  } else {
    Json::Value& model = root["dynamicparams"];
    struct Row {
      const char* key;
      float st_basicdynamicparams6::*field;
    };
    using P = st_basicdynamicparams6;
    static constexpr Row kRows[] = {
        {"ZZ1", &P::ZZ1}, {"FS1", &P::FS1}, {"FV1", &P::FV1}, {"ZZ2", &P::ZZ2}, {"MX2", &P::MX2},
        {"MY2", &P::MY2}, {"IA2", &P::IA2}, {"FS2", &P::FS2}, {"FV2", &P::FV2}, {"ZZ3", &P::ZZ3},
        {"M3", &P::M3},   {"FS3", &P::FS3}, {"FV3", &P::FV3}, {"ZZ4", &P::ZZ4}, {"FS4", &P::FS4},
        {"FV4", &P::FV4},
    };
    for (const Row& row : kRows) p.*row.field = member<float>(model, row.key, __func__).value_or(0.0f);
  }

  if (isMissing(root, "gripper")) {
    ZLOG_ERROR("Can't find gripper params");
  } else {
    Json::Value& gripper = root["gripper"];
    p.gripperWeight = member<float>(gripper, "weigth", __func__).value_or(0.0f);
    p.gripperInertia = member<float>(gripper, "inertia", __func__).value_or(0.0f);
    std::printf("### m_st_basicdynamicparams6 weight = %f, inertia= %f ###\n", p.gripperWeight,
                p.gripperInertia);
  }

  if (isMissing(root, "limit")) {
    ZLOG_ERROR("Can't find limit params");
    return;
  }
  Json::Value& limit = root["limit"];
  // The keys run from torqueLimit1 to torqueLimit6, filling torqueLimit[0..5].
  for (int i = 0; i < 6; ++i) {
    const std::string key = "torqueLimit" + std::to_string(i + 1);
    p.torqueLimit[i] = member<float>(limit, key.c_str(), __func__).value_or(0.0f);
  }
  std::printf(
      "### m_st_basicdynamicparams6 torqueLimit1 = %f, torqueLimit2= %f, torqueLimit3=%f, torqueLimit4 = %f, "
      "torqueLimit5= %f, torqueLimit6=%f ###\n",
      p.torqueLimit[0], p.torqueLimit[1], p.torqueLimit[2], p.torqueLimit[3], p.torqueLimit[4], p.torqueLimit[5]);
}

// Returns 1 only when the dynamics, load, optimalRatio and torqueLimit sections are all present. A
// field is overwritten only when its key converts, so other fields keep the caller's values. A
// missing later section returns 0 after the earlier sections have already been written into
// params.
int JsonProjectReader::st_dynamics_load(st_dynamicParams& params) {
  Json::Value root;
  readSettings(projectPath("properties/dynamics.json"), root, __func__);
  if (isMissing(root, "dynamics") || !root["dynamics"].isObject()) return 0;

  Json::Value& model = root["dynamics"];
  using D = st_dynamicParams;
  struct Row {
    const char* key;
    float D::*field;
  };
  static constexpr Row kRows[] = {
      {"ZZ1", &D::ZZ1},   {"FS1", &D::FS1},   {"FV1", &D::FV1},   {"XX2", &D::XX2},   {"ZZ2", &D::ZZ2},
      {"MX2", &D::MX2},   {"MY2", &D::MY2},   {"FS2", &D::FS2},   {"FV2", &D::FV2},   {"XX3", &D::XX3},
      {"ZZ3", &D::ZZ3},   {"MX3", &D::MX3},   {"MY3", &D::MY3},   {"FS3", &D::FS3},   {"FV3", &D::FV3},
      {"XX4", &D::XX4},   {"ZZ4", &D::ZZ4},   {"MX4", &D::MX4},   {"XX5", &D::XX5},   {"ZZ5", &D::ZZ5},
      {"MX5", &D::MX5},   {"MY5", &D::MY5},   {"XX6", &D::XX6},   {"MX6", &D::MX6},   {"XX7", &D::XX7},
      {"ZZ7", &D::ZZ7},   {"MX7", &D::MX7},   {"MY7", &D::MY7},   {"XX8", &D::XX8},   {"ZZ8", &D::ZZ8},
      {"MX8", &D::MX8},   {"MX9", &D::MX9},   {"MY9", &D::MY9},   {"ZZ10", &D::ZZ10}, {"IA10", &D::IA10},
      {"FS10", &D::FS10}, {"FV10", &D::FV10},
  };
  // Ties the table to its 37 model fields, so adding a row without updating the count fails to
  // compile.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == 37);
  for (const Row& row : kRows) {
    if (auto v = member<float>(model, row.key, __func__)) params.*row.field = *v;
  }

  // The double fields hold the file's number at float precision.
  if (isMissing(root, "load")) return 0;
  if (auto v = member<float>(root["load"], "weight", __func__)) params.loadWeight = *v;
  if (isMissing(root, "optimalRatio")) return 0;
  if (auto v = member<float>(root["optimalRatio"], "num", __func__)) params.optimalRatio = *v;
  if (isMissing(root, "torqueLimit")) return 0;
  Json::Value& torque = root["torqueLimit"];
  // Only torque1 to torque4 are read, into torqueLimit[0..3].
  for (int i = 0; i < 4; ++i) {
    const std::string key = "torque" + std::to_string(i + 1);
    if (auto v = member<float>(torque, key.c_str(), __func__)) params.torqueLimit[i] = *v;
  }
  return 1;
}

// Level 0 turns the collision switch off and leaves torDiffSelection as the previous call left it.
// Levels 1 to 5 copy that level's column, and any other level gets fixed thresholds. The pointer
// always refers to the same member record, so each call changes what earlier callers see.
tagTorDiffParams* JsonProjectReader::GetTorDiffParams() {
  const int level = m_st_collisionParams.level;
  if (level == 0) {
    zelor::config::setCollisionSwitch(0);
  } else if (level >= 1 && level <= kLevelCount) {
    for (int j = 0; j < kThresholdJoints; ++j) {
      // For example, level 2 copies torDiff[j][1] for joints 0 to 3.
      torDiffSelection.torDiff[j] = m_st_collisionParams.torDiff[j][level - 1];
    }
  } else {
    torDiffSelection = {{3.0f, 3.0f, 1.2f, 0.15f}};
  }
  std::printf("GetTorDiffParams m_st_collisionParams.level:%d, 1:%f,2:%f,3:%f,4:%f\n", level,
              torDiffSelection.torDiff[0], torDiffSelection.torDiff[1], torDiffSelection.torDiff[2],
              torDiffSelection.torDiff[3]);
  return &torDiffSelection;
}
