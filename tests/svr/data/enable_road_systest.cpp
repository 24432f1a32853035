// The data sub-process's enable switch, remote-control requests and enable
// duty against a kernel stand-in on the core's mailbox that records every
// packet: the switch and the requests are called directly, the duty through
// the timer callback or the running event loop.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/router/message_router.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "install_paths.h"
#include "lib/log/ombrel.h"
#include "sim/log_reader/log_queue_reader.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "tests/harness/stdout_capture.h"
#include "svr/quillon/subProcess/data/data_call_ids.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "tests/svr/support/core_rig.h"
#include "tests/svr/support/mailbox_kernel.h"
#include "tests/harness/deadlines.h"
#include "tests/harness/repeat_count.h"
#include "tests/harness/wait_for.h"
#include "tests/harness/wait_for.h"

using namespace std::chrono_literals;
using zelor::test::CoreRig;
using zelor::test::MailboxKernel;
using zelor::test::kEventDeadline;
using zelor::test::waitFor;
using zelor::modules::router::MessageRouter;
using Clock = std::chrono::steady_clock;

namespace ZELOR_TEST_UNIT {

// Port handed to every DataSubProcess the fixture constructs.
constexpr int kPort = 12345;
// Channel the collector drains; sync() logs its markers through basicLog with the bitwise
// complement of this value.
constexpr int kLogChannel = 15;

// Collects the data server's log channel on its own thread: the queue holds
// a few lines only and the server never waits for room. The channel keeps
// order, so a marker line logged here after a call arrives after every line
// that call logged: text() and clear() wait for one.
class LogCollector {
 public:
  // Draining starts in the constructor, so lines logged before the first text() or clear() are
  // kept. Each drained line is moved in under the lock on its own, and the 1 ms pause keeps the
  // loop from spinning while the channel is empty.
  LogCollector() {
    thread_ = std::thread([this] {
      while (run_) {
        for (std::string& l : zelor::sim::drainLogChannel(kLogChannel)) {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(std::move(l));
        }
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  // run_ is cleared before the join, so the drain loop ends after its current pass; lines still
  // queued at that moment are not collected.
  ~LogCollector() {
    run_ = false;
    thread_.join();
  }
  // The fresh marker makes every line logged before the call present. The lines are then joined
  // with newlines, leaving out all marker lines, including the tries of earlier syncs.
  std::string text() {
    sync();
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& l : lines_) {
      if (l.find(kMarker) == std::string::npos) all += l + "\n";
    }
    return all;
  }
  // Syncing before clearing also drops lines that were still in flight, so they cannot leak into
  // the next case's text(). Late marker tries that arrive afterwards are filtered out by text().
  void clear() {
    sync();
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  static constexpr const char* kMarker = "log collector mark ";

  // Logs a new marker (again while the full queue drops it) until it is seen.
  std::string sync() {
    // The counter makes each marker distinct; the third sync logs "log collector mark 3 try 1".
    // The trailing space keeps mark 1 from matching a line of mark 10, since "mark 1 " does not
    // occur in "mark 10 try".
    const std::string marker = kMarker + std::to_string(++marks_) + " ";
    int attempt = 0;
    // Outer wait: each attempt logs one try and gives it 200 ms before logging the next, up to
    // kEventDeadline. A try the full queue dropped is replaced rather than waited on without end.
    const bool seen = zelor::test::waitFor(
        [&] {
          // Each try its own text: an identical line would only be counted.
          spdlog::ombrel::basicLog(~kLogChannel, __LINE__, __func__, 2, "{}try {}", marker, ++attempt);
          // Inner wait: scans the collected lines every 1 ms for 200 ms. A false result sends the
          // outer loop round to log another try.
          return zelor::test::waitFor(
              [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const std::string& l : lines_) {
                  if (l.find(marker) != std::string::npos) return true;
                }
                return false;
              },
              200ms, 1ms);
        },
        zelor::test::kEventDeadline, 1ms);
    // A missing marker only fails the expectation; the caller goes on with whatever lines arrived.
    EXPECT_TRUE(seen) << "the log channel never delivered the marker";
    return marker;
  }

  int marks_ = 0;
 private:
  // Atomic because the drain thread reads it while the destructor writes it.
  std::atomic<bool> run_{true};
  // Guards lines_ between the drain thread's appends and the test thread's searches, copies and
  // clears.
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

// Lines holding what, copies the channel collapsed included.
int count(const std::string& text, const std::string& what) { return zelor::test::countWithRepeats(text, what); }

// Renders the packets as "[p] [q] " for failure messages.
std::string joined(const std::vector<std::string>& packets) {
  std::string all;
  for (const std::string& p : packets) all += "[" + p + "] ";
  return all;
}

// Each expected text begins a recorded packet, in this order.
::testing::AssertionResult sentInOrder(const std::vector<std::string>& packets,
                                       const std::vector<std::string>& expected) {
  // Scans forward once. Each expected prefix must match a packet after the one matched by the
  // previous prefix, so other packets may sit between them. For packets A B C, {B, C} passes and
  // {C, B} fails at B. rfind(e, 0) == 0 is a prefix test.
  std::size_t at = 0;
  for (const std::string& e : expected) {
    while (at < packets.size() && packets[at].rfind(e, 0) != 0) ++at;
    if (at == packets.size()) {
      return ::testing::AssertionFailure() << "\"" << e << "\" missing or out of order in " << joined(packets);
    }
    // Stepping past the match means a repeated expectation needs a second matching packet; {"41 00
    // ", "41 00 "} needs two such packets.
    ++at;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult notSent(const std::vector<std::string>& packets, const std::string& prefix) {
  // Fails on the first packet starting with the prefix and shows it with the full list.
  for (const std::string& p : packets) {
    if (p.rfind(prefix, 0) == 0) return ::testing::AssertionFailure() << "\"" << p << "\" sent: " << joined(packets);
  }
  return ::testing::AssertionSuccess();
}

// Reads a joint's control word from the host record that the monitor inter-call handed to the
// server.
std::uint32_t controlWord(int axis) { return CoreRig::record().m_Joints[axis].m_ControlWord; }

// Each test gets a registered core, a MailboxKernel on that core, a new DataSubProcess and a
// LogCollector. The members are built in declaration order before SetUp runs, so the collector is
// already draining while the server starts.
class EnableRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.registerCore();
    // The kernel is built on rig_.core(), after the core was registered.
    kernel_ = std::make_unique<MailboxKernel>(rig_.core());
    data_ = std::make_unique<DataSubProcess>(kPort, "test");
    // The monitor hands over the host's record.
    data_->interCall(data_calls::kMonitor, &CoreRig::record(), nullptr, nullptr);
    // Shared map words left by an earlier test are zeroed, and the collector is cleared, so
    // construction lines never count toward a test.
    resetWords();
    log_.clear();
  }

  void TearDown() override {
    // The server is destroyed before the kernel, the reverse of SetUp. The words are zeroed again
    // because robotMap::instance() outlives the fixture.
    data_.reset();
    kernel_.reset();
    resetWords();
  }

  // Zeros the span from kScriptStatus up to kControlAreaEnd in one memset, then stores 0 in the
  // drag-mode and control-type words on their own.
  static void resetWords() {
    robotMap& map = robotMap::instance();
    std::memset(map.entry() + robot_map::kScriptStatus, 0, robot_map::kControlAreaEnd - robot_map::kScriptStatus);
    map.storeWord(robot_map::kDragMode, 0);
    map.storeWord(robot_map::kControlType, 0);
  }

  robotMap& map() { return robotMap::instance(); }

  CoreRig rig_;
  std::unique_ptr<MailboxKernel> kernel_;
  std::unique_ptr<DataSubProcess> data_;
  LogCollector log_;
};

TEST_F(EnableRoad, UpdateEnableTable) {
  // on is UpdateEnable's argument. result and switchState are its expected return and the switch
  // state afterwards. sent lists the expected packet prefixes in order, and logLine a line
  // expected exactly once, or nullptr for none.
  struct Case {
    const char* name;
    std::uint8_t flag;      // kernel's hand-teach flag before the call
    bool writeSets;         // a 41 write turns the flag
    bool readUnanswered;    // the 41 read gets no reply
    std::uint8_t on;
    int result;
    int switchState;
    std::vector<std::string> sent;
    bool writes;            // any 41 write at all
    const char* logLine;
  };
  // As the names show, flag 1 is the disabled kernel and flag 0 the enabled one. Only a change of
  // state writes 41 01 (00 to enable, 01 to disable), and an unanswered read makes a disable be
  // ignored like one already done.
  const Case cases[] = {
      {"enable while disabled", 1, true, false, 1, 1, 2, {"41 00 ", "41 01 00"}, true, nullptr},
      {"enable while enabled", 0, true, false, 1, 1, 2, {"41 00 "}, false, "ignore this enable cmd."},
      {"disable while disabled", 1, true, false, 0, 0, 1, {"41 00 "}, false, "ignore this disable cmd."},
      {"disable, read unanswered", 0, true, true, 0, 0, 1, {"41 00 "}, false, "ignore this disable cmd."},
      {"disable while enabled", 0, true, false, 0, 0, 1, {"41 00 ", "41 01 01"}, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AxesGroupRef& rec = CoreRig::record();
    // Every joint starts at 0x300 and the signature at 0, so the checks below see only what this
    // call changed.
    for (auto& joint : rec.m_Joints) joint.m_ControlWord = 0x300;
    rec.m_Signature = 0;
    // RobotStates starts at the opposite of the request, so a case that writes must flip it: an
    // enable expects 1 afterwards, a disable 0.
    RobotStates::Instance().UpdateEnableStatus(c.on != 0 ? 0 : 1);
    // The switch state is reset to 0 each case. The expected 1 or 2 shows that UpdateEnable sets
    // it even when it ignores the command.
    data_->setSwitchState(0);
    kernel_->setHandTeach(c.flag);
    kernel_->setWriteSetsFlag(c.writeSets);
    // Only the switch read of the fourth case goes unanswered; the other cases pass 0.
    kernel_->setUnansweredRead(c.readUnanswered ? MailboxKernel::kSwitch : 0);
    // The previous case's packets and log lines are dropped, so each case is judged on its own
    // traffic.
    kernel_->clear();
    log_.clear();

    EXPECT_EQ(data_->UpdateEnable(c.on), c.result);
    EXPECT_EQ(data_->switchState(), c.switchState);
    const std::vector<std::string> sent = kernel_->packets();
    EXPECT_TRUE(sentInOrder(sent, c.sent));
    if (!c.writes) {
      EXPECT_TRUE(notSent(sent, "41 01"));
    }
    if (c.logLine != nullptr) {
      EXPECT_EQ(count(log_.text(), c.logLine), 1) << log_.text();
    }
    // After any enable, even an ignored one, the signature is 0xAB010002, axis 1 keeps 0x300 and
    // axes 2 to 4 read 0x100. A disable leaves all four at 0x300.
    if (c.on != 0) {
      EXPECT_EQ(rec.m_Signature, 0xAB010002u);
      EXPECT_EQ(controlWord(0), 0x300u);
      for (int axis = 1; axis < 4; ++axis) EXPECT_EQ(controlWord(axis), 0x100u) << "axis " << axis + 1;
      if (c.writes) {
        EXPECT_EQ(RobotStates::Instance().GetEnableStatus(), 1);
      }
    } else {
      if (c.writes) {
        EXPECT_EQ(RobotStates::Instance().GetEnableStatus(), 0);
      }
      for (int axis = 0; axis < 4; ++axis) EXPECT_EQ(controlWord(axis), 0x300u);
    }
  }
  // Later exchanges of this test get their replies again.
  kernel_->setUnansweredRead(0);
  // The monitor signs the record with the words the enable set.
  CoreRig::record().m_Signature = 0;
  data_->interCall(data_calls::kMonitor, &CoreRig::record(), nullptr, nullptr);
  EXPECT_EQ(CoreRig::record().m_Signature, 0xAB010002u);
}

TEST_F(EnableRoad, AnEnableTheDrivesNeverTakeIsSwitchedBackAfterAboutASecond) {
  // Writes never set the flag, so the kernel stays at 1 and the enable is never taken.
  kernel_->setHandTeach(1);
  kernel_->setWriteSetsFlag(false);
  const auto start = Clock::now();
  // -1 reports the failed enable. The call blocks through its whole wait, hence the 950 ms lower
  // bound and the generous 10 s upper one.
  EXPECT_EQ(data_->UpdateEnable(1), -1);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 950ms);
  EXPECT_LT(took, 10s);
  // Ten progress lines over the wait, one for each ten of the 100 polls counted below.
  EXPECT_EQ(count(log_.text(), "disable, wait for switch done ..."), 10) << log_.text();
  const std::vector<std::string> sent = kernel_->packets();
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(sentInOrder(sent, {"41 00 ", "41 01 00", "41 00 "}));
  // The road ends with the disable write: 1 read + 1 drag read + 1 write + 100 polls + 1
  // switch-back = 104 packets.
  EXPECT_EQ(sent.back(), "41 01 01");
  // About one poll each 10 ms: the read, the drag read (an enable leaves
  // drag teaching first), the write, 100 polls, the switch-back.
  EXPECT_EQ(sent.size(), 104u) << joined(sent);
  // The failed enable leaves RobotStates at 0.
  EXPECT_EQ(RobotStates::Instance().GetEnableStatus(), 0);
}

TEST_F(EnableRoad, AKernelThatDoesNotCycleKeepsTheSwitchBounded) {
  // A stopped kernel, as the test name puts it, does not cycle. Both directions must still come
  // back within 3 s, an enable with -1 and a disable with 0.
  kernel_->setStopped(true);
  for (std::uint8_t on : {1, 0}) {
    SCOPED_TRACE(static_cast<int>(on));
    const auto start = Clock::now();
    EXPECT_EQ(data_->UpdateEnable(on), on != 0 ? -1 : 0);
    // Each exchange waits a bounded time and unanswered polls end the wait.
    EXPECT_LT(Clock::now() - start, 3s);
  }
  // Duty step 7 without a reply: the robot counts as disabled.
  map().storeWord(robot_map::kIsDisabled, 0);
  // Fresh state for one duty pass: switch 0, the disabled word at 0 and the switch read left
  // unanswered.
  data_->setSwitchState(0);
  kernel_->setStopped(false);
  kernel_->setUnansweredRead(MailboxKernel::kSwitch);
  // Runs the timer callback once by hand, with the server as its argument.
  DataSubProcess::conn_timeout(-3, 0, data_.get());
  EXPECT_EQ(map().loadWord(robot_map::kIsDisabled), 1);
  EXPECT_EQ(data_->switchState(), 1);
  EXPECT_NE(log_.text().find("alloc_GetHHTTrigOutputEnabled ERROR"), std::string::npos);
}

// Every emergency stop the data server knows, each pressed at one of the
// moments of an enable request's road: before the request is acted upon, when
// the kernel takes the switch, and while the drives come on over several
// polls. The drives end off, the robot counts as disabled and the refusal is
// logged; a stop pressed before the request sends no switch at all.
TEST_F(EnableRoad, NoEnableSwitchesTheDrivesOnUnderAnEmergencyStop) {
  // Short names for the references the press lambdas and the kernel callbacks capture.
  AxesGroupRef& rec = CoreRig::record();
  robotMap& m = map();
  DataSubProcess& d = *data_;
  MailboxKernel& k = *kernel_;
  struct Stop {
    const char* name;
    std::function<void()> press;
    const char* why;
  };
  // Each stop pairs a press action with the reason text expected after "enable refused: " in the
  // log.
  const Stop stops[] = {
      {"the pendant's key", [&] { d.safety().setPendantKey(true); }, "the pendant's emergency stop is pressed"},
      {"a stop request not yet taken", [&] { m.storeWord(robot_map::kEStopRequest, 1); },
       "an emergency-stop request is being taken"},
      {"the host's stop input",
       [&] { std::atomic_ref<std::uint8_t>(rec.m_StopInput).store(kStopInputAsserted); },
       "the host's stop input is asserted"},
      {"the remote stop's alarm", [&] { d.setAlarm(85); }, "the remote emergency stop's alarm 85 is not cleared"},
  };
  enum class Moment { BeforeTheRequest, AtTheSwitch, WhileTheDrivesComeOn };
  const std::pair<Moment, const char*> moments[] = {
      {Moment::BeforeTheRequest, "before the request is acted upon"},
      {Moment::AtTheSwitch, "when the kernel takes the switch"},
      {Moment::WhileTheDrivesComeOn, "while the drives come on"},
  };
  for (const Stop& stop : stops) {
    for (const auto& [moment, when] : moments) {
      SCOPED_TRACE(std::string(stop.name) + " " + when);
      // Reset for each pass: drives off (flag 1), switch 1, control type 2, no alarms, stop input
      // released and the robot marked disabled. The pressed stop and its moment are then the only
      // things that differ.
      k.setHandTeach(1);
      // While the drives come on, writes do not set the flag. The drives turn on only when the
      // callback clears the flag at the third poll, right after pressing the stop.
      k.setWriteSetsFlag(moment != Moment::WhileTheDrivesComeOn);
      d.safety().setPendantKey(false);
      d.clearAlarmSet();
      d.setSwitchState(1);
      d.setControlType(2);
      resetWords();
      std::atomic_ref<std::uint8_t>(rec.m_StopInput).store(kStopInputReleased);
      m.storeWord(robot_map::kIsDisabled, 1);
      bool switchSent = false;
      int polls = 0;
      if (moment == Moment::BeforeTheRequest) {
        stop.press();
      } else if (moment == Moment::AtTheSwitch) {
        // The press happens inside the kernel's handling of the enable write (value 0), after the
        // server has committed to the switch.
        k.setOnSwitch([&](bool write, std::uint8_t value) {
          if (write && value == 0) stop.press();
        });
      } else {
        // The third poll after the switch finds the drives on, and the stop
        // pressed a moment before.
        k.setOnSwitch([&](bool write, std::uint8_t value) {
          if (write) {
            // switchSent latches at the enable write, so reads before it are not counted as polls.
            switchSent = switchSent || value == 0;
            return;
          }
          // Counts only reads after the enable write; the third one presses the stop and then lets
          // the drives come on.
          if (!switchSent || ++polls != 3) return;
          stop.press();
          k.setHandTeach(0);
          k.setWriteSetsFlag(true);
        });
      }
      k.clear();
      log_.clear();
      m.storeWord(robot_map::kEnableRequest, 1);
      // The callback is removed right after the call, so it cannot fire in the next pass.
      d.checkRequest();
      k.setOnSwitch(nullptr);

      const std::vector<std::string> sent = k.packets();
      // Flag 1 after every pass means any drives that came on, or a switch taken under the stop,
      // were turned back off.
      EXPECT_EQ(k.handTeach(), 1) << "the drives were left on: " << joined(sent);
      EXPECT_EQ(m.loadWord(robot_map::kIsDisabled), 1);
      // The request word is consumed even when the enable is refused.
      EXPECT_EQ(m.loadWord(robot_map::kEnableRequest), 0);
      EXPECT_EQ(d.switchState(), 1);
      const std::string text = log_.text();
      EXPECT_NE(text.find(std::string("enable refused: ") + stop.why), std::string::npos) << text;
      // Only a stop pressed before the request prevents the whole road: no enable write, no 47 01
      // 01 packet, and the control type stays 2.
      if (moment == Moment::BeforeTheRequest) {
        EXPECT_TRUE(notSent(sent, "41 01 00"));
        EXPECT_TRUE(notSent(sent, "47 01 01")) << "a refused enable leaves the control type";
        EXPECT_EQ(d.controlType(), 2);
      }
    }
  }
  // The pendant key, the alarms and the stop input are released for the following tests.
  d.safety().setPendantKey(false);
  d.clearAlarmSet();
  std::atomic_ref<std::uint8_t>(rec.m_StopInput).store(kStopInputReleased);
}

// A disable the kernel lets go (it does while it still checks an enable) is
// asked for again; under an emergency stop a disable that never takes does
// not switch the drives back on.
TEST_F(EnableRoad, ADisableIsAskedAgainAndNeverUndoneUnderAStop) {
  struct Case {
    const char* name;
    int takenAtWrite;  // the write the kernel takes; 0 none
    bool keyPressed;
    int result;
    std::uint8_t flagAfter;
  };
  // First case: no write is taken until the second disable write, so the server must ask again and
  // stop once it is taken, giving exactly two 41 01 01 packets. Second case: no write is ever
  // taken under the pendant stop. The call returns -1 and the flag stays 0, yet no enable write
  // follows.
  const Case cases[] = {
      {"the second ask taken", 2, false, 0, 1},
      {"never taken under the pendant's stop", 0, true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kernel_->setHandTeach(0);
    kernel_->setWriteSetsFlag(false);
    data_->safety().setPendantKey(c.keyPressed);
    int writes = 0;
    // Counts the disable writes and lets the kernel take the one numbered takenAtWrite; 0 never
    // matches, so none is taken.
    kernel_->setOnSwitch([&](bool write, std::uint8_t) {
      if (write && ++writes == c.takenAtWrite) kernel_->setWriteSetsFlag(true);
    });
    kernel_->clear();
    EXPECT_EQ(data_->UpdateEnable(0), c.result);
    kernel_->setOnSwitch(nullptr);
    const std::vector<std::string> sent = kernel_->packets();
    EXPECT_EQ(kernel_->handTeach(), c.flagAfter);
    EXPECT_TRUE(notSent(sent, "41 01 00")) << "the disable switched the drives back on";
    if (c.takenAtWrite != 0) {
      // Exactly takenAtWrite disable writes: the server stops asking once the flag turned.
      EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("41 01 01")), c.takenAtWrite) << joined(sent);
    }
  }
  data_->safety().setPendantKey(false);
}

namespace fs = std::filesystem;

// A project whose three scripts exist, removed again by the destructor.
class FixtureProject {
 public:
  // Creates project/<name> under kProjectDir. prj.json names src0.lua as the only cpu script,
  // global.lua as the global script and "point" as the teach point, and each of the three files is
  // a one-line Lua comment.
  explicit FixtureProject(const std::string& name)
      : dir_(fs::path(zelor::paths::kProjectDir) / "project" / name) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "prj.json") << R"({"cpus": ["src0.lua"], "global": "global.lua", "teach_point": "point"})";
    for (const char* f : {"src0.lua", "global.lua", "point.lua"}) std::ofstream(dir_ / f) << "-- fixture\n";
  }
  // remove_all also takes any file a test renamed or added inside the directory.
  ~FixtureProject() { fs::remove_all(dir_); }

 private:
  fs::path dir_;
};

// Writes the Modbus control settings and restores the earlier file.
class ModbusCtrlFile {
 public:
  // Reads the old content before overwriting, so the destructor can put it back unchanged. When
  // there was no file, had_ stays false and the written file is removed again.
  explicit ModbusCtrlFile(const std::string& json)
      : path_(fs::path(zelor::paths::kProjectDir) / "settings" / "function" / "modbusctrl.json") {
    std::ifstream in(path_);
    had_ = static_cast<bool>(in);
    if (had_) old_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ofstream(path_) << json;
  }
  ~ModbusCtrlFile() {
    if (had_) {
      std::ofstream(path_) << old_;
    } else {
      fs::remove(path_);
    }
  }

