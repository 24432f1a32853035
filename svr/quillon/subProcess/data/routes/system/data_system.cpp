#include "svr/quillon/subProcess/data/data_sub_process.h"

void DataSubProcess::setFirmwareUpdating(bool on) { firmwareUpdating_.store(on); }

void DataSubProcess::noteNetworkChanged() { networkChanged_ = true; }
