// The data sub-process's side of the shared frame_needs.h.
#include "svr/quillon/subProcess/data/data_sub_process.h"

// Both records stay under frameMutex_ for the whole edit, so they change together; the edit must
// not call editFrames again.
void DataSubProcess::editFrames(const FrameEdit& edit) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  edit(userFrame_, toolFrame_);
}

int DataSubProcess::currentFrame(bool user) const { return (user ? currentUser_ : currentTool_).load(); }

void DataSubProcess::setCurrentFrame(bool user, int index) { (user ? currentUser_ : currentTool_) = index; }