 private:
  fs::path path_;
  bool had_ = false;
  std::string old_;
};

// The whole 256-byte area is cleared first, so a shorter name is NUL-terminated. A name of 256
// bytes or more is cut to 256 and then has no terminator.
void writeName(std::size_t offset, const std::string& name) {
  char* area = robotMap::instance().entry() + offset;
  std::memset(area, 0, 256);
  std::memcpy(area, name.data(), std::min<std::size_t>(name.size(), 256));
}

// strnlen stops at 256, so an unterminated area yields all 256 bytes and no read goes past the
// area.
std::string nameAt(std::size_t offset) {
  const char* area = robotMap::instance().entry() + offset;
  return std::string(area, strnlen(area, 256));
}

// Stores the 16-bit value at holdingRegister(reg) in host byte order. memcpy makes no assumption
// about the offset's alignment.
void setHolding(int reg, std::uint16_t value) {
  std::memcpy(robotMap::instance().entry() + robot_map::holdingRegister(reg), &value, sizeof value);
}

TEST_F(EnableRoad, CheckRequestTable) {
  struct Word {
    std::size_t offset;
    std::int32_t value;
  };
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<Word> requests;                 // set before the call
    std::vector<std::string> sent;              // packet prefixes, in order
    std::vector<std::string> notSent;           // packet prefixes never sent
    std::vector<Word> after;                    // words afterwards
    std::vector<std::string> logLines;          // each logged
    std::function<void()> check;                // further checks
    std::chrono::milliseconds atLeast{0};       // the call lasts at least
  };
  AxesGroupRef& rec = CoreRig::record();
  robotMap& m = map();
  DataSubProcess& d = *data_;
  MailboxKernel& k = *kernel_;
  // Flag 0 makes the kernel report the drives on.
  const auto enabled = [&] { k.setHandTeach(0); };
  // Returns a setup that stores the given script status. word is captured by value, so each case
  // keeps its own.
  const auto script = [&](int word) { return [&m, word] { m.storeWord(robot_map::kScriptStatus, word); }; };
  // The project lives for the whole table, so the run cases find it; it is removed when the test
  // ends.
  FixtureProject project("roadfix");
  SubProcessParam luaParam;
  // Empties channel 4 of any earlier line before starting Lua, so later reads of channel 4 see
  // only what the case wrote.
  const auto startLua = [&] {
    std::uint8_t frame[2048] = {};
    MessageRouter::Instance()->ReadNoBlock(4, frame, sizeof frame);
    rig_.factory().start(ISubProcess::LUA, &luaParam);
  };
  const auto stopLua = [&] { rig_.factory().stop(ISubProcess::LUA); };
  // Filled by the run case's reader thread and read by its check only after the join.
  std::thread router;
  std::string line;

