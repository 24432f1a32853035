#pragma once

#include <cstdint>
#include <string>

#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"

// What the routes that start, stop or report the robot program use of its
// state.
class ScriptStateNeeds : public virtual RouteNeeds {
 public:
  virtual std::string projectName() const = 0;
  virtual std::string lastDebuggerCommand() const = 0;
  virtual void setLastDebuggerCommand(const std::string& command) = 0;
  virtual void setRunScriptSource(std::uint8_t source) = 0;
  virtual void setStopInProgress(bool on) = 0;
  // The collision word of the robot data record.
  virtual void setRecordCollision(std::uint32_t mask) = 0;

 protected:
  ~ScriptStateNeeds() = default;
};
