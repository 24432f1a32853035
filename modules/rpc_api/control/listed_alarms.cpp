#include "modules/rpc_api/control/listed_alarms.h"

#include <rapidjson/document.h>

#include "modules/rpc_api/command_packets.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

// Every number in the nested lists, in order.
void collect(const rapidjson::Value& value, std::string& ids) {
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

}  // namespace zelor::modules::rpcExecuteApis