  const Case cases[] = {
      {"enable leaving drag mode while disabled",
       [&] {
         // Drag mode 1 and switch 1 with every joint at 0x300. The enable must first leave drag
         // (47 01 01), then read and write the switch, and never send 43 01.
         d.setDragMode(1);
         d.setSwitchState(1);
         for (auto& joint : rec.m_Joints) joint.m_ControlWord = 0x300;
         m.storeWord(robot_map::kIsDisabled, 1);
       },
       {{robot_map::kEnableRequest, 1}},
       {"47 01 01", "41 00 ", "41 01 00"},
       {"43 01 "},
       {{robot_map::kDragMode, 2}, {robot_map::kIsDisabled, 0}},
       {" isRequestEnable true"},
       [&] {
         // Through the request path, axis 2 ends at 0x100 and axes 3 and 4 at 0, while axis 1
         // keeps 0x300.
         EXPECT_EQ(controlWord(0), 0x300u);
         EXPECT_EQ(controlWord(1), 0x100u);
         EXPECT_EQ(controlWord(2), 0x000u);
         EXPECT_EQ(controlWord(3), 0x000u);
         EXPECT_EQ(d.dragMode(), 2);
         EXPECT_EQ(d.switchState(), 2);
         EXPECT_TRUE(d.switchChanged());
         EXPECT_EQ(d.controlType(), 1);
       },
       300ms},
      {"enable in drag mode while enabled sends the drag exit",
       [&] {
         // Already enabled with drag on: the drag exit 43 01 01 comes before the 47 packet, the
         // switch is only read, and the enable is ignored.
         d.setDragMode(1);
         d.setSwitchState(2);
         k.setHandTeach(0);
       },
       {{robot_map::kEnableRequest, 1}},
       {"43 01 01", "47 01 01", "41 00 "},
       {"41 01"},
       {{robot_map::kDragMode, 2}},
       {"ignore this enable cmd."},
       nullptr},
      // The kernel never enables: the word keeps saying disabled.
      {"enable the drives never take",
       [&] {
         // Writes never set the flag, so the road ends in the disable write 41 01 01 and the
         // disabled word stays 1.
         k.setWriteSetsFlag(false);
         m.storeWord(robot_map::kIsDisabled, 1);
       },
       {{robot_map::kEnableRequest, 1}},
       {"47 01 01", "41 00 ", "41 01 00", "41 01 01"},
       {},
       {{robot_map::kIsDisabled, 1}},
       {"disable, wait for switch done ..."},
       nullptr},
      {"disable while enabled", enabled, {{robot_map::kDisableRequest, 1}}, {"41 00 ", "41 01 01"}, {},
       {{robot_map::kIsDisabled, 1}}, {" isRequestDisable true"}, [&] { EXPECT_EQ(d.switchState(), 1); }},
      {"emergency stop outside PC mode", enabled, {{robot_map::kEStopRequest, 1}},
       {"225 01 03000000", "249 01", "41 00 ", "41 01 01", "47 01 02"}, {"242 "}, {{robot_map::kIsDisabled, 1}},
       {" isRequestEmergencyStop true", "GET ALARMS: alarm ID: 85", " statusData.emergencyStopNeedSet : 0"},
       [&] {
         // Outside PC mode the stop raises alarm 85, drops the switch to 1 and the control type to
         // 2, and sends no 242 packet.
         EXPECT_EQ(d.getAlarmSet().count(85), 1u);
         EXPECT_EQ(d.switchState(), 1);
         EXPECT_EQ(d.controlType(), 2);
       }},
      {"clear error", [&] { d.setAlarm(4242); }, {{robot_map::kClearErrorRequest, 1}}, {"20 01"}, {}, {},
       {" isRequestClearError true"}, [&] { EXPECT_TRUE(d.getAlarmSet().empty()); }},
      {"start queue", nullptr, {{robot_map::kStartQueueRequest, 1}}, {"240 01"}, {}, {},
       {" isRequestStartQueue true"}, nullptr},
      {"stop queue", nullptr, {{robot_map::kStopQueueRequest, 1}}, {"241 01"}, {}, {},
       {" isRequestStopQueue true", " [DataSubProcess::stopQueue] enter ..."}, nullptr},
      {"drag on", nullptr, {{robot_map::kDragStartRequest, 1}}, {}, {"43 "}, {}, {" isRequestDragEnableStatus true"},
       [&] { EXPECT_EQ(d.dragMode(), 1); }},
      {"drag off", [&] { d.setDragMode(1); }, {{robot_map::kDragStopRequest, 1}}, {}, {"43 "}, {},
       {" isRequestDragDisableStatus true"}, [&] { EXPECT_EQ(d.dragMode(), 2); }},
      {"run an unknown project", [&] { writeName(robot_map::kScriptName, "nosuchproject"); },
       {{robot_map::kRunRequest, 1}}, {}, {"248 ", "240 "}, {{robot_map::kScriptStatus, 0}},
       {" isRequestRunScript 1", "**** startRunScript start *****", "jsonReader.RegexProjectFile"},
       [&] { EXPECT_EQ(d.getAlarmSet().count(8192), 1u); }},
      {"run a project without a name end", [&] { std::memset(m.entry() + robot_map::kScriptName, 'a', 256); },
       {{robot_map::kRunRequest, 1}}, {}, {"248 "}, {}, {"path.isNull"},
       [&] { EXPECT_EQ(d.getAlarmSet().count(8192), 1u); }},
      {"run the fixture project",
       [&] {
         // Starts Lua and a reader thread for channel 4 before the request is made, so the start
         // line the request writes is taken and the script can be reported running.
         writeName(robot_map::kScriptName, "roadfix");
         startLua();
         // The router's side: takes the start line off channel 4.
         router = std::thread([&] {
           std::uint8_t frame[2048] = {};
           waitFor([&] { return MessageRouter::Instance()->ReadNoBlock(4, frame, sizeof frame) > 0; }, kEventDeadline);
           // Skips the frame's first 4 bytes and keeps the rest, trailing zeros included, so the
           // check searches for a substring rather than comparing the whole string.
           line.assign(reinterpret_cast<const char*>(frame) + 4, sizeof frame - 4);
         });
       },
       {{robot_map::kRunRequest, 1}}, {"248 01", "240 01", "52 01", "80 01", "81 01"}, {},
       {{robot_map::kScriptStatus, 1}, {robot_map::kControlType, 1}},
       {"**** startRunScript start *****", "** startRunScript end ***"},
       [&] {
         // Joined before any check, so line is complete.
         router.join();
         EXPECT_NE(line.find("/zelor.lua null"), std::string::npos) << line;
         EXPECT_EQ(d.projectName(), "roadfix");
         EXPECT_EQ(d.lastDebuggerCommand(), "run");
         stopLua();
       }},
      // Nothing takes the line: it is taken back and the start refused, never
      // reported running.
      {"run the fixture project without a router",
       [&] {
         // Lua runs, but no reader takes channel 4. The debugger command and project name are
         // preset, so the check can show that the refused start left them unchanged.
         writeName(robot_map::kScriptName, "roadfix");
         d.setLastDebuggerCommand("stop");
         d.setProjectName("");
         startLua();
       },
       {{robot_map::kRunRequest, 1}}, {"248 01", "240 01"}, {},
       {{robot_map::kScriptStatus, 0}},
       {"**** startRunScript start *****", "lua start : roadfix not sent"},
       [&] {
         // Channel 4 must be empty again, since the untaken start line was withdrawn.
         std::uint8_t frame[2048] = {};
         EXPECT_EQ(MessageRouter::Instance()->ReadNoBlock(4, frame, sizeof frame), 0) << "the line was left";
         EXPECT_EQ(d.lastDebuggerCommand(), "stop");
         EXPECT_EQ(d.projectName(), "");
         stopLua();
       }},
      {"continue a paused script", script(2), {{robot_map::kContinueRequest, 1}}, {"240 01", "225 01 14000000"},
       {}, {{robot_map::kScriptStatus, 1}, {robot_map::kControlType, 1}}, {" script_status  change to running  "},
       nullptr},
      {"continue a stopped script", script(0), {{robot_map::kContinueRequest, 1}}, {}, {"240 ", "225 "},
       {{robot_map::kScriptStatus, 0}}, {}, nullptr},
      {"pause a running script", script(1), {{robot_map::kPauseRequest, 1}}, {"241 01", "225 01 13000000"}, {},
       {{robot_map::kScriptStatus, 2}, {robot_map::kControlType, 1}}, {" script_status  change to suspend"},
       [&] { EXPECT_EQ(d.lastDebuggerCommand(), "suspend"); }},
      {"pause a stopped script", script(0), {{robot_map::kPauseRequest, 1}}, {}, {"241 ", "225 "}, {}, {}, nullptr},
      {"stop a paused script", script(2), {{robot_map::kStopRequest, 1}}, {"248 01", "225 01 12000000"}, {},
       {{robot_map::kScriptStatus, 0}, {robot_map::kControlType, 2}}, {},
       [&] { EXPECT_EQ(d.lastDebuggerCommand(), "stop"); }},
      {"stop a stopped script", script(0), {{robot_map::kStopRequest, 1}}, {}, {"248 ", "225 "}, {}, {}, nullptr},
      {"collision reset",
       [&] {
         // Both collision bits and the warning word are set, so the reset must clear both.
         rec.m_CollisionWord = 0x3;
         m.storeWord(robot_map::kIsWarn, 1);
       },
       {{robot_map::kCollisionReset, 1}}, {}, {}, {{robot_map::kIsWarn, 0}}, {" g_isCollision true"},
       [&] { EXPECT_EQ(rec.m_CollisionWord, 0u); }},
      {"enable and disable together: enable first", nullptr,
       {{robot_map::kDisableRequest, 1}, {robot_map::kEnableRequest, 1}}, {"41 01 00", "41 01 01"}, {},
       {{robot_map::kIsDisabled, 1}}, {" isRequestEnable true", " isRequestDisable true"}, nullptr},
      // Last: the requests after a stop and clear of the queue wait for it
      // to settle, on a later call, and the call itself does not wait.
      {"stop and clear queue", [&] { m.storeWord(robot_map::kDragStartRequest, 1); },
       {{robot_map::kStopClearQueueRequest, 1}}, {"248 01"}, {}, {{robot_map::kDragStartRequest, 1}},
       {" isRequestStopClearQueue true", " [DataSubProcess::stopClearQueue] enter ..."},
       [&] {
         // Later checkRequest calls are polled until the drag request is taken, which shows it was
         // deferred and not dropped.
         EXPECT_EQ(d.dragMode(), 2) << "taken before the queue settled";
         EXPECT_TRUE(waitFor(
             [&] {
               d.checkRequest();
               return m.loadWord(robot_map::kDragStartRequest) == 0;
             },
             kEventDeadline));
         EXPECT_EQ(d.dragMode(), 1);
       }},
  };

