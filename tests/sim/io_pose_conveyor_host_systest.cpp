// The input/output, conveyor and latch commands through the
// PLC-runtime stand-in: packets through the core mailbox, images through the
// host's records, the cycle on the simulated drives.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "lib/common/protocol/command_records.h"
#include "lib/common/protocol/packet.h"
#include "sim/plc_host/plc_host.h"

namespace zelor::sim {
namespace ZELOR_TEST_UNIT {

// Checks the digital I/O, analog, conveyor and latch commands against the PLC host. Each test
// builds command packets with makePacket and passes them through call into host->Call, then runs
// cycles. It compares two images: the kernel's own output image, read through WithKernel, and the
// host's records, which each cycle's output update fills. Queued writes change nothing until
// runQueued starts execution. SetUp runs 80 cycles first, so each test starts with the drives
// under motion control.
constexpr key_t kSegmentKey = 0x5A30;
constexpr std::uint8_t kRead = 0x00;
constexpr std::uint8_t kWrite = 0x01;
constexpr std::uint8_t kWriteQueued = 0x03;
// Bit index into the kernel's 256-bit alarm map; the conveyor test expects it set after a pause.
constexpr unsigned kConveyorPauseAlarm = 106;

// The length counts the params plus two bytes, so a one-byte reply has length 3 and an empty one
// length 2. Params are copied only when size is non-zero, so a null pointer is allowed with size
// 0.
Packet makePacket(std::uint16_t id, std::uint8_t ctrl, const void* params, std::size_t size) {
  Packet packet{};
  packet.header[0] = packet.header[1] = kPacketHeaderByte;
  packet.length = static_cast<std::uint16_t>(size + 2);
  packet.cmdId = id;
  packet.ctrl = ctrl;
  if (size > 0) std::memcpy(packet.params, params, size);
  return packet;
}

// A queued command's reply carries its queue index in the first eight param bytes.
std::uint64_t indexOf(const Packet& reply) {
  std::uint64_t index = 0;
  std::memcpy(&index, reply.params, sizeof index);
  return index;
}

class HostedCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    PlcHostOptions options;
    options.segmentKey = kSegmentKey;
    options.block = FixtureBlock();
    options.libraries = {test::built::kUtils, test::built::kExcitBufferStandIn, test::built::kVantrel};
    host = std::make_unique<PlcHost>(options);
    std::string error;
    ASSERT_TRUE(host->Start(error)) << error;
    // Past the enable check: the drives under motion control.
    cycles(80);
  }
  void TearDown() override { host.reset(); }

  void cycles(int n) {
    for (int i = 0; i < n; ++i) host->Cycle();
  }
  // EXPECT rather than ASSERT lets a test go on after an unanswered packet, with an all-zero
  // reply.
  Packet call(std::uint16_t id, std::uint8_t ctrl, const void* params, std::size_t size) {
    Packet reply{};
    EXPECT_TRUE(host->Call(makePacket(id, ctrl, params, size), reply)) << "id " << id << " answered";
    return reply;
  }
  template <typename Record>
  Packet call(std::uint16_t id, std::uint8_t ctrl, const Record& record) {
    return call(id, ctrl, &record, sizeof record);
  }
  // The pointer is into the kernel's image, so it shows a write before the host's records are
  // updated.
  std::uint8_t* kernelOutputs() {
    return host->WithKernel([](const VantrelApi& api) {
      void* image = nullptr;
      api.get_do_ptr(&image);
      return static_cast<std::uint8_t*>(image);
    });
  }
  // Byte index>>3, bit index&7: alarm 106 is bit 2 of byte 13.
  bool alarm(unsigned index) {
    std::uint8_t alarms[32];
    host->WithKernel([&](const VantrelApi& api) { api.get_alarms(alarms); });
    return (alarms[index >> 3] & (1u << (index & 7))) != 0;
  }
  // A copy of the whole output array, so a later state can be compared with an earlier one.
  std::vector<std::uint8_t> outputs() {
    const std::uint8_t* dout = host->records().dout;
    return {dout, dout + sizeof host->records().dout};
  }
  // Starts queued execution and lets it run.
  void runQueued() {
    // Command 240 with no params starts queued execution; 20 cycles give it time to finish.
    call(240, kWrite, nullptr, 0);
    cycles(20);
  }

