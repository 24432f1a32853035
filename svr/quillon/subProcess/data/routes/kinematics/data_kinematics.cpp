// The data sub-process's side of the kinematics routes' needs (kinematics_needs.h).
#include "svr/quillon/subProcess/data/data_sub_process.h"

bool DataSubProcess::remotePause() const { return remotePause_.load() != 0; }
