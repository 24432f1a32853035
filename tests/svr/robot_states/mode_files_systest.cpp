// The teach-pendant mode files: the host's status call (on its cycle) only
// notes the mode word; the files are looked at and made by ServiceModeFiles,
// off the cycle.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/common/protocol/plc_status_record.h"
#include "install_paths.h"
#include "svr/quillon/robot_states/robot_states.h"

namespace ZELOR_TEST_UNIT {

const std::string kPcMode = std::string(zelor::paths::kModeDir) + "/PCMode";
const std::string kTpMode = std::string(zelor::paths::kModeDir) + "/TPMode";

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

void touch(const std::string& path) { std::ofstream(path).put('\n'); }

class ModeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(zelor::paths::kModeDir, 0777);
    unlink(kPcMode.c_str());
    unlink(kTpMode.c_str());
    std::memset(&record_, 0, sizeof record_);
  }
  void TearDown() override {
    unlink(kPcMode.c_str());
    unlink(kTpMode.c_str());
  }
  void status(std::int32_t mode) {
    record_.modeWord = mode;
    states_.UpdateStatus(&record_);
  }

  RobotStates states_;
  PlcStatusRecord record_{};
};

TEST_F(ModeFiles, StatusCallTouchesNoFileTheServiceMakesThemOnce) {
  touch(kPcMode);
  status(0);
  EXPECT_EQ(states_.GetPCMode(), 0);
  EXPECT_TRUE(exists(kPcMode)) << "the status call removed the PC-mode file";
  EXPECT_FALSE(exists(kTpMode)) << "the status call made the TP-mode file";
  states_.ServiceModeFiles();
  EXPECT_FALSE(exists(kPcMode));
  EXPECT_TRUE(exists(kTpMode));
  // Made once: the mode word is no longer looked at.
  touch(kPcMode);
  status(0);
  states_.ServiceModeFiles();
  EXPECT_TRUE(exists(kPcMode));
}

TEST_F(ModeFiles, WithTheTeachPendantFileThereEveryServiceRemovesThePcModeFile) {
  touch(kTpMode);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    touch(kPcMode);
    status(0);
    EXPECT_TRUE(exists(kPcMode));
    states_.ServiceModeFiles();
    EXPECT_FALSE(exists(kPcMode));
  }
}

// Only a mode word of 0 that still holds when the service comes asks for files.
TEST_F(ModeFiles, OtherModeWordsAskForNoFile) {
  struct Case {
    const char* name;
    std::int32_t first;
    std::int32_t last;
    int pcMode;
  };
  const Case cases[] = {
      {"PC mode", 1, 1, 1},
      {"other value", 7, 7, 0},
      {"left teach-pendant mode before the service", 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RobotStates states;
    touch(kPcMode);
    for (std::int32_t mode : {c.first, c.last}) {
      record_.modeWord = mode;
      states.UpdateStatus(&record_);
    }
    states.ServiceModeFiles();
    EXPECT_TRUE(exists(kPcMode));
    EXPECT_FALSE(exists(kTpMode));
    EXPECT_EQ(states.GetPCMode(), c.pcMode);
  }
}

}  // namespace ZELOR_TEST_UNIT
