#pragma once

// The options a move takes, one row per key, for both readers: the inline
// one ("SpeedJ=50" anywhere among a MovJ's arguments) and the keyed one
// ("SpeedJ=50" from a fixed position on, RelJointMovJ and the User moves).

#include <optional>
#include <string_view>

#include "lib/common/protocol/command_records.h"
#include "utils/json/project_records.h"

namespace zelor::modules::rpcExecuteApis {

enum class MoveOptionKind { Ratio, User, Tool, Cp };

struct MoveOption {
  const char* name;  // the keyed form's key; the inline form adds "="
  const char* inlineKey;
  MoveOptionKind kind;
  float tagPTPCommonParams::*ratio;  // the ratio's field, for Ratio only
  // The range an inline value is checked against: the kernel's ratios are
  // percent, the frames the project's tables, CP percent of the blend.
  int min;
  int max;
};

// In the order the inline reader tests the keys of one argument.
inline constexpr MoveOption kMoveOptions[] = {
    {"SpeedJ", "SpeedJ=", MoveOptionKind::Ratio, &tagPTPCommonParams::velocityRatio, 1, 100},
    {"SpeedL", "SpeedL=", MoveOptionKind::Ratio, &tagPTPCommonParams::xyzVelocityRatio, 1, 100},
    {"AccJ", "AccJ=", MoveOptionKind::Ratio, &tagPTPCommonParams::accelerationRatio, 1, 100},
    {"AccL", "AccL=", MoveOptionKind::Ratio, &tagPTPCommonParams::xyzAccelerationRatio, 1, 100},
    {"User", "User=", MoveOptionKind::User, nullptr, 0, kFrameCount - 1},
    {"Tool", "Tool=", MoveOptionKind::Tool, nullptr, 0, kFrameCount - 1},
    {"CP", "CP=", MoveOptionKind::Cp, nullptr, 0, 100},
};

// The row of a keyed option's key.
inline const MoveOption* moveOption(std::string_view name) {
  for (const MoveOption& option : kMoveOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// The CP row: its key and range are the CP reader's.
inline constexpr const MoveOption& kCpOption = kMoveOptions[6];
static_assert(kCpOption.kind == MoveOptionKind::Cp);

}  // namespace zelor::modules::rpcExecuteApis
