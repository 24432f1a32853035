/*
 * Fills the shared real-time record from the core sub-process's run data and from the RobotStates
 * getters. UpdateRtStatus, called while the record's valid flag is 0, copies fixed run-data blocks
 * to fixed record offsets, stores the test value and a millisecond wall-clock stamp, then fills
 * the load, status, digital I/O and mode fields. heldCore caches the core sub-process and, after a
 * failed first lookup, retries only on every 100th call.
 */
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "utils/json/parameter_globals.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace {

constexpr int kImageBytes = 64;
constexpr int kMissReport = 100;
// The single 8-byte atomic store of the test value below needs this alignment.
static_assert(offsetof(RealTimeData_t, TestValue) % 8 == 0);
constexpr std::uint8_t kTestValueBytes[8] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};

// Where the kernel's run data lands in the record: {record, run data, bytes}.
struct Block {
  std::size_t to;
  std::size_t from;
  std::size_t size;
};
// Byte offsets: each entry copies size bytes from run-data offset from to record offset to. For
// example, the first copies run bytes 0 to 431 into record bytes 192 to 623.
constexpr Block kDoubleBlocks[] = {
    {192, 0, 432},    // QTarget .. ActualTCPForce
    {624, 528, 48},   // actual pose
    {672, 576, 192},  // TCPSpeedActual .. TCPSpeedTarget
    {1120, 432, 48},  // MActual
    {1200, 768, 96},  // user and tool frames
};
constexpr Block kHandTypeBytes = {1008, 945, 4};
constexpr Block kUserToPause = {1012, 949, 4};
constexpr Block kRatios = {1016, 936, 9};
constexpr Block kJogStatus = {1030, 953, 1};
constexpr Block kSpeedScaling = {64, 864, 8};

void copyBlock(std::uint8_t* rec, const std::uint8_t* run, const Block& b) { std::memcpy(rec + b.to, run + b.from, b.size); }

// Bit i set when byte i of the image is non-zero. The image's bytes are
// written by other threads (the remote control's status outputs) while this
// reads them.
std::uint64_t imageBits(const std::uint8_t* image) {
  // Bytes 0 and 3 non-zero give 0b1001 = 9; a null image gives 0.
  std::uint64_t bits = 0;
  if (image == nullptr) return 0;
  for (int i = 0; i < kImageBytes; ++i) {
    if (__atomic_load_n(image + i, __ATOMIC_RELAXED) != 0) bits |= std::uint64_t{1} << i;
  }
  return bits;
}

}  // namespace

// The first call looks the core up once. If that fails, calls 2 to 100 return null without
// looking, and call 101 (when the miss counter reaches 100) prints and retries, and so on every
// 100th call. A found core is cached for good.
ISubProcess* RobotStates::heldCore() {
  ISubProcess* core = rtCore_.load();
  if (core != nullptr) return core;
  if (!rtCoreLooked_) {
    rtCoreLooked_ = true;
    core = subProcessFactory().getInterface(ISubProcess::CORE);
  } else if (++rtCoreMisses_ % kMissReport == 0) {
    std::printf("[%s] has a nullptr of inter !!!!\n", __func__);
    core = subProcessFactory().getInterface(ISubProcess::CORE);
  }
  rtCore_ = core;
  return core;
}

void RobotStates::UpdateRtStatus(AxesGroupRef* ref, RealTimeData_t* rec) {
  ISubProcess* core = heldCore();
  if (core == nullptr) return;
  if (rec == nullptr) {
    std::printf("[%s] has a nullptr of pRtData !!!!\n", __func__);
    return;
  }
  if (ref == nullptr) {
    std::printf("[%s] has a nullptr of pRobot  !!!!\n", __func__);
    return;
  }
  // The run data is copied into a local buffer first, so every field below comes from one
  // snapshot.
  alignas(8) std::uint8_t run[kernel_images::kRunDataBytes];
  kernel_images::runData(*core, run);

  auto* bytes = reinterpret_cast<std::uint8_t*>(rec);
  // Readers in other processes poll the test value with one 8-byte access
  // (its offset is 8-aligned in the page-aligned record).
  std::uint64_t testValue = 0;
  // The value is assembled from the byte table by memcpy and then written with one relaxed 8-byte
  // atomic store.
  std::memcpy(&testValue, kTestValueBytes, sizeof testValue);
  std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(bytes + offsetof(RealTimeData_t, TestValue)))
      .store(testValue, std::memory_order_relaxed);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Milliseconds since the epoch: for example, 5 s and 250,000,000 ns give 5250.
  rec->TimeStamp = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  for (const Block& b : kDoubleBlocks) copyBlock(bytes, run, b);
  for (std::size_t i = 0; i < kHandTypeBytes.size; ++i) bytes[kHandTypeBytes.to + i] = run[kHandTypeBytes.from + i];
  copyBlock(bytes, run, kUserToPause);
  // The pause flag just copied into the record is also mirrored into the robot map's pause word as
  // a signed byte.
  robotMap::instance().storeWord(robot_map::kPauseCopy, static_cast<std::int8_t>(rec->PauseCmdFlag));
  copyBlock(bytes, run, kRatios);
  copyBlock(bytes, run, kJogStatus);
  copyBlock(bytes, run, kSpeedScaling);
  // The load parameters are taken as one copy, so all four fields come from the same set.
  const st_loadParams load = loadParamsCopy();
  rec->Load = load.loadValue;
  rec->CenterX = load.inertiaX;
  rec->CenterY = load.inertiaY;
  rec->CenterZ = load.inertiaZ;
  rec->BrakeStatus = getBrakeStatus(ref);
  rec->EnableStatus = GetEnableStatus();
  rec->DragStatus = getDragStatus(ref);
  rec->RunningStatus = getRunningStatus();
  rec->ErrorStatus = GetErrorStatus();
  rec->RobotType = static_cast<std::uint8_t>(getRobotType());

  const std::uint8_t* outputs = kernel_images::outputImage(*core);
  // The local inputs arrive as 32-bit words, and imageBits scans their bytes as one 64-byte image.
  std::uint32_t inputs[kernel_images::kLocalWords] = {};
  kernel_images::localInputs(*core, inputs);
  rec->DigitalInputs = imageBits(reinterpret_cast<const std::uint8_t*>(inputs));
  rec->DigitalOutputs = imageBits(outputs);
  // Computed last, and given the record as filled so far.
  rec->RobotMode = static_cast<std::uint32_t>(getRobotMode(ref, rec));
}
