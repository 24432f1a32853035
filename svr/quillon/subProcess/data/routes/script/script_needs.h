#pragma once

#include <cstdint>
#include <string>

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/lua/lua_calls.h"
#include "svr/quillon/subProcess/data/routes/needs/mode_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/project_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/script_state_needs.h"
#include "utils/json/project_records.h"

struct st_project;

// What the script routes use of the data sub-process.
class ScriptNeeds : public virtual ProjectNeeds, public virtual ModeNeeds, public virtual ScriptStateNeeds {
 public:
  virtual void setAlarm(int id) = 0;

  virtual void setProjectName(const std::string& name) = 0;
  virtual bool projectFilesReady(const st_project& project) = 0;
  virtual void settleScriptState() = 0;
  // Who started the running script (1 the pendant, 0 none, 255 unknown).
  virtual std::uint8_t runScriptSource() const = 0;
  virtual bool stopInProgress() const = 0;
  virtual const stStopConf& stopConf() const = 0;
  virtual bool startStopToPose() = 0;

 protected:
  ~ScriptNeeds() = default;
};
