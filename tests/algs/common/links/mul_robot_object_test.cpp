// Conveyor objects in the master's registers, the publish queue's bound, and
// the bus configuration file.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/common/links/mul_robot_config.h"
#include "algs/src/common/links/mul_robot_object.h"
#include "algs/src/common/links/mul_robot_queue.h"

namespace ZELOR_TEST_UNIT {

using namespace MulRobotConveyor;

// Each float is stored in two 16-bit registers. Element 0 holds the low half of its IEEE-754 bit
// pattern and element 1 the high half. Both x and encCount are set, so the same split is checked
// on two fields.
TEST(MulRobotRegisters, FloatsAreTwoRegistersLowWordFirst) {
  // One float together with the two register words its bit pattern must split into.
  struct Row {
    float value;
    std::uint16_t low;
    std::uint16_t high;
  };
  // IEEE-754 bit patterns: 1.0 = 0x3F800000, -2.5 = 0xC0200000, 123456.789 = 0x47F12065.
  const std::vector<Row> rows = {{1.0f, 0x0000, 0x3F80}, {-2.5f, 0x0000, 0xC020}, {123456.789f, 0x2065, 0x47F1}};
  for (const Row& row : rows) {
    ObjectData obj{};
    obj.x = row.value;
    obj.encCount = row.value;
    const SlotRegisters regs = ToRegisters(obj);
    EXPECT_EQ(regs.x[0], row.low) << row.value;
    EXPECT_EQ(regs.x[1], row.high) << row.value;
    EXPECT_EQ(regs.encCount[0], row.low) << row.value;
    EXPECT_EQ(regs.encCount[1], row.high) << row.value;
  }
}

// Converts an object to registers and back again. Every field must come back unchanged and every
// word of the zero tail must be cleared. 65537.0f is exact as a float, so the exact EXPECT_EQ
// comparisons hold.
TEST(MulRobotRegisters, ObjectSurvivesTheRoundTripAndTheTailStaysZero) {
  ObjectData obj{};
  obj.x = 10.25f;
  obj.y = -3.5f;
  obj.r = 179.9f;
  obj.encCount = 65537.0f;
  obj.attribute = 200;
  obj.available = 1;
  const SlotRegisters regs = ToRegisters(obj);
  EXPECT_EQ(regs.attribute, 200);
  EXPECT_EQ(regs.available, 1);
  for (std::uint16_t word : regs.zero) EXPECT_EQ(word, 0);
  const ObjectData back = FromRegisters(regs);
  EXPECT_EQ(back.x, obj.x);
  EXPECT_EQ(back.y, obj.y);
  EXPECT_EQ(back.r, obj.r);
  EXPECT_EQ(back.encCount, obj.encCount);
  EXPECT_EQ(back.attribute, obj.attribute);
  EXPECT_EQ(back.available, obj.available);
}

// The flag register is read as a yes/no value. A value with only the high byte set, such as 0x100
// or 0xFF00, must still count as available, so reading just the low byte would fail here.
TEST(MulRobotRegisters, AnyNonzeroFlagRegisterMeansAvailable) {
  SlotRegisters regs{};
  for (std::uint16_t flag : {1, 0xFF, 0x100, 0xFFFF}) {
    regs.available = flag;
    EXPECT_NE(FromRegisters(regs).available, 0) << "flag register " << flag;
  }
  regs.available = 0;
  EXPECT_EQ(FromRegisters(regs).available, 0);
}

// Slot i starts at 2009 + 20 * i, so slot 9 starts at 2009 + 180 = 2189. The last check places
// kAvailableRegister at offset 9 inside a slot.
TEST(MulRobotRegisters, SlotsStartEveryTwentyRegistersFrom2009) {
  EXPECT_EQ(GetStartAddr(0), 2009);
  EXPECT_EQ(GetStartAddr(1), 2029);
  EXPECT_EQ(GetStartAddr(9), 2189);
  EXPECT_EQ(GetStartAddr(0) + kAvailableRegister, 2018);
}

// Fills the ring to kCapacity, takes ten, then pushes ten more, so the write position runs past
// the end of the storage. encCount carries the running index, so the objects must leave in order
// 10 to kCapacity + 9.
TEST(MulRobotQueue, KeepsOrderAcrossTheWrapAndRefusesBeyondCapacity) {
  ObjectQueue queue;
  ObjectData obj{};
  for (std::size_t i = 0; i < ObjectQueue::kCapacity; ++i) {
    obj.encCount = static_cast<float>(i);
    ASSERT_TRUE(queue.push(obj));
  }
  EXPECT_FALSE(queue.push(obj));
  EXPECT_EQ(queue.size(), ObjectQueue::kCapacity);
  // Take some, add as many again: the ring wraps and order holds.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(queue.front().encCount, static_cast<float>(i));
    queue.pop();
  }
  for (std::size_t i = ObjectQueue::kCapacity; i < ObjectQueue::kCapacity + 10; ++i) {
    obj.encCount = static_cast<float>(i);
    ASSERT_TRUE(queue.push(obj));
  }
  for (std::size_t i = 10; i < ObjectQueue::kCapacity + 10; ++i) {
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.front().encCount, static_cast<float>(i));
    queue.pop();
  }
  EXPECT_TRUE(queue.empty());
  queue.pop();  // popping an empty queue changes nothing
  EXPECT_EQ(queue.size(), 0u);
}

