#pragma once

#include <string>

#include <rapidjson/document.h>

#include "svr/quillon/subProcess/data/http/http_request.h"
#include "svr/quillon/subProcess/data/http/route_result.h"

// A file's shape check: empty when the document fits; else what does not,
// for the log.
using SettingsShapeCheck = std::string (*)(const rapidjson::Value& doc);

// One JSON file of the project as an HTTP resource. GET: the file's JSON,
// normalised and pretty-printed (ok, the file appended), or failed 204 when it
// cannot be read. POST: the body, which must be JSON, replaces the file
// crash-safely (ok with an empty reply), else failed 500; with a shape check,
// a body that does not fit it is refused before anything is written:
// {"status":false}, failed 400. Other methods: failed 500.
RouteResult BasicHttpFileHandler(const char* path, HttpRequest& request, SettingsShapeCheck check = nullptr);

inline constexpr int kRefusedSettings = http_status::kInvalidRequest;

// The parsed body fitted to the check: ok, or, after the log, failed 400
// answered {"status":false}, for the route to return with nothing written or
// reloaded.
RouteResult settingsBodyFits(const char* file, const rapidjson::Document& doc, SettingsShapeCheck check);
