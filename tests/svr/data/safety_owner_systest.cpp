// The safety owner on its own: every stop source against every start road,
// the words it publishes for the other programs, the enable's stop count,
// and the stop inputs no simulation stands in for.
#include "svr/quillon/subProcess/data/safety_owner.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/ipc/emergency_stop_state.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "modules/remote_control/remote_ctl.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/data/data_modes.h"

namespace ZELOR_TEST_UNIT {

// Every start road; each loop below checks all of them against each stop source and condition.
constexpr StartRoad kRoads[] = {StartRoad::kEnable, StartRoad::kPendantEnable, StartRoad::kDrag, StartRoad::kJog,
                                StartRoad::kMove,   StartRoad::kProgram,       StartRoad::kClear};

// Used only in failure messages; "?" covers a value outside the listed enumerators.
const char* roadName(StartRoad road) {
  switch (road) {
    case StartRoad::kEnable: return "enable";
    case StartRoad::kPendantEnable: return "pendant enable";
    case StartRoad::kDrag: return "drag";
    case StartRoad::kJog: return "jog";
    case StartRoad::kMove: return "move";
    case StartRoad::kProgram: return "program";
    case StartRoad::kClear: return "clear";
  }
  return "?";
}

class SafetyOwnerTest : public ::testing::Test {
 protected:
  // robotMap is a process-wide instance, so each test starts with the stop and enable words
  // cleared, drag off and TCP remote mode, which the road checks read.
  void SetUp() override {
    for (std::size_t word : {robot_map::kEStopRequest, robot_map::kEnableRequest, robot_map::kUnderEmergency,
                             robot_map::kEmergencyHeld}) {
      map().storeWord(word, 0);
    }
    map().storeWord(robot_map::kDragMode, DataModes::kDragOff);
    map().storeWord(robot_map::kRemoteMode, remoteCtl::kModeTcp);
  }
  // Leaves the RobotStates singleton with no protected inputs for the next test.
  void TearDown() override { RobotStates::Instance().SetProtectedInputs(nullptr, 0); }

  static robotMap& map() { return robotMap::instance(); }

