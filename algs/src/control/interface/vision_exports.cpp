/*
 * Takes a camera frame text, logs the receipt time minus gCameraTriggerSendUs in microseconds, and
 * passes the text to the vision intake; a null text is only logged.
 */
#include <sys/time.h>

#include <cstdint>

#include "algs/src/common/kernel/conveyor_state.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/control/interface/vantrel_interface.h"
#include "algs/src/control/interface/vision_intake.h"

void vantrel_recv_visiondata(const char* text) {
  if (text == nullptr) {
    KernelLog("pVisiondata == NULL!!!\r\n");
    return;
  }
  struct timeval now;
  gettimeofday(&now, nullptr);
  const std::int64_t receivedUs = static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
  KernelLog("recive visiondata time=%ld\r\n", static_cast<long>(receivedUs - gCameraTriggerSendUs));
  OnTCPCmd(text);
}
