// libvantrel loaded by the PLC-runtime stand-in and reached only through its
// C interface and the core mailbox, cycling freely in process.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "lib/common/protocol/command_records.h"
#include "lib/common/protocol/packet.h"
#include "lib/common/protocol/robot_param_block.h"
#include "sim/plc_host/plc_host.h"
#include "tests/algs/support/robot_param_fixture.h"

namespace zelor::sim {
namespace ZELOR_TEST_UNIT {

// Key of the shared segment that SetUp passes to the host through PlcHostOptions.
constexpr key_t kSegmentKey = 0x5A01;

// The length field counts the parameter bytes plus two, so a 60-byte KinematicsPose goes out with
// length 62, the same rule the replies are checked against. The copy is skipped when size is 0, so
// params may then be null.
Packet makePacket(std::uint16_t id, std::uint8_t ctrl, const void* params, std::size_t size) {
  Packet packet{};
  packet.header[0] = packet.header[1] = kPacketHeaderByte;
  packet.length = static_cast<std::uint16_t>(size + 2);
  packet.cmdId = id;
  packet.ctrl = ctrl;
  if (size > 0) std::memcpy(packet.params, params, size);
  return packet;
}

class HostedKernel : public ::testing::Test {
 protected:
  // Twenty host cycles run before any test body, so each test starts from a kernel that has
  // already been stepped rather than one that has only been loaded.
  void SetUp() override {
    PlcHostOptions options;
    options.segmentKey = kSegmentKey;
    options.block = FixtureBlock();
    options.libraries = {test::built::kUtils, test::built::kExcitBufferStandIn, test::built::kVantrel};
    host = std::make_unique<PlcHost>(options);
    std::string error;
    ASSERT_TRUE(host->Start(error)) << error;
    for (int i = 0; i < 20; ++i) host->Cycle();
  }
  void TearDown() override { host.reset(); }

  // Starts from 0xEE, so a call that leaves the byte unwritten fails both the 0 and the 1 check.
  std::uint8_t ready() {
    return host->WithKernel([](const VantrelApi& api) {
      std::uint8_t out = 0xEE;
      api.get_ready_status(&out);
      return out;
    });
  }
  // The 32 alarm bytes hold 256 bits, with bit index&7 of byte index>>3. Index 85, for example, is
  // bit 5 of byte 10.
  bool alarm(unsigned index) {
    std::uint8_t alarms[32];
    host->WithKernel([&](const VantrelApi& api) { api.get_alarms(alarms); });
    return (alarms[index >> 3] & (1u << (index & 7))) != 0;
  }
  // EXPECT rather than ASSERT lets the test go on when a call goes unanswered. The reply then
  // stays zeroed, so its length reads 0.
  Packet call(std::uint16_t id, const void* params, std::size_t size, std::uint8_t ctrl = 0) {
    Packet reply{};
    EXPECT_TRUE(host->Call(makePacket(id, ctrl, params, size), reply)) << "id " << id << " answered";
    return reply;
  }

  // Built on first use and kept for the rest of the process, so every test reads the same block.
  static const RobotParamBlock& fixture() {
    static const RobotParamBlock block = test::FixtureParamBlock();
    return block;
  }

