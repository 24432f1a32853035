// Conveyor tracking: configuration, tracked objects, offset, time
// compensation and the synchronisation with the belt.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <lua.hpp>

#include "utils/json/json_project_reader.h"
#include "lib/log/line_log.h"
#include "plugin/plugin_lua.h"
#include "plugin/script_functions.h"

namespace {

// A queued conveyor command's reply: its index tied to the script line.
void relateReply(lua_State* L, Packet* reply) {
  // A null reply means the command could not be queued, so nothing is related and the script goes
  // on. Otherwise the first eight bytes of the reply's params hold the queue index, which is
  // copied out before the packet is freed.
  if (reply == nullptr) return;
  pluginLua& plugin = pluginLua::instance();
  std::uint64_t index = 0;
  std::memcpy(&index, reply->params, sizeof index);
  plugin.freePluginPacket(reply);
  plugin.relateQueueIndex(L, index);
}

}  // namespace

// Argument 1 is an integer that selects the auto-trace configuration. A non-integer only logs and
// returns no values, with no alarm raised. The configuration is sent as a queued command, and its
// queue index is tied to the calling line.
int plugin_cnvVison(lua_State* L) {
  if (!lua_isinteger(L, 1)) {
    ZLOG_DEBUG("*** [pluginLua::wait]: is not integer");
    return 0;
  }
  const int index = static_cast<int>(lua_tointeger(L, 1));
  ZLOG_DEBUG("*** [pluginLua::cnvVison]: %d", index);
  Conveyor conveyor;
  // Fields that getAutoTraceConfig does not fill are sent as zero rather than as stack garbage.
  std::memset(&conveyor, 0, sizeof conveyor);
  {
    // The block limits the reader's lifetime to the read, so it is destroyed before the command is
    // built.
    JsonProjectReader reader;
    reader.getAutoTraceConfig(index, conveyor);
  }
  relateReply(L, pluginLua::instance().alloc_SetConveyorParams(&conveyor, true));
  return 0;
}

// Arguments 1 and 2 (get flag, attribute) are sent unqueued. The function returns three values:
// found (the flag is nonzero), the attribute, and a table {x, y, r}. If there is no reply, found
// stays zeroed, so the script gets false, 0 and {0, 0, 0}.
int plugin_getCnvObject(lua_State* L) {
  if (!lua_isinteger(L, 1) || !lua_isinteger(L, 2)) {
    ZLOG_DEBUG("*** [plugin_getCnvObject]: is not integer");
    return 0;
  }
  pluginLua& plugin = pluginLua::instance();
  stConveyorObj object;
  std::memset(&object, 0, sizeof object);
  object.objGetFlag = static_cast<std::uint8_t>(lua_tointeger(L, 1));
  object.attribute = static_cast<std::uint8_t>(lua_tointeger(L, 2));
  stConveyorObj found;
  std::memset(&found, 0, sizeof found);
  if (Packet* reply = plugin.alloc_GetCnvObject(&object, false)) {
    std::memcpy(&found, reply->params, sizeof found);
    plugin.freePluginPacket(reply);
  }
  lua_pushboolean(L, found.objGetFlag != 0);
  lua_pushinteger(L, found.attribute);
  const float values[3] = {found.x, found.y, found.r};
  lua_createtable(L, 3, 0);
  for (int i = 0; i < 3; ++i) {
    lua_pushnumber(L, values[i]);
    lua_rawseti(L, -2, i + 1);
  }
  // Only attributes with bits other than 0x02 are printed. For example, 0 and 2 stay quiet, while
  // 3 prints.
  if ((found.attribute & ~0x02) != 0)
    std::printf("eeeeeeeeee %s:objGetFlag %d,attribute:%d, x:%f, y:%f, r:%f\n", "plugin_getCnvObject",
                found.objGetFlag, found.attribute, static_cast<double>(found.x), static_cast<double>(found.y),
                static_cast<double>(found.r));
  return 3;
}

int plugin_setCnvPointOffset(lua_State* L) {
  // Unlike the integer-only setters, any two numbers are accepted here. Each is narrowed to float,
  // so 1.23456789 is stored with float precision.
  if (lua_type(L, 1) != LUA_TNUMBER || lua_type(L, 2) != LUA_TNUMBER) {
    ZLOG_DEBUG("*** [plugin_setCnvPointOffset]: is not integer");
    return 0;
  }
  stConvPointOffset offset{static_cast<float>(lua_tonumber(L, 1)), static_cast<float>(lua_tonumber(L, 2))};
  ZLOG_DEBUG("*** [plugin_setCnvPointOffset]: CnvPointOffset : X:%.3f, Y:%.3f", static_cast<double>(offset.x),
             static_cast<double>(offset.y));
  relateReply(L, pluginLua::instance().alloc_SetCnvPointOffset(&offset, true));
  return 0;
}

int plugin_setCnvTimeCompensation(lua_State* L) {
  if (!lua_isinteger(L, 1)) {
    ZLOG_DEBUG("*** [plugin_setCnvPointOffset]: is not integer");
    return 0;
  }
  // Only the low 16 bits are kept: 70000 becomes 70000 - 65536 = 4464 ms.
  const auto interval = static_cast<unsigned short>(lua_tointeger(L, 1) & 0xFFFF);
  ZLOG_DEBUG("*** [plugin_setCnvTimeInterval]: timeInterval:%d [ms]", interval);
  relateReply(L, pluginLua::instance().alloc_SetCnvTimeInterval(&interval, true));
  return 0;
}

int plugin_syncCnv(lua_State* L) {
  if (!lua_isinteger(L, 1)) {
    ZLOG_DEBUG("*** [plugin_syncCnv]: is not integer");
    return 0;
  }
  // Only the low byte is kept, so 257 selects conveyor 1.
  const auto conveyor = static_cast<unsigned char>(lua_tointeger(L, 1) & 0xFF);
  ZLOG_DEBUG("*** [plugin_syncCnv]: conveyor_index : %d", conveyor);
  relateReply(L, pluginLua::instance().alloc_syncCnv(&conveyor, true));
  return 0;
}

// This takes no arguments. After relating the queue index, it passes that index to waitCmdDone, so
// it does not return until waitCmdDone does; the other conveyor setters return right after
// queuing.
int plugin_stopsyncCnv(lua_State* L) {
  ZLOG_DEBUG("%s:", "plugin_stopsyncCnv");
  pluginLua& plugin = pluginLua::instance();
  Packet* reply = plugin.alloc_stopsyncCnv(true);
  if (reply == nullptr) return 0;
  std::uint64_t index = 0;
  std::memcpy(&index, reply->params, sizeof index);
  plugin.freePluginPacket(reply);
  plugin.relateQueueIndex(L, index);
  plugin.waitCmdDone(1, index);
  return 0;
}
