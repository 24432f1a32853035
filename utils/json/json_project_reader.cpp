/*
 * Builds the reader's records from the project tree. The constructor makes sure settings/quillon
 * exists under the project path, then runs loadAll, which calls each loader in a fixed order so
 * later loaders see limits and defaults already read. The params accessors copy loaded values into
 * member working records and return pointers to them, so each call overwrites what an earlier call
 * handed out.
 */
#include "utils/json/json_project_reader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <climits>

#include <json/value.h>

#include "utils/json/project_structure.h"
#include "utils/json/settings_json.h"
#include "lib/log/line_log.h"

JsonProjectReader::JsonProjectReader()
    : project(std::make_unique<st_project>()), structure(std::make_unique<st_structure>()) {
  const std::string quillonDir = zelor::config::projectPath("settings/quillon");
  // Only the quillon mkdir's failure is logged. The result of creating settings is ignored, since
  // mkdir makes no parent folders and that folder may already exist. Construction goes on to
  // loadAll either way.
  if (DIR* dir = opendir(quillonDir.c_str())) {
    closedir(dir);
  } else {
    // The settings folder may be missing too on a fresh tree.
    mkdir(zelor::config::projectPath("settings").c_str(), 0775);
    if (mkdir(quillonDir.c_str(), 0775) != 0) ZLOG_WARN("mkdir %s error", quillonDir.c_str());
  }
  loadAll();
}

JsonProjectReader::~JsonProjectReader() = default;

void JsonProjectReader::loadAll() {
  // The two property loaders come first: every later loader clamps to their
  // limits or takes their defaults.
  st_ratiodefault_load();
  st_default_load();
  st_common_load();
  st_types_load();
  st_teach_load();
  st_ioctrl_load();
  st_modbusctrl_load();
  st_playback_load();
  st_coord_load();
  st_temp_load();
  st_lynload_load();
  st_inch_load();
  st_load_latchPos();
  st_fanCtrl_load();
  st_extEstop_load();
  st_extAxis_load();
  st_setloadparams_load();
  st_collision_load();
  st_dynamicparams6_load();
  st_modbusIO_load();
}

bool JsonProjectReader::isEmptyItem(Json::Value* value, const char* key) {
  if (value == nullptr || key == nullptr) return true;
  return zelor::config::isMissing(*value, key);
}

int JsonProjectReader::paramsSpeedFactor() const {
  // The ratio is clamped to its limits, but those come from a file too.
  const float ratio = common.ratio;
  // Converting an out-of-range float to int is undefined, so NaN and infinity give 0 and larger
  // values saturate. For example, 3.9e9 gives INT_MAX and 12.7 truncates to 12.
  if (!std::isfinite(ratio)) return 0;
  if (ratio >= static_cast<float>(INT_MAX)) return INT_MAX;
  if (ratio <= static_cast<float>(INT_MIN)) return INT_MIN;
  return static_cast<int>(ratio);
}

tagPTPJointParams* JsonProjectReader::paramsPTPJoint() {
  // Only indexes 0 to 3 of the playback joint arrays are copied.
  for (int i = 0; i < 4; ++i) {
    ptpJoint.velocity[i] = playback.jointVelocity[i];
    ptpJoint.acceleration[i] = playback.jointAcceleration[i];
    ptpJoint.jerk[i] = playback.jointJerk[i];
  }
  return &ptpJoint;
}

tagPTPCoordinateParams* JsonProjectReader::paramsPTPCoordinate() {
  // Brace assignment fills tagPTPCoordinateParams in declaration order: the velocity pair, then
  // the acceleration pair, then the jerk pair.
  ptpCoordinate = {playback.coordinateVelocity[0],     playback.coordinateVelocity[1],
                   playback.coordinateAcceleration[0], playback.coordinateAcceleration[1],
                   playback.coordinateJerk[0],         playback.coordinateJerk[1]};
  return &ptpCoordinate;
}
