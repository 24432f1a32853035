/*
 * Helpers shared by the Lua move functions: checked reads of script numbers and four-element
 * tables, alarm text, the external axis and the common ending of a queued move. The axis helpers
 * send single commands through the plugin singleton. axisCommand writes a code with a float, and
 * axisRead reads one. extraConf builds on them: it may set the axis speed and accel ratios, sends
 * the move, waits on the returned command index when SYNC is on, then puts back the plugin's
 * remembered ratios. auxPosition sets isSYNC under m_option_mutex, and extraConf later copies the
 * options under that same mutex. finishMove ties a queued reply's index to the script line and
 * waits for it, and may call syncExter, which drains the kernel queue, the print queue and the
 * axis before reporting the call and run lines.
 */
#include "plugin/functions/move_support.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <lua.hpp>

#include "utils/json/json_project_reader.h"
#include "lib/log/line_log.h"
#include "plugin/plugin_lua.h"
#include "plugin/script_alarm.h"

using namespace std::chrono_literals;

namespace moves {

namespace {

// auxPosition raises this when "auxJoint" is present but its element 1 is not a finite number of 0
// or more.
constexpr int kAuxAlarm = 36098;
// Codes in the external-axis command record: 8, 9 and 10 are writes sent through axisCommand; 16
// and 17 are reads sent through axisRead.
constexpr std::uint32_t kAxisMove = 8;
constexpr std::uint32_t kAxisSpeed = 9;
constexpr std::uint32_t kAxisAccel = 10;
constexpr std::uint32_t kAxisIndex = 16;
constexpr std::uint32_t kAxisDone = 17;
// The parameter bytes of a whole code-16 reply: index and status.
constexpr int kAxisIndexReplyParams = 8;
// The sleep between polls in waitAxisIndex and syncExter.
constexpr auto kPollPeriod = 50ms;

// The first 8 parameter bytes of an axis reply: a u32 index at offset 0 and an i32 status at
// offset 4.
struct AxisReply {
  std::uint32_t index;
  std::int32_t status;
};

// One external-axis write, not queued; status -1 without a reply.
AxisReply axisCommand(std::uint32_t code, float value) {
  pluginLua& plugin = pluginLua::instance();
  stTramletCmd cmd{};
  cmd.cmd = code;
  cmd.value.f = value;
  cmd.third = 0;
  Packet* reply = plugin.alloc_SetExterAxisCmd(cmd, 0);
  // A missing reply becomes status -1, which is how extraConf reports a missing reply as -1.
  if (reply == nullptr) return {0, -1};
  AxisReply out{};
  std::memcpy(&out.index, reply->params, sizeof out.index);
  std::memcpy(&out.status, reply->params + 4, sizeof out.status);
  // Both fields are copied out before the packet is freed; the reply must not be read after this.
  plugin.freePluginPacket(reply);
  return out;
}

// A read of the axis (codes 16, 17) with value 0; null without a reply.
Packet* axisRead(std::uint32_t code) {
  stTramletCmd cmd{};
  cmd.cmd = code;
  cmd.value.i = 0;
  cmd.third = 0;
  return pluginLua::instance().alloc_GetExterAxisCmd(cmd, 0);
}

// Sends a percent as a fraction, so 50 goes out as 0.5 with code 9 or 10. The command index is
// dropped: the result is the negative status or 0.
int ratioCommand(bool speed, float percent) {
  std::printf(speed ? "speed set %f%%\n" : "accel set %f%%\n", static_cast<double>(percent));
  const AxisReply reply = axisCommand(speed ? kAxisSpeed : kAxisAccel, percent / 100.0f);
  return reply.status < 0 ? reply.status : 0;
}

// Polls code 16 until the axis has taken command index kept.
int waitAxisIndex(std::uint32_t kept) {
  pluginLua& plugin = pluginLua::instance();
  // Has no time limit. It returns only on a negative status or once the axis index reaches kept.
  while (true) {
    Packet* reply = axisRead(kAxisIndex);
    if (reply == nullptr) continue;
    // A reply of any other size is dropped and read again, because the two copies below need all 8
    // bytes.
    if (reply->paramBytes() != kAxisIndexReplyParams) {
      plugin.freePluginPacket(reply);
      continue;
    }
    AxisReply read{};
    std::memcpy(&read.index, reply->params, sizeof read.index);
    std::memcpy(&read.status, reply->params + 4, sizeof read.status);
    plugin.freePluginPacket(reply);
    if (read.status < 0) return read.status;
    // Uses >= so an axis already past the index also counts: with kept 5, a read index of 7
    // returns 0.
    if (read.index >= kept) return 0;
    std::this_thread::sleep_for(kPollPeriod);
  }
}

}  // namespace

// The lua_type check turns away numeric strings that lua_tonumber would convert. 3.4e38 lies just
// under the float maximum, so a value like 3.5e38, which would overflow in the cast, gives false.
bool finiteFloat(lua_State* L, int index, float& out) {
  if (lua_type(L, index) != LUA_TNUMBER) return false;
  const lua_Number value = lua_tonumber(L, index);
  if (!std::isfinite(value) || std::fabs(value) > 3.4e38) return false;
  out = static_cast<float>(value);
  return true;
}

Four readFour(lua_State* L, int index, float* out) {
  if (lua_type(L, index) != LUA_TTABLE) return Four::kMissing;
  // Made absolute because each lua_rawgeti pushes a value, which would shift a negative index such
  // as the -1 that readFieldFour passes.
  const int table = lua_absindex(L, index);
  for (int i = 0; i < 4; ++i) {
    lua_rawgeti(L, table, i + 1);
    const bool ok = finiteFloat(L, -1, out[i]);
    lua_pop(L, 1);
    // A nil or non-number element stops the read, leaving the elements before it already written
    // to out.
    if (!ok) return Four::kNotNumber;
  }
  return Four::kOk;
}

Four readFieldFour(lua_State* L, int index, const char* field, float* out) {
  if (lua_type(L, index) != LUA_TTABLE) return Four::kMissing;
  lua_getfield(L, index, field);
  const Four result = lua_type(L, -1) == LUA_TTABLE ? readFour(L, -1, out) : Four::kMissing;
  // The field is popped on every path, so the stack is balanced for the caller.
  lua_pop(L, 1);
  return result;
}

AlarmText alarmText(int code) {
  AlarmText out{};
  pluginLua::instance().alarmMessage(code, out.text, sizeof out.text);
  return out;
}

int raiseMessage(lua_State* L, int code, const char* message) { return raiseAlarmError(L, code, message); }

// A missing or nil "auxJoint" gives false without an alarm. A field that is present but not a
// table, or a bad element 1, raises kAuxAlarm.
bool auxPosition(lua_State* L, int index, float& position) {
  if (lua_type(L, index) != LUA_TTABLE) return false;
  lua_getfield(L, index, "auxJoint");
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  bool ok = false;
  if (lua_type(L, -1) == LUA_TTABLE) {
    lua_rawgeti(L, -1, 1);
    // The slide reads a negative target as its mirror: no such position.
    ok = finiteFloat(L, -1, position) && position >= 0.0f;
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  if (!ok) return raiseScriptAlarm(L, kAuxAlarm) != 0;
  {
    // isSYNC is written under the lock that extraConf holds while it copies the options.
    std::lock_guard lock(pluginLua::m_option_mutex);
    pluginLua::instance().m_options.isSYNC = 1;
  }
  return true;
}

bool extAxisSwitchedOn() {
  const st_extAxis& axis = pluginLua::instance().reader().extAxis;
  return axis.auxJoint && axis.addPoints;
}

int extraConf(float position) {
  pluginLua& plugin = pluginLua::instance();
  // The options are copied, and the lock is released before any axis command runs.
  Options_t options;
  {
    std::lock_guard lock(pluginLua::m_option_mutex);
    options = plugin.m_options;
  }
  std::printf("%c SYNC: %d\n%c speedE: %f\n%c accelE: %f\n", options.isSYNC ? '*' : '_', options.SYNC,
              options.isSpeedE ? '*' : '_', static_cast<double>(options.SpeedE), options.isAccE ? '*' : '_',
              static_cast<double>(options.AccE));
  if (options.isSpeedE) {
    if (const int status = ratioCommand(true, options.SpeedE); status < 0) return status;
  }
  if (options.isAccE) {
    if (const int status = ratioCommand(false, options.AccE); status < 0) return status;
  }
  // Sync needs both the isSYNC mark and a nonzero SYNC.
  const bool sync = options.isSYNC && options.SYNC != 0;
  // Without sync the target goes out negated, so 120.0 is sent as -120.0. auxPosition refuses
  // negative positions, so the sign alone separates the two cases.
  const AxisReply moved = axisCommand(kAxisMove, sync ? position : -position);
  if (moved.status < 0) return moved.status;
  if (sync) {
    // Only in the sync case does the call wait for the axis to reach the index from the move
    // reply.
    if (const int status = waitAxisIndex(moved.index); status < 0) return status;
  }
  // The ratios changed above are set back to the plugin's m_speedRatio and m_accelRatio. An
  // earlier failure returns before this, so they stay changed.
  if (options.isSpeedE) {
    if (const int status = ratioCommand(true, plugin.m_speedRatio); status < 0) return status;
  }
  if (options.isAccE) {
    if (const int status = ratioCommand(false, plugin.m_accelRatio); status < 0) return status;
  }
  return 0;
}

void syncExter() {
  pluginLua& plugin = pluginLua::instance();
  // The order is fixed: the kernel's command queue first, then the print queue (only while the
  // monitors run), then the axis's done flag.
  plugin.waitAllCmdDone();
  std::printf("[%s], all cmd done.\n", "plugin_sync_exter");
  while (plugin.monitorsRunning() && pluginLua::m_printQueue.getSize() > 0) std::this_thread::sleep_for(kPollPeriod);
  while (true) {
    if (Packet* reply = axisRead(kAxisDone)) {
      // A code-17 reply holds a done byte at offset 0 and an i32 status at offset 1. The loop ends
      // on done or on a negative status, and a missing reply just sleeps and retries.
      const std::uint8_t done = reply->params[0];
      std::int32_t status = 0;
      std::memcpy(&status, reply->params + 1, sizeof status);
      plugin.freePluginPacket(reply);
      if (done != 0 || status < 0) break;
    }
    std::this_thread::sleep_for(kPollPeriod);
  }
  // Both lines are copied under their own mutexes, and the reports are sent after the locks are
  // released.
  std::string callLine;
  {
    std::lock_guard lock(pluginLua::m_callMutex);
    callLine = pluginLua::m_strCallLine;
  }
  std::string runLine;
  {
    std::lock_guard lock(pluginLua::m_debugMapMutex);
    runLine = pluginLua::m_strRunLine;
  }
  plugin.sendReport(pluginLua::m_udpCallCursor, callLine.data(), callLine.size());
  plugin.sendReport(pluginLua::m_udpRunCursor, runLine.data(), runLine.size());
}

int finishMove(lua_State* L, Packet* reply, const Ending& ending) {
  pluginLua& plugin = pluginLua::instance();
  // Without a reply the call gives zero results, but the frames are still recovered when asked.
  if (reply == nullptr) {
    ZLOG_DEBUG("pack:null isQueue:%d", 1);
    if (ending.recoverFrames) plugin.recoverCoordinate();
    return 0;
  }
  std::uint64_t index = 0;
  std::memcpy(&index, reply->params, sizeof index);
  plugin.freePluginPacket(reply);
  // The queue index is pushed as the single result before it is tied to the line and waited for.
  lua_pushinteger(L, static_cast<lua_Integer>(index));
  if (ending.relateNote) std::printf("[%s], start relateQueueIndex.", ending.name);
  plugin.relateQueueIndex(L, index);
  plugin.waitCmdDone(ending.sync, index);
  // The axis wait comes after the kernel wait for this index.
  if (ending.axisWait) syncExter();
  if (ending.recoverFrames) plugin.recoverCoordinate();
  return 1;
}

}  // namespace moves
