// The data sub-process's side of the system routes' needs (system_needs.h), with
// data_set_net.cpp.
#include "svr/quillon/subProcess/data/data_sub_process.h"

void DataSubProcess::setFirmwareUpdating(bool on) { firmwareUpdating_.store(on); }

void DataSubProcess::noteNetworkChanged() { networkChanged_ = true; }
