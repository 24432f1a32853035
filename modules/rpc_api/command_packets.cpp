#include "modules/rpc_api/command_packets.h"

#include "lib/common/util/json_util.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

struct ProjectState {
  ProjectState() { zelor::common::util::JsonUtil::getControllerType(controllerType); }
  // Guards reader's reloads and reads: both port threads use it.
  std::mutex mutex;
  JsonProjectReader reader;
  std::string controllerType;
};

}  // namespace

ProjectSettings projectSettings() {
  static ProjectState project;
  return {project.mutex, project.reader, project.controllerType};
}

}  // namespace zelor::modules::rpcExecuteApis
