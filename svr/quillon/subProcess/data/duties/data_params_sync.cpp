/*
 * Fills a static parameter block from the project reader and passes it to the core sub-process's
 * kernel parameters, returning -1 without sending when no core interface exists and 0 otherwise.
 */
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/data/duties/param_block_filler.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/factory_access.h"

int DataSubProcess::syncAlgsParams() {
  // Kept: the kernel copies the block during the call.
  static RobotParamBlock block;
  fillParamBlock(jsonReader, block);
  ISubProcess* core = subProcessFactory().getInterface(CORE);
  if (core == nullptr) {
    DATA_LOG(kError, "syncAlgsParams: no core sub-process");
    return -1;
  }
  kernel_images::initParams(*core, block);
  return 0;
}
