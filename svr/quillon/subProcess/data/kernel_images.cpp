/*
 * Typed wrappers that turn each kernel query or command into one core interCall with its
 * CoreCallId number. Queries either take a core or look it up quietly with getInterface and skip
 * the call when there is none. Because outputs are zeroed (or start null) beforehand, a missing
 * core leaves zeros or null. The logged calls go through the factory's own interCall, which
 * reports a missing core.
 */
#include "svr/quillon/subProcess/data/kernel_images.h"

#include <cstring>

#include "svr/quillon/subProcess/core/core_call_id.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace kernel_images {
namespace {

// Arguments are passed to interCall in the order input, output, return pointer.
void call(ISubProcess& core, CoreCallId id, void* in, void* out, void** ret) {
  core.interCall(coreCallNumber(id), in, out, ret);
}

// Without a core nothing is called, so the caller's output stays as it set it. The input is always
// null here.
void call(CoreCallId id, void* out, void** ret) {
  if (ISubProcess* core = subProcessFactory().getInterface(ISubProcess::CORE)) call(*core, id, nullptr, out, ret);
}

// The return pointer is never asked for here; any result comes back through out.
void loggedCall(CoreCallId id, void* in, void* out) {
  subProcessFactory().interCall(ISubProcess::CORE, coreCallNumber(id), in, out, nullptr);
}

std::uint8_t* asImage(void* image) { return static_cast<std::uint8_t*>(image); }

// image starts null, so without a core, or without an answer, the caller gets null.
std::uint8_t* pointer(CoreCallId id) {
  void* image = nullptr;
  call(id, nullptr, &image);
  return asImage(image);
}

// A null core gives 0 without calling.
std::uint8_t byteOf(ISubProcess* core, CoreCallId id) {
  std::uint8_t value = 0;
  if (core != nullptr) call(*core, id, nullptr, &value, nullptr);
  return value;
}

ISubProcess* quietCore() { return subProcessFactory().getInterface(ISubProcess::CORE); }

}  // namespace

std::uint8_t* outputImage() { return pointer(CoreCallId::kOutputPtr); }

std::uint8_t* outputImage(ISubProcess& core) {
  void* image = nullptr;
  call(core, CoreCallId::kOutputPtr, nullptr, nullptr, &image);
  return asImage(image);
}

std::uint8_t* inputImage() { return pointer(CoreCallId::kInputPtr); }

// The kernel answers 16 words; their 64 bytes are copied in memory order, one byte per point.
// Zeroed words mean no core reads as all points off.
void localInputs(std::uint8_t out[kLocalPoints]) {
  std::uint32_t words[kLocalWords] = {};
  if (ISubProcess* core = quietCore()) localInputs(*core, words);
  std::memcpy(out, words, kLocalPoints);
}

void localInputs(ISubProcess& core, std::uint32_t words[kLocalWords]) {
  call(core, CoreCallId::kInput, nullptr, words, nullptr);
}

// Cleared first so that no core, or no answer, leaves eight zeros.
void pose(float out[8]) {
  std::memset(out, 0, 8 * sizeof(float));
  call(CoreCallId::kPose, out, nullptr);
}

void pose(ISubProcess& core, float out[8]) {
  std::memset(out, 0, 8 * sizeof(float));
  call(core, CoreCallId::kPose, nullptr, out, nullptr);
}

// Cleared first, as for the pose.
void alarms(std::uint8_t out[kAlarmBytes]) {
  std::memset(out, 0, kAlarmBytes);
  call(CoreCallId::kAlarms, out, nullptr);
}

// Stays 0 when there is no core.
int armOrientation() {
  int value = 0;
  call(CoreCallId::kArmOrientation, &value, nullptr);
  return value;
}

int armOrientation(ISubProcess& core) {
  int value = 0;
  call(core, CoreCallId::kArmOrientation, nullptr, &value, nullptr);
  return value;
}

std::uint8_t stepInEnable() { return byteOf(quietCore(), CoreCallId::kStepInEnable); }
std::uint8_t stopStatus() { return byteOf(quietCore(), CoreCallId::kStopStatus); }
std::uint8_t stopStatus(ISubProcess& core) { return byteOf(&core, CoreCallId::kStopStatus); }

// The 960 bytes are zeroed before the kernel fills them.
void runData(ISubProcess& core, std::uint8_t out[kRunDataBytes]) {
  std::memset(out, 0, kRunDataBytes);
  call(core, CoreCallId::kRunData, nullptr, out, nullptr);
}

// The block goes in as the input argument, and nothing comes back.
void initParams(ISubProcess& core, RobotParamBlock& block) {
  call(core, CoreCallId::kInitParams, &block, nullptr, nullptr);
}

// The record is passed as input; the kernel answers into it.
void loop(void* record) { loggedCall(CoreCallId::kLoop, record, nullptr); }
void updateDO(void* words) { loggedCall(CoreCallId::kUpdateDO, words, nullptr); }
void updateDI(void* words) { loggedCall(CoreCallId::kUpdateDI, words, nullptr); }
void updateModbusDO(std::uint8_t* bytes) { loggedCall(CoreCallId::kModbusDO, bytes, nullptr); }
void updateModbusDI(std::uint8_t* bytes) { loggedCall(CoreCallId::kModbusDI, bytes, nullptr); }

void sendVisionData(const char* text) {
  // The kernel only reads the text.
  loggedCall(CoreCallId::kVisionData, const_cast<char*>(text), nullptr);
}

// out is not cleared here, so a caller that needs zeros without a core must set them itself.
void version(int out[3]) { loggedCall(CoreCallId::kVersion, nullptr, out); }

}  // namespace kernel_images
