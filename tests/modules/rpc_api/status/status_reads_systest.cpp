// The status reads through port 29999 against the data-server peer: angles,
// pose, mode, alarms, serial number, forward and inverse kinematics.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/modules/rpc_api/control/control_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using namespace ids;
using Ids = std::vector<std::uint16_t>;

TEST_F(RobotControl, StatusReads) {
  // Six floats answer the joint read, and each is printed with six decimals.
  peer_.setReadReply(kJointAngle, floats({1.5F, -2.25F, 3, 4, 0, 0}));
  EXPECT_EQ(call("GetAngle()", "0,{1.500000,-2.250000,3.000000,4.000000,0.000000,0.000000},GetAngle();"),
            "0,{1.500000,-2.250000,3.000000,4.000000,0.000000,0.000000},GetAngle();");
  // With the next joint read unanswered, the reply is -1 with empty braces.
  peer_.setUnansweredNext(kJointAngle, kRead, 1);
  EXPECT_EQ(call("GetAngle()", "-1,{},GetAngle();"), "-1,{},GetAngle();");

  setRobotMode(9);
  EXPECT_EQ(call("RobotMode()", "0,{9},RobotMode();"), "0,{9},RobotMode();");
  setRobotMode(5);
  // The argument is ignored: RobotMode(x) still answers the current mode.
  EXPECT_EQ(call("RobotMode(x)", "0,{5},RobotMode(x);"), "0,{5},RobotMode(x);");

  const std::string errors = "[\n  [22],\n  []\n]";
  // The raw text is copied into the braces as it is, newlines included.
  peer_.setRawAnswers({errors});
  const std::string expected = "0,{" + errors + "},GetErrorID();";
  EXPECT_EQ(call("GetErrorID()", expected), expected);
  // A lost raw-text read makes GetErrorID answer -1.
  peer_.setUnansweredNext(kRawText, kRead, 1);
  EXPECT_EQ(call("GetErrorID()", "-1,{},GetErrorID();"), "-1,{},GetErrorID();");

  EXPECT_EQ(call("GetSerialNum()", "0,{ZL0001},GetSerialNum();"), "0,{ZL0001},GetSerialNum();");
  // The serial number comes from hardwareInfo.json; once that file is removed, the command answers
  // -1.
  std::filesystem::remove(projectPath("settings/productInfo/hardwareInfo.json"));
  EXPECT_EQ(call("GetSerialNum()", "-1,{},GetSerialNum();"), "-1,{},GetSerialNum();");
}

// The hand text's first eight bytes, then the doubles.
Bytes poseReply(const std::string& hand, std::initializer_list<double> values) {
  // Takes exactly the first eight bytes of hand, so hand must hold at least eight characters; the
  // doubles follow in their given order.
  Bytes bytes(hand.begin(), hand.begin() + 8);
  for (double v : values) bytes = concat(bytes, bytesOf(v));
  return bytes;
}

Bytes doubles(std::initializer_list<double> values) {
  Bytes bytes;
  for (double v : values) bytes = concat(bytes, bytesOf(v));
  return bytes;
}

TEST_F(RobotControl, GetPoseSendsTheFramesOfTheIndices) {
  // The current user index is 2 and the current tool index is 1.
  setWord(robot_map::kCurrentUser, 2);
  setWord(robot_map::kCurrentTool, 1);
  peer_.setReadReply(kPose, poseReply(std::string("Left\0\0\0\0", 8), {10, 20, 30, 40, 0, 0}));
  std::vector<PeerRequest> sent;
  const std::string expected = "0,{10.000000,20.000000,30.000000,40.000000,0.000000,0.000000,Left},GetPose();";
  EXPECT_EQ(call("GetPose()", expected, sent), expected);
  ASSERT_EQ(idsOf(sent), Ids{kPose});
  // The pose packet is 96 bytes: the user frame as four doubles at bytes 0 to 31, and the tool
  // frame as four doubles at bytes 48 to 79.
  ASSERT_EQ(sent[0].params.size(), 96u);
  const Bytes user(sent[0].params.begin(), sent[0].params.begin() + 32);
  const Bytes tool(sent[0].params.begin() + 48, sent[0].params.begin() + 80);
  EXPECT_EQ(user, doubles({201, 202, 203, 204}));
  EXPECT_EQ(tool, doubles({105, 106, 107, 108}));

  // An index outside the tables gives a zero frame; a hand text without its
  // end prints its eight bytes.
  peer_.setReadReply(kPose, poseReply("ABCDEFGH", {1, 2, 3, 4, 5, 6}));
  const std::string full = "0,{1.000000,2.000000,3.000000,4.000000,5.000000,6.000000,ABCDEFGH},GetPose(12,0);";
  // An index of 12, past the table, gives a zero user frame, so the first 48 bytes are all zero;
  // index -3 below does the same.
  EXPECT_EQ(call("GetPose(12,0)", full, sent), full);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Bytes(sent[0].params.begin(), sent[0].params.begin() + 48), Bytes(48, 0));
  const std::string negative = "0,{1.000000,2.000000,3.000000,4.000000,5.000000,6.000000,ABCDEFGH},GetPose(-3,0);";
  EXPECT_EQ(call("GetPose(-3,0)", negative, sent), negative);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Bytes(sent[0].params.begin(), sent[0].params.begin() + 48), Bytes(48, 0));

  peer_.setUnansweredNext(kPose, kRead, 1);
  EXPECT_EQ(call("GetPose()", "-1,{},GetPose();"), "-1,{},GetPose();");
}

