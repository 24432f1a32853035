/*
 * Maps each core interCall id to a function that passes the caller's pointers to the matching
 * vantrel kernel entry, and marks whether the kernel must first have its parameters. kCalls keeps
 * row i for id i, checked at compile time, and findCoreCall finds a row by number.
 * answerReadInKernel and startKernel use weakly linked kernel entries, so the core works both with
 * kernels that provide them and with kernels that do not.
 */
#include "svr/quillon/subProcess/core/core_calls.h"

#include <cstdint>
#include <cstring>

#include "algs/src/control/cycle/vantrel_cycle.h"
#include "algs/src/control/interface/vantrel_interface.h"
#include "svr/quillon/subProcess/core/core_callbacks.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/core/kernel_cycles.h"

// Optional: a kernel without it (a stand-in) answers every packet in its cycle.
extern "C" void vantrel_answer_read(void* packet, int* answered) __attribute__((weak));
// Optional: a kernel without it logs every line through the table's log.
extern "C" void vantrel_set_log_at(KernelLogAtFn logAt) __attribute__((weak));

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

// Every row passes its pointers through to the kernel; a null pointer, which
// the kernel would dereference, makes the call do nothing.

void loop(CoreSubProcess&, void*, void*, void**) {
  // The flag is set on every cycle; begin and end bracket vantrel_run so kernel_cycles sees each
  // cycle's start and finish.
  CoreSubProcess::IsInMainLoop.store(1);
  kernel_cycles::begin();
  vantrel_run();
  kernel_cycles::end();
}

// in points to the output words handed to vantrel_update_do; a null in skips the call.
void updateDO(CoreSubProcess&, void* in, void*, void**) {
  if (in != nullptr) vantrel_update_do(static_cast<u32*>(in));
}

void updateDI(CoreSubProcess&, void* in, void*, void**) {
  if (in != nullptr) vantrel_update_di(static_cast<const u32*>(in));
}

// ret receives a pointer into the kernel's outputs, not a copy, so the caller reads live values.
void getOutputPtr(CoreSubProcess&, void*, void*, void** ret) {
  if (ret != nullptr) vantrel_get_do_ptr(ret);
}

void getInput(CoreSubProcess&, void*, void* out, void**) {
  if (out != nullptr) vantrel_get_di(static_cast<u32*>(out));
}

void getPose(CoreSubProcess&, void*, void* out, void**) {
  if (out != nullptr) vantrel_get_pose(static_cast<float*>(out));
}

// The running status is set only after vantrel_init_params returns; a null in leaves the status
// unchanged.
void initParams(CoreSubProcess& core, void* in, void*, void**) {
  if (in == nullptr) return;
  vantrel_init_params(in);
  core.setRunningStatus();
}

void clearAlarm(CoreSubProcess&, void* in, void*, void**) {
  // in points to an int alarm index, passed to the kernel converted to unsigned.
  if (in != nullptr) vantrel_clear_alarm_by_index(static_cast<unsigned>(*static_cast<const int*>(in)));
}

void getAlarms(CoreSubProcess&, void*, void* out, void**) {
  if (out != nullptr) vantrel_get_alarms(static_cast<u8*>(out));
}

void getVersion(CoreSubProcess&, void*, void* out, void**) {
  if (out == nullptr) return;
  // out must hold three ints, filled in order by vantrel_get_version.
  int* v = static_cast<int*>(out);
  vantrel_get_version(&v[0], &v[1], &v[2]);
}

void getArmOrientation(CoreSubProcess&, void*, void* out, void**) {
  if (out != nullptr) vantrel_get_armOrientation(static_cast<int*>(out));
}

// Two words: the largest cycle time (int, µs) and the average (float).
void getAlgsTime(CoreSubProcess&, void*, void* out, void**) {
  if (out == nullptr) return;
  // Zeroed first so any word the kernel leaves alone reads as 0. The int sits at offset 0 and the
  // float at offset 4.
  std::memset(out, 0, 2 * sizeof(u32));
  auto* words = static_cast<u8*>(out);
  vantrel_get_AlgsTime(reinterpret_cast<int*>(words), reinterpret_cast<float*>(words + sizeof(u32)));
}

