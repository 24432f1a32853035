// Script functions of the kernel's command queue, "Sync", "Pause" and the
// script's own text queue.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <lua.hpp>

#include "lib/common/ipc/robot_map.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_lua.h"
#include "plugin/script_alarm.h"
#include "plugin/script_functions.h"

using namespace std::chrono_literals;

namespace {

// Passed to waitAllCmdDone and also written to the log when a pause takes effect.
constexpr const char* kPauseText = " script_status  change to suspend by script pause .... ";
constexpr int kScriptPaused = 2;
constexpr std::uint32_t kExterAxisPause = 19;

// Sends a queue command that carries no index and reports its line as run.
int queueCommand(lua_State* L, Packet* (PluginBase::*builder)()) {
  // builder is a PluginBase member function; any packet it returns is freed unread.
  pluginLua& plugin = pluginLua::instance();
  if (Packet* reply = (plugin.*builder)()) plugin.freePluginPacket(reply);
  // Index 0: these commands carry no queue index to tie the script line to.
  plugin.relateQueueIndex(L, 0);
  return 0;
}

}  // namespace

int plugin_getQueuedCmdCurrentIndex(lua_State* L) {
  pluginLua& plugin = pluginLua::instance();
  std::uint64_t index = 0;
  if (Packet* reply = plugin.alloc_GetQueuedCmdCurrentIndex()) {
    // The first eight bytes of the reply's params hold the index; with no reply the script gets 0.
    std::memcpy(&index, reply->params, sizeof index);
    plugin.freePluginPacket(reply);
  }
  lua_pushinteger(L, static_cast<lua_Integer>(index));
  return 1;
}

int plugin_setQueuedCmdStartExec(lua_State* L) { return queueCommand(L, &PluginBase::alloc_SetQueuedCmdStartExec); }

int plugin_setQueuedCmdStopExec(lua_State* L) { return queueCommand(L, &PluginBase::alloc_SetQueuedCmdStopExec); }

int plugin_setQueuedCmdForceStopExec(lua_State* L) {
  pluginLua& plugin = pluginLua::instance();
  // Written out separately because its builder takes an argument.
  if (Packet* reply = plugin.alloc_SetQueuedCmdForceStopExec(true)) plugin.freePluginPacket(reply);
  plugin.relateQueueIndex(L, 0);
  return 0;
}

int plugin_setQueuedCmdClear(lua_State* L) { return queueCommand(L, &PluginBase::alloc_SetQueuedCmdClear); }

int plugin_setQueuedCmdStopClear(lua_State* L) { return queueCommand(L, &PluginBase::alloc_SetQueuedCmdStopClear); }

int plugin_sync(lua_State*) {
  pluginLua& plugin = pluginLua::instance();
  // The cursor reports below are sent only after waitSyncDone returns.
  plugin.waitSyncDone();

  std::string callLine;
  std::string runLine;
  {
    // Each line is copied under its own mutex and sent after that lock is released, so no send
    // happens while a lock is held.
    std::lock_guard lock(pluginLua::m_callMutex);
    callLine = pluginLua::m_strCallLine;
  }
  {
    std::lock_guard lock(pluginLua::m_debugMapMutex);
    runLine = pluginLua::m_strRunLine;
  }
  // An empty line sends nothing.
  if (!callLine.empty()) plugin.sendReport(pluginLua::m_udpCallCursor, callLine.data(), callLine.size());
  if (!runLine.empty()) plugin.sendReport(pluginLua::m_udpRunCursor, runLine.data(), runLine.size());
  return 0;
}

int plugin_pause(lua_State*) {
  pluginLua& plugin = pluginLua::instance();
  // Pause order: wait for the queued commands, stop queue execution, mark the script as paused in
  // the robot map, pause the external axis, then report the event.
  plugin.waitAllCmdDone(kPauseText);

  Packet* stop = plugin.alloc_SetQueuedCmdStopExec();
  // The paused status is stored whether or not a stop packet came back.
  robotMap::instance().storeWord(robot_map::kScriptStatus, kScriptPaused);
  CH15(kInfo, "{}", kPauseText);
  if (stop != nullptr) plugin.freePluginPacket(stop);

  stTramletCmd axis{};
  axis.cmd = kExterAxisPause;
  if (Packet* reply = plugin.alloc_SetExterAxisCmd(axis, 0)) plugin.freePluginPacket(reply);

  static constexpr char kPauseEvent[] = "command:pause";
  // sizeof - 1 leaves out the terminating null.
  plugin.sendReport(pluginLua::m_udpEventLog, kPauseEvent, sizeof kPauseEvent - 1);
  // Holds the script for two seconds before the call returns.
  std::this_thread::sleep_for(2s);
  return 0;
}

namespace {

void pushText(const char* text) {
  // pushQueue and popQueue share m_queueFuncMutex, so an insert and a read never overlap.
  std::lock_guard lock(pluginLua::m_queueFuncMutex);
  std::printf("[%s], insert data: %s to queue\n", "plugin_pushQueue", text);
  pluginLua::m_sysQueue.insertString(text);
}

}  // namespace

int plugin_pushQueue(lua_State* L) {
  const int type = lua_type(L, 1);
  // Only a string or a number passes; anything else, an absent argument included, raises
  // kApiUsageAlarm.
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return raiseScriptAlarm(L, kApiUsageAlarm);
  // A number becomes its text.
  pushText(lua_tostring(L, 1));
  return 0;
}

int plugin_popQueue(lua_State* L) {
  std::string text;
  {
    std::lock_guard lock(pluginLua::m_queueFuncMutex);
    text = pluginLua::m_sysQueue.getString();
    if (!text.empty()) std::printf("[%s], GET data: %s from queue\n", "plugin_popQueue", text.c_str());
  }
  // Always a table {size, buf}; an empty queue gives size 0 and an empty buf, so the result is
  // never nil.
  lua_createtable(L, 0, 2);
  lua_pushinteger(L, static_cast<lua_Integer>(text.size()));
  lua_setfield(L, -2, "size");
  lua_pushlstring(L, text.data(), text.size());
  lua_setfield(L, -2, "buf");
  return 1;
}