  // Each case starts with the drives off and writes taken, drag 2, switch 0, no alarms and zeroed
  // words. The case's setup runs next, then the buffers are cleared and the request words stored,
  // so setup traffic never counts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    k.setHandTeach(1);
    k.setWriteSetsFlag(true);
    d.setDragMode(2);
    d.setSwitchState(0);
    d.clearAlarmSet();
    resetWords();
    if (c.setup) c.setup();
    k.clear();
    log_.clear();
    for (const Word& w : c.requests) m.storeWord(w.offset, w.value);

    // The elapsed time covers both calls. Only the first case sets a lower bound (300 ms); every
    // other case checks against 0.
    const auto start = Clock::now();
    d.checkRequest();
    d.emergencyStopRequestDuty();
    EXPECT_GE(Clock::now() - start, c.atLeast);

    const std::vector<std::string> sent = k.packets();
    EXPECT_TRUE(sentInOrder(sent, c.sent));
    for (const std::string& p : c.notSent) EXPECT_TRUE(notSent(sent, p));
    // Every request word set for a case must read 0 afterwards, whether it was acted on or
    // refused.
    for (const Word& w : c.requests) EXPECT_EQ(m.loadWord(w.offset), 0) << "request word " << w.offset;
    for (const Word& w : c.after) EXPECT_EQ(m.loadWord(w.offset), w.value) << "word " << w.offset;
    const std::string text = log_.text();
    for (const std::string& l : c.logLines) EXPECT_NE(text.find(l), std::string::npos) << l << "\n" << text;
    if (c.check) c.check();
  }
}

