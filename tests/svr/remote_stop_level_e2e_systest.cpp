// The remote emergency-stop input is a level, on the whole stack: while it
// reads pressed its alarm 85 stays whatever clears it (the remote clear
// input, POST /interface/clearAlarms, ClearError()) and the remote start
// input starts nothing; once it is released a clear ends the stop.
// Mode "modbus" (the stop on coil 25) and mode "io" (the stop on input 16).
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/process/proc_entry.h"
#include "sim/plc_host/host_records.h"
#include "tests/svr/support/host_observers.h"
#include "tests/clients/modbus_master.h"
#include "tests/svr/support/lua_install.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::process::FindByName;

constexpr key_t kHostKey = 0x5A30;
constexpr const char* kProgram = "remoteheld";
constexpr const char* kStartRefusal = "cant not start script";
constexpr const char* kClearTaken = " request to clear error ...... ";

struct LevelCase {
  const char* name;
  const char* mode;
  std::int32_t modeWord;
  bool modbus;  // coils of the Modbus slave, else digital inputs of the host
  int stop;
  int clear;
  int start;
};

std::string caseName(const ::testing::TestParamInfo<LevelCase>& info) { return info.param.name; }
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class RemoteStopLevelStack : public WholeStack, public ::testing::WithParamInterface<LevelCase> {
 protected:
  void TearDown() override {
    for (const pid_t pid : FindByName("lua")) kill(pid, SIGKILL);
    fs::remove_all(fs::path(zelor::paths::kProjectDir) / "project");
    master_.reset();
    WholeStack::TearDown();
  }

  void setInput(int index, std::uint8_t value) {
    if (GetParam().modbus) {
      ASSERT_EQ(modbus_write_bit(master_->ctx(), index, value), 1) << "coil " << index;
    } else {
      ASSERT_TRUE(setHostInput(kHostKey, index, value)) << "input " << index;
    }
  }

  int linesWithText(const char* text) {
    int n = 0;
    for (const std::string& line : channel15_.lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  // A pulse on an input, once the remote control has acted on it.
  void pulse(int index, const char* taken) {
    const int before = linesWithText(taken);
    ASSERT_NO_FATAL_FAILURE(setInput(index, 1));
    ASSERT_TRUE(waitFor([&] { return linesWithText(taken) > before; }, kEventDeadline)) << taken;
    ASSERT_NO_FATAL_FAILURE(setInput(index, 0));
  }

  // The clear the remote control asked for has been taken by the data server.
  bool clearTaken() {
    return waitFor([&] { return word(robot_map::kCollisionReset) != 1 && word(robot_map::kClearErrorRequest) == 0; },
                   kEventDeadline);
  }

  // The alarm the data server shows (input register 0): its own alarms first.
  bool alarm85() {
    auto* code = reinterpret_cast<std::uint16_t*>(robotMap::instance().entry() + robot_map::inputRegister(0));
    return std::atomic_ref<std::uint16_t>(*code).load() == 85;
  }

  std::unique_ptr<ModbusMaster> master_;
};

TEST_P(RemoteStopLevelStack, HeldStopKeepsItsAlarmAndStartsNothing) {
  const LevelCase& c = GetParam();
  installLuaInterpreter();
  writeLuaProject(kProgram, "while true do Sleep(50) end\n");
  writeInstalled(fs::path(zelor::paths::kProjectDir) / "settings/function/modbusctrl.json",
                 R"({"coils": {"emergencystop": 25, "clear_alarm": 5, "start_pin": 0}, "inBits": {},)"
                 R"( "hold": {"optionproject": -1, "projectlist": []}, "triggermode": 1})");
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  const std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  ASSERT_TRUE(control);
  ASSERT_EQ(postRemoteMode(c.mode).status, 200);
  ASSERT_TRUE(waitFor([&] { return word(robot_map::kRemoteMode) == c.modeWord; }, kEventDeadline));
  if (c.modbus) {
    master_ = std::make_unique<ModbusMaster>(kEventDeadline);
    ASSERT_TRUE(master_->connected());
  }

  ASSERT_NO_FATAL_FAILURE(setInput(c.stop, 1));
  ASSERT_TRUE(waitFor([&] { return alarm85(); }, kEventDeadline)) << "the stop input raised no alarm 85";

  ASSERT_NO_FATAL_FAILURE(pulse(c.clear, kClearTaken));
  ASSERT_TRUE(clearTaken());
  EXPECT_TRUE(alarm85()) << "the remote clear input cleared the stop's alarm while the input is pressed";

  const HttpReply cleared = httpRequest(kDataPort, "POST", "/interface/clearAlarms", "{}", kEventMs);
  EXPECT_EQ(cleared.body.find("true"), std::string::npos) << "the clear answered done: " << cleared.body;
  EXPECT_NE(cleared.body.find("pressed"), std::string::npos) << "no reason: " << cleared.body;
  EXPECT_TRUE(alarm85()) << "POST /interface/clearAlarms cleared the alarm while the input is pressed";

  EXPECT_EQ(ask(*control, "ClearError()"), "-1,{},ClearError();");
  EXPECT_TRUE(alarm85()) << "ClearError() cleared the alarm while the input is pressed";

  ASSERT_NO_FATAL_FAILURE(pulse(c.start, kStartRefusal));
  EXPECT_TRUE(FindByName("lua").empty()) << "the remote start input started the program under the stop";
  EXPECT_NE(word(robot_map::kIsDisabled), 0) << "the robot is enabled under the stop";

  // Released, a clear ends the stop.
  ASSERT_NO_FATAL_FAILURE(setInput(c.stop, 0));
  ASSERT_TRUE(waitFor([&] { return word(robot_map::kUnderEmergency) == 0; }, kEventDeadline));
  ASSERT_NO_FATAL_FAILURE(pulse(c.clear, kClearTaken));
  ASSERT_TRUE(clearTaken());
  EXPECT_TRUE(waitFor([&] { return !alarm85(); }, kEventDeadline)) << "the released stop's alarm stays";
}

INSTANTIATE_TEST_SUITE_P(Modes, RemoteStopLevelStack,
                         ::testing::Values(LevelCase{"Modbus", "modbus", 2, true, 25, 5, 0},
                                           LevelCase{"Io", "io", 1, false, 16, 11, 15}),
                         caseName);

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
