// Digital inputs and outputs: "DI", "DOExecute", "DO", "DOGroup".

#include <cstdint>
#include <cstring>

#include <lua.hpp>

#include "lib/log/line_log.h"
#include "plugin/functions/sys_do.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_lua.h"
#include "plugin/script_alarm.h"
#include "plugin/script_functions.h"

namespace {

// The alarm codes raised by this file. Each one is set through SetScriptAlarm or raiseScriptAlarm.
constexpr int kDoAlarm = 32770;
constexpr int kDiAlarm = 32771;
constexpr int kGroupCountAlarm = 32776;
constexpr int kGroupAddressAlarm = 32777;
constexpr int kGroupAddressTypeAlarm = 32778;
constexpr int kGroupLevelAlarm = 32779;
constexpr int kGroupQueuedAlarm = 32780;
constexpr int kGroupNoReplyAlarm = 32781;

// Address and level of "DO"/"DOExecute": two integers, the level 0 or 1.
bool outputArguments(lua_State* L, tagIO_DO& output) {
  // The level must be exactly 0 or 1, so 2 or 0.5 is rejected. A negative address wraps when cast
  // to uint32.
  if (!lua_isinteger(L, 1) || !lua_isinteger(L, 2)) return false;
  const lua_Integer level = lua_tointeger(L, 2);
  if (level != 0 && level != 1) return false;
  output = {};
  output.address = static_cast<std::uint32_t>(lua_tointeger(L, 1));
  output.level = static_cast<std::uint8_t>(level);
  return true;
}

bool groupAddressAllowed(lua_Number address) {
  // Both ranges are inclusive: 0..16 and 100..1000 pass, while 17, 99 and 1001 fail. The test is
  // on the number, so 5.5 passes and is truncated to 5.
  return (address >= 0 && address <= 16) || (address >= 100 && address <= 1000);
}

// Entry i of "DOGroup" from argument i: 0, or the alarm code.
int groupEntry(lua_State* L, int i, tagGroupDO& entry) {
  // The argument must be a table {address, level, queued}. Each value is read and popped before
  // its type is checked, but it is used only after the check passes. The level is true for true or
  // any nonzero number. A missing queued field defaults to queued; a boolean or number sets it.
  entry = {};
  if (lua_type(L, i) != LUA_TTABLE) return kGroupAddressTypeAlarm;
  const int addressType = lua_rawgeti(L, i, 1);
  const lua_Number address = lua_tonumber(L, -1);
  lua_pop(L, 1);
  if (addressType != LUA_TNUMBER) return kGroupAddressTypeAlarm;
  if (!groupAddressAllowed(address)) return kGroupAddressAlarm;
  entry.address = static_cast<std::uint32_t>(address);

  const int levelType = lua_rawgeti(L, i, 2);
  const bool level = levelType == LUA_TBOOLEAN ? lua_toboolean(L, -1) != 0 : lua_tonumber(L, -1) != 0;
  lua_pop(L, 1);
  if (levelType != LUA_TBOOLEAN && levelType != LUA_TNUMBER) return kGroupLevelAlarm;
  entry.level = level ? 1 : 0;

  const int queuedType = lua_rawgeti(L, i, 3);
  bool queued = true;
  if (queuedType == LUA_TBOOLEAN) queued = lua_toboolean(L, -1) != 0;
  if (queuedType == LUA_TNUMBER) queued = lua_tonumber(L, -1) != 0;
  lua_pop(L, 1);
  if (queuedType != LUA_TBOOLEAN && queuedType != LUA_TNUMBER && queuedType != LUA_TNIL) return kGroupQueuedAlarm;
  entry.isQueued = queued ? 1 : 0;
  return 0;
}

// Builds and sends the group: 0, or the alarm code.
int sendGroup(lua_State* L) {
  // Each argument is one entry, so the count is the argument count, which must be
  // 1..kGroupDOEntries. The first bad entry's alarm is returned before anything is sent.
  const int n = lua_gettop(L);
  if (n < 1 || n > kGroupDOEntries) return kGroupCountAlarm;
  Group_IO_DO group;
  std::memset(&group, 0, sizeof group);
  for (int i = 1; i <= n; ++i)
    if (const int alarm = groupEntry(L, i, group.DO[i - 1]); alarm != 0) return alarm;
  group.count = static_cast<std::uint32_t>(n);

  CH14(kInfo, "[{}], io size: {}", "plugin_setGroupDO", n);
  for (int i = 0; i < n; ++i)
    CH13(kInfo, "size: {}, address: {}, level: {}, isQueue: {}", n, group.DO[i].address, group.DO[i].level,
         group.DO[i].isQueued);

  pluginLua& plugin = pluginLua::instance();
  // The group is sent with 0 in the second argument, and index 0 is related even when the reply is
  // null. A null reply gives kGroupNoReplyAlarm, which makes the call raise a Lua error.
  Packet* reply = plugin.alloc_SetMulIODO(&group, 0);
  if (reply != nullptr) plugin.freePluginPacket(reply);
  plugin.relateQueueIndex(L, 0);
  return reply != nullptr ? 0 : kGroupNoReplyAlarm;
}

}  // namespace