  std::unique_ptr<PlcHost> host;
};

TEST_F(HostedKernel, Version) {
  int v[3] = {};
  host->WithKernel([&](const VantrelApi& api) { api.get_version(&v[0], &v[1], &v[2]); });
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 3);
  EXPECT_EQ(v[2], 4);
}

TEST_F(HostedKernel, ReadyFollowsTheOperationalAlarm) {
  std::uint8_t stopped = 0, stepIn = 0;
  host->WithKernel([&](const VantrelApi& api) {
    api.get_stop_status(&stopped);
    api.get_stepin_enable(&stepIn);
  });
  EXPECT_EQ(stopped, 1) << "at rest";
  EXPECT_EQ(stepIn, 1) << "both rings empty";
  EXPECT_EQ(ready(), 1);

  host->drive().SetOperational(1, false);
  host->Cycle();
  ASSERT_TRUE(alarm(85));
  EXPECT_EQ(ready(), 0);

  host->drive().SetOperational(1, true);
  host->Cycle();
  std::uint8_t before[32];
  host->WithKernel([&](const VantrelApi& api) {
    api.get_alarms(before);
    api.clear_alarm_by_index(85);
  });
  EXPECT_FALSE(alarm(85));
  std::uint8_t after[32];
  host->WithKernel([&](const VantrelApi& api) { api.get_alarms(after); });
  // Clearing bit 85 in the earlier copy means the memcmp passes only if no other alarm bit moved.
  before[85 >> 3] &= static_cast<std::uint8_t>(~(1u << (85 & 7)));
  EXPECT_EQ(std::memcmp(before, after, 32), 0) << "only bit 5 of byte 10 cleared";
  // The alarm is gone at once, but ready returns to 1 only after one more cycle.
  host->Cycle();
  EXPECT_EQ(ready(), 1);

  // Index 256 changes nothing; 255 clears bit 7 of byte 31 only.
  host->WithKernel([](const VantrelApi& api) {
    std::uint8_t before[32];
    api.get_alarms(before);
    api.clear_alarm_by_index(256);
    std::uint8_t after[32];
    api.get_alarms(after);
    EXPECT_EQ(std::memcmp(before, after, 32), 0);
  });
}

TEST_F(HostedKernel, ImagesThroughTheExports) {
  host->WithKernel([](const VantrelApi& api) {
    // Bytes 64 to 99 of both images get markers that the cycle after the host's input change must
    // leave as they are.
    std::memset(api.gPhyDIs + 64, 0xA5, 36);
    std::memset(api.gPhyDOs + 64, 0x5A, 36);
    std::vector<std::uint8_t> modbus(900, 0);
    // Modbus point 0 lands on input byte 100 and point 899 on byte 999, an offset of 100 in each
    // case.
    modbus[0] = 1;
    modbus[899] = 1;
    api.update_modbusdi(modbus.data());
    EXPECT_EQ(api.gPhyDIs[100], 1) << "Modbus point 1 is byte 100";
    EXPECT_EQ(api.gPhyDIs[999], 1);
    // Output byte 100 comes back as element 0 of the Modbus output, the same offset in the other
    // direction.
    api.gPhyDOs[100] = 1;
    std::vector<std::uint8_t> out(900, 0xEE);
    api.update_modbusdo(out.data());
    EXPECT_EQ(out[0], 1);
    void* di = nullptr;
    api.get_di_ptr(&di);
    EXPECT_EQ(di, api.gPhyDIs);
  });
  // The host's input image reaches the kernel, its output image comes back.
  host->records().di[3] = 1;
  host->Cycle();
  host->WithKernel([](const VantrelApi& api) {
    std::uint32_t words[16];
    api.get_di(words);
    std::uint8_t bytes[64];
    // get_di fills 16 words, which are 64 bytes, so byte 3 of the copy is the host's di[3].
    std::memcpy(bytes, words, 64);
    EXPECT_EQ(bytes[3], 1);
    for (int i = 64; i < 100; ++i) {
      EXPECT_EQ(api.gPhyDIs[i], 0xA5) << "input byte " << i;
      EXPECT_EQ(api.gPhyDOs[i], 0x5A) << "output byte " << i;
    }
  });
}

TEST_F(HostedKernel, NullTextAndCycleTimes) {
  // Cleared first, so the one expected line can only come from the null vision data.
  host->mailbox().log().Clear();
  host->WithKernel([](const VantrelApi& api) {
    api.recv_visiondata(nullptr);
    int maxUs = -7;
    float average = -7.0f;
    // With either pointer null, the other output keeps its -7 marker. Only the full pair gets the
    // times.
    api.get_AlgsTime(&maxUs, nullptr);
    EXPECT_EQ(maxUs, -7);
    api.get_AlgsTime(nullptr, &average);
    EXPECT_EQ(average, -7.0f);
    api.get_AlgsTime(&maxUs, &average);
    EXPECT_GT(maxUs, 0);
  });
  EXPECT_EQ(host->mailbox().log().Lines(), std::vector<std::string>{"pVisiondata == NULL!!!\r\n"});
}

TEST_F(HostedKernel, PoseMatchesTheDriveAtRest) {
  float pose[8];
  int arm = -1;
  host->WithKernel([&](const VantrelApi& api) {
    api.get_pose(pose);
    api.get_armOrientation(&arm);
  });
  const AxesGroupRef& g = host->records().axesGroup;
  // Elements 4 to 7 of the pose are the joint angles, each matched to its drive's actual position.
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(pose[4 + j], g.m_Joints[j].m_ActPosition, 1e-3) << "joint " << j + 1;
  // The orientation is 1 exactly when the second joint angle, pose[5], is not negative.
  EXPECT_EQ(arm, pose[5] >= 0 ? 1 : 0);
}

TEST_F(HostedKernel, PointConversionThroughTheMailbox) {
  // The sum of the first two mechanism lengths is the reach along x when every joint is at zero,
  // and z is then mechanism[3]. The user frame at x 100 moves that point to L - 100, and a tool of
  // x 50 moves it to L + 50.
  const double L = fixture().mechanism[0] + fixture().mechanism[1];
  const double zOffset = fixture().mechanism[3];
  struct Case {
    const char* why;
    float user[4];
    float tool[4];
    double x;
  };
  const Case cases[] = {
      {"no frames", {0, 0, 0, 0}, {0, 0, 0, 0}, L},
      {"user frame at x 100", {100, 0, 0, 0}, {0, 0, 0, 0}, L - 100},
      {"tool of x 50", {0, 0, 0, 0}, {50, 0, 0, 0}, L + 50},
  };
  for (const Case& c : cases) {
    KinematicsPose kp{};
    std::memcpy(kp.user, c.user, sizeof kp.user);
    std::memcpy(kp.tool, c.tool, sizeof kp.tool);
    kp.handType = 1;
    // handType and reserved1[2] are not part of the conversion, and the reply has to bring them
    // back unchanged.
    kp.reserved1[2] = 9;
    const Packet reply = call(8, &kp, sizeof kp);
    ASSERT_EQ(reply.length, 60 + 2) << c.why;
    KinematicsPose got;
    std::memcpy(&got, reply.params, sizeof got);
    EXPECT_NEAR(got.position[0], c.x, 1e-3) << c.why;
    EXPECT_NEAR(got.position[1], 0.0, 1e-3) << c.why;
    EXPECT_NEAR(got.position[2], zOffset, 1e-4) << c.why;
    EXPECT_NEAR(got.position[3], 0.0, 1e-4) << c.why;
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.handType, 1);
    EXPECT_EQ(got.reserved1[2], 9);

    // Back through id 9 with the same frames: the joints of a stretched arm.
    KinematicsPose back = got;
    back.result = 0;
    const Packet inverse = call(9, &back, sizeof back);
    ASSERT_EQ(inverse.length, 60 + 2) << c.why;
    std::memcpy(&back, inverse.params, sizeof back);
    EXPECT_EQ(back.result, 0) << c.why;
    for (float joint : back.position) EXPECT_NEAR(joint, 0.0, 0.05) << c.why;
  }
  // Beyond reach, and the wrong lengths.
  KinematicsPose far{};
  far.position[0] = static_cast<float>(L + 50);
  const Packet unreachable = call(9, &far, sizeof far);
  KinematicsPose got;
  std::memcpy(&got, unreachable.params, sizeof got);
  EXPECT_EQ(got.result, 17);
  EXPECT_FALSE(alarm(17));
  std::uint8_t longer[61] = {};
  std::memcpy(longer, &far, sizeof far);
  // A request of 59 or 61 bytes gets a reply of length 2, which carries no parameters.
  EXPECT_EQ(call(8, longer, 59).length, 2);
  EXPECT_EQ(call(9, longer, 61).length, 2);
}

