// The data sub-process's side of the shared robot_data_needs.h.
#include "svr/quillon/subProcess/data/data_sub_process.h"

AxesGroupRef* DataSubProcess::robotData() const { return robotData_.load(); }
