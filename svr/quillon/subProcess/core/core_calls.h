#pragma once

#include "algs/src/common/kernel/core_interface.h"
#include "svr/quillon/subProcess/core/core_call_id.h"

class CoreSubProcess;

// One row of the core's call table: interCall id, whether the kernel must
// have its parameters first, and the call into the kernel.
struct CoreCall {
  CoreCallId id;
  bool needsParams;
  void (*run)(CoreSubProcess& core, void* in, void* out, void** ret);
};

// The row of id, or null.
const CoreCall* findCoreCall(int id);

// Lets the kernel answer a packet that only reads, in place, outside its
// cycle; false when it is no such packet or the kernel cannot (a stand-in
// kernel without that export), and it must go through the cycle.
bool answerReadInKernel(Packet& packet);

// Hands the kernel the axes-group record and the callback table.
void startKernel(void* rtsParam, core_interface* table);
