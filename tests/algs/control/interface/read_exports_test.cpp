// A packet that only reads, answered between two cycles: the reply is the one
// the cycle's intake gives for the same packet, byte for byte, and nothing in
// the kernel changes; every other packet is left for the cycle, untouched.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/control/command/command_intake.h"
#include "algs/src/control/interface/vantrel_interface.h"
#include "lib/common/protocol/command_records.h"
#include "tests/algs/support/core_standin.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::CoreStandIn;

// kRead is a control byte with no flag set; the cases build every other control value by OR-ing
// kWrite and kQueued, so "queued input read" carries both flags at once.
constexpr std::uint8_t kRead = 0;
constexpr std::uint8_t kWrite = kCtrlWrite;
constexpr std::uint8_t kQueued = kCtrlQueued;

// Copies the record's in-memory bytes, padding included, so a kernel record can be sent as packet
// parameters exactly as it lies in memory.
template <typename Record>
std::vector<std::uint8_t> bytesOf(const Record& record) {
  std::vector<std::uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// As the data server hands a packet to the kernel: header 0xAA 0xAA, framed
// length (parameters + 2).
Packet framed(std::uint16_t id, std::uint8_t ctrl, const std::vector<std::uint8_t>& params) {
  // Zero-initialised, so every parameter byte after the copied ones is zero; the tests compare
  // whole packets and the whole params array with memcmp, so these bytes must be fixed.
  Packet packet{};
  packet.header[0] = packet.header[1] = kPacketHeaderByte;
  // No parameters give a length of 2, and poseQuery's 96 bytes give 98.
  packet.length = static_cast<std::uint16_t>(params.size() + 2);
  packet.cmdId = id;
  packet.ctrl = ctrl;
  // Skipped for empty parameters, where data() need not point to any storage.
  if (!params.empty()) std::memcpy(packet.params, params.data(), params.size());
  return packet;
}

// user[0] and tool[1] are always set to nonzero values, so the request's frame fields are never
// all zero; handType and usedefhandType differ between the forward and the inverse case.
KinematicsPose kinematics(float a, float b, float c, float d, std::uint8_t handType, std::uint8_t useDefault) {
  KinematicsPose kp{};
  kp.position[0] = a;
  kp.position[1] = b;
  kp.position[2] = c;
  kp.position[3] = d;
  kp.user[0] = 5.0f;
  kp.tool[1] = 12.5f;
  kp.handType = handType;
  kp.usedefhandType = useDefault;
  return kp;
}

// Four doubles for the user frame at offset 0 fill bytes 0 to 31, and four for the tool frame at
// offset 48 fill bytes 48 to 79; bytes 32 to 47 and 80 to 95 stay zero.
std::vector<std::uint8_t> poseQuery() {
  std::vector<std::uint8_t> q(96, 0);
  const double user[4] = {10.0, -20.0, 5.0, 30.0};
  const double tool[4] = {0.0, 40.0, 0.0, 0.0};
  std::memcpy(q.data(), user, sizeof user);
  std::memcpy(q.data() + 48, tool, sizeof tool);
  return q;
}

// answered is the expected report of vantrel_answer_read: true when it replies in place, false
// when it must leave the packet for the cycle.
struct Case {
  std::string name;
  Packet packet;
  bool answered;
};

std::vector<Case> cases() {
  tagIO_DI di{};
  di.address = 3;
  std::vector<std::uint8_t> packedInputs(5, 0);  // count 0: all inputs packed
  std::vector<std::uint8_t> oneInput = {7, 1, 0, 0, 0};
  // Ids 26, 41, 50, 52 and 133 appear on both sides of the list, so for them only the control byte
  // decides whether a packet is answered directly or left for the cycle.
  return {
      {"joint angles", framed(26, kRead, {}), true},
      {"pose in frames", framed(10, kRead, poseQuery()), true},
      {"forward calculation", framed(8, kRead, bytesOf(kinematics(10, 20, -30, 40, 0, 1))), true},
      {"inverse calculation", framed(9, kRead, bytesOf(kinematics(300, 100, -20, 15, 1, 0))), true},
      {"one digital input", framed(133, kRead, bytesOf(di)), true},
      {"inputs packed", framed(137, kRead, packedInputs), true},
      {"one input by index", framed(137, kRead, oneInput), true},
      {"queue index", framed(246, kRead, {}), true},
      {"queue free space", framed(247, kRead, {}), true},
      {"all commands done", framed(27, kRead, {}), true},
      {"stop status", framed(28, kRead, {}), true},
      {"encoder", framed(18, kRead, {1}), true},
      {"hand-teach read", framed(41, kRead, {}), true},
      {"arm orientation read", framed(50, kRead, {}), true},
      {"speed factor read", framed(52, kRead, {}), true},
      // Left for the cycle.
      {"hand-teach write", framed(41, kWrite, {1}), false},
      {"arm orientation write", framed(50, kWrite, {0}), false},
      {"speed factor write", framed(52, kWrite, {40}), false},
      {"queued joint angles", framed(26, kQueued, {}), false},
      {"queued input read", framed(133, kQueued | kWrite, bytesOf(di)), false},
      {"digital output", framed(131, kRead, std::vector<std::uint8_t>(8, 1)), false},
      {"queue start", framed(240, kWrite, {}), false},
      {"point-to-point move", framed(84, kWrite | kQueued, std::vector<std::uint8_t>(17, 0)), false},
  };
}

// Each test starts from empty kernel queues, a cycle start of now, and known parameters and
// inputs, so the direct reply and the cycle's reply are computed from the same state.
class ReadBetweenCycles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Empties gPackedCmdQueue; WhatIsNoReadIsLeftForTheCycleUntouched relies on its count starting
    // at 0.
    InitKernelQueues();
    // APoseReadLongAfterTheCycleStartLogsNoTimeOut moves tStart back 2 s from this start.
    CycleStartNow();
    gSysParams = tagSysParams{};
    // Nonzero, distinctive values, so replies about joints, arm orientation and speed factor carry
    // bytes that differ from a zeroed reply.
    gSysParams.joint = {12.5, 33.0, -41.25, 77.0};
    gSysParams.armOrientation = 1;
    gSysParams.speedFactorRatio = 0.35f;
    // Only inputs 2, 6 and 40 are high, so input reads return a mix of set and clear bits.
    std::memset(gPhyDIs, 0, sizeof gPhyDIs);
    gPhyDIs[2] = 1;
    gPhyDIs[6] = 1;
    gPhyDIs[40] = 1;
  }
  // Restores zeroed globals so that later tests do not inherit these values.
  void TearDown() override {
    gSysParams = tagSysParams{};
    std::memset(gPhyDIs, 0, sizeof gPhyDIs);
  }

  // The reply the cycle's intake gives for the packet.
  Packet cycleReply(const Packet& packet) {
    core.post(packet);
    ClassifyAllCmd();
    EXPECT_EQ(core.replies.size(), 1u);
    // With no reply, an empty packet is returned, so the later comparisons fail instead of reading
    // from an empty vector.
    return core.replies.empty() ? Packet{} : core.replies.back();
  }

  // Built for each test; its constructor points gp_core_interface_inst at its own table, and its
  // destructor restores the previous pointer.
  CoreStandIn core;
};