TEST_F(HostedKernel, FrameCompositionAndObjectQueryThroughTheMailbox) {
  CorrectParams_t cp{};
  cp.coordinate[0] = 100;
  cp.coordinate[3] = 90;
  cp.diff[0] = 10;
  // Going by the checks below, the offset of 10 along x is turned by the 90 of coordinate[3] into
  // 10 along y and added to (100, 0). The reply is six floats, which is 24 bytes.
  const Packet frame = call(228, &cp, sizeof cp);
  ASSERT_EQ(frame.length, 24 + 2);
  float f[6];
  std::memcpy(f, frame.params, sizeof f);
  EXPECT_NEAR(f[0], 100, 1e-3);
  EXPECT_NEAR(f[1], 10, 1e-3);
  EXPECT_NEAR(f[3], 90, 1e-3);

  // The same request sent with the queued control gets back only an 8-byte queue index.
  const Packet queued = call(228, &cp, sizeof cp, kCtrlQueued);
  EXPECT_EQ(queued.length, 8 + 2) << "a queued request replies its queue index";

  // Each of conveyors 1 to 3 answers the two-byte query with 16 zero bytes when nothing has been
  // set up.
  for (std::uint8_t conveyor : {1, 2, 3}) {
    const std::uint8_t request[2] = {conveyor, 0};
    const Packet reply = call(15, request, sizeof request);
    ASSERT_EQ(reply.length, 16 + 2) << "conveyor " << int(conveyor);
    const std::uint8_t zeros[16] = {};
    EXPECT_EQ(std::memcmp(reply.params, zeros, 16), 0) << "conveyor " << int(conveyor);
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::sim
