// The data sub-process's side of the shared mode_needs.h.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/data/data_exchange_limit.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

int DataSubProcess::controlType() const { return controlType_.load(); }

void DataSubProcess::setControlType(int type) { controlType_ = type; }

bool DataSubProcess::remoteControl() const { return remoteControl_.load() != 0; }

int DataSubProcess::switchState() const { return switchState_.load(); }

int DataSubProcess::dragMode() const { return dragMode_.load(); }

void DataSubProcess::setDragMode(int mode) { dragMode_ = mode; }

// Every road that ends drag teaching ends it here, in this server's view and
// in the kernel alike: the kernel is told whenever either says drag is on,
// the drives on or off, so that no stop leaves the drives in torque mode.
void DataSubProcess::leaveDragMode() {
  const bool viewOn = dragMode_.load() == kDragOn;
  const bool kernelOn = kernelDragOn();
  if (!viewOn && !kernelOn) return;
  const bool disabled = switchState_.load() == kSwitchDisabled;
  if (viewOn && disabled) {
    releaseBrakes34(robotData_.load());
    DATA_LOG(kInfo, "tech buttom event:braker on");
  }
  if (kernelOn || !disabled) {
    ExchangeLimit limit(kSwitchExchangeUs);
    if (Packet* reply = alloc_SetDragTeachEnabled(1)) {
      freePluginPacket(reply);
      DATA_LOG(kInfo, "tech buttom event:drag disable");
    } else {
      DATA_LOG(kError, "alloc_SetDragTeachEnabled(kAlgsDragDisable) error");
    }
  }
  dragMode_ = kDragOff;
  robotMap::instance().storeWord(robot_map::kDragMode, kDragOff);
}
