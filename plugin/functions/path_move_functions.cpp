// Arc, circle and jump moves, and the queued wait.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <lua.hpp>

#include "lib/common/protocol/ptp_mode.h"
#include "plugin/functions/move_support.h"
#include "lib/log/line_log.h"
#include "plugin/lua_numbers.h"
#include "plugin/plugin_lua.h"
#include "plugin/point_options.h"
#include "plugin/script_alarm.h"
#include "plugin/script_functions.h"

namespace {

// Raised by axisStep when extraConf reports a negative status.
constexpr int kExterAxisNotReady = 36120;
// The largest wait, in milliseconds, that plugin_wait queues; larger requests are cut to it.
constexpr lua_Number kMaxWaitMs = 3600000;

// "coordinate" of the point at index into out; raises missing or element.
void readPoint(lua_State* L, int index, int missingAlarm, int elementAlarm, float* out) {
  // On either failure the matching alarm is raised; out may already hold the elements read before
  // the bad one.
  const moves::Four read = moves::readFieldFour(L, index, "coordinate", out);
  if (read == moves::Four::kMissing) raiseScriptAlarm(L, missingAlarm);
  if (read == moves::Four::kNotNumber) raiseScriptAlarm(L, elementAlarm);
}

// The external-axis step of the point at index; true when it ran.
bool axisStep(lua_State* L, int index) {
  float position = 0.0f;
  // Does no axis work when the point has no "auxJoint" or a switch is off. auxPosition has already
  // marked isSYNC in the first case that has a position.
  if (!moves::auxPosition(L, index, position) || !moves::extAxisSwitchedOn()) return false;
  if (moves::extraConf(position) < 0) raiseScriptAlarm(L, kExterAxisNotReady);
  return true;
}

// temp is the working copy of m_params that processPointParams fills. finish hands it to
// recoveryPointParams before the move's ending.
struct PathMove {
  ParamTempValue temp;
  int sync;
  bool axis;
};

int finish(lua_State* L, Packet* reply, PathMove& move) {
  recoveryPointParams(move.temp);
  moves::Ending ending;
  ending.sync = move.sync;
  ending.axisWait = move.axis;
  // Every path move re-selects the frames, whether or not a reply arrives.
  ending.recoverFrames = true;
  return moves::finishMove(L, reply, ending);
}

void copyPoint(const float* values, tagARCPoint& point) {
  point = {values[0], values[1], values[2], values[3]};
}

}  // namespace

int plugin_arc3(lua_State* L) {
  if (lua_gettop(L) < 2 || lua_type(L, 1) != LUA_TTABLE || lua_type(L, 2) != LUA_TTABLE)
    return raiseScriptAlarm(L, 36608);
  pluginLua& plugin = pluginLua::instance();
  PathMove move{plugin.m_params, 0, false};
  processPointParams(L, move.temp, "Arc3", 45059, 2, &move.sync);
  // The axis is moved, and in the sync case waited for, before the arc is queued; its position
  // comes from the end point, argument 2.
  move.axis = axisStep(L, 2);
  float end[4];
  float on[4];
  readPoint(L, 2, 36609, 36610, end);
  readPoint(L, 1, 36609, 36610, on);
  tagARCCmd arc{};
  copyPoint(on, arc.cirPoint);
  copyPoint(end, arc.toPoint);
  return finish(L, plugin.alloc_SetARCCmd(&arc, 1), move);
}

int plugin_circle3(lua_State* L) {
  // A count beyond the record's u32 would turn into another number of turns.
  lua_Integer count = 0;
  // A count of 0 is allowed; -1 and 4294967296 raise 40960.
  if (lua_gettop(L) <= 2 || lua_type(L, 1) != LUA_TTABLE || lua_type(L, 2) != LUA_TTABLE || !lua_isinteger(L, 3) ||
      (count = lua_tointeger(L, 3)) < 0 || count > std::numeric_limits<std::uint32_t>::max())
    return raiseScriptAlarm(L, 40960);
  pluginLua& plugin = pluginLua::instance();
  PathMove move{plugin.m_params, 0, false};
  processPointParams(L, move.temp, "Circle3", 45056, 1, &move.sync);
  move.axis = axisStep(L, 2);
  float second[4];
  float first[4];
  readPoint(L, 2, 40961, 40962, second);
  // The first point uses the arc alarms, not the circle's own.
  readPoint(L, 1, 36609, 36610, first);
  tagCircleCmd circle{};
  copyPoint(first, circle.cirPoint);
  copyPoint(second, circle.toPoint);
  circle.count = static_cast<std::uint32_t>(count);
  ZLOG_DEBUG("plugin_circle3:%f,%f,%f,%f,to:%f,%f,%f,%f, count:%d", first[0], first[1], first[2], first[3], second[0],
             second[1], second[2], second[3], static_cast<int>(circle.count));
  return finish(L, plugin.alloc_SetCircleCmd(&circle, 1), move);
}

int plugin_jump(lua_State* L) {
  if (lua_gettop(L) < 1 || lua_type(L, 1) != LUA_TTABLE) return raiseScriptAlarm(L, 36864);
  pluginLua& plugin = pluginLua::instance();
  PathMove move{plugin.m_params, 0, false};
  processPointParams(L, move.temp, "Jump", 45057, 1, &move.sync);
  move.axis = axisStep(L, 1);
  float target[4];
  readPoint(L, 1, 36865, 36866, target);
  tagPTPCmd jump{};
  jump.ptpMode = PTPJUMPXYZMode;
  jump.x = target[0];
  jump.y = target[1];
  jump.z = target[2];
  jump.r = target[3];
  ZLOG_DEBUG("plugin_jump:%f,%f,%f,%f", target[0], target[1], target[2], target[3]);
  return finish(L, plugin.alloc_SetPTPCmd(&jump, 1), move);
}

int plugin_wait(lua_State* L) {
  // NaN is neither above nor below a bound: refused as a non-number.
  if (lua_type(L, 1) != LUA_TNUMBER || std::isnan(lua_tonumber(L, 1))) {
    ZLOG_DEBUG("*** [pluginLua::wait]: is not integer");
    return 0;
  }
  const lua_Number ms = lua_tonumber(L, 1);
  if (ms <= 0) return 0;
  tagWAITCmd wait{};
  // Fractions are truncated: 5000.9 ms is sent as 5000, and 7200000 is cut to 3600000.
  wait.timeout = ms > kMaxWaitMs ? static_cast<std::uint32_t>(kMaxWaitMs) : static_cast<std::uint32_t>(ms);
  ZLOG_DEBUG("*** [pluginLua::wait]: %d ms", static_cast<int>(wait.timeout));
  pluginLua& plugin = pluginLua::instance();
  if (Packet* reply = plugin.alloc_SetWAITCmd(&wait, 1)) {
    std::uint64_t index = 0;
    std::memcpy(&index, reply->params, sizeof index);
    plugin.freePluginPacket(reply);
    // The index is tied to the line but not pushed or waited for; the call always gives no
    // results.
    plugin.relateQueueIndex(L, index);
  }
  return 0;
}
