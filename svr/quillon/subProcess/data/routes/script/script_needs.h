#pragma once

#include <cstdint>
#include <string>

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/lua/lua_calls.h"
#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"
#include "utils/json/json_project_reader.h"
#include "utils/json/project_records.h"

struct st_project;

// What the script routes use of the data sub-process.
class ScriptNeeds : public virtual RouteNeeds {
 public:
  virtual JsonProjectReader& reader() = 0;
  virtual bool remoteControl() const = 0;
  virtual int controlType() const = 0;
  virtual void setControlType(int type) = 0;
  virtual void leaveDragMode() = 0;
  virtual void setRecordCollision(std::uint32_t mask) = 0;
  virtual void setAlarm(int id) = 0;

  virtual std::string projectName() const = 0;
  virtual void setProjectName(const std::string& name) = 0;
  virtual bool projectFilesReady(const st_project& project) = 0;
  virtual std::string lastDebuggerCommand() const = 0;
  virtual void settleScriptState() = 0;
  // Who started the running script (1 the pendant, 0 none, 255 unknown).
  virtual std::uint8_t runScriptSource() const = 0;
  virtual void setRunScriptSource(std::uint8_t source) = 0;
  virtual bool stopInProgress() const = 0;
  virtual void setStopInProgress(bool on) = 0;
  virtual const stStopConf& stopConf() const = 0;
  virtual bool startStopToPose() = 0;

 protected:
  ~ScriptNeeds() = default;
};