// The frames of a pose read are those of the files as they are at the read,
// however the files were changed and however soon after the last read.
TEST_F(RobotControl, GetPoseSendsTheFramesOfTheFilesAsTheyAreNow) {
  setWord(robot_map::kCurrentUser, 2);
  // User index 2 is the frame the lambda checks; tool index 0.
  setWord(robot_map::kCurrentTool, 0);
  peer_.setReadReply(kPose, poseReply(std::string("Left\0\0\0\0", 8), {10, 20, 30, 40, 0, 0}));
  const std::string expected = "0,{10.000000,20.000000,30.000000,40.000000,0.000000,0.000000,Left},GetPose();";
  // Makes one GetPose call and is true only if a single 96-byte packet carries the user frame
  // {200+base, ..., 203+base}; for base 3 that is 203, 204, 205, 206.
  const auto userFrameSent = [&](double base) {
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call("GetPose()", expected, sent), expected);
    if (sent.size() != 1u || sent[0].params.size() != 96u) return false;
    return Bytes(sent[0].params.begin(), sent[0].params.begin() + 32) ==
           doubles({200 + base, 201 + base, 202 + base, 203 + base});
  };
  // The folder written anew: removed with its files, then made again (the
  // frames are watched in the folder, which is then another one).
  enum class How { InPlace, ByRename, FolderAnew };
  struct Change {
    double base;  // the same text length every time
    How how;
    bool settleFirst;  // the file left alone a while before the change
  };
  // Mixes in-place writes, renames and recreated folders, with and without a pause first, and ends
  // on base 3 again, so a table seen earlier must still be picked up after other changes.
  const Change changes[] = {
      {3, How::InPlace, false},    {7, How::InPlace, false},    {8, How::ByRename, false},
      {4, How::InPlace, true},     {6, How::ByRename, true},    {2, How::InPlace, false},
      {5, How::FolderAnew, false}, {9, How::FolderAnew, true},  {3, How::InPlace, false},
  };
  // Tracks the base written last, so the check after a pause knows which frame the unchanged files
  // hold.
  double current = 1;  // the fixture's table
  for (const Change& c : changes) {
    SCOPED_TRACE("base " + std::to_string(c.base) +
                 (c.how == How::ByRename ? " by rename" : c.how == How::FolderAnew ? " folder anew" : " in place") +
                 (c.settleFirst ? " after a while" : " at once"));
    if (c.settleFirst) {
      const auto from = Clock::now();
      // Lets 300ms pass with the files untouched before the change.
      ASSERT_TRUE(waitFor([&] { return Clock::now() - from >= 300ms; }, 1s));
      // Unchanged files read again give the same frame.
      ASSERT_TRUE(userFrameSent(current));
    }
    if (c.how == How::FolderAnew) {
      std::filesystem::remove_all(projectPath("settings/coordinate"));
      // Removing the folder also removed tool.json, so it is written again before user.json.
      writeFrameTable("tool.json", 2, 5);
      writeFrameTable("user.json", 3, c.base);
    } else if (c.how == How::ByRename) {
      // Written under another name, then renamed over user.json, so the table changes in a single
      // step.
      writeFrameTable("user.json.next", 3, c.base);
      std::filesystem::rename(projectPath("settings/coordinate/user.json.next"),
                              projectPath("settings/coordinate/user.json"));
    } else {
      writeFrameTable("user.json", 3, c.base);
    }
    EXPECT_TRUE(userFrameSent(c.base));
    // The second read checks that the new table still holds once it has been read a first time.
    EXPECT_TRUE(userFrameSent(c.base)) << "a second read of the same table";
    current = c.base;
  }
}

