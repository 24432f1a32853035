// The data sub-process's side of the calibration routes' needs (calibration_needs.h).
#include "svr/quillon/subProcess/data/data_sub_process.h"

std::uint64_t DataSubProcess::stopsSent() const { return safety_.stopsTaken() + queueStopsSent_.load(); }
