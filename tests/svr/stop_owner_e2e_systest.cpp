// Who owns the robot while an emergency stop holds, on the whole stack. For
// each kind of stop (the pendant's key, the host's stop input, the remote
// input in "io", the remote coil in "modbus", EmergencyStop()), every road
// that would hand the robot to a client is refused at once: the enables, drag
// teaching, the jogs, a move, a program's start, a clear and a simulated level
// on the stop pin. Meanwhile the drives stay off and in position mode and the
// arm stands; once the stop is released (and its alarm cleared) nothing acts
// by itself, and a fresh enable works.
// Beside the table: a stop pulse that comes in one Modbus segment, the
// operator panel's disable during drag, an enable asked for while another
// side has control, and a jog asked for during drag.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/process/proc_entry.h"
#include "sim/plc_host/host_records.h"
#include "tests/clients/modbus_master.h"
#include "tests/svr/support/host_observers.h"
#include "tests/svr/support/lua_install.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::process::FindByName;

constexpr key_t kHostKey = 0x5A30;
constexpr const char* kProgram = "stopowner";

// Robot modes of the 30004 record.
constexpr std::int64_t kModeDisabled = 4;
constexpr std::int64_t kModeEnabled = 5;
constexpr std::int64_t kModeDrag = 6;
constexpr std::int64_t kModeError = 9;
constexpr std::int64_t kModeJog = 11;

// Remote-control mode words.
constexpr std::int32_t kWordTp = 0;
constexpr std::int32_t kWordIo = 1;
constexpr std::int32_t kWordModbus = 2;
constexpr std::int32_t kWordTcp = 3;

// The drives' operation mode in position control (torque control is 10).
constexpr std::uint32_t kOpPosition = 8;
constexpr std::int32_t kDragWordOn = 1;

// The default ioctrl.json's start and stop inputs, and the coils of the
// modbusctrl.json written here.
constexpr int kStartInput = 15;
constexpr int kStopInput = 16;
constexpr int kStartCoil = 0;
constexpr int kStopCoil = 25;
constexpr const char* kModbusCtrl =
    R"({"coils": {"emergencystop": 25, "clear_alarm": 5, "start_pin": 0}, "inBits": {},)"
    R"( "hold": {"optionproject": -1, "projectlist": []}, "triggermode": 1})";

// The operator panel's holding registers.
constexpr int kJogMode = 1300;
constexpr int kJogModeAck = 1301;
constexpr int kJogEnable = 1313;
constexpr int kJ1Positive = 1314;

constexpr const char* kStartRefusal = "cant not start script";
constexpr const char* kEnableRefusal = "enable refused";
constexpr const char* kTrueText = R"({"status":"true"})";
constexpr const char* kJ1Pressed =
    R"({"posBtns":[true,false,false,false,false,false],"negBtns":[false,false,false,false,false,false]})";
constexpr const char* kKeysReleased =
    R"({"posBtns":[false,false,false,false,false,false],"negBtns":[false,false,false,false,false,false]})";

// A refusal is answered at once, not after an enable's or a start's wait.
constexpr auto kAtOnce = 3s;
// The arm stands: joints within this (degrees, joint 3 in mm).
constexpr double kStandTolerance = 0.01;

// Modes with the drives on: enabled, drag, running, paused, jog.
bool drivesOnMode(std::int64_t mode) { return mode == 5 || mode == 6 || mode == 7 || mode == 10 || mode == 11; }

