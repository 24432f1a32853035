/*
 * Tells whether the project has the auxiliary joint switched on, and waits for the rail driver to
 * clear its alarm. Each check sends query 14 through the kernel's external-axis command and
 * decodes the reply. The check repeats every 30 ms until the alarm is clear or the bound has
 * passed.
 */
#include "modules/rpc_api/slide_rail.h"

#include <cstdint>
#include <cstring>
#include <thread>

#include "modules/rpc_api/command_packets.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

constexpr std::uint32_t kAxisAlarm = 14;
constexpr int kAlarmReplyBytes = 8;
constexpr auto kAlarmPoll = std::chrono::milliseconds(30);

// The rail reports no alarm: both alarm words 0 and the driver online.
bool railAlarmClear() {
  const Reply<ReplyBytes> read =
      request<ReplyBytes>(&PluginBase::alloc_GetExterAxisCmd, stTramletCmd{kAxisAlarm, {0}, 0}, 0);
  // A missing reply, or one under eight bytes (two 16-bit words, then a 32-bit result), counts as
  // not clear, so the wait keeps polling.
  if (!read || read.bytes() < kAlarmReplyBytes) return false;
  std::uint16_t words[2] = {};
  std::int32_t result = 0;
  std::memcpy(words, read->data(), sizeof words);
  std::memcpy(&result, read->data() + sizeof words, sizeof result);
  return words[0] == 0 && words[1] == 0 && result == 0;
}

}  // namespace

bool slideRailSwitchedOn() {
  const ProjectSettings project = projectSettings();
  std::lock_guard lock(project.mutex);
  project.reader.st_extAxis_load();
  return project.reader.extAxis.auxJoint;
}

bool awaitRailAlarmClear(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // At least one query runs even with a zero bound, and the last one may end past the deadline.
  for (;;) {
    if (railAlarmClear()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kAlarmPoll);
  }
}

}  // namespace zelor::modules::rpcExecuteApis
