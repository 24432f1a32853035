#pragma once

#include "subProcess/data/http_request.h"

class DataSubProcess;

// One JSON file of the project as an HTTP resource. GET: the file's JSON,
// normalised and pretty-printed (200), or 204 when it cannot be read. POST:
// the body, which must be JSON, replaces the file crash-safely (200 with an
// empty reply), else 500. Other methods: 500. Empties the reply first.
int BasicHttpFileHandler(const char* path, HttpRequest& request, DataSubProcess* server);
