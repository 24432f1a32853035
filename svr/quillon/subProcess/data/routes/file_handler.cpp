/*
 * Serves one project JSON file over HTTP. GET answers the file's text as JsonUtil reads it. POST
 * parses the body, fits it to the shape check when one is given, and only then writes the file.
 * settingsBodyFits is the refusal step that other routes also run before they write or reload.
 */
#include "svr/quillon/subProcess/data/routes/file_handler.h"

#include <string>

#include <rapidjson/document.h>

#include "lib/common/util/json_util.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"

RouteResult settingsBodyFits(const char* file, const rapidjson::Document& doc, SettingsShapeCheck check) {
  const std::string fault = check(doc);
  // An empty fault text means the document fits; any other text is logged and answered 400.
  if (fault.empty()) return RouteResult::ok();
  DATA_LOG(kError, "{} refused, the file is kept: {}", file, fault);
  return RouteResult::failed(kRefusedSettings).withReply("{\"status\":false}");
}

RouteResult BasicHttpFileHandler(const char* path, HttpRequest& request, SettingsShapeCheck check) {
  using zelor::common::util::JsonUtil;
  DATA_LOG(kInfo, "enter function {} ,handle file {},methord:{}", __func__, path,
           request.isGet() ? "get" : (request.isPost() ? "post" : "unknown"));

  if (request.isGet()) {
    std::string text;
    const int ret = JsonUtil::readJsonFile(path, text);
    if (ret != 0) {
      DATA_LOG(kError, "[{}] read file {} faild ret = {}", __func__, path, ret);
      // A file that cannot be read answers 204 "no content", as the file routes are given.
      return RouteResult::failed(http_status::kNoContent);
    }
    return RouteResult::answered(text);
  }
  if (!request.isPost()) return RouteResult::failed();

  rapidjson::Document doc;
  // A body that is not a JSON document returns its parse failure, and nothing is written.
  if (RouteResult body = parseRequestBody(request, doc, BodyFault::kDocument); !body.isOk()) return body;
  // Without a check, any parsed document is written as it is.
  if (check != nullptr) {
    if (RouteResult fits = settingsBodyFits(path, doc, check); !fits.isOk()) return fits;
  }
  const int ret = JsonUtil::writeJsonFile(path, &doc, true);
  if (ret != 0) {
    DATA_LOG(kError, "[{}] write file {} faild ret = {}", __func__, path, ret);
    return RouteResult::failed();
  }
  return RouteResult::ok();
}
