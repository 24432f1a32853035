// Relative points: a Cartesian or joint point moved by an offset, its other
// half computed by the kernel. Nothing moves the robot.

#include <cmath>
#include <cstdio>
#include <cstring>

#include <lua.hpp>

#include "plugin/functions/move_support.h"
#include "plugin/functions/point_table.h"
#include "utils/json/json_project_reader.h"
#include "plugin/plugin_lua.h"
#include "plugin/script_alarm.h"
#include "plugin/script_functions.h"

namespace {

// Raised when there is no answer or a short one; it is the same number as kRP's offsetAlarm.
constexpr int kNoAnswerAlarm = 36104;
constexpr int kSoftLimitAlarm = 36121;
constexpr int kUnreachableAlarm = 36122;
constexpr std::int32_t kSoftLimitResult = 18;

// Parameters that separate RP from RJ; field names the part of argument 1 that the offset is added
// to.
struct Relative {
  bool inverse;  // "RP": position in, joints computed
  const char* field;
  int pointAlarm;
  int offsetAlarm;
  const char* line;
};

constexpr Relative kRP{true, "coordinate", 36103, 36104, "RP params_coo: %f, %f, %f, %f\n"};
constexpr Relative kRJ{false, "joint", 36105, 36106, "RJ joint: %f, %f, %f, %f\n"};

// The integer field key of table index, 0 when it holds none.
lua_Integer integerField(lua_State* L, int index, const char* key, bool& present) {
  lua_getfield(L, index, key);
  // present only tells whether the key exists; a non-integer number such as 1.5, or any other
  // type, still yields 0.
  present = !lua_isnil(L, -1);
  int isInteger = 0;
  const lua_Integer value = lua_type(L, -1) == LUA_TNUMBER ? lua_tointegerx(L, -1, &isInteger) : 0;
  lua_pop(L, 1);
  return isInteger != 0 ? value : 0;
}

void selectFrame(const st_coord* table, lua_Integer index, tagCoordParamsFull& current) {
  // An out-of-range index leaves the current frame unchanged.
  if (index < 0 || index >= kFrameCount) return;
  const float* p = table[index].params;
  // The index and its four params replace the current frame, which is plugin state and stays
  // selected after the call.
  current = {static_cast<std::uint32_t>(index), p[0], p[1], p[2], p[3]};
}

int relativePoint(lua_State* L, const Relative& rel) {
  float offset[4];
  // The offset in argument 2 is checked before the point, so a bad offset is reported when both
  // are wrong.
  if (moves::readFour(L, 2, offset) != moves::Four::kOk) return raiseScriptAlarm(L, rel.offsetAlarm);
  std::printf("offset: %f, %f, %f, %f\n", offset[0], offset[1], offset[2], offset[3]);
  if (lua_type(L, 1) != LUA_TTABLE) return raiseScriptAlarm(L, rel.pointAlarm);
  // Drops extra arguments so the arm field fetched next lands at index 3, which pushPointTable
  // later copies.
  lua_settop(L, 2);

  // The arm text stays on the stack at 3 while it is used.
  lua_getfield(L, 1, "armOrientation");
  // A missing or non-string arm becomes an empty string, so arm is never null.
  if (lua_type(L, 3) != LUA_TSTRING) {
    lua_pop(L, 1);
    lua_pushstring(L, "");
  }
  const char* arm = lua_tostring(L, 3);
  std::printf("strArm = %s\n", arm);
  bool present = false;
  // present is discarded for tool and user, so a missing one reads as 0.
  const lua_Integer tool = integerField(L, 1, "tool", present);
  std::printf("nTool = %d\n", static_cast<int>(tool));
  const lua_Integer user = integerField(L, 1, "user", present);
  std::printf("nUser = %d\n", static_cast<int>(user));
  bool hasLoad = false;
  const lua_Integer load = integerField(L, 1, "load", hasLoad);
  if (hasLoad) std::printf("nLoad = %d\n", static_cast<int>(load));

  float moved[4] = {0, 0, 0, 0};
  lua_getfield(L, 1, rel.field);
  // A point without the field keeps moved at zero; the offset is added only to values that are
  // given.
  const bool given = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (given) {
    float values[4];
    if (moves::readFieldFour(L, 1, rel.field, values) != moves::Four::kOk) return raiseScriptAlarm(L, rel.pointAlarm);
    for (int i = 0; i < 4; ++i) {
      moved[i] = values[i] + offset[i];
      // A sum past float range, such as 3e38 + 3e38, becomes infinity and is refused.
      if (!std::isfinite(moved[i])) return raiseScriptAlarm(L, rel.pointAlarm);
    }
    std::printf(rel.line, moved[0], moved[1], moved[2], moved[3]);
  }

  pluginLua& plugin = pluginLua::instance();
  JsonProjectReader& reader = plugin.reader();
  // The tool and user indices select frames from the project reader into plugin state before the
  // pose is built from them.
  selectFrame(reader.toolCoord, tool, plugin.m_toolFrame);
  selectFrame(reader.userCoord, user, plugin.m_userFrame);

  KinematicsPose pose{};
  std::memcpy(pose.position, moved, sizeof moved);
  const tagCoordParamsFull& u = plugin.m_userFrame;
  const tagCoordParamsFull& t = plugin.m_toolFrame;
  const float userValues[4] = {u.x, u.y, u.z, u.r};
  const float toolValues[4] = {t.x, t.y, t.z, t.r};
  std::memcpy(pose.user, userValues, sizeof pose.user);
  std::memcpy(pose.tool, toolValues, sizeof pose.tool);
  if (rel.inverse) {
    // Only the exact strings "Right" and "right" give hand type 1; anything else, the empty
    // default included, gives 0.
    pose.handType = std::strcmp(arm, "Right") == 0 || std::strcmp(arm, "right") == 0 ? 1 : 0;
    pose.usedefhandType = 0;
  }
  // RP asks the kernel for the inverse calculation and RJ for the forward one.
  Packet* reply = rel.inverse ? plugin.alloc_GetPointInverseCal(&pose) : plugin.alloc_GetPointForwardCal(&pose);
  if (reply == nullptr) return raiseScriptAlarm(L, kNoAnswerAlarm);
  // Only a whole record is an answer.
  const bool whole = reply->paramBytes() == static_cast<int>(sizeof(KinematicsPose));
  KinematicsPose answer{};
  // Copied out before the packet that owns params is freed.
  if (whole) std::memcpy(&answer, reply->params, sizeof answer);
  plugin.freePluginPacket(reply);
  if (!whole) return raiseScriptAlarm(L, kNoAnswerAlarm);
  // Only the inverse call checks result; 18 maps to the soft-limit alarm and any other nonzero
  // value to the unreachable alarm.
  if (rel.inverse && answer.result != 0)
    return raiseScriptAlarm(L, answer.result == kSoftLimitResult ? kSoftLimitAlarm : kUnreachableAlarm);

  // Index 3 is the arm string held on the stack. RP returns its moved position with the computed
  // joints, and RJ its moved joints with the computed position; tool, user and load are echoed as
  // read.
  points::pushPointTable(
      L, {3, rel.inverse ? moved : answer.position, rel.inverse ? answer.position : moved, tool, user, hasLoad, load});
  return 1;
}

}  // namespace

int plugin_rp(lua_State* L) { return relativePoint(L, kRP); }

int plugin_rj(lua_State* L) { return relativePoint(L, kRJ); }
