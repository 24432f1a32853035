// setUserToolCoord: the frames of a saved selection sent again.
#include <cstdint>
#include <mutex>

#include "lib/log/line_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_reply.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"

using route_support::copyFrame;

// Best effort (after a program's own end, no request waits): a frame the
// kernel did not take is logged; a move or frame route sends it again.
void DataSubProcess::setUserToolCoord(const st_temp& selection) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (selection.user >= 0 && selection.user < kFrameCount) copyFrame(jsonReader.userCoord, selection.user, userFrame_);
  userFrame_.index = static_cast<std::uint32_t>(selection.user);
  ZLOG_TRACE("USER COORD[%d]: %1.3f %1.3f %1.3f %1.3f \n", selection.user, userFrame_.x, userFrame_.y, userFrame_.z,
             userFrame_.r);
  static_cast<void>(done(*this, alloc_SetUserCoordParams(&userFrame_, false), "alloc_SetUserCoordParams(&params, 0) error"));

  if (selection.tool >= 0 && selection.tool < kFrameCount) copyFrame(jsonReader.toolCoord, selection.tool, toolFrame_);
  toolFrame_.index = static_cast<std::uint32_t>(selection.tool);
  ZLOG_TRACE("TOOL COORD[%d]: %1.3f %1.3f %1.3f %1.3f \n", selection.tool, toolFrame_.x, toolFrame_.y, toolFrame_.z,
             toolFrame_.r);
  static_cast<void>(done(*this, alloc_SetToolCoordParams(&toolFrame_, false), "alloc_SetToolCoordParams(&params, 0) error"));
}