// Each test gets a fresh directory from mkdtemp. TearDown removes it with everything written into
// it, so runs never read each other's files.
class MulRobotConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "mulrobotXXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place. That is why the pattern is a mutable
    // std::string passed through data().
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes text as multiRobotConf.json in the test directory, replacing any earlier content, and
  // returns that path for LoadMulRobot.
  std::string write(const std::string& text) {
    const std::string path = (dir_ / "multiRobotConf.json").string();
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before the path is returned.
    std::ofstream(path) << text;
    return path;
  }

  std::filesystem::path dir_;
};

// Each row is a file body and the robotId, robotInLine and masterAddr it must load as. An ID of 0
// or 11, a quoted ID or a missing ID falls back to 1 alone. A robot count of 0 or 12, or a missing
// count, resets both ID and count to 1. A missing, empty, numeric or non-dotted address, a
// truncated file, a top-level array or an empty file resets all three fields.
TEST_F(MulRobotConfigFile, ValuesAndFallbacks) {
  struct Row {
    const char* text;
    int id;
    int inLine;
    const char* addr;  // nullptr: the built-in address
  };
  const std::vector<Row> rows = {
      {R"({"RobotID": 3, "RobotInLine": 4, "MasterAddr": "10.0.0.7"})", 3, 4, "10.0.0.7"},
      {R"({"RobotID": 10, "RobotInLine": 10, "MasterAddr": "10.0.0.7"})", 10, 10, "10.0.0.7"},
      {R"({"RobotID": 11, "RobotInLine": 4, "MasterAddr": "10.0.0.7"})", 1, 4, "10.0.0.7"},
      {R"({"RobotID": 0, "RobotInLine": 4, "MasterAddr": "10.0.0.7"})", 1, 4, "10.0.0.7"},
      {R"({"RobotID": "2", "RobotInLine": 4, "MasterAddr": "10.0.0.7"})", 1, 4, "10.0.0.7"},
      {R"({"RobotInLine": 4, "MasterAddr": "10.0.0.7"})", 1, 4, "10.0.0.7"},
      // A robot count out of range also makes this robot the master.
      {R"({"RobotID": 3, "RobotInLine": 12, "MasterAddr": "10.0.0.7"})", 1, 1, "10.0.0.7"},
      {R"({"RobotID": 3, "RobotInLine": 0, "MasterAddr": "10.0.0.7"})", 1, 1, "10.0.0.7"},
      {R"({"RobotID": 3, "MasterAddr": "10.0.0.7"})", 1, 1, "10.0.0.7"},
      // Without a usable master address everything takes its default.
      {R"({"RobotID": 3, "RobotInLine": 4})", 1, 1, nullptr},
      {R"({"RobotID": 3, "RobotInLine": 4, "MasterAddr": ""})", 1, 1, nullptr},
      {R"({"RobotID": 3, "RobotInLine": 4, "MasterAddr": 17})", 1, 1, nullptr},
      {R"({"RobotID": 3, "RobotInLine": 4, "MasterAddr": "master.local"})", 1, 1, nullptr},
      {R"({"RobotID": 3, "RobotInLine": 4, "MasterAddr": "10.0.0.7")", 1, 1, nullptr},
      {R"([3, 4, "10.0.0.7"])", 1, 1, nullptr},
      {"", 1, 1, nullptr},
  };
  for (const Row& row : rows) {
    const MulRobotConfig config = LoadMulRobot(write(row.text));
    EXPECT_EQ(config.robotId, row.id) << row.text;
    EXPECT_EQ(config.robotInLine, row.inLine) << row.text;
    // A null addr in a row stands for kDefaultMasterAddr, the address the loader falls back to.
    EXPECT_EQ(config.masterAddr, row.addr != nullptr ? row.addr : kDefaultMasterAddr) << row.text;
  }
}

// A path that does not exist yields ID 1 and one robot in line, and isMaster() must report true
// for that configuration.
TEST_F(MulRobotConfigFile, MissingFileGivesTheDefaults) {
  const MulRobotConfig config = LoadMulRobot((dir_ / "absent.json").string());
  EXPECT_EQ(config.robotId, 1);
  EXPECT_EQ(config.robotInLine, 1);
  EXPECT_EQ(config.masterAddr, kDefaultMasterAddr);
  EXPECT_TRUE(config.isMaster());
}

}  // namespace ZELOR_TEST_UNIT