TEST_F(ReadBetweenCycles, AReadIsAnsweredAsTheCycleAnswersItAndChangesNothing) {
  for (const Case& c : cases()) {
    if (!c.answered) continue;
    SCOPED_TRACE(c.name);
    const tagSysParams before = gSysParams;
    const std::uint32_t queued = gPackedCmdQueue.count;
    // vantrel_answer_read writes its reply into the packet it is given, so the direct path works
    // on a copy and c.packet stays intact for the cycle.
    Packet direct = c.packet;
    // Starts at -1, so a call that never writes the flag fails the assertion.
    int answered = -1;
    vantrel_answer_read(&direct, &answered);
    ASSERT_EQ(answered, 1);
    EXPECT_EQ(std::memcmp(&before, &gSysParams, sizeof before), 0) << "the read changed the kernel's parameters";
    EXPECT_EQ(std::uint32_t{gPackedCmdQueue.count}, queued);

    // Replies left by earlier cases are cleared, so cycleReply's check for exactly one reply
    // covers this case alone.
    core.replies.clear();
    const Packet viaCycle = cycleReply(c.packet);
    // The fields are compared one by one, without the header; the params check then covers the
    // whole array, trailing bytes included.
    EXPECT_EQ(int{direct.cmdId}, int{viaCycle.cmdId});
    EXPECT_EQ(int{direct.ctrl}, int{viaCycle.ctrl});
    EXPECT_EQ(int{direct.length}, int{viaCycle.length});
    EXPECT_EQ(std::memcmp(direct.params, viaCycle.params, sizeof direct.params), 0)
        << "the reply differs from the cycle's";
  }
}