  std::atomic<bool> hostInput_{false};
  // The owner reads the host stop input only through this callback, so a test presses it by
  // flipping hostInput_.
  SafetyOwner owner_{[this] { return hostInput_.load(); }};
};

// Each source refuses every start; only a pressed input refuses a clear,
// since the clear is the way out of a stop whose input is released.
TEST_F(SafetyOwnerTest, EveryStopSourceRefusesEveryStart) {
  struct Source {
    const char* name;
    bool level;  // a stop input pressed now
    std::function<void(SafetyOwner&, bool)> set;
    const char* reason;
  };
  const std::vector<Source> sources = {
      {"pendant key", true, [](SafetyOwner& o, bool on) { o.setPendantKey(on); }, "pendant's emergency stop"},
      {"host stop input", true, [this](SafetyOwner&, bool on) { hostInput_ = on; }, "host's stop input"},
      {"external stop input", true, [](SafetyOwner& o, bool on) { o.setExternalStopLow(on); }, "external"},
      {"stop request not yet taken", false,
       [](SafetyOwner&, bool on) { robotMap::instance().storeWord(robot_map::kEStopRequest, on ? 1 : 0); },
       "request"},
      {"remote stop's alarm", false, [](SafetyOwner& o, bool on) { o.setRemoteStopAlarm(on); }, "alarm 85"},
  };
  // With SetUp's cleared words nothing refuses, so any refusal below comes from the source under
  // test.
  for (StartRoad road : kRoads) EXPECT_EQ(owner_.refusal(road), nullptr) << roadName(road) << " with no stop";
  for (const Source& source : sources) {
    source.set(owner_, true);
    // publish writes the owner's state to the map words that robot_map::stopHolds and
    // stopInputPressed read.
    owner_.publish();
    ASSERT_NE(owner_.stopHolds(), nullptr) << source.name;
    EXPECT_NE(std::string(owner_.stopHolds()).find(source.reason), std::string::npos)
        << source.name << ": " << owner_.stopHolds();
    for (StartRoad road : kRoads) {
      const bool refused = owner_.refusal(road) != nullptr;
      // For example, the pendant key (level true) refuses all seven roads, while a stop request
      // not yet taken (level false) refuses six and lets clear through.
      const bool expected = road != StartRoad::kClear || source.level;
      EXPECT_EQ(refused, expected) << source.name << ", " << roadName(road);
    }
    // What the other programs read of it.
    EXPECT_TRUE(robot_map::stopHolds(map())) << source.name;
    EXPECT_EQ(robot_map::stopInputPressed(map()), source.level) << source.name;

    // Each source is released and published before the next, so no refusal carries over.
    source.set(owner_, false);
    owner_.publish();
    for (StartRoad road : kRoads) EXPECT_EQ(owner_.refusal(road), nullptr) << source.name << " released";
    EXPECT_FALSE(robot_map::stopHolds(map())) << source.name << " released";
    EXPECT_FALSE(robot_map::stopInputPressed(map())) << source.name << " released";
  }
}

TEST_F(SafetyOwnerTest, TheKeyPublishesAtOnceAndDropsAnEnableNotYetTaken) {
  map().storeWord(robot_map::kEnableRequest, 1);
  // stopsTaken is a count of stops. enableRefusal(before) asks about an enable that was requested
  // when the count stood at before.
  const std::uint64_t before = owner_.stopsTaken();
  owner_.setPendantKey(true);
  // The key writes kEmergencyHeld itself, with no publish() call, and clears the pending enable
  // request in the same step.
  EXPECT_EQ(map().loadWord(robot_map::kEmergencyHeld), 1) << "published without a publish() of its own";
  EXPECT_EQ(map().loadWord(robot_map::kEnableRequest), 0) << "the waiting enable request survived the stop";
  EXPECT_NE(owner_.enableRefusal(before), nullptr);
  owner_.setPendantKey(false);
  EXPECT_EQ(map().loadWord(robot_map::kEmergencyHeld), 0);
  // Released, an enable asked for before the stop still ends: the stop came
  // while it was under way.
  ASSERT_NE(owner_.enableRefusal(before), nullptr);
  EXPECT_NE(std::string(owner_.enableRefusal(before)).find("during the enable"), std::string::npos);
  // Passing the current count means no stop came since that enable, so it is not refused.
  EXPECT_EQ(owner_.enableRefusal(owner_.stopsTaken()), nullptr);
}

TEST_F(SafetyOwnerTest, RoadsOwnConditionsBesideTheStops) {
  // In drag mode only a jog is refused; a move still goes through.
  map().storeWord(robot_map::kDragMode, DataModes::kDragOn);
  EXPECT_NE(owner_.refusal(StartRoad::kJog), nullptr) << "a jog in drag teaching";
  EXPECT_EQ(owner_.refusal(StartRoad::kMove), nullptr) << "a move leaves drag itself";
  map().storeWord(robot_map::kDragMode, DataModes::kDragOff);

  struct ModeCase {
    std::int32_t mode;
    bool pendantEnableRefused;
  };
  // The pendant enable is refused only in the IO and Modbus remote modes, while the plain enable
  // road stays open in all four.
  for (const ModeCase& c : {ModeCase{remoteCtl::kModeTp, false}, ModeCase{remoteCtl::kModeTcp, false},
                            ModeCase{remoteCtl::kModeIo, true}, ModeCase{remoteCtl::kModeModbus, true}}) {
    map().storeWord(robot_map::kRemoteMode, c.mode);
    EXPECT_EQ(owner_.refusal(StartRoad::kPendantEnable) != nullptr, c.pendantEnableRefused) << "mode " << c.mode;
    EXPECT_EQ(owner_.refusal(StartRoad::kEnable), nullptr) << "the remote roads' own enable, mode " << c.mode;
  }

  // A firmware update refuses the enable but not the clear.
  owner_.setFirmwareUpdating(true);
  EXPECT_NE(owner_.refusal(StartRoad::kEnable), nullptr);
  EXPECT_EQ(owner_.refusal(StartRoad::kClear), nullptr);
  owner_.setFirmwareUpdating(false);
}

// A simulated level never stands in for a stop input, neither when asked
// for nor when it was set before the input became one.
TEST_F(SafetyOwnerTest, StopInputsAreNeverSimulated) {
  RobotStates& states = RobotStates::Instance();
  // Inputs 15 and 3 both get simulation on with a simulated 0; the first pass shows a raw 1 on 15
  // replaced by 0.
  states.SetIOInputSimulate(15, 1);
  states.SetSimulateIOInputStatus(15, 0);
  states.SetIOInputSimulate(3, 1);
  states.SetSimulateIOInputStatus(3, 0);
  std::uint8_t image[RobotStates::kImageSize] = {};
  image[15] = 1;
  image[3] = 1;
  states.HandleSimulateIOInput(image);
  EXPECT_EQ(image[15], 0) << "an ordinary input is simulated";

  // Makes input 15 a stop input; -1 leaves the other four slots empty.
  owner_.setStopInputs({15, -1, -1, -1, -1});
  EXPECT_NE(owner_.simulationRefusal(15), nullptr);
  EXPECT_EQ(owner_.simulationRefusal(3), nullptr);
  EXPECT_EQ(owner_.simulationRefusal(-1), nullptr);
  image[15] = 1;
  image[3] = 1;
  states.HandleSimulateIOInput(image);
  // Simulation for 15 was switched on before it became a stop input, yet its raw 1 is kept, while
  // input 3 still takes its simulated 0.
  EXPECT_EQ(image[15], 1) << "the simulation set before masks the stop input";
  EXPECT_EQ(image[3], 0);

  // Clearing the stop inputs lifts the refusal for 15, and simulation is then switched off so the
  // singleton is left without it.
  owner_.setStopInputs({-1, -1, -1, -1, -1});
  EXPECT_EQ(owner_.simulationRefusal(15), nullptr);
  states.SetIOInputSimulate(15, 0);
  states.SetIOInputSimulate(3, 0);
}

}  // namespace ZELOR_TEST_UNIT
