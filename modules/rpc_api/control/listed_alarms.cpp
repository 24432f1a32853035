/*
 * Reads the robot's alarms in two ways. The data server's listed ids come through the raw
 * GetErrorID command and are flattened from nested JSON lists into one comma-joined string. The
 * kernel's alarm bitmap comes through a packet request, with helpers to test one bit or any bit.
 */
#include "modules/rpc_api/control/listed_alarms.h"

#include <algorithm>

#include <rapidjson/document.h>

#include "modules/rpc_api/command_packets.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

// Every number in the nested lists, in order.
void collect(const rapidjson::Value& value, std::string& ids) {
  // Nested arrays are walked depth first, so [[1,2],3] gives "1,2,3". Strings, objects and other
  // non-numbers are skipped.
  if (value.IsArray()) {
    for (const rapidjson::Value& item : value.GetArray()) collect(item, ids);
    return;
  }
  if (!value.IsNumber()) return;
  if (!ids.empty()) ids += ',';
  ids += value.IsInt64() ? std::to_string(value.GetInt64()) : std::to_string(value.GetDouble());
}

}  // namespace

std::optional<std::string> listedAlarms() {
  std::string text;
  remoteRawCmd("GetErrorID", {}, text);
  if (text == "CommunicationError") return std::nullopt;
  rapidjson::Document list;
  list.Parse(text.c_str());
  // A data server that answers no list lists nothing.
  std::string ids;
  if (!list.HasParseError()) collect(list, ids);
  return ids;
}

std::optional<KernelAlarms> kernelAlarms() {
  const Reply<KernelAlarms> read = request<KernelAlarms, Fit::kAtLeast>(&PluginBase::alloc_GetAlarmsState);
  if (!read) return std::nullopt;
  return *read;
}

bool alarmRaised(const KernelAlarms& alarms, unsigned alarm) {
  // Alarm 13 reads byte 1, bit 5. Any alarm of 256 or more reads false.
  return alarm / 8 < alarms.size() && (alarms[alarm / 8] >> (alarm % 8) & 1u) != 0;
}

bool anyAlarmRaised(const KernelAlarms& alarms) {
  return std::any_of(alarms.begin(), alarms.end(), [](std::uint8_t byte) { return byte != 0; });
}

}  // namespace zelor::modules::rpcExecuteApis
