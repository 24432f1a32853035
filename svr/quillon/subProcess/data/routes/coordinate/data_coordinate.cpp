#include "svr/quillon/subProcess/data/data_sub_process.h"

void DataSubProcess::setCoordinateMode(int mode) { coordinateMode_ = mode; }
