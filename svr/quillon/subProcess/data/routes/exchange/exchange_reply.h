#pragma once

// The reply of the pendant's status exchange, kept between exchanges: a
// member that a later exchange does not rewrite keeps its last value. Its
// text is the one JsonCpp's StyledWriter gives for the same members (sorted
// by name, three-space indent), written straight into a kept string.

#include <cstdint>
#include <string>
#include <vector>

#include "utils/json/project_records.h"

struct ExchangeReply {
  static constexpr int kJoints = 4;
  static constexpr int kLocalBytes = 8;
  static constexpr int kCollisionAxes = 6;
  static constexpr int kMaxSlaves = kModbusDeviceCount;
  // 100 points a slave, 8 to a byte.
  static constexpr int kMaxSlaveBytes = 13;

  struct SlaveBytes {
    int count = 0;
    int bytes[kMaxSlaveBytes] = {};
  };

  // Fixed texts ("none", "joint", ...; see the writer's note on texts).
  const char* controlMode = "none";
  const char* dragMode = "disable";
  const char* coordinate = "none";
  const char* jogMode = "none";
  const char* autoManual = "none";
  const char* prjState = "";
  int toolCoordinate = 0;
  int userCoordinate = 0;
  int armOrientation = 0;
  float joints[kJoints] = {};
  float cartesian[kJoints] = {};
  // [position, 0, 0] once written.
  bool hasAuxJoint = false;
  float auxJoint = 0.0f;
  int outputs[kLocalBytes] = {};
  int inputs[kLocalBytes] = {};
  // extendDO and extendDI, once written.
  bool hasExtend = false;
  int extendSlaves = 0;
  SlaveBytes extendDO[kMaxSlaves];
  SlaveBytes extendDI[kMaxSlaves];
  // isCollision and collisionAxes, once written.
  bool hasCollision = false;
  int isCollision = 0;
  int collisionAxes[kCollisionAxes] = {};
  std::int32_t isSafeSuspend = 0;
  // alarms: the alarm numbers, then one list per joint and one for the
  // auxiliary axis, each [code] when its code is not 0, else [].
  std::vector<int> alarmNumbers;
  std::uint32_t servoCodes[kJoints] = {};
  std::uint16_t auxCode = 0;

  // The styled text into out (emptied first), ending with a line end.
  void write(std::string& out) const;
};
