#pragma once

#include <array>
#include <cstdint>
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

// The kernel's own alarm map: alarm n is bit n % 8 of byte n / 8. It is
// ahead of the list above, which the data server brings up to date on its
// next duty.
using KernelAlarms = std::array<std::uint8_t, 32>;

// The map as the kernel answers it now; nothing when it gave no answer.
std::optional<KernelAlarms> kernelAlarms();

bool alarmRaised(const KernelAlarms& alarms, unsigned alarm);
bool anyAlarmRaised(const KernelAlarms& alarms);

}  // namespace zelor::modules::rpcExecuteApis
