#include <chrono>
#include <optional>
#include <thread>

#include "modules/exchange/command_lock.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/control/control_commands.h"
#include "modules/rpc_api/control/control_steps.h"
#include "modules/rpc_api/control/enable_interrupts.h"
#include "modules/rpc_api/control/queue_control.h"

// EmergencyStop: the data server's stop duty takes the request; the reply
// says whether the kernel really stopped.

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The stop duty takes a request within 20 ms; it clears the word once the
// kernel's stop and the disable (at most about 1.5 s) are done.
constexpr auto kTakenBound = 3s;
// A stopped kernel answers so at once; a queue that still empties gets this long.
constexpr auto kStillBound = 1s;
constexpr auto kPoll = 5ms;
constexpr auto kClearPeriod = 50ms;

// The kernel's stop status: true when nothing is queued or moving; nothing
// without a reply. A read: it waits for no command of the other port.
std::optional<bool> kernelStopped() {
  const interface::StopRoad road;
  const Reply<std::uint8_t> read = request<std::uint8_t, Fit::kAtLeast>(&PluginBase::alloc_GetStopStatus);
  if (!read) return std::nullopt;
  return *read != 0;
}

CommandResult awaitTaken() {
  const auto deadline = Clock::now() + kTakenBound;
  while (word(robot_map::kEStopRequest) != 0) {
    if (Clock::now() >= deadline) return refused("emergency stop not taken by the data server in time");
    std::this_thread::sleep_for(kPoll);
  }
  return CommandResult::ok();
}

// Once the stop is taken the drives are off. A move of the other port that
// was under way then may still queue after the kernel's clear, until the
// move gate sees the robot disabled: what it queued is cleared again, so
// that nothing waits to run at the next enable.
CommandResult awaitStill() {
  const auto deadline = Clock::now() + kStillBound;
  auto cleared = Clock::now();
  for (;;) {
    if (kernelStopped().value_or(false)) return CommandResult::ok();
    const auto now = Clock::now();
    if (now >= deadline) return refused("emergency stop taken, but the kernel does not report the robot stopped");
    if (now - cleared >= kClearPeriod) {
      cleared = now;
      const interface::StopRoad road;
      (void)sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopClear),
                     "alloc_SetQueuedCmdStopClear() error ,pack is nullptr");
    }
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace

void ControlCommands::EmergencyStop(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::exactly(0)).answer(reply)) return;
  // Ends an EnableRobot() in progress on the other port too.
  enable_interrupts::interrupt(robot_map::kEStopRequest);
  RPC_LOG_INFO("request emergency stop from tcp/ip command");
  if (!awaitTaken().answer(reply)) return;
  awaitStill().answer(reply);
}

}  // namespace zelor::modules::rpcExecuteApis
