// settings/autoIdentify and settings/autoIdentifyResult: the pendant starts
// and stops load identification runs and polls their outcome.
#include <chrono>
#include <cstdio>
#include <string>

#include <rapidjson/document.h>

#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/routes/load_ident/load_ident_needs.h"
#include "svr/quillon/subProcess/data/http/route_result.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"

namespace {

using namespace route_support;

constexpr auto kDoneWait = std::chrono::seconds(2);

// One path segment: not empty, no '/' (nor NUL), not "." or "..".
bool isFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

struct LoadIdentRoutes {
  static RouteResult settautoIdentify(HttpRequest& request, LoadIdentNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(!server->identifyStopped());
    DATA_LOG(kInfo, "Start setautoIdentify.......");
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    const rapidjson::Value* value = member(doc, "value");
    const rapidjson::Value* nameMember = member(doc, "name");
    if (value == nullptr || !value->IsBool()) {
      DATA_LOG(kError, "setautoIdentify: value must be true or false");
      return RouteResult::failed(value == nullptr ? "member \"value\" is missing"
                                                  : "member \"value\" is not true or false");
    }
    const std::string name =
        nameMember != nullptr && nameMember->IsString() ? std::string(nameMember->GetString(), nameMember->GetStringLength()) : "";
    // The name becomes the file /tmp/<name>.csv: one path segment only.
    const bool usable = isFileName(name);
    if (value->GetBool() && !usable) {
      DATA_LOG(kError, "setautoIdentify: name {} is not a file name", name);
      return RouteResult::failed(nameMember == nullptr ? "member \"name\" is missing"
                                                       : "member \"name\" is not a file name (one path segment)");
    }
    // A run under a held stop would wait for an excitation that cannot move.
    if (value->GetBool()) {
      if (const char* held = server->safety().refusal(StartRoad::kMove)) {
        DATA_LOG(kError, "setautoIdentify: {} refused: {}", name, held);
        return RouteResult::answered(false);
      }
    }
    // One run at a time: a start while one collects leaves it alone.
    if (value->GetBool() && server->identifyUnderWay()) {
      DATA_LOG(kError, "setautoIdentify: a run is under way, {} refused", name);
      return RouteResult::answered(false);
    }
    if (usable) {
      server->setIdentifyName(name);
      DATA_LOG(kInfo, "identifyname:{}", name);
    }
    if (value->GetBool()) {
      DATA_LOG(kInfo, "bvalue = {}", true);
      DATA_LOG(kInfo, "m_identifyTime = {}", server->numberIdentifyRun(name));
      server->beginIdentify(name);
    } else {
      server->endIdentify();
      // The run is over either way; the answer says when the excitation's
      // queue was not cleared.
      if (RouteResult cleared = sent(server->kernel(), server->kernel().alloc_SetQueuedCmdStopClear(),
                                     "alloc_SetQueuedCmdStopClear() error");
          !cleared.isOk()) {
        return cleared;
      }
    }
    return RouteResult::answered(true);
  }

  static RouteResult autoIdentifyResult(HttpRequest& request, LoadIdentNeeds* server) {
    if (!request.isGet()) return RouteResult::answered(false);
    // True only for a run that succeeded; that answer goes out 2 s later,
    // from a timer of the loop, which serves other requests meanwhile.
    bool value = false;
    if (server->identifyDone() && server->identifyError() == 0) {
      DATA_LOG(kInfo, "Wait m_isidentifyDone 2s!!!");
      request.replyDelay = kDoneWait;
      value = true;
    }
    char reply[64];
    std::snprintf(reply, sizeof reply, "{\"value\":%s,\n\"errorCode\":%d\n}", value ? "true" : "false",
                  server->identifyError());
    DATA_LOG(kInfo, "[{}],m_identifyTime:{},m_isidentifyDone:{};", server->identifyName(), server->identifyRunNumber(),
             server->identifyDone() ? 1 : 0);
    return RouteResult::answered(std::string(reply));
  }
};

void registerLoadIdentRoutes(FamilyRoutes<LoadIdentNeeds>& table) {
  table.add("settings", "autoIdentify", &LoadIdentRoutes::settautoIdentify);
  table.add("settings", "autoIdentifyResult", &LoadIdentRoutes::autoIdentifyResult);
}