TEST_F(ReadBetweenCycles, APoseReadLongAfterTheCycleStartLogsNoTimeOut) {
  // Answered 2 s after the last cycle began, as a read between cycles may
  // be: its conversion took microseconds and is no time-out.
  tStart.tv_sec -= 2;
  // Up to 50 attempts; an attempt that took longer than 1500 µs is skipped without judgement, and
  // the test requires at least one quick attempt whose logs hold no line beginning with
  // "elapsed[".
  bool quickSeen = false;
  for (int attempt = 0; attempt < 50 && !quickSeen; ++attempt) {
    // Only the lines logged by this attempt are judged.
    core.logs.clear();
    Packet packet = framed(10, kRead, poseQuery());
    int answered = -1;
    const auto start = std::chrono::steady_clock::now();
    vantrel_answer_read(&packet, &answered);
    ASSERT_EQ(answered, 1);
    // A run held past the budget by the machine may report: not judged.
    if (std::chrono::steady_clock::now() - start > std::chrono::microseconds(1500)) continue;
    quickSeen = true;
    // rfind(prefix, 0) returns 0 exactly when the line begins with prefix.
    for (const std::string& line : core.logs) EXPECT_NE(line.rfind("elapsed[", 0), 0u) << line;
  }
  EXPECT_TRUE(quickSeen) << "no read stayed within the budget";
}

TEST_F(ReadBetweenCycles, WhatIsNoReadIsLeftForTheCycleUntouched) {
  for (const Case& c : cases()) {
    if (c.answered) continue;
    SCOPED_TRACE(c.name);
    const tagSysParams before = gSysParams;
    Packet packet = c.packet;
    int answered = -1;
    vantrel_answer_read(&packet, &answered);
    EXPECT_EQ(answered, 0);
    // Comparing the whole packet would also show a reply written in place.
    EXPECT_EQ(std::memcmp(&packet, &c.packet, sizeof packet), 0) << "the packet was changed";
    EXPECT_EQ(std::memcmp(&before, &gSysParams, sizeof before), 0) << "the kernel's parameters changed";
    // The count is compared with 0 rather than with a snapshot, so nothing may be queued by any of
    // the cases in the loop.
    EXPECT_EQ(std::uint32_t{gPackedCmdQueue.count}, 0u) << "something was queued";
  }
}

TEST_F(ReadBetweenCycles, ABadLengthOrNoPacketIsNoAnswer) {
  Packet tooShort = framed(26, kRead, {});
  // 1 is below the 2 that framed() gives for an empty packet.
  tooShort.length = 1;
  Packet tooLong = framed(26, kRead, {});
  // One more than framed() would give for kKernelParamBytes parameters.
  tooLong.length = static_cast<std::uint16_t>(kKernelParamBytes + 3);
  for (Packet* p : {&tooShort, &tooLong}) {
    const Packet before = *p;
    int answered = -1;
    vantrel_answer_read(p, &answered);
    EXPECT_EQ(answered, 0);
    // A rejected length leaves every byte of the packet as it was.
    EXPECT_EQ(std::memcmp(p, &before, sizeof before), 0);
  }
  int answered = -1;
  // A null packet is reported as not answered.
  vantrel_answer_read(nullptr, &answered);
  EXPECT_EQ(answered, 0);
  Packet packet = framed(26, kRead, {});
  vantrel_answer_read(&packet, nullptr);  // no crash, nothing to report into
}

}  // namespace ZELOR_TEST_UNIT