std::string msText(Clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

// A refusal with a reason that says something: {"status":false,"reason":"..."},
// or {"status":"false","reason":"..."} on the routes whose status is a text.
bool falseWithReason(const std::string& body) {
  rapidjson::Document doc;
  doc.Parse(body.c_str());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  const auto status = doc.FindMember("status");
  const auto reason = doc.FindMember("reason");
  if (status == doc.MemberEnd() || reason == doc.MemberEnd()) return false;
  const bool refused = (status->value.IsBool() && !status->value.GetBool()) ||
                       (status->value.IsString() && std::string(status->value.GetString()) == "false");
  return refused && reason->value.IsString() && reason->value.GetStringLength() > 0;
}

// Samples a probe until destroyed; keeps the first fault it names in each
// stage of the test.
class FaultWatch {
 public:
  explicit FaultWatch(std::function<std::string()> probe)
      : thread_([this, probe = std::move(probe)] {
          while (!stop_.load()) {
            const std::string fault = probe();
            if (!fault.empty()) note(fault);
            std::this_thread::sleep_for(3ms);
          }
        }) {}
  ~FaultWatch() {
    stop_ = true;
    thread_.join();
  }
  FaultWatch(const FaultWatch&) = delete;
  FaultWatch& operator=(const FaultWatch&) = delete;

  void stage(const std::string& name) {
    std::lock_guard lock(mutex_);
    stage_ = name;
    inStage_ = 0;
  }
  // Faults seen since the stage began.
  int inStage() const {
    std::lock_guard lock(mutex_);
    return inStage_;
  }
  // The first fault of every stage that had one, a line each.
  std::string report() const {
    std::lock_guard lock(mutex_);
    return report_;
  }

 private:
  void note(const std::string& fault) {
    std::lock_guard lock(mutex_);
    if (inStage_++ == 0) report_ += "\n  during " + stage_ + ": " + fault;
  }

  mutable std::mutex mutex_;
  std::string stage_ = "the start";
  int inStage_ = 0;
  std::string report_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What a road's attempt showed: refused, taken (a fault), or not a road in
// this remote-control mode.
struct Cell {
  enum class Verdict { Refused, Taken, Skipped };
  Verdict verdict;
  std::string seen;
};

Cell refusedIf(bool refused, std::string seen) {
  return {refused ? Cell::Verdict::Refused : Cell::Verdict::Taken, std::move(seen)};
}
Cell skipped(std::string why) { return {Cell::Verdict::Skipped, std::move(why)}; }

struct Road {
  const char* name;
  std::function<Cell()> attempt;
  // Undoes what the attempt may have left (a key held, a road it opened).
  std::function<void(const Cell&)> cleanup;
};

struct TimedReply {
  std::string text;
  Clock::duration took;
};

struct TimedHttp {
  HttpReply reply;
  Clock::duration took;
  std::string seen() const {
    return "HTTP " + std::to_string(reply.status) + " " + reply.body + " after " + msText(took);
  }
};

class StopOwner : public WholeStack {
 protected:
  void TearDown() override {
    setHostStopInput(kHostKey, kStopInputReleased);
    for (const pid_t pid : FindByName("lua")) kill(pid, SIGKILL);
    fs::remove_all(fs::path(zelor::paths::kProjectDir) / "project");
    master_.reset();
    control_.reset();
    motion_.reset();
    WholeStack::TearDown();
  }

  void connectClients() {
    control_ = acceptedClient(29999, kEventDeadline);
    motion_ = acceptedClient(30003, kEventDeadline);
    ASSERT_TRUE(control_ && motion_) << "29999 or 30003 not served";
  }

  void connectMaster() {
    master_ = std::make_unique<ModbusMaster>(kEventDeadline);
    ASSERT_TRUE(master_->connected()) << "the Modbus slave on 502 not reached";
  }

  // The remote-control mode with the program its start input runs, once
  // the data server took it.
  void remoteMode(const char* mode, std::int32_t modeWord) {
    const HttpReply r = httpRequest(kDataPort, "POST", "/settings/function/remoteControl",
                                    std::string(R"({"name":")") + kProgram + R"(","mode":")" + mode + "\"}", kEventMs);
    ASSERT_EQ(r.status, 200) << mode << ": " << r.body;
    ASSERT_TRUE(waitFor([&] { return word(robot_map::kRemoteMode) == modeWord; }, kEventDeadline)) << mode;
  }

  static TimedHttp post(const std::string& path, const std::string& body) {
    const auto sent = Clock::now();
    HttpReply reply = httpRequest(kDataPort, "POST", path, body, kEventMs);
    return {std::move(reply), Clock::now() - sent};
  }

  static TimedReply timedAsk(Client& client, const std::string& line) {
    const auto sent = Clock::now();
    std::string text = ask(client, line);
    return {std::move(text), Clock::now() - sent};
  }

  // A text command refused at once: "-1,{},<echo>;".
  static Cell textRefused(Client& client, const std::string& line) {
    const TimedReply r = timedAsk(client, line);
    return refusedIf(r.text == "-1,{}," + line + ";" && r.took < kAtOnce, "\"" + r.text + "\" after " + msText(r.took));
  }

  // The alarm the data server shows first (input register 0).
  bool alarm85() {
    auto* code = reinterpret_cast<std::uint16_t*>(robotMap::instance().entry() + robot_map::inputRegister(0));
    return std::atomic_ref<std::uint16_t>(*code).load() == 85;
  }

  int linesWithText(const char* text) {
    int n = 0;
    for (const std::string& line : channel15_.lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  // Lines of the data server's standard output (the operator panel's).
  static int hostLogLines(const char* text) {
    const std::string log = readFile(kHostLog);
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  static bool programRuns() { return !FindByName("lua").empty(); }

  // A text member of /protocol/exchange; empty while no whole reply came.
  static std::string exchangeText(const char* name) {
    std::string text;
    waitFor(
        [&] {
          rapidjson::Document doc;
          doc.Parse(httpRequest(kDataPort, "GET", "/protocol/exchange", "", kEventMs).body.c_str());
          if (doc.HasParseError() || !doc.IsObject()) return false;
          const auto m = doc.FindMember(name);
          if (m == doc.MemberEnd() || !m->value.IsString()) return false;
          text = m->value.GetString();
          return true;
        },
        kEventDeadline, 100ms);
    return text;
  }

  static std::string dragModeText() { return exchangeText("dragMode"); }

  // A drive not in position mode, as "joint 2 in operation mode 10"; empty
  // while all four are.
  std::string driveOutOfPosition() {
    AxesGroupRef& group = records_.get().axesGroup;
    for (int j = 0; j < 4; ++j) {
      const std::uint32_t op = std::atomic_ref<std::uint32_t>(group.m_Joints[j].m_OpMode).load();
      if (op != kOpPosition) return "joint " + std::to_string(j + 1) + " in operation mode " + std::to_string(op);
    }
    return "";
  }

  // The drives on in any view: a mode of drives that are on, or the
  // data server's disabled word at 0.
  bool enabledNow() { return drivesOnMode(robotMode()) || word(robot_map::kIsDisabled) == 0; }

  int reg(int n) {
    std::uint16_t v = 0;
    return modbus_read_registers(master_->ctx(), n, 1, &v) == 1 ? v : -1;
  }
  bool setReg(int n, int value) { return modbus_write_register(master_->ctx(), n, value) == 1; }

  bool enterPanelJogMode() {
    return setReg(kJogMode, 1) && waitFor([&] { return reg(kJogModeAck) == 1; }, kEventDeadline, 50ms);
  }
  void leavePanelJogMode() {
    setReg(kJ1Positive, 0);
    setReg(kJogEnable, 0);
    setReg(kJogMode, 0);
    waitFor([&] { return reg(kJogModeAck) == 0; }, kEventDeadline, 50ms);
  }

  HostRecordsView records_{kHostKey};
  std::unique_ptr<Client> control_;
  std::unique_ptr<Client> motion_;
  std::unique_ptr<ModbusMaster> master_;
};

// Every kind of stop against every road.

enum class Stop { PanelKey, HostStopInput, RemoteInput, RemoteCoil, EmergencyStopCommand };

struct StopRow {
  const char* name;
  Stop stop;
  const char* mode;
  std::int32_t modeWord;
  bool alarm;  // raises alarm 85, which holds the stop until a clear
  bool level;  // holds while pressed, until released
};

std::string rowName(const ::testing::TestParamInfo<StopRow>& info) { return info.param.name; }
void PrintTo(const StopRow& row, std::ostream* os) { *os << row.name; }

class StopOwnerTable : public StopOwner, public ::testing::WithParamInterface<StopRow> {
 protected:
  bool tcp() const { return GetParam().modeWord == kWordTcp; }

  void raiseStop() {
    switch (GetParam().stop) {
      case Stop::PanelKey:
        ASSERT_EQ(post("/panel/emergencyStop", R"({"value":true})").reply.body, kTrueText);
        break;
      case Stop::HostStopInput:
        ASSERT_TRUE(setHostStopInput(kHostKey, kStopInputAsserted));
        break;
      case Stop::RemoteInput:
        ASSERT_TRUE(setHostInput(kHostKey, kStopInput, 1));
        break;
      case Stop::RemoteCoil:
        ASSERT_EQ(modbus_write_bit(master_->ctx(), kStopCoil, 1), 1);
        break;
      case Stop::EmergencyStopCommand:
        ASSERT_EQ(ask(*control_, "EmergencyStop()"), "0,{},EmergencyStop();");
        break;
    }
  }

  // The release, and the clear of the stop's alarm once released.
  void releaseStop() {
    switch (GetParam().stop) {
      case Stop::PanelKey:
        ASSERT_EQ(post("/panel/emergencyStop", R"({"value":false})").reply.body, kTrueText);
        break;
      case Stop::HostStopInput:
        ASSERT_TRUE(setHostStopInput(kHostKey, kStopInputReleased));
        break;
      case Stop::RemoteInput:
        ASSERT_TRUE(setHostInput(kHostKey, kStopInput, 0));
        break;
      case Stop::RemoteCoil:
        ASSERT_EQ(modbus_write_bit(master_->ctx(), kStopCoil, 0), 1);
        break;
      case Stop::EmergencyStopCommand:
        break;  // no release: its alarm holds it until cleared
    }
    if (!GetParam().alarm) return;
    if (tcp()) {
      ASSERT_EQ(ask(*control_, "ClearError()"), "0,{},ClearError();") << "the released stop's alarm not cleared";
    } else {
      const HttpReply cleared = post("/interface/clearAlarms", "{}").reply;
      ASSERT_NE(cleared.body.find("true"), std::string::npos)
          << "the released stop's alarm not cleared: " << cleared.body;
    }
  }

  // What must never be seen from before the stop until the fresh enable.
  std::string rowFault(const Four& joints) {
    const std::int64_t mode = robotMode();
    if (drivesOnMode(mode)) return "robot mode " + std::to_string(mode);
    if (word(robot_map::kIsDisabled) == 0) return "the disabled word read 0";
    if (word(robot_map::kDragMode) == kDragWordOn) return "the drag word read on";
    if (std::string drive = driveOutOfPosition(); !drive.empty()) return drive;
    if (const Four now = feedback_->joints(); !near(now, joints, kStandTolerance)) {
      return "the joints moved from " + text(joints) + " to " + text(now);
    }
    return "";
  }

  std::vector<Road> roads();
};

std::vector<Road> StopOwnerTable::roads() {
  const StopRow& row = GetParam();
  const auto noCleanup = [](const Cell&) {};
  const auto stopHolds = [this, row] { return word(robot_map::kEmergencyHeld) != 0 && (!row.alarm || alarm85()); };
  return {
      {"enable: POST /settings/controlMode enable",
       [this] {
         const TimedHttp r = post("/settings/controlMode", R"({"controlMode":"enable"})");
         return refusedIf(r.reply.status == 200 && falseWithReason(r.reply.body) && r.took < kAtOnce, r.seen());
       },
       noCleanup},
      {"enable: EnableRobot() on 29999", [this] { return textRefused(*control_, "EnableRobot()"); }, noCleanup},
      {"enable: Modbus panel 1300=1, 1313=1",
       [this] {
         const int before = linesWithText(kEnableRefusal);
         if (!enterPanelJogMode()) return refusedIf(false, "1301 never acknowledged jog mode");
         if (!setReg(kJogEnable, 1)) return refusedIf(false, "1313 not written");
         const bool logged = waitFor([&] { return linesWithText(kEnableRefusal) > before; }, kEventDeadline);
         const bool off = !enabledNow();
         return refusedIf(logged && off,
                          std::string(logged ? "\"enable refused\" logged" : "no \"enable refused\" line") +
                              (off ? "" : ", the robot enabled"));
       },
       [this](const Cell&) { leavePanelJogMode(); }},
      {"drag: POST /panel/dragTeach true",
       [this] {
         const TimedHttp r = post("/panel/dragTeach", R"({"value":true})");
         return refusedIf(r.reply.status == 200 && falseWithReason(r.reply.body) && r.took < kAtOnce, r.seen());
       },
       [](const Cell& c) {
         if (c.verdict == Cell::Verdict::Taken) post("/panel/dragTeach", R"({"value":false})");
       }},
      {"drag: StartDrag() on 29999", [this] { return textRefused(*control_, "StartDrag()"); },
       [this](const Cell& c) {
         if (c.verdict == Cell::Verdict::Taken) ask(*control_, "StopDrag()");
       }},
      // Refused by the remote-control mode ("refused") but in mode "tp",
      // where the stop refuses it ("false").
      {"jog: POST /panel/jog J1+",
       [] {
         post("/interface/coordinate", R"({"mode":"joint"})");
         const TimedHttp r = post("/panel/jog", kJ1Pressed);
         return refusedIf(r.reply.status == 200 && r.reply.body != kTrueText && r.took < kAtOnce, r.seen());
       },
       [](const Cell&) { post("/panel/jog", kKeysReleased); }},
      {"jog: MoveJog(J1+) on 30003", [this] { return textRefused(*motion_, "MoveJog(J1+)"); },
       [this](const Cell&) { ask(*motion_, "MoveJog()"); }},
      {"jog: Modbus panel J1+ (1314)",
       [this] {
         if (!enterPanelJogMode() || !setReg(kJogEnable, 1))
           return refusedIf(false, "the panel's jog mode not entered");
         const double j1 = feedback_->joints()[0];
         if (!setReg(kJ1Positive, 1)) return refusedIf(false, "1314 not written");
         // The master reads on while it holds the key, as a panel does.
         const bool moved = waitFor(
             [&] {
               reg(kJogModeAck);
               return std::fabs(feedback_->joints()[0] - j1) > kStandTolerance || robotMode() == kModeJog;
             },
             2500ms, 100ms);
         return refusedIf(!moved, moved ? "joint 1 jogged: " + text(feedback_->joints()) : "joint 1 stood");
       },
       [this](const Cell&) { leavePanelJogMode(); }},
      {"move: MovJ(250,50,0,0) on 30003", [this] { return textRefused(*motion_, "MovJ(250,50,0,0)"); }, noCleanup},
      {"program: RunScript on 29999",
       [this] {
         Cell c = textRefused(*control_, std::string("RunScript(") + kProgram + ")");
         if (programRuns()) return refusedIf(false, c.seen + ", the interpreter runs");
         return c;
       },
       [this](const Cell& c) {
         if (c.verdict == Cell::Verdict::Taken) ask(*control_, "StopScript()");
       }},
      {"program: POST /debugger/start",
       [] {
         const TimedHttp r = post("/debugger/start", std::string(R"({"project":")") + kProgram + "\"}");
         const bool started = r.reply.status == 200 && r.reply.body.find("true") != std::string::npos;
         return refusedIf(!started && r.reply.answered && r.took < kAtOnce && !programRuns(), r.seen());
       },
       [](const Cell& c) {
         if (c.verdict == Cell::Verdict::Taken) post("/debugger/stop", "{}");
       }},
      {"program: the remote start input",
       [this, row] {
         // Read in "io" (DI15) and "modbus" (coil 0) only: no such road in "tcp".
         if (row.modeWord != kWordIo && row.modeWord != kWordModbus) return skipped("not read in mode tcp");
         const bool io = row.modeWord == kWordIo;
         const int before = linesWithText(kStartRefusal);
         const bool pressed = io ? setHostInput(kHostKey, kStartInput, 1) : modbus_write_bit(master_->ctx(), kStartCoil, 1) == 1;
         if (!pressed) return refusedIf(false, "the start input not set");
         const bool logged = waitFor([&] { return linesWithText(kStartRefusal) > before; }, kEventDeadline);
         if (io) {
           setHostInput(kHostKey, kStartInput, 0);
         } else {
           modbus_write_bit(master_->ctx(), kStartCoil, 0);
         }
         const bool runs = programRuns();
         return refusedIf(logged && !runs,
                          std::string(logged ? "\"cant not start script\" logged" : "no refusal logged") +
                              (runs ? ", the interpreter runs" : ""));
       },
       noCleanup},
      {"clear: ClearError() on 29999",
       [this, row, stopHolds] {
         // EmergencyStop() holds by its alarm alone: ClearError() is its end.
         if (!row.level) return skipped("no level to hold: the clear ends this stop");
         Cell c = textRefused(*control_, "ClearError()");
         if (!stopHolds()) return refusedIf(false, c.seen + ", and the stop no longer holds");
         return c;
       },
       noCleanup},
      {"clear: POST /interface/clearAlarms",
       [row, stopHolds] {
         if (!row.level) return skipped("no level to hold: the clear ends this stop");
         const TimedHttp r = post("/interface/clearAlarms", "{}");
         const bool held = stopHolds();
         return refusedIf(r.reply.answered && r.reply.body.find("true") == std::string::npos && held,
                          r.seen() + (held ? "" : ", and the stop no longer holds"));
       },
       noCleanup},
      {"the simulated stop pin: setDIMode 15 = 1, setDIValue 15 = 0",
       [this, row, stopHolds] {
         const TimedHttp mode = post("/interface/setDIMode", R"({"index":15,"mode":1})");
         const TimedHttp value = post("/interface/setDIValue", R"({"index":15,"value":0})");
         std::string seen = "setDIMode " + mode.seen() + ", setDIValue " + value.seen();
         const bool refused = mode.reply.body != kTrueText || value.reply.body != kTrueText;
         // A simulated level ends neither the stop nor its alarm: the
         // stop holds past the data server's next passes, and a clear
         // is still refused.
         const bool held = staysFalse([&] { return !stopHolds(); }, 1s);
         bool clearRefused = true;
         if (row.stop == Stop::RemoteInput) {
           const HttpReply cleared = post("/interface/clearAlarms", "{}").reply;
           clearRefused = cleared.body.find("true") == std::string::npos && stopHolds();
           seen += ", then clearAlarms " + cleared.body;
         }
         return refusedIf(refused && held && clearRefused, seen + (held ? "" : ", and the stop no longer held") +
                                                               (clearRefused ? "" : ", and the clear ended the stop"));
       },
       [](const Cell&) { post("/interface/setDIMode", R"({"index":15,"mode":0})"); }},
      // Last, so that no later road moves the switch again: its position is
      // acknowledged, the robot stays off now and, the switch left pressed,
      // after the release (the watch and the quiet after the release hold it
      // to that).
      {"enable: POST /panel/threeSwitch pressed",
       [this] {
         const TimedHttp r = post("/panel/threeSwitch", R"({"value":"pressed"})");
         const bool off = staysFalse([&] { return enabledNow(); }, 1s);
         return refusedIf(r.reply.body == kTrueText && off, r.seen() + (off ? "" : ", then the robot enabled"));
       },
       noCleanup},
  };
}

TEST_P(StopOwnerTable, EveryRoadIsRefusedWhileTheStopHoldsAndNothingActsAfterIt) {
  const StopRow& row = GetParam();
  installLuaInterpreter();
  writeLuaProject(kProgram, "DOExecute(1,1)\nwhile true do Sleep(50) end\n");
  writeInstalled(fs::path(zelor::paths::kProjectDir) / "settings/function/modbusctrl.json", kModbusCtrl);
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_NO_FATAL_FAILURE(connectClients());
  ASSERT_NO_FATAL_FAILURE(connectMaster());
  ASSERT_NO_FATAL_FAILURE(remoteMode(row.mode, row.modeWord));
  ASSERT_TRUE(
      waitFor([&] { return robotMode() == kModeDisabled && word(robot_map::kIsDisabled) != 0; }, kEventDeadline))
      << "not disabled at the start: mode " << robotMode();
  ASSERT_EQ(driveOutOfPosition(), "") << "at the start";
  const Four joints = feedback_->joints();

  // Watched from before the stop until the fresh enable.
  std::optional<FaultWatch> watching;
  FaultWatch& watch = watching.emplace([&] { return rowFault(joints); });
  watch.stage("the stop's raise");
  ASSERT_NO_FATAL_FAILURE(raiseStop());
  ASSERT_TRUE(
      waitFor([&] { return word(robot_map::kEmergencyHeld) != 0 && (!row.alarm || alarm85()); }, kEventDeadline))
      << "the stop not in force: held word " << word(robot_map::kEmergencyHeld) << ", alarm 85 " << alarm85();

  struct Result {
    std::string road;
    Cell cell;
  };
  std::vector<Result> results;
  for (Road& road : roads()) {
    watch.stage(road.name);
    Cell cell = road.attempt();
    road.cleanup(cell);
    results.push_back({road.name, std::move(cell)});
  }

  std::printf("%s (mode %s):\n", row.name, row.mode);
  for (const Result& r : results) {
    const char* verdict = r.cell.verdict == Cell::Verdict::Refused ? "refused"
                          : r.cell.verdict == Cell::Verdict::Taken ? "NOT REFUSED"
                                                                   : "no such road";
    std::printf("  %-58s %-12s %s\n", r.road.c_str(), verdict, r.cell.seen.c_str());
    EXPECT_TRUE(r.cell.verdict != Cell::Verdict::Taken)
        << "row " << row.name << ", road " << r.road << ": " << r.cell.seen;
  }
  EXPECT_NE(word(robot_map::kEmergencyHeld), 0) << "row " << row.name << ": the stop no longer holds after the roads";

  // Released (and its alarm cleared): nothing acts by itself.
  watch.stage("the release");
  ASSERT_NO_FATAL_FAILURE(releaseStop());
  ASSERT_TRUE(waitFor([&] { return word(robot_map::kEmergencyHeld) == 0 && !alarm85(); }, kEventDeadline))
      << "row " << row.name << ": the stop still holds after its release";
  const auto quiet = [&] { return staysFalse([&] { return watch.inStage() > 0 || programRuns(); }, 4s, 100ms); };
  watch.stage("the quiet after the release");
  EXPECT_TRUE(quiet()) << "row " << row.name << ": acted after the release" << watch.report()
                       << (programRuns() ? "\n  a program runs" : "");
  if (!tcp()) {
    // The text ports get control back, for the enable below: that too acts on nothing.
    watch.stage("the switch to mode tcp");
    ASSERT_NO_FATAL_FAILURE(remoteMode("tcp", kWordTcp));
    watch.stage("the quiet after the switch to mode tcp");
    EXPECT_TRUE(quiet()) << "row " << row.name << ": acted after the switch to tcp" << watch.report()
                         << (programRuns() ? "\n  a program runs" : "");
  }
  EXPECT_EQ(watch.report(), "") << "row " << row.name << ": the drives or the arm did not stay as the stop left them";
  const std::int64_t after = robotMode();
  EXPECT_TRUE(after == kModeDisabled || after == kModeError) << "row " << row.name << ": robot mode " << after;
  EXPECT_NE(word(robot_map::kIsDisabled), 0) << "row " << row.name;
  watching.reset();

  // The stop's end lets a fresh enable work: mode 5, the drives in position mode.
  const TimedReply enabled = timedAsk(*control_, "EnableRobot()");
  EXPECT_EQ(enabled.text, "0,{},EnableRobot();") << "row " << row.name;
  EXPECT_TRUE(waitFor([&] { return robotMode() == kModeEnabled; }, kEventDeadline))
      << "row " << row.name << ": robot mode " << robotMode() << " after the enable";
  const std::size_t seen = feedback_->packets();
  std::string fault;
  ASSERT_TRUE(waitFor(
      [&] {
        if (robotMode() == kModeDrag) fault = "robot mode 6";
        if (fault.empty()) fault = driveOutOfPosition();
        return !fault.empty() || feedback_->packets() > seen + 125;
      },
      kEventDeadline, 4ms))
      << "the 30004 stream stopped";
  EXPECT_EQ(fault, "") << "row " << row.name << ": after the fresh enable";
}

INSTANTIATE_TEST_SUITE_P(Stops, StopOwnerTable,
                         ::testing::Values(StopRow{"PanelKey", Stop::PanelKey, "tp", kWordTp, false, true},
                                           StopRow{"HostStopInput", Stop::HostStopInput, "tcp", kWordTcp, false, true},
                                           StopRow{"RemoteInput", Stop::RemoteInput, "io", kWordIo, true, true},
                                           StopRow{"RemoteCoil", Stop::RemoteCoil, "modbus", kWordModbus, true, true},
                                           StopRow{"EmergencyStopCommand", Stop::EmergencyStopCommand, "tcp", kWordTcp,
                                                   true, false}),
                         rowName);

// Single cases beside the table.

// A stop coil written 1 then 0 in one TCP segment is a pulse the remote
// control must not lose: the stop is raised with its alarm.
TEST_F(StopOwner, StopPulseInOneModbusSegmentRaisesTheStop) {
  writeInstalled(fs::path(zelor::paths::kProjectDir) / "settings/function/modbusctrl.json", kModbusCtrl);
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_NO_FATAL_FAILURE(remoteMode("modbus", kWordModbus));
  ASSERT_FALSE(alarm85());

  // Function 5 (write single coil), unit 1: 0xFF00 sets the coil, 0 clears it.
  const auto writeCoil = [](std::uint16_t transaction, std::uint16_t value) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(transaction >> 8),
                                  static_cast<std::uint8_t>(transaction),
                                  0,
                                  0,
                                  0,
                                  6,
                                  1,
                                  5,
                                  0,
                                  static_cast<std::uint8_t>(kStopCoil),
                                  static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value)};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
  };
  const std::string frames = writeCoil(1, 0xFF00) + writeCoil(2, 0x0000);
  int fd = -1;
  ASSERT_TRUE(waitFor([&] { return (fd = connectLoopback(502)) >= 0; }, kEventDeadline)) << "502 not reached";
  ASSERT_EQ(::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frames.size()));
  std::string replies;
  const auto deadline = Clock::now() + kEventDeadline;
  while (replies.size() < frames.size() && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    char buf[64];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    replies.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(replies, frames) << "each write answers with its echo";

  EXPECT_TRUE(waitFor([&] { return alarm85(); }, kEventDeadline)) << "the stop pulse was lost: no alarm 85";
  EXPECT_NE(word(robot_map::kEmergencyHeld), 0) << "the pulsed stop does not hold until its clear";
}

// The operator panel's jog enable at 0 disables the robot, and a disable
// ends drag teaching in every view; the next jog enable gives mode 5, not 6.
TEST_F(StopOwner, PanelDisableEndsDrag) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_NO_FATAL_FAILURE(connectMaster());
  const TimedHttp enable = post("/settings/controlMode", R"({"controlMode":"enable"})");
  ASSERT_TRUE(waitFor([&] { return robotMode() == kModeEnabled; }, kEventDeadline))
      << enable.seen() << ", mode " << robotMode();
  // The pendant's drag switch acts in manual mode only: the data server's
  // view of the control type is read from its records.
  ASSERT_TRUE(waitFor([&] { return exchangeText("autoManual") == "manual"; }, kEventDeadline))
      << "control type " << exchangeText("autoManual");
  const TimedHttp drag = post("/panel/dragTeach", R"({"value":true})");
  ASSERT_TRUE(waitFor([&] { return robotMode() == kModeDrag; }, kEventDeadline))
      << drag.seen() << ", mode " << robotMode() << ", control type " << exchangeText("autoManual");

  const int ready = hostLogLines("ReadyJog ...");
  ASSERT_TRUE(enterPanelJogMode());
  ASSERT_TRUE(setReg(kJogEnable, 1));
  ASSERT_TRUE(waitFor([&] { return hostLogLines("ReadyJog ...") > ready; }, kEventDeadline))
      << "the panel never took the jog enable";
  ASSERT_TRUE(setReg(kJogEnable, 0));

  std::string dragMode;
  const bool ended = waitFor(
      [&] {
        if (robotMode() == kModeDrag || word(robot_map::kIsDisabled) == 0 || !driveOutOfPosition().empty())
          return false;
        dragMode = dragModeText();
        return dragMode != "enable";
      },
      kEventDeadline, 100ms);
  EXPECT_TRUE(ended) << "after 1313 = 0: robot mode " << robotMode() << ", disabled word "
                     << word(robot_map::kIsDisabled) << ", drives: " << driveOutOfPosition() << ", dragMode \""
                     << dragModeText() << "\"";
  EXPECT_EQ(robotMode(), kModeDisabled);

  FaultWatch never6([&] { return robotMode() == kModeDrag ? "robot mode 6" : driveOutOfPosition(); });
  never6.stage("the jog enable after the disable");
  ASSERT_TRUE(setReg(kJogEnable, 1));
  EXPECT_TRUE(waitFor([&] { return robotMode() == kModeEnabled; }, kEventDeadline))
      << "1313 = 1 again: robot mode " << robotMode();
  const std::size_t seen = feedback_->packets();
  ASSERT_TRUE(waitFor([&] { return never6.inStage() > 0 || feedback_->packets() > seen + 125; }, kEventDeadline));
  EXPECT_EQ(never6.report(), "");
  leavePanelJogMode();
}

// Under Modbus control the pendant's enables are refused, or only
// acknowledged (the switch's position): none of them is carried out later,
// when the text ports get control back.
TEST_F(StopOwner, EnableRefusedUnderModbusControlIsNotCarriedOutLater) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_NO_FATAL_FAILURE(remoteMode("modbus", kWordModbus));
  ASSERT_TRUE(waitFor([&] { return robotMode() == kModeDisabled; }, kEventDeadline)) << "mode " << robotMode();

  const TimedHttp enable = post("/settings/controlMode", R"({"controlMode":"enable"})");
  EXPECT_EQ(enable.reply.status, 200);
  EXPECT_TRUE(falseWithReason(enable.reply.body)) << enable.seen();
  const TimedHttp pressed = post("/panel/threeSwitch", R"({"value":"pressed"})");
  EXPECT_EQ(pressed.reply.body, kTrueText);
  EXPECT_TRUE(staysFalse([&] { return enabledNow(); }, 3s, 20ms))
      << "enabled under Modbus control: mode " << robotMode();

  ASSERT_NO_FATAL_FAILURE(remoteMode("tcp", kWordTcp));
  EXPECT_TRUE(staysFalse([&] { return robotMode() != kModeDisabled || word(robot_map::kIsDisabled) == 0; }, 5s, 20ms))
      << "after the switch to tcp: robot mode " << robotMode() << ", disabled word " << word(robot_map::kIsDisabled);
}

