#pragma once

#include <string>

namespace zelor::modules::rpcExecuteApis {

// The payload a controller type carries at most, in kg.
struct PayloadLimit {
  static double getPayMax(const std::string& controllerType);
};

}  // namespace zelor::modules::rpcExecuteApis
