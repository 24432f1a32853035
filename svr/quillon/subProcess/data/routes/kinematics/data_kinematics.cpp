#include "svr/quillon/subProcess/data/data_sub_process.h"

bool DataSubProcess::remotePause() const { return remotePause_.load() != 0; }
