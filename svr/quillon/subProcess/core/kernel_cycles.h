#pragma once

// The motion kernel's cycles as the core runs them. What the data server
// lends the kernel for its cycle (the identification buffer) is withdrawn
// first and handed back only once every cycle that may have read it has
// ended: a cycle confirms it, never a pause.

#include <chrono>

namespace kernel_cycles {

// Around every kernel cycle, on the thread that runs it.
void begin();
void end();

// After a pointer the kernel reads in its cycle was withdrawn: waits until
// every cycle begun before this call has ended (at once while none runs).
// false when one has not ended within timeout.
bool awaitCyclesUnderWay(std::chrono::milliseconds timeout);

}  // namespace kernel_cycles
