/*
 * Logs a stage's stamped time and the first eight bytes of data8 as hex; data8 must hold at least
 * eight bytes.
 */
#include "algs/src/common/kernel/stage_report.h"

#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"

void AlgsDataPrint(const void* data8, int stage) {
  const auto* b = static_cast<const unsigned char*>(data8);
  // A stage outside the stamp table logs 0 instead of reading past it.
  const long us = (stage >= 0 && stage < kStageStampCount) ? elapsed[stage] : 0;
  KernelLog("elapsed[%d] timeout %ld\r\n", stage, us);
  KernelLog("input:0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X\r\n", b[0], b[1], b[2], b[3], b[4],
            b[5], b[6], b[7]);
}