TEST_F(EnableRoad, TheLuaSubProcessIsAskedThroughTheFactory) {
  SubProcessParam param;
  // Lua is started through the factory, and channel 4 is emptied so the read after the duty sees
  // only the stop command.
  rig_.factory().start(ISubProcess::LUA, &param);
  MessageRouter* router = MessageRouter::Instance();
  std::uint8_t frame[64] = {};
  router->ReadNoBlock(4, frame, sizeof frame);
  kernel_->setHandTeach(0);
  map().storeWord(robot_map::kEStopRequest, 1);
  // Captures stdout to prove the factory found the Lua sub-process: the "Can't find ISubProcess:1"
  // line must not appear.
  zelor::test::StdoutCapture out;
  data_->emergencyStopRequestDuty();
  const std::string printed = out.finish();
  EXPECT_EQ(printed.find("Can't find ISubProcess:1"), std::string::npos) << printed;
  // The emergency stop asks the router to stop the Lua program.
  ASSERT_EQ(router->ReadNoBlock(4, frame, sizeof frame), 4);
  // Exactly these four bytes, the same frame the refused-start test finds after stopRunning.
  EXPECT_EQ(std::vector<std::uint8_t>(frame, frame + 4), (std::vector<std::uint8_t>{0x00, 0x02, 0x00, 0x02}));
  EXPECT_TRUE(sentInOrder(kernel_->packets(), {"225 01 03000000", "249 01", "41 01 01", "47 01 02"}));
  rig_.factory().stop(ISubProcess::LUA);
}

