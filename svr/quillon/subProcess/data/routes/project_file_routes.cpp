// project/teachFileUpdate, project/teachFileDelete and process/pallet: the
// project's teach-point files turned into Lua or removed, and the pallet
// matrix file.
#include <unistd.h>

#include <string>

#include "install_paths.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/needs/project_file_needs.h"
#include "svr/quillon/subProcess/data/routes/file_handler.h"
#include "svr/quillon/subProcess/data/reply_reason.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"

namespace {

using namespace route_support;

std::string matrixParamsPath() { return std::string(zelor::paths::kProjectDir) + "/process/pallet/matrixParams.json"; }

// The text member `file` of the body; false (500) when the body is missing,
// no JSON, or lacks it.
bool teachFile(const HttpRequest& request, std::string& file) {
  rapidjson::Document doc;
  // A parse failure returns false with whatever reason parseRequestBody noted. A missing member
  // notes none here.
  if (!parseRequestBody(request, doc)) return false;
  const rapidjson::Value* v = member(doc, "file");
  if (v == nullptr || !v->IsString()) {
    DATA_LOG(kError, "teach file request without file");
    // Only a member that is present but not a text notes a reason.
    if (v != nullptr) noteFailureReason("member \"file\" is not a text");
    return false;
  }
  file.assign(v->GetString(), v->GetStringLength());
  return true;
}

}  // namespace

struct ProjectFileRoutes {
  static int prjTeachFileUpdate(HttpRequest& request, ProjectFileNeeds* server) {
    // The comma operator sends the refused reply and still returns kOk.
    if (!request.isPost()) return RouteNeeds::Reply(server, kRefusedReply), kOk;
    // In automatic control the route answers false with an ok status, and the file is not touched.
    if (server->controlType() == DataModes::kControlAuto) return RouteNeeds::Reply(server, false), kOk;
    std::string file;
    if (!teachFile(request, file)) return kFailed;
    DATA_LOG(kInfo, "[{}], Teach File Update cmd, file:{}.", __func__, file);
    // A name the reader refuses, or a Lua file it cannot write, is no success.
    const bool converted = file.find('\0') == std::string::npos && server->reader().JsonToLua(file.c_str());
    ::sync();
    RouteNeeds::Reply(server, converted);
    return kOk;
  }

  static int prjTeachFileDelete(HttpRequest& request, ProjectFileNeeds* server) {
    if (!request.isPost()) return RouteNeeds::Reply(server, kRefusedReply), kOk;
    if (server->controlType() == DataModes::kControlAuto) return RouteNeeds::Reply(server, false), kOk;
    std::string file;
    if (!teachFile(request, file)) return kFailed;
    // DeleteLua() returning nonzero counts as removed. A name holding a NUL is answered false
    // without the call.
    const bool removed = file.find('\0') == std::string::npos && server->reader().DeleteLua(file.c_str()) != 0;
    RouteNeeds::Reply(server, removed);
    return kOk;
  }

  static int palletHandle_matrixParams(HttpRequest& request, ProjectFileNeeds* server) {
    DATA_LOG(kInfo, "enter function {}", __func__);
    return BasicHttpFileHandler(matrixParamsPath().c_str(), request, server);
  }

  static int palletHandler(HttpRequest& request, ProjectFileNeeds* server) {
    DATA_LOG(kInfo, "enter function {}", __func__);
    // The parts after the first three are joined with '/'. Only exactly "matrixParams" is served.
    const QStringList rest = request.pathParts().mid(3);
    if (rest.join('/') == "matrixParams") return palletHandle_matrixParams(request, server);
    noteFailureReason("no route /process/pallet/" + rest.join('/').toStdString() + ": the sub-path is matrixParams");
    // Returns status 0, with the noted reason naming the only sub-path.
    return 0;
  }
};

void registerProjectFileRoutes(FamilyRoutes<ProjectFileNeeds>& table) {
  table.add("project", "teachFileUpdate", &ProjectFileRoutes::prjTeachFileUpdate);
  table.add("project", "teachFileDelete", &ProjectFileRoutes::prjTeachFileDelete);
  table.add("process", "pallet", &ProjectFileRoutes::palletHandler);
}
