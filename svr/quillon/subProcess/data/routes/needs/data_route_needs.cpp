// The data sub-process's side of the shared route_needs.h.
#include "svr/quillon/subProcess/data/data_sub_process.h"

PluginBase& DataSubProcess::kernel() { return *this; }
