// Every number of a text command is taken whole or refused: the numbers of
// the moves, their options, the frame indices and the circle count, through
// port 29999, with the data-server peer recording what reached the kernel.
#include "tests/modules/rpc_api/moves/motion_rig.h"
#include "tests/modules/support/command_call.h"

namespace zelor::test::motion {
namespace ZELOR_TEST_UNIT {

constexpr std::uint16_t kForward = 8;
constexpr std::uint16_t kPose = 10;
constexpr std::uint16_t kTransition = 51;
constexpr std::uint16_t kMove = 84;
constexpr std::uint8_t kWriteNow = 0x01;
constexpr std::uint8_t kKernelCp = 20;

const Bytes kCirclePoints = floats({100, 0, 0, 0, 150, 50, 0, 0});

Bytes ptp(std::uint8_t mode, std::initializer_list<float> values) { return concat(Bytes{mode}, floats(values)); }

Bytes doubles(std::initializer_list<double> values) {
  Bytes bytes;
  for (double v : values) bytes = concat(bytes, bytesOf(v));
  return bytes;
}

// The pose request: the user frame's doubles, 16 bytes, the tool frame's, 16 bytes.
Bytes poseRequest(std::initializer_list<double> user, std::initializer_list<double> tool) {
  return concat(concat(concat(doubles(user), Bytes(16, 0)), doubles(tool)), Bytes(16, 0));
}

Bytes ratiosWith(std::size_t offset, float value) {
  Bytes ratios = kKernelRatios;
  const Bytes v = bytesOf(value);
  std::copy(v.begin(), v.end(), ratios.begin() + static_cast<std::ptrdiff_t>(offset));
  return ratios;
}

// The kinematics request: the point, user frame 0 and tool frame 0 (zero),
// the hand flags 0.
Bytes forwardRequest(std::initializer_list<float> point) { return concat(floats(point), Bytes(44, 0)); }

// User frame 1 and tool frame 1 set besides the zero frames 0.
class NumberArguments : public MotionRig {
 protected:
  void writeProject() override {
    writeFrames("user.json", 1, {1, 2, 3, 4, 0, 0});
    writeFrames("tool.json", 1, {5, 6, 7, 8, 0, 0});
  }

  void SetUp() override {
    MotionRig::SetUp();
    peer_.setReadReply(kTransition, {kKernelCp});
    Bytes pose{'R', 'i', 'g', 'h', 't', 0, 0, 0};
    peer_.setReadReply(kPose, concat(pose, doubles({250, 50, 0, 0, 0, 0})));
    peer_.setReadReply(kForward, concat(floats({1, 2, 3, 4, 5, 6}), Bytes(36, 0)));
  }

  // The reply up to the command's echo and ";" (a reply of another length
  // than expected does not run into the next one), the packets in sent.
  std::string ask(const std::string& command, std::vector<PeerRequest>& sent) {
    return callThroughEcho(*client_, peer_, command, sent);
  }

