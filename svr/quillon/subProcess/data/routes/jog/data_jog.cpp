// The data sub-process's side of the jog routes' needs (jog_needs.h).
#include "svr/quillon/subProcess/data/data_sub_process.h"

PendantJogHold& DataSubProcess::jogHold() { return jogHold_; }
