#include "subProcess/data/routes/route_support.h"

#include "subProcess/data/reply_buffer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <json/reader.h>

#include "subProcess/data/data_log.h"
#include "subProcess/data/reply_buffer.h"

namespace route_support {

bool asFloat(const rapidjson::Value& value, float& out) {
  if (!value.IsNumber() || !(std::fabs(value.GetDouble()) <= std::numeric_limits<float>::max())) return false;
  out = static_cast<float>(value.GetDouble());
  return true;
}

bool asInt(const rapidjson::Value& value, int& out) {
  if (!value.IsNumber()) return false;
  if (value.IsInt()) {
    out = value.GetInt();
    return true;
  }
  const double d = std::trunc(value.GetDouble());
  if (!std::isfinite(d)) {
    out = d > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
  } else if (d >= static_cast<double>(std::numeric_limits<int>::max())) {
    out = std::numeric_limits<int>::max();
  } else if (d <= static_cast<double>(std::numeric_limits<int>::min())) {
    out = std::numeric_limits<int>::min();
  } else {
    out = static_cast<int>(d);
  }
  return true;
}

const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const auto it = object.FindMember(name);
  return it != object.MemberEnd() ? &it->value : nullptr;
}

bool optionalText(const rapidjson::Value& object, const char* name, bool& present, std::string& out) {
  const rapidjson::Value* v = member(object, name);
  present = v != nullptr && !v->IsNull();
  if (!present) return true;
  if (!v->IsString()) return false;
  out.assign(v->GetString(), v->GetStringLength());
  return true;
}

bool parseJsonObject(const HttpRequest& request, Json::Value& root) {
  if (request.body.empty()) {
    DATA_LOG(kError, "post input <= 0");
    ReplyBuffer::noteReason("the request has no body; a JSON object is expected");
    return false;
  }
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(request.body.data(), request.body.data() + request.body.size(), &root, &errors) ||
      !root.isObject()) {
    DATA_LOG(kError, "json parse failed");
    ReplyBuffer::noteReason(!errors.empty() ? "the request body is not JSON" : "the request body is not a JSON object");
    return false;
  }
  return true;
}

bool memberInt(const rapidjson::Value& object, const char* name, int& out) {
  const rapidjson::Value* v = member(object, name);
  if (v != nullptr && asInt(*v, out)) return true;
  ReplyBuffer::noteReason(std::string("member \"") + name + "\" is missing or not a number");
  return false;
}

bool memberIs(const rapidjson::Value& object, const char* name, const char* text) {
  const rapidjson::Value* v = member(object, name);
  return v != nullptr && v->IsString() && std::strcmp(v->GetString(), text) == 0;
}

bool memberTrue(const rapidjson::Value& object, const char* name) {
  const rapidjson::Value* v = member(object, name);
  return v != nullptr && v->IsBool() && v->GetBool();
}

bool done(PluginBase& client, Packet* reply, const char* error) {
  if (reply == nullptr) {
    DATA_LOG(kError, "{}", error);
    return false;
  }
  client.freePluginPacket(reply);
  return true;
}

bool copyFrame(const st_coord* table, int index, tagCoordParamsFull& frame) {
  if (index < 0 || index >= kFrameCount) return false;
  const st_coord& entry = table[index];
  frame.index = static_cast<std::uint32_t>(index);
  frame.x = entry.params[0];
  frame.y = entry.params[1];
  frame.z = entry.params[2];
  frame.r = entry.params[3];
  return entry.enable;
}

}  // namespace route_support