  // The writes that change the kernel: all but the put-back of what the
  // command read before it (frames, ratios, CP).
  static std::vector<PeerRequest> changes(const std::vector<PeerRequest>& sent) {
    std::vector<PeerRequest> changed;
    for (const PeerRequest& r : sent) {
      if ((r.ctrl & kWriteNow) == 0) continue;
      const bool putBack = (r.id == kUserFrame && r.params == kKernelUser) ||
                           (r.id == kToolFrame && r.params == kKernelTool) ||
                           (r.id == kCommonParams && r.params == kKernelRatios) ||
                           (r.id == kTransition && r.params == Bytes{kKernelCp});
      if (!putBack) changed.push_back(r);
    }
    return changed;
  }
};

TEST_F(NumberArguments, EveryWayOfWritingANumberIsTakenWhole) {
  const std::string pose = "0,{250.000000,50.000000,0.000000,0.000000,0.000000,0.000000,Right},";
  const std::string solution = "0,{1.000000,2.000000,3.000000,4.000000,5.000000,6.000000},";
  struct Row {
    std::string command;
    std::string reply;  // before the echo
    Req carries;        // the packet that carries the numbers, exactly
  };
  const std::vector<Row> rows = {
      {"MovJ(-0,50,0,0)", "0,{},", {kMove, kQueued, ptp(1, {-0.0F, 50, 0, 0})}},
      {"MovJ(-0.0,50,0.0000000000,00)", "0,{},", {kMove, kQueued, ptp(1, {-0.0F, 50, 0, 0})}},
      {"MovJ(+250,5e1,.0,0.)", "0,{},", {kMove, kQueued, ptp(1, {250, 50, 0, 0})}},
      {"MovL(2.5E2,-50.25,1e-1,-0)", "0,{},", {kMove, kQueued, ptp(2, {250, -50.25F, 0.1F, -0.0F})}},
      {"MovJ(250,50,0,0,SpeedJ=050)", "0,{},", {kCommonParams, kQueued, ratiosWith(0, 50)}},
      {"MovJ(250,50,0,0,CP=-0)", "0,{},", {kTransition, kQueued, {0}}},
      {"RelJointMovJ(-0,2,3,4,0,0,SpeedJ=20)", "0,{},", {kMove, kQueued, ptp(6, {-0.0F, 2, 3, 4})}},
      {"RelMovJUser(1,2,3,4,0,0,-0)", "0,{},",
       {kUserFrame, kWriteNow, concat(bytesOf(std::uint32_t{0}), floats({0, 0, 0, 0}))}},
      {"RelMovJUser(1,2,3,4,0,0,001)", "0,{},",
       {kUserFrame, kWriteNow, concat(bytesOf(std::uint32_t{1}), floats({1, 2, 3, 4}))}},
      // The largest count the kernel takes.
      {"Circle(2147483647,100,0,0,0,150,50,0,0)", "0,{},",
       {kCircle, kQueued, concat(kCirclePoints, bytesOf(std::uint32_t{2147483647}))}},
      {"Circle(2.0,100,0,0,0,150,50,0,0)", "0,{},", {kCircle, kQueued, concat(kCirclePoints, bytesOf(std::uint32_t{2}))}},
      {"Circle(-0,100,0,0,0,150,50,0,0)", "0,{},", {kCircle, kQueued, concat(kCirclePoints, bytesOf(std::uint32_t{0}))}},
      {"GetPose(1,1)", pose, {kPose, kRead, poseRequest({1, 2, 3, 4}, {5, 6, 7, 8})}},
      {"GetPose(-0,001)", pose, {kPose, kRead, poseRequest({0, 0, 0, 0}, {5, 6, 7, 8})}},
      // Indices outside the tables give zero frames.
      {"GetPose(2147483647,-2147483648)", pose, {kPose, kRead, poseRequest({0, 0, 0, 0}, {0, 0, 0, 0})}},
      {"Wait(-0)", "0,{},", {kWait, kQueued, bytesOf(std::uint32_t{0})}},
      {"Arch(-0)", "0,{},", {kJumpHeights, kQueued, floats({20, 20, 0})}},
      {"PositiveSolution(-0,0.0,1e1,+0,0,0,-0,00)", solution, {kForward, kRead, forwardRequest({-0.0F, 0, 10, 0})}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string expected = row.reply + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(ask(row.command, sent), expected);
    const bool carried = std::any_of(sent.begin(), sent.end(), [&](const PeerRequest& r) {
      return r.id == row.carries.id && r.ctrl == row.carries.ctrl && r.params == row.carries.params;
    });
    EXPECT_TRUE(carried) << "wanted" << describe({{row.carries.id, row.carries.ctrl,
                                                   static_cast<std::uint16_t>(row.carries.params.size()),
                                                   row.carries.params}})
                         << "\nsent:" << listed(sent);
  }
}

TEST_F(NumberArguments, APartOfANumberIsNoNumberAndChangesNothing) {
  const std::string points = ",100,0,0,0,150,50,0,0)";
  struct Row {
    std::string command;
    std::string error;
  };
  const std::vector<Row> rows = {
      // The coordinates.
      {"MovJ(0x1p8,50,0,0)", "-30001"},
      {"MovJ(250,0x10,0,0)", "-30002"},
      {"MovJ(250,50,0,12abc)", "-30004"},
      {"MovJ(250,inf,0,0)", "-30002"},
      {"MovJ(250,50,nan,0)", "-30003"},
      {"MovJ(250,50,-nan,0)", "-30003"},
      {"MovJ(\t250,50,0,0)", "-30001"},
      {"MovJ(250,,0,0)", "-30002"},
      {"MovJ(1e308,50,0,0)", "-40001"},
      {"MovJ(250,-1e400,0,0)", "-40002"},
      {"JointMovJ(0x0,0,50,0)", "-30001"},
      // The inline options and CP.
      {"MovJ(250,50,0,0,SpeedJ=1e2)", "-30001"},
      {"MovJ(250,50,0,0,SpeedJ=abc)", "-30001"},
      {"MovJ(250,50,0,0,SpeedJ=50.5)", "-30001"},
      {"MovJ(250,50,0,0,SpeedJ=50x)", "-30001"},
      {"MovJ(250,50,0,0,xSpeedJ=50)", "-30001"},
      {"MovJ(250,50,0,0,SpeedJ=0x32)", "-30001"},
      {"MovJ(250,50,0,0,SpeedJ=-0)", "-40004"},
      {"MovJ(250,50,0,0,AccL=99999999999)", "-40004"},
      {"MovJ(250,50,0,0,User=1e0)", "-30001"},
      {"MovJ(250,50,0,0,CP=1e308)", "-30001"},
      {"MovJ(250,50,0,0,CP=30abc)", "-30001"},
      {"MovJ(250,50,0,0,CP=)", "-30001"},
      // The keyed options and the user index.
      {"RelJointMovJ(1,2,3,4,0,0,SpeedJ=1e2)", "-30006"},
      {"RelJointMovJ(1,2,3,4,0,0,CP=1e308)", "-30006"},
      {"RelJointMovJ(1,2,3,4,0,0,AccJ=5.0)", "-30006"},
      {"RelMovJUser(1,2,3,4,0,0,1e0)", "-30006"},
      {"RelMovJUser(1,2,3,4,0,0,+1)", "-30006"},
      {"RelMovLUser(1,2,3,4,0,0,1,SpeedL=2x)", "-30007"},
      // The circle count: a whole number the kernel can take.
      {"Circle(2147483648" + points, "-40001"},
      {"Circle(4294967296" + points, "-40001"},
      {"Circle(1e400" + points, "-40001"},
      {"Circle(3.7" + points, "-40001"},
      {"Circle(0x2" + points, "-30001"},
      // The frame indices of a pose read.
      {"GetPose(nan,nan)", "-30001"},
      {"GetPose(4294967296,0)", "-40001"},
      {"GetPose(0,-2147483649)", "-40002"},
      {"GetPose(1.5,0)", "-30001"},
      {"GetPose(0,0x1)", "-30002"},
      {"GetPose(,0)", "-30001"},
      // Integers with no digits are not 0.
      {"Wait(-)", "-30001"},
      {"Arch(-)", "-30001"},
      {"Wait(1e3)", "-30001"},
      // Kinematics: a number past the float of the request.
      {"PositiveSolution(1e39,0,0,0,0,0,0,0)", "-30001"},
      {"InverseSolution(0x1p8,0,0,0,0,0)", "-30001"},
      {"InverseSolution(1,0,0,0,0,0,1e0)", "-30007"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string expected = row.error + ",{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(ask(row.command, sent), expected);
    EXPECT_TRUE(changes(sent).empty()) << "changed:" << listed(changes(sent));
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test::motion
