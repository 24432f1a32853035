#pragma once

#include <sched.h>

// Pins the calling thread to one CPU (cpu < 1024). A refused pin is logged and
// the thread keeps running wherever the system puts it.
extern "C" void set_thread_to_cpu(unsigned cpu);

namespace zelor::common::thread {

// The variable that places pinned threads within the process's processors.
inline constexpr const char* kPinWithinMaskVariable = "ZELOR_PIN_WITHIN_MASK";

// The CPU a thread that the board's design puts on CPU `designCpu` is pinned
// to. By default that number itself. With ZELOR_PIN_WITHIN_MASK=1, the
// designCpu-th processor (counting from 0) of the processor set the process
// started with, so that `taskset` places the whole process: every pinning
// site asks here.
unsigned placedCpu(unsigned designCpu);

// The index-th processor of mask (counting from 0, lowest first). A mask with
// fewer processors wraps round (index modulo its count): the thread still
// gets one processor of its own choosing inside the mask, as on the board,
// and on a one-processor mask that is the same as leaving it unpinned. An
// empty mask (unknown) gives index itself.
unsigned cpuWithinMask(unsigned index, const cpu_set_t& mask);

// The processors of the process's main thread when this library was loaded
// (before any thread of ours pinned itself).
const cpu_set_t& startingProcessors();

}  // namespace zelor::common::thread
