// MovJExt through port 29999: the slide axis's speed, acceleration and move
// commands, the wait for its arrival, and the refusals that send nothing.
#include "lib/common/ipc/robot_map.h"
#include "tests/modules/rpc_api/moves/motion_rig.h"

namespace zelor::test::motion {
namespace ZELOR_TEST_UNIT {

constexpr std::uint8_t kWriteNow = 0x01;
constexpr std::uint32_t kMoveTo = 8;
constexpr std::uint32_t kSpeed = 9;
constexpr std::uint32_t kAccel = 10;
constexpr std::uint32_t kPosition = 13;
constexpr std::uint32_t kAlarm = 14;
constexpr std::uint32_t kFinishedIndex = 16;

// The axis's answers to its position and alarm queries.
Bytes positionAnswer(float position) { return concat(bytesOf(position), bytesOf(std::int32_t{0})); }
Bytes alarmAnswer(std::uint16_t code, std::uint16_t flags) {
  return concat(concat(bytesOf(code), bytesOf(flags)), bytesOf(std::int32_t{0}));
}

// The peer's kernel ratios: velocity 11, acceleration 12.
constexpr float kArmSpeed = 11.0F / 100.0F;
constexpr float kArmAccel = 12.0F / 100.0F;

using SlideAxis = MotionRig;

TEST_F(SlideAxis, MovesTheAxisWithItsOwnSpeedAndPutsTheArmsBack) {
  const Req readRatios{kCommonParams, kRead, {}};
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("MovJExt(50)", "0,{},MovJExt(50);", sent), "0,{},MovJExt(50);");
  // Without sync the sign asks the drive to track completion itself.
  expectSequence(sent, {{kAxis, kWriteNow, axisCommand(kMoveTo, -50.0F)}, readRatios});

  EXPECT_EQ(call("MovJExt(50,SpeedE=50)", "0,{},MovJExt(50,SpeedE=50);", sent), "0,{},MovJExt(50,SpeedE=50);");
  expectSequence(sent, {{kAxis, kWriteNow, axisCommand(kSpeed, 0.5F)},
                        {kAxis, kWriteNow, axisCommand(kMoveTo, -50.0F)},
                        readRatios,
                        {kAxis, kWriteNow, axisCommand(kSpeed, kArmSpeed)}});

