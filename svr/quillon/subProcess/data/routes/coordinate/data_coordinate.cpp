// The data sub-process's side of the coordinate routes' needs (coordinate_needs.h).
#include "svr/quillon/subProcess/data/data_sub_process.h"

void DataSubProcess::setCoordinateMode(int mode) { coordinateMode_ = mode; }
