#pragma once

#include <string>

#include <rapidjson/document.h>

#include "svr/quillon/subProcess/data/http/http_request.h"
#include "svr/quillon/subProcess/data/http/route_result.h"

class RouteNeeds;

// A file's shape check: empty when the document fits; else what does not,
// for the log.
using SettingsShapeCheck = std::string (*)(const rapidjson::Value& doc);

// One JSON file of the project as an HTTP resource. GET: the file's JSON,
// normalised and pretty-printed (ok, the file appended), or failed 204 when it
// cannot be read. POST: the body, which must be JSON, replaces the file
// crash-safely (ok with an empty reply), else failed 500; with a shape check,
// a body that does not fit it is refused before anything is written:
// {"status":false}, failed 400. Other methods: failed 500. Empties the reply
// first.
RouteResult BasicHttpFileHandler(const char* path, HttpRequest& request, RouteNeeds* server,
                                 SettingsShapeCheck check = nullptr);

inline constexpr int kRefusedSettings = http_status::kInvalidRequest;

// The parsed body fitted to the check: ok, or failed 400 after the log and
// the reply {"status":false}, for the route to answer with nothing written or
// reloaded.
RouteResult settingsBodyFits(const char* file, const rapidjson::Document& doc, const HttpRequest& request,
                             RouteNeeds* server, SettingsShapeCheck check);
