#pragma once

#include <cstddef>
#include <cstdint>

// An EnableRobot in progress is ended by every EmergencyStop and
// DisableRobot that comes after it began, on either port. The two sides meet
// under one short lock: an enable request is set only when nothing ended the
// enable before, and a stop or disable withdraws an enable request the data
// server has not yet taken before it sets its own request word.

namespace zelor::modules::rpcExecuteApis::enable_interrupts {

// Stops and disables asked for so far in this process.
std::uint64_t count();

// A stop or a disable: counted, a pending enable request withdrawn, then
// the request word (the emergency-stop or the disable request) set to 1.
void interrupt(std::size_t requestWord);

// Sets the enable request unless a stop or disable came after `begun` (a
// count()); false then, and nothing is set.
bool requestEnable(std::uint64_t begun);

}  // namespace zelor::modules::rpcExecuteApis::enable_interrupts
