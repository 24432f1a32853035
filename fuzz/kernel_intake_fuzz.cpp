// The motion kernel's intake: the input is a run of packets as the core's
// mailbox hands them over ([id, LE u16][control byte][length field, LE u16]
// [parameter bytes]), the length field as it comes (refused below 2 or past
// 2048 parameter bytes). Each goes through one intake pass with the real
// command table, then the kernel cycles so that queued moves are planned
// from the fuzzed values. The kernel is set up as the cycle tests do it,
// afresh for every input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tests/algs/support/cycle_rig.h"

namespace {

constexpr int kMaxPackets = 6;
constexpr int kCyclesAfter = 25;

struct Kernel {
  Kernel() {
    zelor::test::ResetMotionKernel();
    zelor::test::ResetDriveState();
    std::memset(&record, 0, sizeof record);
    robotAxesGroup = &record;
    block = zelor::test::FixtureParamBlock();
    sim = std::make_unique<zelor::sim::SimAxesGroup>(record, zelor::sim::SimAxesGroup::Config{});
    vantrel_init_params(&block);
    gHandTeachFlag = 0;
    cycle(52);  // the enable check runs to its end
  }
  ~Kernel() {
    robotAxesGroup = nullptr;
    zelor::test::ResetDriveState();
    zelor::test::ResetMotionKernel();
  }
  void cycle(int n) {
    for (int i = 0; i < n; ++i) {
      sim->Step();
      vantrel_run();
    }
  }

  zelor::test::CoreStandIn core;
  AxesGroupRef record{};
  alignas(8) RobotParamBlock block{};
  std::unique_ptr<zelor::sim::SimAxesGroup> sim;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto kernel = std::make_unique<Kernel>();
  std::size_t at = 0;
  for (int n = 0; n < kMaxPackets && size - at >= 5; ++n) {
    Packet packet{};
    packet.header[0] = packet.header[1] = kPacketHeaderByte;
    std::memcpy(&packet.cmdId, data + at, 2);
    packet.ctrl = data[at + 2];
    std::memcpy(&packet.length, data + at + 3, 2);
    at += 5;
    // The bytes the length field states, as far as the input and a packet go.
    std::size_t params = packet.length >= 2 ? packet.length - 2u : 0u;
    if (params > size - at) params = size - at;
    if (params > kPacketParamCapacity) params = kPacketParamCapacity;
    std::memcpy(packet.params, data + at, params);
    at += params;
    kernel->core.post(packet);
    ClassifyAllCmd();
    kernel->core.pending.clear();  // an unanswered packet does not stay for the next
  }
  kernel->cycle(kCyclesAfter);
  return 0;
}
