// The data sub-process's side of the shared project_needs.h.
#include "svr/quillon/subProcess/data/data_sub_process.h"

JsonProjectReader& DataSubProcess::reader() { return jsonReader; }