// Channel 4 holds one command. A stop written while the router has not yet
// taken a start line replaces it: the start is then refused, never reported
// as running.
TEST_F(EnableRoad, AStopWrittenOverAnUntakenStartRefusesTheStart) {
  FixtureProject project("roadfix");
  SubProcessParam param;
  rig_.factory().start(ISubProcess::LUA, &param);
  MessageRouter* router = MessageRouter::Instance();
  std::uint8_t frame[2048] = {};
  router->ReadNoBlock(4, frame, sizeof frame);
  // Opens the router's segment so the test can see that channel 4 holds the start line without
  // taking it.
  zelor::common::transport::Segment segment(MessageRouter::kSegmentId);

  writeName(robot_map::kScriptName, "roadfix");
  map().storeWord(robot_map::kRunRequest, 1);
  // checkRequest runs on another thread, so stopRunning can be called from this one once the start
  // line is seen in channel 4.
  std::thread start([&] { data_->checkRequest(); });
  EXPECT_TRUE(waitFor([&] { return segment.Holds(4); }, kEventDeadline, 1ms)) << "no start line";
  // Keeps stopRunning's printed output out of the test log; that text is not checked.
  zelor::test::StdoutCapture out;
  data_->stopRunning();
  start.join();
  out.finish();

  EXPECT_EQ(map().loadWord(robot_map::kScriptStatus), 0);
  EXPECT_NE(log_.text().find("lua start : roadfix not sent"), std::string::npos) << log_.text();
  // The stop frame, not the start line, is what remains in channel 4.
  ASSERT_EQ(router->ReadNoBlock(4, frame, sizeof frame), 4);
  EXPECT_EQ(std::vector<std::uint8_t>(frame, frame + 4), (std::vector<std::uint8_t>{0x00, 0x02, 0x00, 0x02}));
  rig_.factory().stop(ISubProcess::LUA);
}

