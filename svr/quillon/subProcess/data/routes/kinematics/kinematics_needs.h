#pragma once

#include "svr/quillon/subProcess/data/routes/needs/frame_needs.h"

// What the kinematics routes use of the data sub-process.
class KinematicsNeeds : public virtual RouteNeeds {
 public:
  virtual void editFrames(const FrameEdit& edit) = 0;
  virtual JsonProjectReader& reader() = 0;
  virtual bool remotePause() const = 0;

 protected:
  ~KinematicsNeeds() = default;
};
