// The data sub-process's side of the calibration routes' needs (calibration_needs.h).
#include "svr/quillon/subProcess/data/data_sub_process.h"

bool DataSubProcess::inAlarm() { return inAlarmNow(); }

std::uint64_t DataSubProcess::stopsSent() const { return safety_.stopsTaken() + queueStopsSent_.load(); }

int DataSubProcess::switchState() const { return switchState_.load(); }

int DataSubProcess::dragMode() const { return dragMode_.load(); }
