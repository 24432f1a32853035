// The data sub-process's side of the vision routes' needs (vision_needs.h).
#include <memory>

#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/routes/vision/vision_pose_relay.h"

VisionPoseRelay& DataSubProcess::visionPoseRelay() {
  if (!visionRelay_) visionRelay_ = std::make_unique<VisionPoseRelay>(autoCalibration_);
  return *visionRelay_;
}
