#pragma once

#include "svr/quillon/subProcess/data/routes/needs/frame_needs.h"

// What the kinematics routes use of the data sub-process.
class KinematicsNeeds : public virtual FrameNeeds {
 public:
  virtual bool remotePause() const = 0;

 protected:
  ~KinematicsNeeds() = default;
};
