/*
 * Wraps the Lua sub-process's interCall ids in typed functions, passing inputs and out values
 * through void pointers.
 */
#include "svr/quillon/subProcess/lua/lua_calls.h"

#include "svr/quillon/subProcess/factory_access.h"
#include "svr/quillon/subProcess/lua/lua_sub_process.h"

namespace lua_calls {
namespace {

void call(LuaSubProcess::CallId id, void* in = nullptr, void* out = nullptr) {
  subProcessFactory().interCall(ISubProcess::LUA, id, in, out, nullptr);
}

}  // namespace

int startProgram(st_project* project) {
  // Stays 0 when the callee does not write its out value.
  int started = 0;
  call(LuaSubProcess::kStartProgram, project, &started);
  return started;
}

void stopProgram() { call(LuaSubProcess::kStopProgram); }
void resume() { call(LuaSubProcess::kResume); }

int runStatus() {
  int running = 0;
  call(LuaSubProcess::kRunStatus, nullptr, &running);
  return running;
}

int runStatus(ISubProcess& lua) {
  int running = 0;
  // Calls the given sub-process directly, skipping the factory lookup.
  lua.interCall(LuaSubProcess::kRunStatus, nullptr, &running, nullptr);
  return running;
}

void notifyReboot() { call(LuaSubProcess::kNotifyReboot); }

}  // namespace lua_calls
