// Frame tables, frame correction, collision level and latch.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include <lua.hpp>

#include "utils/json/json_project_reader.h"
#include "lib/log/line_log.h"
#include "plugin/plugin_lua.h"
#include "plugin/script_functions.h"

namespace {

// This alarm is set, and a Lua error raised, when the collision level is not an integer.
constexpr int kCollisionAlarm = 46097;

// Toward zero; a value no integer can hold reads as 0.
lua_Integer truncated(float value) {
  // 9.0e18 is just below the lua_Integer limit of about 9.22e18, so the cast cannot overflow. NaN
  // and infinity also give 0. Finite values truncate toward zero: -3.7 gives -3.
  if (!std::isfinite(value) || std::fabs(value) >= 9.0e18f) return 0;
  return static_cast<lua_Integer>(value);
}

// Up to max numbers of the table at index into out (zeros beyond).
void readValues(lua_State* L, int index, float* out, int max) {
  // All six floats are always cleared, whatever max is, so out must hold at least six. A non-table
  // argument leaves all zeros. Elements that are not numbers read as 0 through lua_tonumber. For
  // example, {1, 2, 3} with max 6 gives 1, 2, 3, 0, 0, 0.
  std::memset(out, 0, sizeof(float) * 6);
  const int n = lua_type(L, index) == LUA_TTABLE ? static_cast<int>(lua_rawlen(L, index)) : 0;
  for (int i = 0; i < n && i < max; ++i) {
    lua_rawgeti(L, index, i + 1);
    out[i] = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
}

// Argument 1 is the frame index and argument 2 a table of up to six values. The values are printed
// before the range check, and an index outside 0..kFrameCount-1 is dropped silently. A valid index
// overwrites the reader's in-memory entry and marks it enabled; no packet is sent.
int setFrame(lua_State* L, bool tool) {
  const int index = static_cast<int>(lua_tointeger(L, 1));
  float values[6];
  readValues(L, 2, values, 6);
  const char* name = tool ? "tool" : "user";
  std::printf("[set_%s]:index:%d, update to %s:[[%f,%f,%f,%f,%f,%f]\n", name, index, name, values[0], values[1],
              values[2], values[3], values[4], values[5]);
  if (index < 0 || index >= kFrameCount) return 0;
  JsonProjectReader& reader = pluginLua::instance().reader();
  st_coord& entry = tool ? reader.toolCoord[index] : reader.userCoord[index];
  entry.enable = true;
  std::memcpy(entry.params, values, sizeof values);
  return 0;
}

// The diff table holds six values for a tool and four for a user frame; the rest are zero. For a
// valid index, the entry's first four params go into m_toolFrame or m_userFrame even when the
// entry is disabled. They go into params.coordinate only when it is enabled, so a disabled or
// out-of-range frame is sent as a zero coordinate. The call is unqueued and returns one six-value
// table.
int calcFrame(lua_State* L, bool tool) {
  pluginLua& plugin = pluginLua::instance();
  const int index = static_cast<int>(lua_tointeger(L, 1));
  const auto direction = static_cast<std::uint8_t>(lua_tointeger(L, 2));
  CorrectParams_t params{};
  float diff[6];
  readValues(L, 3, diff, tool ? 6 : 4);
  std::memcpy(params.diff, diff, sizeof diff);
  if (index >= 0 && index < kFrameCount) {
    const st_coord& entry = tool ? plugin.reader().toolCoord[index] : plugin.reader().userCoord[index];
    tagCoordParamsFull& current = tool ? plugin.m_toolFrame : plugin.m_userFrame;
    current.x = entry.params[0];
    current.y = entry.params[1];
    current.z = entry.params[2];
    current.r = entry.params[3];
    // Only four floats are copied, so coordinate[4] and [5] stay zero.
    if (entry.enable) std::memcpy(params.coordinate, entry.params, 4 * sizeof(float));
  }
  params.matrix_direction = direction;
  const char* name = tool ? "calc_tool" : "calc_user";
  const float* c = params.coordinate;
  std::printf("[%s]: index:%d, direction:%d, diff:[%f,%f,%f,%f,%f,%f],coordinate:[%f,%f,%f,%f,%f,%f]\n", name, index,
              direction, diff[0], diff[1], diff[2], diff[3], diff[4], diff[5], c[0], c[1], c[2], c[3], c[4], c[5]);

  float result[6] = {};
  if (Packet* reply = plugin.alloc_setUserMatrixCalcParams(&params, false)) {
    // Without the six values (the kernel's answer to non-finite input) there is no result.
    if (reply->paramBytes() >= static_cast<int>(sizeof result)) std::memcpy(result, reply->params, sizeof result);
    plugin.freePluginPacket(reply);
  }
  lua_createtable(L, 6, 0);
  for (int i = 0; i < 6; ++i) {
    lua_pushnumber(L, result[i]);
    lua_rawseti(L, -2, i + 1);
  }
  std::printf("[%s]: result:[%f,%f,%f,%f,%f,%f]\n", name, result[0], result[1], result[2], result[3], result[4],
              result[5]);
  return 1;
}

// A queued latch command: its index is the result.
int latchCommand(lua_State* L, Packet* reply) {
  // A null reply returns no values. Otherwise the queue index is both returned to the script and
  // related to the current line.
  pluginLua& plugin = pluginLua::instance();
  if (reply == nullptr) {
    ZLOG_DEBUG("pack:null, Queue:%d", 1);
    return 0;
  }
  std::uint64_t index = 0;
  std::memcpy(&index, reply->params, sizeof index);
  plugin.freePluginPacket(reply);
  lua_pushinteger(L, static_cast<lua_Integer>(index));
  plugin.relateQueueIndex(L, index);
  return 1;
}

}  // namespace

int plugin_set_user(lua_State* L) { return setFrame(L, false); }

int plugin_set_tool(lua_State* L) { return setFrame(L, true); }

int plugin_calc_user(lua_State* L) { return calcFrame(L, false); }

int plugin_calc_tool(lua_State* L) { return calcFrame(L, true); }

int plugin_setCollisionLevel(lua_State* L) {
  pluginLua& plugin = pluginLua::instance();
  if (!lua_isinteger(L, 1)) {
    // luaL_error does not return normally. It raises the error after the alarm is set, and its
    // return statement only satisfies the signature.
    plugin.SetScriptAlarm(kCollisionAlarm);
    return luaL_error(L, "Error alarm id:%d", kCollisionAlarm);
  }
  const int level = static_cast<int>(lua_tointeger(L, 1));
  ZLOG_TRACE("plugin_setCollisionLevel:%d", level);
  // The level is sent unqueued, and the reply is freed without being read.
  if (Packet* reply = plugin.alloc_SetCollisionLevel(level, false))
    plugin.freePluginPacket(reply);
  else
    ZLOG_DEBUG("pack:null, Queue:%d", 0);
  return 0;
}

int plugin_set_latch(lua_State* L) {
  // A non-integer argument reads as 0, and only the low byte is kept. plugin_latch_enable converts
  // its argument the same way.
  const auto condition = static_cast<std::uint8_t>(lua_tointeger(L, 1));
  ZLOG_DEBUG("plugin_set_latch,condition : %d", condition);
  return latchCommand(L, pluginLua::instance().alloc_SetLatch(condition, true));
}

int plugin_latch_enable(lua_State* L) {
  const auto enable = static_cast<std::uint8_t>(lua_tointeger(L, 1));
  ZLOG_DEBUG("plugin_latch_enable,isEnable : %d", enable);
  return latchCommand(L, pluginLua::instance().alloc_latchEnable(enable, true));
}

int plugin_get_latch_pos(lua_State* L) {
  pluginLua& plugin = pluginLua::instance();
  ZLOG_DEBUG("plugin_get_latch_pos into");
  std::uint8_t valid = 0;
  float pose[4] = {};
  // This polls every 500 ms with no timeout until byte 0 of a reply is nonzero. valid changes only
  // when a reply arrives, so null replies keep the loop going. The four pose floats start at byte
  // offset 4.
  while (true) {
    if (Packet* reply = plugin.alloc_GetLatchPose()) {
      valid = reply->params[0];
      std::memcpy(pose, reply->params + 4, sizeof pose);
      plugin.freePluginPacket(reply);
    }
    if (valid != 0) break;
    std::printf("wait for get latch pos ... isvalid:%d, [%f,%f,%f,%f]\n", valid, pose[0], pose[1], pose[2], pose[3]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ZLOG_DEBUG("plugin_get_latch_pos,isvalid : %d", valid);
  lua_createtable(L, 0, 2);
  lua_pushinteger(L, valid);
  lua_setfield(L, -2, "isok");
  lua_createtable(L, 4, 0);
  for (int i = 0; i < 4; ++i) {
    // Coordinates are returned as integers through truncated, so 12.9 becomes 12 and NaN becomes
    // 0.
    lua_pushinteger(L, truncated(pose[i]));
    lua_rawseti(L, -2, i + 1);
  }
  lua_setfield(L, -2, "coordinate");
  plugin.relateQueueIndex(L, 0);
  return 1;
}