  // A waited move: the alarm it starts with, then rounds of alarm, finished
  // index and position until the index is reached at the target.
  peer_.setReadSequence(kAxis, {alarmAnswer(0, 0), axisAnswer(0, 0), axisAnswer(0, 0), axisAnswer(7, 0),
                                alarmAnswer(0, 0), axisAnswer(6, 0), positionAnswer(40.0F), alarmAnswer(0, 0),
                                axisAnswer(7, 0), positionAnswer(50.0F), axisAnswer(0, 0), axisAnswer(0, 0)});
  const std::string command = "MovJExt(50,speede=50,acce=20,sync=1)";
  EXPECT_EQ(call(command, "0,{}," + command + ";", sent), "0,{}," + command + ";");
  const Req alarm{kAxis, kRead, axisCommand(kAlarm, 0.0F)};
  const Req finished{kAxis, kRead, axisCommand(kFinishedIndex, 0.0F)};
  const Req position{kAxis, kRead, axisCommand(kPosition, 0.0F)};
  expectSequence(sent, {alarm,
                        {kAxis, kWriteNow, axisCommand(kAccel, 0.2F)},
                        {kAxis, kWriteNow, axisCommand(kSpeed, 0.5F)},
                        {kAxis, kWriteNow, axisCommand(kMoveTo, 50.0F)},
                        alarm,
                        finished,
                        position,
                        alarm,
                        finished,
                        position,
                        readRatios,
                        {kAxis, kWriteNow, axisCommand(kSpeed, kArmSpeed)},
                        {kAxis, kWriteNow, axisCommand(kAccel, kArmAccel)}});
  if (sent.size() > 7) {
    EXPECT_GE(sent[7].at - sent[4].at, 50ms);
  }
  EXPECT_TRUE(recorder_.waitForLine("mapParm key:speede, value:50", kEventDeadline));
  EXPECT_TRUE(recorder_.waitForLine("do sync:1", kEventDeadline));
}

TEST_F(SlideAxis, FailuresOfTheAxisAnswerMinusOne) {
  std::vector<PeerRequest> sent;
  // The move refused (no slide rail): the alarm query, the move, the arm's ratios.
  peer_.setReadSequence(kAxis, {alarmAnswer(0, 0), axisAnswer(0, -1)});
  EXPECT_EQ(call("MovJExt(50,sync=1)", "-1,{},MovJExt(50,sync=1);", sent), "-1,{},MovJExt(50,sync=1);");
  EXPECT_EQ(sent.size(), 3u) << "no progress query after a refused move:" << listed(sent);

  // The wait ends without the move at its target: a progress query reports a
  // failure; the axis raises an alarm it did not start with (a frozen drive's
  // communication failure, flag 4), also while an older flag stands; the
  // index is reached with the axis off its target.
  const struct {
    const char* what;
    std::vector<Bytes> answers;
  } ends[] = {
      {"failure", {alarmAnswer(0, 0), axisAnswer(3, 0), alarmAnswer(0, 0), axisAnswer(0, -1)}},
      {"new alarm", {alarmAnswer(0, 0), axisAnswer(3, 0), alarmAnswer(0, 4)}},
      {"new alarm beside an old one", {alarmAnswer(0, 8), axisAnswer(3, 0), alarmAnswer(0, 8 | 4)}},
      {"new alarm code", {alarmAnswer(0, 0), axisAnswer(3, 0), alarmAnswer(0x51, 0)}},
      {"off target", {alarmAnswer(0, 0), axisAnswer(3, 0), alarmAnswer(0, 0), axisAnswer(3, 0), positionAnswer(20.0F)}},
  };
  for (const auto& end : ends) {
    peer_.setReadSequence(kAxis, end.answers);
    EXPECT_EQ(call("MovJExt(50,sync=1)", "-1,{},MovJExt(50,sync=1);", sent), "-1,{},MovJExt(50,sync=1);")
        << end.what;
  }
  // An old flag alone does not end the wait.
  peer_.setReadSequence(kAxis, {alarmAnswer(0, 8), axisAnswer(3, 0), alarmAnswer(0, 8), axisAnswer(3, 0),
                                positionAnswer(50.0F)});
  EXPECT_EQ(call("MovJExt(50,sync=1)", "0,{},MovJExt(50,sync=1);", sent), "0,{},MovJExt(50,sync=1);");

  // The move's packet lost: the speed is put back all the same.
  peer_.setReadSequence(kAxis, {axisAnswer(0, 0)});
  peer_.setUnansweredNext(kAxis, kWriteNow, 2);
  EXPECT_EQ(call("MovJExt(50,speede=30)", "-1,{},MovJExt(50,speede=30);", sent), "-1,{},MovJExt(50,speede=30);");
  ASSERT_EQ(sent.size(), 4u) << listed(sent);
  EXPECT_EQ(sent[3].params, axisCommand(kSpeed, kArmSpeed));
}

TEST_F(SlideAxis, RefusalsSendNothing) {
  struct Row {
    std::string command;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"MovJExt(-5)", "-40001"},
      // Beyond the project's axis limits, 0 to 1000.
      {"MovJExt(1000.5)", "-40001"},
      {"MovJExt(2000,sync=1)", "-40001"},
      {"MovJExt(a)", "-30001"},
      {"MovJExt(nan)", "-30001"},
      {"MovJExt(1e39)", "-30001"},
      {"MovJExt()", "-20000"},
      {"MovJExt(50,speede)", "-40001"},
      {"MovJExt(50,sync=1,speede=300)", "-40002"},
      {"MovJExt(50,speede=x)", "-30001"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string expected = row.error + ",{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    EXPECT_TRUE(sent.empty()) << listed(sent);
  }
  robotMap::instance().storeWord(robot_map::kIsErr, 1);
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("MovJExt(50)", "-1,{},MovJExt(50);", sent), "-1,{},MovJExt(50);");
  EXPECT_TRUE(sent.empty()) << listed(sent);
  robotMap::instance().storeWord(robot_map::kIsErr, 0);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test::motion