TEST_F(EnableRoad, EmergencyStopInPcModeForcesTheStopAndReleasesIt) {
  // An 8192-byte, 8-aligned status block with the 32-bit value 1 at byte 6612. The ASSERT confirms
  // that RobotStates reads it as PC mode.
  alignas(8) std::uint8_t plc[8192] = {};
  const std::int32_t pcMode = 1;
  std::memcpy(plc + 6612, &pcMode, sizeof pcMode);
  RobotStates::Instance().UpdateStatus(plc);
  ASSERT_EQ(RobotStates::Instance().GetPCMode(), 1);

  // Drag on, enabled and a script running, so the stop must also end drag, stop the script and
  // disable.
  data_->setDragMode(1);
  data_->setSwitchState(2);
  kernel_->setHandTeach(0);
  map().storeWord(robot_map::kScriptStatus, 1);
  map().storeWord(robot_map::kEStopRequest, 1);
  data_->emergencyStopRequestDuty();
  const std::vector<std::string> sent = kernel_->packets();
  // In PC mode the stop is forced with 242 01 01 and released with 242 01 00, and no 249 packet is
  // sent, unlike the non-PC case in CheckRequestTable.
  EXPECT_TRUE(sentInOrder(sent, {"225 01 03000000", "242 01 01", "43 01 01", "242 01 00", "41 01 01", "47 01 02"}));
  EXPECT_TRUE(notSent(sent, "249 "));
  EXPECT_EQ(map().loadWord(robot_map::kScriptStatus), 0);
  EXPECT_EQ(map().loadWord(robot_map::kDragMode), 2);
  EXPECT_EQ(map().loadWord(robot_map::kEStopRequest), 0);
  const std::string text = log_.text();
  for (const char* line : {"emergency stop!", "drageMode : 1, controlMode : 2", "tech buttom event:drag disable"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_EQ(data_->lastDebuggerCommand(), "stop");

  // With the stop input asserted the force stop stays.
  kernel_->clear();
  kernel_->setHandTeach(0);
  CoreRig::record().m_StopInput = kStopInputAsserted;
  // The asserted stop input reaches the server through another monitor inter-call before the duty
  // runs again.
  data_->interCall(data_calls::kMonitor, &CoreRig::record(), nullptr, nullptr);
  map().storeWord(robot_map::kEStopRequest, 1);
  data_->emergencyStopRequestDuty();
  EXPECT_TRUE(sentInOrder(kernel_->packets(), {"242 01 01", "41 01 01"}));
  EXPECT_TRUE(notSent(kernel_->packets(), "242 01 00"));
  // Only the stop input is reset afterwards.
  CoreRig::record().m_StopInput = 0;
}

TEST_F(EnableRoad, RemoteScriptNameFromTheModbusSelectionOrTheDefault) {
  // The settings select holding register 3 and list value 2 as "alpha" and value 4 with a
  // 300-character name, longer than the 256-byte name area.
  ModbusCtrlFile file(R"({"hold": {"optionproject": 3, "projectlist": [{"value": 2, "name": "alpha"},
                         {"value": 4, "name": ")" + std::string(300, 'p') + R"("}]}})");
  // Reloaded so jsonReader holds the file just written.
  data_->jsonReader.st_modbusctrl_load();
  ASSERT_EQ(data_->jsonReader.modbusCtrl.optionProject, 3);
  robotMap& m = map();
  struct Case {
    const char* name;
    std::int32_t remoteWord;
    std::uint16_t reg;
    const char* expected;
  };
  // Only Modbus remote mode (word 2) with register 3 holding a listed value picks the list name.
  // An unlisted 3, 0, 10 or another remote mode falls back to the remote project name.
  const Case cases[] = {
      {"Modbus remote, project 2 valid", 2, 2, "alpha"},
      {"Modbus remote, project 3 not valid", 2, 3, "fallback"},
      {"Modbus remote, register 0", 2, 0, "fallback"},
      {"Modbus remote, register 10", 2, 10, "fallback"},
      {"other remote", 1, 2, "fallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeName(robot_map::kScriptName, "before");
    writeName(robot_map::kRemoteProjectName, "fallback");
    m.storeWord(robot_map::kRemoteMode, c.remoteWord);
    setHolding(3, c.reg);
    log_.clear();
    m.storeWord(robot_map::kUpdateNameRequest, 1);
    data_->checkRequest();
    EXPECT_EQ(m.loadWord(robot_map::kUpdateNameRequest), 0);
    EXPECT_EQ(nameAt(robot_map::kScriptName), c.expected);
    const std::string text = log_.text();
    EXPECT_NE(text.find(" isRequestUpdateRemoteScript 1"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(" ScriptName:") + c.expected), std::string::npos) << text;
  }

  // A name longer than its area is never cut: the area stays as it was.
  writeName(robot_map::kScriptName, "before");
  m.storeWord(robot_map::kRemoteMode, 2);
  setHolding(3, 4);
  log_.clear();
  EXPECT_EQ(data_->updateRemoteScript(), 0);
  EXPECT_EQ(nameAt(robot_map::kScriptName), "before");
  EXPECT_EQ(nameAt(robot_map::kRemoteProjectName), "fallback");
  EXPECT_NE(log_.text().find("not copied"), std::string::npos) << log_.text();

  // A default name area without its end is not copied either.
  setHolding(3, 0);
  // Fills the default name area with 'q' and no terminator.
  std::memset(m.entry() + robot_map::kRemoteProjectName, 'q', 256);
  log_.clear();
  data_->updateRemoteScript();
  EXPECT_EQ(nameAt(robot_map::kScriptName), "before");
  EXPECT_NE(log_.text().find("not copied"), std::string::npos) << log_.text();

  // A selection register outside the holding registers counts as none.
  std::string name;
  // With 10000 or 65535 as the selected register, the value 2 written there lies past the table.
  // No name is returned (0) and the range is logged; each register is cleared again afterwards.
  for (int reg : {10000, 65535}) {
    data_->jsonReader.modbusCtrl.optionProject = reg;
    setHolding(reg, 2);  // beyond the table: other data of the memory
    log_.clear();
    EXPECT_EQ(data_->getModbusProjectName(name), 0);
    EXPECT_NE(log_.text().find("outside the holding registers"), std::string::npos);
    setHolding(reg, 0);
  }
  // -1 likewise yields 0, while register 9999 is accepted and its value 2 finds "alpha".
  data_->jsonReader.modbusCtrl.optionProject = -1;
  EXPECT_EQ(data_->getModbusProjectName(name), 0);
  data_->jsonReader.modbusCtrl.optionProject = 9999;
  setHolding(9999, 2);
  EXPECT_NE(data_->getModbusProjectName(name), 0);
  EXPECT_EQ(name, "alpha");
}

