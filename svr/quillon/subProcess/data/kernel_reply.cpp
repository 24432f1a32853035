/*
 * Ends a kernel packet exchange: a null reply is logged with the caller's error text and gives
 * false; any other reply is handed back to the kernel and gives true.
 */
#include "svr/quillon/subProcess/data/kernel_reply.h"

#include "svr/quillon/subProcess/data/data_log.h"

bool done(PluginBase& kernel, Packet* reply, const char* error) {
  if (reply == nullptr) {
    DATA_LOG(kError, "{}", error);
    return false;
  }
  kernel.freePluginPacket(reply);
  return true;
}
