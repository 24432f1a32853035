#pragma once

#include <optional>
#include <string>

namespace zelor::modules::rpcExecuteApis {

// The alarm ids the data server lists now (GetErrorID's list: its own and
// the kernel's alarms, the drives' error codes, the slide rail's), joined
// by ","; empty when none is listed, nothing when the list could not be
// read. The robot mode can already show no error while an alarm is still
// listed: ClearCollision() takes a collision out of the mode at once, the
// data server's clear takes it out of the list on its next duty.
std::optional<std::string> listedAlarms();

}  // namespace zelor::modules::rpcExecuteApis
