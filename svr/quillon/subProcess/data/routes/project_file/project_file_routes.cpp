// project/teachFileUpdate, project/teachFileDelete and process/pallet: the
// project's teach-point files turned into Lua or removed, and the pallet
// matrix file.
#include <unistd.h>

#include <string>

#include "install_paths.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/project_file/project_file_needs.h"
#include "svr/quillon/subProcess/data/routes/file_flush.h"
#include "svr/quillon/subProcess/data/routes/file_handler.h"
#include "svr/quillon/subProcess/data/http/route_result.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"
#include "svr/quillon/subProcess/data/routes/mode_refusal.h"

namespace {

using namespace route_support;

std::string matrixParamsPath() { return std::string(zelor::paths::kProjectDir) + "/process/pallet/matrixParams.json"; }

// The Lua file the reader makes of the point file "<project>/<file>".
std::string luaPathOf(const std::string& file) {
  return std::string(zelor::paths::kProjectDir) + "/project/" + file + ".lua";
}

// The text member `file` of the body; failed (500) when the body is missing,
// no JSON, or lacks it.
RouteResult teachFile(const HttpRequest& request, std::string& file) {
  rapidjson::Document doc;
  if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
  const rapidjson::Value* v = member(doc, "file");
  if (v == nullptr || !v->IsString()) {
    DATA_LOG(kError, "teach file request without file");
    return v != nullptr ? notAText("file") : missing(doc, "file");
  }
  file.assign(v->GetString(), v->GetStringLength());
  return RouteResult::ok();
}

// "<project>/<file>": one '/', each side one path segment (not empty, not
// "." or ".."), no NUL.
bool isProjectFile(const std::string& name) {
  const std::size_t slash = name.find('/');
  if (slash == std::string::npos || name.find('/', slash + 1) != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return false;
  }
  for (const std::string& part : {name.substr(0, slash), name.substr(slash + 1)}) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

}  // namespace

struct ProjectFileRoutes {
  // interface/updateFile: answered, nothing done.
  static RouteResult prjFileUpdate(HttpRequest&, ProjectFileNeeds*) { return RouteResult::answered(true); }

  static RouteResult prjTeachFileUpdate(HttpRequest& request, ProjectFileNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(kRefusedReply);
    if (server->controlType() == DataModes::kControlAuto) return refusedByMode(request.uri, RefusingMode::kAutomatic);
    std::string file;
    if (RouteResult r = teachFile(request, file); !r.isOk()) return r;
    DATA_LOG(kInfo, "[{}], Teach File Update cmd, file:{}.", __func__, file);
    // A name the reader refuses, or a Lua file it cannot write, is no success.
    if (file.find('\0') != std::string::npos || !server->reader().JsonToLua(file.c_str())) {
      return RouteResult::answered(false);
    }
    // The Lua file is written whole; it and its folder's new entry reach the
    // disk before the answer, off the loop, which serves stops meanwhile.
    answerAfterFlush(request, server->fileFlush(), {luaPathOf(file)}, [file](bool flushed) {
      if (!flushed) DATA_LOG(kError, "teach file {}: the Lua file was not flushed to disk", file);
      return RouteResult::answered(flushed);
    });
    return RouteResult::ok();
  }

  static RouteResult prjTeachFileDelete(HttpRequest& request, ProjectFileNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(kRefusedReply);
    if (server->controlType() == DataModes::kControlAuto) return refusedByMode(request.uri, RefusingMode::kAutomatic);
    std::string file;
    if (RouteResult r = teachFile(request, file); !r.isOk()) return r;
    // The reader removes the converted "<file>.lua", never the point file,
    // and counts a missing one as removed: true only when one was there.
    if (!isProjectFile(file)) {
      DATA_LOG(kError, "teach file delete: {} is not <project>/<file>", file.substr(0, file.find('\0')));
      return RouteResult::answered(false);
    }
    const std::string lua = luaPathOf(file);
    if (::access(lua.c_str(), F_OK) != 0) {
      DATA_LOG(kError, "teach file delete: {} does not exist, nothing deleted", lua);
      return RouteResult::answered(false);
    }
    return RouteResult::answered(server->reader().DeleteLua(file.c_str()) != 0);
  }

  static RouteResult palletHandle_matrixParams(HttpRequest& request, ProjectFileNeeds* server) {
    DATA_LOG(kInfo, "enter function {}", __func__);
    return BasicHttpFileHandler(matrixParamsPath().c_str(), request);
  }

  // Another sub-path returns 0, the status the pallet route is given for it
  // (not one of http_status): the dispatcher answers it 500 with the reason.
  static RouteResult palletHandler(HttpRequest& request, ProjectFileNeeds* server) {
    DATA_LOG(kInfo, "enter function {}", __func__);
    const QStringList rest = request.pathParts().mid(3);
    if (rest.join('/') == "matrixParams") return palletHandle_matrixParams(request, server);
    return RouteResult::failed(0, "no route /process/pallet/" + rest.join('/').toStdString() +
                                      ": the sub-path is matrixParams");
  }
};

void registerProjectFileRoutes(FamilyRoutes<ProjectFileNeeds>& table) {
  table.add("project", "teachFileUpdate", &ProjectFileRoutes::prjTeachFileUpdate);
  table.add("project", "teachFileDelete", &ProjectFileRoutes::prjTeachFileDelete);
  table.add("process", "pallet", &ProjectFileRoutes::palletHandler);
  table.add("interface", "updateFile", &ProjectFileRoutes::prjFileUpdate);
}
