// E-stop decelerations from the project's emergencystop.json into the host's
// axes-group record.
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/robot_states/robot_states.h"

namespace ZELOR_TEST_UNIT {

// The tests rewrite this project file. SetUp saves its text and TearDown writes it back, which
// also recreates it after the unlink test.
constexpr const char* kFile = "/zelor/userdata/project/settings/playback/emergencystop.json";

class EStopDecel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(kFile);
    std::stringstream s;
    s << in.rdbuf();
    original_ = s.str();
    // group_ is one static record shared by the tests, zeroed in each SetUp.
    std::memset(&group_, 0, sizeof group_);
  }
  void TearDown() override { std::ofstream(kFile) << original_; }

  // Reads a raw double at a byte offset, checking the record's layout apart from its field names.
  static double doubleAt(const AxesGroupRef& g, std::size_t offset) {
    double v;
    std::memcpy(&v, reinterpret_cast<const char*>(&g) + offset, sizeof v);
    return v;
  }

  std::string original_;
  alignas(8) static inline AxesGroupRef group_;
};

TEST_F(EStopDecel, LoadedAccelerationsGoToEachAxisRecord) {
  std::ofstream(kFile) << R"({"acceleration": [1, 2, 3, 4], "jerk": [10, 20, 30, 40]})";
  RobotStates states;
  states.Init();
  // acceleration[k] reaches axis k and the call returns 1.
  EXPECT_EQ(states.UpdateEStopAcc(&group_), 1);
  // The axis records lie 928 bytes apart, with the e-stop value at byte 168 of the first: 168,
  // 1096, 2024, 2952.
  const std::size_t offsets[] = {168, 1096, 2024, 2952};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(doubleAt(group_, offsets[k]), k + 1.0) << "axis " << k;
    EXPECT_EQ(group_.m_Joints[k].m_EStopDecel, k + 1.0) << "axis " << k;
  }
  // A null record changes nothing and is no success.
  EXPECT_EQ(states.UpdateEStopAcc(nullptr), 0);
}

TEST_F(EStopDecel, WithoutTheFileNothingIsWritten) {
  ASSERT_EQ(unlink(kFile), 0);
  RobotStates states;
  states.Init();
  group_.m_Joints[1].m_EStopDecel = 9.5;
  // With no file, Init loads nothing. The update returns 0 and leaves 9.5 and 0 as they were.
  EXPECT_EQ(states.UpdateEStopAcc(&group_), 0);
  EXPECT_EQ(group_.m_Joints[1].m_EStopDecel, 9.5);
  EXPECT_EQ(group_.m_Joints[0].m_EStopDecel, 0.0);
}

}  // namespace ZELOR_TEST_UNIT
