#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>
#include <rapidjson/document.h>

#include "lib/common/plugin/plugin_base.h"
#include "utils/json/project_records.h"
#include "svr/quillon/subProcess/data/http/http_request.h"
#include "svr/quillon/subProcess/data/kernel_reply.h"
#include "svr/quillon/subProcess/data/http/route_result.h"

namespace route_support {

// A JSON number as int, truncated and held to the int range; false for
// anything else.
bool asInt(const rapidjson::Value& value, int& out);
// A JSON number that a float holds; false for anything else.
bool asFloat(const rapidjson::Value& value, float& out);
// The member, or null when the object lacks it (or is no object).
const rapidjson::Value* member(const rapidjson::Value& object, const char* name);
// A text member equal to `text`.
bool memberIs(const rapidjson::Value& object, const char* name, const char* text);
// A bool member that is true.
bool memberTrue(const rapidjson::Value& object, const char* name);

// The failures of reading a body, each with the reason its reply gives:
// the object lacks the member (or is no JSON object at all);
RouteResult missing(const rapidjson::Value& object, const char* name);
// the member holds a value that is not a number;
RouteResult notANumber(const char* name);
// the member is not a text.
RouteResult notAText(const char* name);

// The member as int: ok, else missing or notANumber.
RouteResult memberInt(const rapidjson::Value& object, const char* name, int& out);
// A text member into out; `present` false when it is absent or null. Fails
// (notAText) when it is present and no text.
RouteResult optionalText(const rapidjson::Value& object, const char* name, bool& present, std::string& out);
// The body parsed (parseRequestBody) and a JSON object; else its failure
// (logged "json parse failed" when it is no JSON object).
RouteResult parseBodyObject(const HttpRequest& request, rapidjson::Document& doc);
// A body value as a JsonCpp value, for a reply the styled writer renders.
Json::Value jsonCppValue(const rapidjson::Value& value);

// The value in the styled writer's layout, as the project files are written:
// the text of the routes' styled replies.
std::string styled(const Json::Value& value);

// The answer of a POST-only route to another method: the text
// " not support methord! only support post!" with HTTP 500, as it is.
RouteResult postOnly();

// A route's send to the motion kernel (done): ok with a reply, else failed
// (500) with a reason naming the command the kernel did not take.
RouteResult sent(PluginBase& kernel, Packet* reply, const char* error);

// Copies frame `index` (0..kFrameCount-1) of the table into the record; true
// when the entry is enabled.
bool copyFrame(const st_coord* table, int index, tagCoordParamsFull& frame);

}  // namespace route_support
