/*
 * Holds shared helpers for the data routes. They read typed members out of a parsed rapidjson
 * body, turn each kind of bad input into a failed RouteResult with a reason, copy a body value
 * into JsonCpp for styled replies, and wrap a kernel send. A route first parses the body with
 * parseBodyObject or parseRequestBody, then pulls members through member(), memberInt,
 * optionalText, memberIs or memberTrue, and returns their RouteResult to the dispatcher. No helper
 * keeps state between calls.
 */
#include "svr/quillon/subProcess/data/routes/route_support.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "svr/quillon/subProcess/data/data_log.h"
#include "utils/json/settings_json.h"

namespace route_support {

RouteResult sent(PluginBase& kernel, Packet* reply, const char* error) {
  if (done(kernel, reply, error)) return RouteResult::ok();
  // The log text begins with the builder's name: "alloc_X(...) error".
  const std::string text = error;
  // The reason keeps the error text up to its first '('. For example,
  // "alloc_SetControlType(controlType_auto) error" names alloc_SetControlType. With no '(', substr
  // keeps the whole text.
  return RouteResult::failed("the motion kernel did not answer " + text.substr(0, text.find('(')));
}

bool asFloat(const rapidjson::Value& value, float& out) {
  // The negated comparison rejects a NaN as well as any magnitude above FLT_MAX, such as 1e39.
  if (!value.IsNumber() || !(std::fabs(value.GetDouble()) <= std::numeric_limits<float>::max())) return false;
  out = static_cast<float>(value.GetDouble());
  return true;
}

bool asInt(const rapidjson::Value& value, int& out) {
  if (!value.IsNumber()) return false;
  // A number that fits int exactly is taken as it is. Any other number is truncated toward zero
  // and clamped. For example, 3.9 gives 3, -3.9 gives -3, and 1e12 gives INT_MAX.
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
  // A body that is an array, null or scalar gives null, the same as a missing member. missing()
  // then tells the two cases apart.
  if (!object.IsObject()) return nullptr;
  const auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

RouteResult missing(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return RouteResult::failed("the request body is not a JSON object");
  return RouteResult::failed("member \"" + std::string(name) + "\" is missing");
}

RouteResult notANumber(const char* name) {
  return RouteResult::failed("member \"" + std::string(name) + "\" holds a value that is not a number");
}

RouteResult notAText(const char* name) {
  return RouteResult::failed("member \"" + std::string(name) + "\" is not a text");
}

RouteResult postOnly() { return RouteResult::failed().withReply(" not support methord! only support post!"); }

RouteResult optionalText(const rapidjson::Value& object, const char* name, bool& present, std::string& out) {
  const rapidjson::Value* v = member(object, name);
  // A null member counts as absent, so out is left unchanged and ok is returned.
  present = v != nullptr && !v->IsNull();
  if (!present) return RouteResult::ok();
  if (!v->IsString()) return notAText(name);
  out.assign(v->GetString(), v->GetStringLength());
  return RouteResult::ok();
}

RouteResult parseBodyObject(const HttpRequest& request, rapidjson::Document& doc) {
  if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) {
    // These routes' reason has never named the parser's error offset.
    return request.body.empty() ? body : RouteResult::failed("the request body is not JSON");
  }
  if (doc.IsObject()) return RouteResult::ok();
  DATA_LOG(kError, "json parse failed");
  return RouteResult::failed("the request body is not a JSON object");
}

Json::Value jsonCppValue(const rapidjson::Value& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType: return Json::Value();
    case rapidjson::kFalseType: return Json::Value(false);
    case rapidjson::kTrueType: return Json::Value(true);
    case rapidjson::kStringType: return Json::Value(value.GetString(), value.GetString() + value.GetStringLength());
    case rapidjson::kNumberType:
      // Int64 is tried first, so negatives and values up to INT64_MAX stay signed. Only larger
      // integers go unsigned, and non-integers become double.
      if (value.IsInt64()) return Json::Value(static_cast<Json::Int64>(value.GetInt64()));
      if (value.IsUint64()) return Json::Value(static_cast<Json::UInt64>(value.GetUint64()));
      return Json::Value(value.GetDouble());
    case rapidjson::kArrayType: {
      Json::Value out(Json::arrayValue);
      for (const rapidjson::Value& element : value.GetArray()) out.append(jsonCppValue(element));
      return out;
    }
    case rapidjson::kObjectType: {
      Json::Value out(Json::objectValue);
      // A name given twice keeps its last value.
      for (const auto& m : value.GetObject()) {
        out[std::string(m.name.GetString(), m.name.GetStringLength())] = jsonCppValue(m.value);
      }
      return out;
    }
  }
  return Json::Value();
}

std::string styled(const Json::Value& value) { return zelor::config::styledText(value); }

RouteResult memberInt(const rapidjson::Value& object, const char* name, int& out) {
  const rapidjson::Value* v = member(object, name);
  if (v == nullptr) return missing(object, name);
  return asInt(*v, out) ? RouteResult::ok() : notANumber(name);
}

bool memberIs(const rapidjson::Value& object, const char* name, const char* text) {
  const rapidjson::Value* v = member(object, name);
  return v != nullptr && v->IsString() && std::strcmp(v->GetString(), text) == 0;
}

bool memberTrue(const rapidjson::Value& object, const char* name) {
  const rapidjson::Value* v = member(object, name);
  return v != nullptr && v->IsBool() && v->GetBool();
}

bool copyFrame(const st_coord* table, int index, tagCoordParamsFull& frame) {
  // Out of range, frame is untouched and the result is false. In range, frame is filled even when
  // the entry is disabled, and false then means only that it is disabled.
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
