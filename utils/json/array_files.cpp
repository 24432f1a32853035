// Files whose root is an array of records (tracking, pallets, frames).
#include <json/value.h>

#include "utils/json/json_project_reader.h"
#include "utils/json/settings_json.h"
#include "lib/log/line_log.h"

// Returns the root's element count, or 0 for a null path, a missing file, a parse failure or a
// null root. out is reset first, so a failure never leaves an earlier value behind. An empty array
// also returns 0.
int JsonProjectReader::ReadJsonArray(const char* path, Json::Value& out) {
  out = Json::Value();
  if (path == nullptr || !zelor::config::fileExists(path)) {
    ZLOG_ERROR("### read file[%s] error: no find this file ###\n", path != nullptr ? path : "");
    return 0;
  }
  std::string errors;
  if (!zelor::config::parseFile(path, out, errors)) {
    out = Json::Value();
    ZLOG_ERROR("read file[%s] error", path);
    return 0;
  }
  if (out.isNull()) {
    ZLOG_ERROR("read file[%s] error, nothing", path);
    return 0;
  }
  return static_cast<int>(out.size());
}