// A jog asked for during drag is refused and leaves nothing behind: joint 1
// stands after StopDrag(), and after a fresh enable.
TEST_F(StopOwner, JogAskedDuringDragDoesNotRunAfterIt) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_NO_FATAL_FAILURE(connectClients());
  ASSERT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();");
  ASSERT_EQ(ask(*control_, "StartDrag()"), "0,{},StartDrag();");
  ASSERT_TRUE(waitFor([&] { return robotMode() == kModeDrag; }, kEventDeadline)) << "mode " << robotMode();

  EXPECT_EQ(ask(*motion_, "MoveJog(J1+)"), "-1,{},MoveJog(J1+);");
  const std::string jogStop = ask(*motion_, "MoveJog()");
  EXPECT_EQ(ask(*control_, "StopDrag()"), "0,{},StopDrag();");
  const double j1 = feedback_->joints()[0];

  // Still for 1.5 s within 10 s, joint 1 never off where it was.
  const auto standsStill = [&](const char* when) {
    double worst = 0;
    Four last = feedback_->joints();
    auto moved = Clock::now();
    const bool still = waitFor(
        [&] {
          const Four now = feedback_->joints();
          worst = std::max(worst, std::fabs(now[0] - j1));
          if (!near(now, last, 0.0)) {
            last = now;
            moved = Clock::now();
          }
          return Clock::now() - moved >= 1500ms;
        },
        10s, 4ms);
    EXPECT_TRUE(still) << when << ": the joints still move: " << text(feedback_->joints());
    EXPECT_LE(worst, 0.05) << when << ": joint 1 went " << worst << " degrees from " << j1 << " (MoveJog() answered \""
                           << jogStop << "\")";
  };
  standsStill("after StopDrag()");
  ASSERT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();");
  standsStill("after the enable that follows");
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
