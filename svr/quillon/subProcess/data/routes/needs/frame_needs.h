#pragma once

#include <functional>

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/command_records.h"
#include "svr/quillon/subProcess/data/routes/needs/project_needs.h"

// Called with the current user and tool frame records under their lock.
using FrameEdit = std::function<void(tagCoordParamsFull& userFrame, tagCoordParamsFull& toolFrame)>;

// What the routes that choose, read or change the current frames use; the
// frames come from the project.
class FrameNeeds : public virtual ProjectNeeds {
 public:
  // The current user (user true) or tool frame index.
  virtual int currentFrame(bool user) const = 0;
  virtual void setCurrentFrame(bool user, int index) = 0;
  virtual void editFrames(const FrameEdit& edit) = 0;

 protected:
  ~FrameNeeds() = default;
};