// No range check is done here, unlike the script-facing setters. The output is sent with 0 in the
// second argument, and 0 is returned whatever the reply.
int setSysDo(int address, bool level) {
  pluginLua& plugin = pluginLua::instance();
  tagIO_DO output{};
  output.address = static_cast<std::uint32_t>(address);
  output.level = level ? 1 : 0;
  if (Packet* reply = plugin.alloc_SetIODO(&output, 0)) plugin.freePluginPacket(reply);
  return 0;
}

int plugin_di(lua_State* L) {
  // A missing or non-integer address raises an alarm. A null reply returns no value. Otherwise,
  // bit 0 of params byte 4 is returned as 0 or 1.
  if (lua_gettop(L) < 1 || !lua_isinteger(L, 1)) return raiseScriptAlarm(L, kDiAlarm);
  pluginLua& plugin = pluginLua::instance();
  tagIO_DI input{};
  input.address = static_cast<std::uint32_t>(lua_tointeger(L, 1));
  Packet* reply = plugin.alloc_GetIODI(&input);
  if (reply == nullptr) {
    ZLOG_DEBUG("pack:null isQueue:%d", 0);
    return 0;
  }
  const int level = reply->params[4] & 0x01;
  plugin.freePluginPacket(reply);
  plugin.relateQueueIndex(L, 0);
  lua_pushinteger(L, level);
  return 1;
}

// The output goes out with 0 in the second argument, and nothing is returned. plugin_do sends it
// with 1 and returns the queue index taken from the reply.
int plugin_doExecute(lua_State* L) {
  tagIO_DO output{};
  if (!outputArguments(L, output)) return raiseScriptAlarm(L, kDoAlarm);
  ZLOG_TRACE("IO DO test,addr:%d, value:%d", static_cast<int>(output.address), output.level);
  pluginLua& plugin = pluginLua::instance();
  if (Packet* reply = plugin.alloc_SetIODO(&output, 0)) plugin.freePluginPacket(reply);
  return 0;
}

int plugin_do(lua_State* L) {
  tagIO_DO output{};
  if (!outputArguments(L, output)) return raiseScriptAlarm(L, kDoAlarm);
  pluginLua& plugin = pluginLua::instance();
  Packet* reply = plugin.alloc_SetIODO(&output, 1);
  if (reply == nullptr) {
    ZLOG_DEBUG("pack:null isQueue:%d", 1);
    return 0;
  }
  std::uint64_t index = 0;
  std::memcpy(&index, reply->params, sizeof index);
  plugin.freePluginPacket(reply);
  lua_pushinteger(L, static_cast<lua_Integer>(index));
  plugin.relateQueueIndex(L, index);
  return 1;
}

int plugin_doGroup(lua_State* L) {
  // Any nonzero code from sendGroup is set as the script alarm and then raised as a Lua error.
  const int alarm = sendGroup(L);
  if (alarm == 0) return 0;
  pluginLua::instance().SetScriptAlarm(alarm);
  return luaL_error(L, "Error alarm id:%d", alarm);
}