TEST_F(EnableRoad, StartRunScriptRefusesMissingScripts) {
  namespace fs = std::filesystem;
  FixtureProject project("roadfix");
  const fs::path dir = fs::path(zelor::paths::kProjectDir) / "project" / "roadfix";
  struct Case {
    const char* remove;
    int alarm;
    const char* line;
  };
  // Each missing file has its own alarm: 8193 for the cpu script, 8194 for the global script and
  // 8195 for the teach point. The start returns 0 and sends no packet.
  const Case cases[] = {
      {"src0.lua", 8193, "The cpu file not exist:"},
      {"global.lua", 8194, "The global file not exist:"},
      {"point.lua", 8195, "The teach point file not exist:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remove);
    // Renamed aside rather than deleted, so it can be put back for the next case.
    fs::rename(dir / c.remove, dir / "aside");
    data_->clearAlarmSet();
    kernel_->clear();
    log_.clear();
    EXPECT_EQ(data_->startRunScript("roadfix"), 0);
    EXPECT_EQ(data_->getAlarmSet().count(c.alarm), 1u);
    EXPECT_TRUE(kernel_->packets().empty()) << joined(kernel_->packets());
    EXPECT_NE(log_.text().find(c.line), std::string::npos) << log_.text();
    fs::rename(dir / "aside", dir / c.remove);
  }
  // An empty name, a name climbing out of the project directory and a name pointing at a file
  // inside one all raise 8192.
  for (const char* bad : {"", "../roadfix", "roadfix/prj.json"}) {
    SCOPED_TRACE(bad);
    data_->clearAlarmSet();
    EXPECT_EQ(data_->startRunScript(bad), 0);
    EXPECT_EQ(data_->getAlarmSet().count(8192), 1u);
  }
}

TEST_F(EnableRoad, DutyStepFollowsTheKernelsEnableState) {
  struct Case {
    std::uint8_t flag;
    int startSwitch;
    std::int32_t word;
    int switchAfter;
  };
  // Fields are the kernel flag, the switch before, the expected disabled word and the switch
  // after. Flag 1 gives word 1 and flag 0 word 0. Switch 0 becomes 1 or 2 from the flag, while a
  // switch already set stays: {1, 2, 1, 2} keeps 2 under flag 1.
  const Case cases[] = {{1, 0, 1, 1}, {0, 0, 0, 2}, {1, 2, 1, 2}, {0, 1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << int(c.flag) << " switch " << c.startSwitch);
    kernel_->setHandTeach(c.flag);
    data_->setSwitchState(c.startSwitch);
    // The word starts at the opposite value, so each pass must write it.
    map().storeWord(robot_map::kIsDisabled, 1 - c.word);
    DataSubProcess::conn_timeout(-3, 0, data_.get());
    EXPECT_EQ(map().loadWord(robot_map::kIsDisabled), c.word);
    EXPECT_EQ(data_->switchState(), c.switchAfter);
  }
  // Requests run in the same duty, before the enable state.
  kernel_->setHandTeach(1);
  kernel_->clear();
  map().storeWord(robot_map::kEnableRequest, 1);
  DataSubProcess::conn_timeout(-3, 0, data_.get());
  EXPECT_EQ(map().loadWord(robot_map::kEnableRequest), 0);
  EXPECT_EQ(map().loadWord(robot_map::kIsDisabled), 0);
  // The request's enable road comes first and the duty's own switch read after it, hence the
  // trailing 41 00.
  EXPECT_TRUE(sentInOrder(kernel_->packets(), {"47 01 01", "41 00 ", "41 01 00", "41 00 "}));
}

TEST_F(EnableRoad, EnabledTimeCountsFromTheRecordedEnableOnly) {
  // A disable without an enable of this server adds nothing.
  kernel_->setHandTeach(0);
  // enabledSeconds is taken as a baseline and compared by difference, so time counted by earlier
  // tests does not matter.
  const std::int32_t before = data_->enabledSeconds();
  EXPECT_EQ(data_->UpdateEnable(0), 0);
  EXPECT_EQ(data_->enabledSeconds(), before);

  EXPECT_EQ(data_->UpdateEnable(1), 1);
  // The enable records a nonzero enableTime, and the disable below sets it back to 0.
  EXPECT_NE(data_->enableTime(), 0);
  // At least one whole second on the clock the enable time is read from.
  ASSERT_TRUE(zelor::test::waitFor([&] { return std::time(nullptr) > data_->enableTime(); }, 3s));
  EXPECT_EQ(data_->UpdateEnable(0), 0);
  // This enable's disable added between 1 and 30 seconds.
  EXPECT_GE(data_->enabledSeconds() - before, 1);
  EXPECT_LE(data_->enabledSeconds() - before, 30);
  EXPECT_EQ(data_->enableTime(), 0);
}

}  // namespace ZELOR_TEST_UNIT