void updateVisionData(CoreSubProcess&, void* in, void*, void**) {
  if (in != nullptr) vantrel_recv_visiondata(static_cast<const char*>(in));
}

void getStepInEnable(CoreSubProcess&, void*, void* out, void**) {
  if (out != nullptr) vantrel_get_stepin_enable(static_cast<u8*>(out));
}

void getReadyStatus(CoreSubProcess&, void*, void* out, void**) {
  if (out != nullptr) vantrel_get_ready_status(static_cast<u8*>(out));
}

void getStopStatus(CoreSubProcess&, void*, void* out, void**) {
  if (out != nullptr) vantrel_get_stop_status(static_cast<u8*>(out));
}

void updateModbusDO(CoreSubProcess&, void* in, void*, void**) {
  if (in != nullptr) vantrel_update_modbusdo(static_cast<u8*>(in));
}

void updateModbusDI(CoreSubProcess&, void* in, void*, void**) {
  if (in != nullptr) vantrel_update_modbusdi(static_cast<const u8*>(in));
}

void getInputPtr(CoreSubProcess&, void*, void*, void** ret) {
  if (ret != nullptr) vantrel_get_di_ptr(ret);
}

void getRunData(CoreSubProcess&, void*, void* out, void**) {
  if (out != nullptr) vantrel_get_run_data(out);
}

// needsParams: inert until kInitParams has handed the kernel its parameters.
constexpr CoreCall kCalls[] = {
    {CoreCallId::kLoop, true, loop},
    {CoreCallId::kUpdateDO, true, updateDO},
    {CoreCallId::kUpdateDI, true, updateDI},
    {CoreCallId::kOutputPtr, true, getOutputPtr},
    {CoreCallId::kInput, true, getInput},
    {CoreCallId::kPose, true, getPose},
    {CoreCallId::kInitParams, false, initParams},
    {CoreCallId::kClearAlarm, true, clearAlarm},
    {CoreCallId::kAlarms, true, getAlarms},
    {CoreCallId::kVersion, false, getVersion},
    {CoreCallId::kArmOrientation, false, getArmOrientation},
    {CoreCallId::kAlgsTime, false, getAlgsTime},
    {CoreCallId::kVisionData, true, updateVisionData},
    {CoreCallId::kStepInEnable, false, getStepInEnable},
    {CoreCallId::kReadyStatus, false, getReadyStatus},
    {CoreCallId::kStopStatus, false, getStopStatus},
    {CoreCallId::kModbusDO, true, updateModbusDO},
    {CoreCallId::kModbusDI, true, updateModbusDI},
    {CoreCallId::kInputPtr, true, getInputPtr},
    {CoreCallId::kRunData, true, getRunData},
};

// Row i holds id i, every id once.
constexpr bool rowsInIdOrder() {
  // expected rises by one per row. Example: if the kAlarms and kVersion rows were swapped, row 8
  // would hold 9 and the build would fail.
  int expected = 0;
  for (const CoreCall& call : kCalls) {
    if (coreCallNumber(call.id) != expected++) return false;
  }
  return true;
}
static_assert(rowsInIdOrder());

}  // namespace

// A linear search; any id outside the table, such as -1 or 20, yields null.
const CoreCall* findCoreCall(int id) {
  for (const CoreCall& call : kCalls) {
    if (coreCallNumber(call.id) == id) return &call;
  }
  return nullptr;
}

// A weak entry the kernel does not define resolves to null, and then the caller must answer the
// packet itself. Only answered == 1 counts as handled.
bool answerReadInKernel(Packet& packet) {
  if (vantrel_answer_read == nullptr) return false;
  int answered = 0;
  vantrel_answer_read(&packet, &answered);
  return answered == 1;
}

void startKernel(void* rtsParam, core_interface* table) {
  // Before the start, so that the lines the start logs name their site too.
  if (vantrel_set_log_at != nullptr) vantrel_set_log_at(coreLogAt);
  // rtsParam is taken to be the kernel's AxesGroupRef, and the filled table is handed to the
  // kernel.
  vantrel_init(static_cast<AxesGroupRef*>(rtsParam), table);
}
