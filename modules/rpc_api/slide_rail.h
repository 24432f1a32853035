#pragma once

// The slide rail as the remote commands see it: whether the project has it
// switched on, and its alarm as its driver reports it.

#include <chrono>

namespace zelor::modules::rpcExecuteApis {

// The project's external-axis switch, read afresh. Without a rail the
// kernel's link answers every query as for an absent driver (negative).
bool slideRailSwitchedOn();

// Waits up to `bound` until the rail's driver reports no alarm (code, flags
// and a non-negative result of query 14): true once it does.
bool awaitRailAlarmClear(std::chrono::milliseconds bound);

}  // namespace zelor::modules::rpcExecuteApis
