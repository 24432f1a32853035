#pragma once

#include "svr/quillon/subProcess/data/http_request.h"
#include "svr/quillon/subProcess/data/routes/function_settings_shape.h"

class RouteNeeds;

// One JSON file of the project as an HTTP resource. GET: the file's JSON,
// normalised and pretty-printed (200), or 204 when it cannot be read. POST:
// the body, which must be JSON, replaces the file crash-safely (200 with an
// empty reply), else 500; with a shape check, a body that does not fit it is
// refused before anything is written: {"status":false}, 400. Other methods:
// 500. Empties the reply first.
int BasicHttpFileHandler(const char* path, HttpRequest& request, RouteNeeds* server,
                         SettingsShapeCheck check = nullptr);

// The parsed body fitted to the check: true, or false after the log and the
// reply {"status":false}, for the route to answer 400 with nothing written or
// reloaded.
bool settingsBodyFits(const char* file, const rapidjson::Document& doc, const HttpRequest& request,
                      RouteNeeds* server, SettingsShapeCheck check);

inline constexpr int kRefusedSettings = 400;