Bytes kinematicsReply(std::initializer_list<float> values, std::int32_t result) {
  // A 60-byte reply: the floats at the start, the int32 result at byte 52, and zeros everywhere
  // else.
  Bytes bytes(60, 0);
  const Bytes head = floats(values);
  std::copy(head.begin(), head.end(), bytes.begin());
  std::memcpy(bytes.data() + 52, &result, sizeof result);
  return bytes;
}

TEST_F(RobotControl, ForwardAndInverseKinematics) {
  const std::string six = "{1.000000,2.000000,3.000000,4.000000,5.000000,6.000000},";
  const std::string zeros = "{0.000000,0.000000,0.000000,0.000000,0.000000,0.000000},";
  const std::string forward = "PositiveSolution(10,20,-30,40,0,0,1,2)";
  std::vector<PeerRequest> sent;
  peer_.setReadReply(kForward, kinematicsReply({1, 2, 3, 4, 5, 6}, 0));
  EXPECT_EQ(call(forward, "0," + six + forward + ";", sent), "0," + six + forward + ";");
  ASSERT_EQ(idsOf(sent), Ids{kForward});
  ASSERT_EQ(sent[0].params.size(), 60u);
  // The first 48 bytes sent: the first four joint values as floats, then two frames of four floats
  // each, chosen by the last two arguments, 1 and 2.
  EXPECT_EQ(Bytes(sent[0].params.begin(), sent[0].params.begin() + 48),
            concat(concat(floats({10, 20, -30, 40}), floats({101, 102, 103, 104})), floats({205, 206, 207, 208})));

  peer_.setReadReply(kForward, kinematicsReply({1, 2, 3, 4, 5, 6}, 1));
  // A nonzero result answers -1 but still prints the six values returned.
  EXPECT_EQ(call(forward, "-1," + six + forward + ";"), "-1," + six + forward + ";");
  // A 40-byte reply is too short, so the answer is -1 with six zeros.
  peer_.setReadReply(kForward, Bytes(40, 0));
  EXPECT_EQ(call(forward, "-1," + zeros + forward + ";"), "-1," + zeros + forward + ";");
  peer_.setUnansweredNext(kForward, kRead, 1);
  EXPECT_EQ(call(forward, "-1," + zeros + forward + ";"), "-1," + zeros + forward + ";");

  struct Row {
    std::string command;
    std::uint8_t handType;
    std::uint8_t useDefault;
  };
  peer_.setReadReply(kInverse, kinematicsReply({1, 2, 3, 4, 5, 6}, 0));
  // Byte 48 holds the hand type and byte 56 the use-default flag. With no seventh argument the
  // flag is 1; 1 gives hand type 1 with flag 0; -1 gives 0 and 0; and a seventh and eighth
  // argument of 0,0 keep the default.
  for (const Row& row : {Row{"InverseSolution(300,0,-50,0,0,0)", 0, 1}, Row{"InverseSolution(300,0,-50,0,0,0,1)", 1, 0},
                         Row{"InverseSolution(300,0,-50,0,0,0,-1)", 0, 0},
                         Row{"InverseSolution(300,0,-50,0,7,8,0,0)", 0, 1}}) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(call(row.command, "0," + six + row.command + ";", sent), "0," + six + row.command + ";");
    ASSERT_EQ(idsOf(sent), Ids{kInverse});
    // Only the first four pose values, as floats, open the packet in every row.
    EXPECT_EQ(Bytes(sent[0].params.begin(), sent[0].params.begin() + 16), floats({300, 0, -50, 0}));
    EXPECT_EQ(sent[0].params[48], row.handType);
    EXPECT_EQ(sent[0].params[56], row.useDefault);
  }
  const std::string inverse = "InverseSolution(300,0,-50,0,0,0)";
  // A result of 17 answers -1 and still prints the values returned.
  peer_.setReadReply(kInverse, kinematicsReply({1, 2, 3, 4, 5, 6}, 17));
  EXPECT_EQ(call(inverse, "-1," + six + inverse + ";"), "-1," + six + inverse + ";");
  peer_.setUnansweredNext(kInverse, kRead, 1);
  // A lost inverse read answers -1 with six zeros.
  EXPECT_EQ(call(inverse, "-1," + zeros + inverse + ";"), "-1," + zeros + inverse + ";");
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