  std::unique_ptr<PlcHost> host;
};

TEST_F(HostedCommands, OutputsAtOnceAndInProgramOrder) {
  const tagIO_DO first{1, 1, {}};
  const Packet reply = call(131, kWrite, first);
  EXPECT_EQ(reply.length, sizeof first + 2);
  EXPECT_EQ(kernelOutputs()[0], 1) << "set in the cycle that took the packet";
  EXPECT_EQ(host->records().dout[0], 1) << "and handed out by that cycle's output update";

  const tagIO_DO read{2, 1, {}};
  call(131, kRead, read);
  EXPECT_EQ(host->records().dout[1], 1) << "a read sets the output too";

  const tagIO_DO queued{3, 1, {}};
  const std::uint64_t index = indexOf(call(131, kWriteQueued, queued));
  EXPECT_GE(index, 2u);
  cycles(10);
  EXPECT_EQ(host->records().dout[2], 0) << "nothing before the execution";

  // The entry for address 5 has its third field set to 1. Per the checks below, it stays 0 until
  // queued execution runs and is then set.
  const Group_IO_DO group{{{4, 1, 0, {}}, {5, 1, 1, {}}, {6, 1, 0, {}}}, 3};
  call(144, kWrite, group);
  EXPECT_EQ(host->records().dout[3], 1);
  EXPECT_EQ(host->records().dout[4], 0);
  EXPECT_EQ(host->records().dout[5], 1);
  std::uint32_t leftBefore = 0;
  // Command 247 replies with a 32-bit count; it must rise by two over the run.
  std::memcpy(&leftBefore, call(247, kRead, nullptr, 0).params, sizeof leftBefore);

  runQueued();
  EXPECT_EQ(host->records().dout[2], 1);
  EXPECT_EQ(host->records().dout[4], 1);
  std::uint32_t leftAfter = 0;
  std::memcpy(&leftAfter, call(247, kRead, nullptr, 0).params, sizeof leftAfter);
  EXPECT_EQ(leftAfter, leftBefore + 2) << "the output and the group: one entry each";
}

TEST_F(HostedCommands, InputsThroughTheImage) {
  // Addresses are one-based: input 5 is di[4]. The cycle hands the image to the kernel before the
  // read.
  host->records().di[0] = 1;
  host->records().di[4] = 1;
  host->records().di[9] = 1;
  cycles(1);
  const tagIO_DI input{5, 0, {}};
  tagIO_DI got;
  std::memcpy(&got, call(133, kRead, input).params, sizeof got);
  EXPECT_EQ(got.level, 1);

  host->records().di[4] = 0;
  cycles(1);
  tagIODIEx all{};
  // A count of 0 asks for the whole input image: 18 bytes, compared byte for byte after di[4] was
  // cleared.
  all.count = 0;
  const Packet reply = call(137, kRead, all);
  ASSERT_EQ(reply.length, 18 + 2);
  std::vector<std::uint8_t> want(18, 0);
  want[1] = 0x40;
  want[2] = 0x01;
  want[3] = 0x02;
  EXPECT_TRUE(std::equal(want.begin(), want.end(), reply.params));
}

