// The external slide axis moved alone, and the wait for it.

#include <mutex>

#include <lua.hpp>

#include "plugin/api_options.h"
#include "plugin/functions/move_support.h"
#include "plugin/plugin_lua.h"
#include "plugin/script_alarm.h"
#include "plugin/script_functions.h"

namespace {

constexpr int kPositionAlarm = 36100;
constexpr int kExterAxisNotReady = 36120;

}  // namespace

int plugin_movej_extra(lua_State* L) {
  pluginLua& plugin = pluginLua::instance();
  float position = 0.0f;
  // The slide reads a negative target as its mirror: refused as a non-number.
  if (lua_gettop(L) < 1 || !moves::finiteFloat(L, 1, position) || position < 0.0f) {
    plugin.SetScriptAlarm(kPositionAlarm);
    return 0;
  }
  bool sync = false;
  {
    std::lock_guard lock(pluginLua::m_option_mutex);
    if (lua_gettop(L) == 2 && lua_type(L, 2) == LUA_TTABLE) TraverseTable(L, &plugin.m_options);
    sync = plugin.m_options.isSYNC && plugin.m_options.SYNC != 0;
  }
  if (sync) plugin.relateQueueIndex(L, 0);
  if (moves::extraConf(position) < 0) return raiseScriptAlarm(L, kExterAxisNotReady);
  return 0;
}

int plugin_sync_exter(lua_State*) {
  moves::syncExter();
  return 0;
}
