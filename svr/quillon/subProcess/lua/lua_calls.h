#pragma once

class ISubProcess;
struct st_project;

// Typed calls into the Lua sub-process by its CallId. The calls without a
// sub-process argument go through the factory, which reports a missing one.
namespace lua_calls {

// 1 when the start line went out; project->reserved holds the peer address.
int startProgram(st_project* project);
void stopProgram();
void resume();
// 1 while the program runs.
int runStatus();
int runStatus(ISubProcess& lua);
void notifyReboot();

}  // namespace lua_calls