TEST_F(HostedCommands, AnalogAndExtendedOutputsReadZeroAndSetNothing) {
  for (std::uint8_t channel : {1, 2}) {
    // The 999 in the request does not show up in the reply; every channel reads back zero.
    const tagIODAC read{channel, 999};
    tagIODAC got;
    std::memcpy(&got, call(132, kRead, read).params, sizeof got);
    EXPECT_EQ(+got.value, 0u) << "channel " << int{channel};
  }
  const tagIODACEx readEx{0, 2, {7, 8}};
  tagIODACEx gotEx;
  std::memcpy(&gotEx, call(139, kRead, readEx).params, sizeof gotEx);
  EXPECT_EQ(+gotEx.value[0], 0u);
  EXPECT_EQ(+gotEx.value[1], 0u);

  const std::vector<std::uint8_t> before = outputs();
  const tagIODAC dac{1, 500};
  const tagIODOEx doEx{0, 8, {0xFF, 0, 0}};
  const tagIODACEx dacEx{0, 2, {100, 200}};
  // Three queued commands take consecutive indices, yet running them leaves every output byte as
  // it was.
  const std::uint64_t first = indexOf(call(132, kWriteQueued, dac));
  EXPECT_EQ(indexOf(call(136, kWriteQueued, doEx)), first + 1);
  EXPECT_EQ(indexOf(call(139, kWriteQueued, dacEx)), first + 2);
  runQueued();
  EXPECT_EQ(outputs(), before) << "executed, no image byte changed";
}

TEST_F(HostedCommands, PointsOutsideTheImagesAndShortWritesChangeNothing) {
  const std::vector<std::uint8_t> before = outputs();
  // Addresses 0 and 1001 lie outside the images. The queued write returns `previous`, and a second
  // one returns the same index, which shows nothing was queued.
  for (std::uint32_t address : {0u, 1001u}) {
    const tagIO_DO output{address, 1, {}};
    call(131, kWrite, output);
    const std::uint64_t previous = indexOf(call(131, kWriteQueued, output));
    const tagIO_DI input{address, 0, {}};
    tagIO_DI got;
    std::memcpy(&got, call(133, kRead, input).params, sizeof got);
    EXPECT_EQ(got.level, 0);
    const Group_IO_DO group{{{address, 1, 0, {}}}, 1};
    call(144, kWrite, group);
    EXPECT_EQ(indexOf(call(131, kWriteQueued, output)), previous) << "nothing queued";
  }
  const tagIO_DO whole{1, 1, {}};
  // Only four bytes of the record are sent, so the write is short and must change nothing.
  call(131, kWrite, &whole, 4);
  runQueued();
  EXPECT_EQ(outputs(), before);
}

TEST_F(HostedCommands, PauseRightAfterAConveyorWasConfiguredRunsTheConveyorStop) {
  Conveyor conveyor{};
  conveyor.conveyorIndex = 1;
  conveyor.dataSource = 2;
  conveyor.encoderResolution = 10.0f;
  // A reply of length 2 carries no params. Command 241 then pauses, and two cycles let the
  // conveyor stop raise its alarm.
  EXPECT_EQ(call(14, kWrite, conveyor).length, 2);
  call(241, kWrite, nullptr, 0);
  cycles(2);
  EXPECT_TRUE(alarm(kConveyorPauseAlarm));
}

TEST_F(HostedCommands, LatchedPoseIsTheForwardKinematicsOfTheLatchedJoints) {
  const std::uint8_t on = 1;
  // One byte turns latching on. The latch is triggered on the simulated drive, and the cycles let
  // the kernel take it up.
  EXPECT_EQ(call(33, kWrite, on).length, 3);
  cycles(2);
  host->drive().TriggerLatch();
  cycles(2);
  const Packet reply = call(34, kRead, nullptr, 0);
  // 22 = 2 + a 4-byte flag + four 4-byte floats.
  ASSERT_EQ(reply.length, 22);
  std::uint32_t flag = 0;
  float pose[4];
  std::memcpy(&flag, reply.params, sizeof flag);
  std::memcpy(pose, reply.params + 4, sizeof pose);
  EXPECT_EQ(flag, 1u);
  const tagGetPoseInput noFrames{};
  tagGetPoseOutput expected;
  // Command 10 with an empty input returns the current pose, which serves as the reference.
  std::memcpy(&expected, call(10, kRead, noFrames).params, sizeof expected);
  // The drives stand still, so the latched joints are the current ones.
  EXPECT_NEAR(pose[0], expected.x, 1e-3);
  EXPECT_NEAR(pose[1], expected.y, 1e-3);
  EXPECT_NEAR(pose[2], expected.z, 1e-3);
  EXPECT_NEAR(pose[3], expected.r, 1e-3);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::sim
