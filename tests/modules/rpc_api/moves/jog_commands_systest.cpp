// MoveJog through the command ports: the jog kinds, the stop sequence, the
// frames selected from the project, and the refusals that send nothing.
#include <atomic>
#include <thread>

#include "tests/modules/rpc_api/moves/motion_rig.h"

namespace zelor::test::motion {
namespace ZELOR_TEST_UNIT {

constexpr std::uint16_t kJog = 73;
constexpr std::uint16_t kStartExec = 240;
constexpr std::uint16_t kStopClear = 248;
constexpr std::uint8_t kWriteNow = 0x01;

const Bytes kFrame0 = concat(bytesOf(std::uint32_t{0}), floats({0, 0, 0, 0}));
const Bytes kUser1 = concat(bytesOf(std::uint32_t{1}), floats({100, 50, 0, 30}));
const Bytes kTool2 = concat(bytesOf(std::uint32_t{2}), floats({0, 0, 80, 0}));

// User frames 0 and 1 set, tool frames 0 and 2; user frame 3 is not.
class JogCommands : public MotionRig {
 protected:
  void writeProject() override {
    writeFrames("user.json", 1, {100, 50, 0, 30, 0, 0});
    writeFrames("tool.json", 2, {0, 0, 80, 0, 0, 0});
  }
};

TEST_F(JogCommands, SelectTheFramesThenJogOrStop) {
  const std::vector<Req> stop = {{kStopClear, 0, {}}, {kStartExec, 0, {}}};
  struct Row {
    std::string command;
    bool stops;
    Bytes user;
    Bytes tool;
    Bytes jog;
  };
  const std::vector<Row> rows = {
      {"MoveJog(j1+,CoordType=1)", false, kFrame0, kFrame0, {1, 1}},
      {"MoveJog(J2-,CoordType=1,Tool=2,User=1)", false, kUser1, kTool2, {1, 4}},
      {"MoveJog(r-,CoordType=0,User=1)", false, kUser1, kFrame0, {0, 8}},
      {"MoveJog(y+)", false, kFrame0, kFrame0, {0, 3}},
      {"MoveJog()", true, kFrame0, kFrame0, {0, 0}},
      {"MoveJog(foo,CoordType=0)", true, kFrame0, kFrame0, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string expected = "0,{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    const std::size_t first = row.stops ? 2 : 0;
    ASSERT_EQ(sent.size(), first + 3) << listed(sent);
    if (row.stops) {
      EXPECT_EQ(sent[0].id, kStopClear);
      EXPECT_EQ(sent[1].id, kStartExec);
      EXPECT_GE(sent[1].at - sent[0].at, 160ms) << "the queue restarts before the stop has settled";
    }
    const std::vector<PeerRequest> rest(sent.begin() + static_cast<std::ptrdiff_t>(first), sent.end());
    expectSequence(rest, {{kUserFrame, kWriteNow, row.user}, {kToolFrame, kWriteNow, row.tool}, {kJog, kWriteNow, row.jog}});
  }
}

TEST_F(JogCommands, RefusalsSendNothing) {
  struct Row {
    std::string command;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"MoveJog(x+,CoordType=1)", "-40002"},
      {"MoveJog(j1+,CoordType=0)", "-40002"},
      {"MoveJog(x+,CoordType=3)", "-40002"},
      // The kernel has no tool-frame jog: refused rather than reported as running.
      {"MoveJog(x-,CoordType=2,User=1,Tool=2)", "-1"},
      {"MoveJog(,CoordType=2)", "-1"},
      {"MoveJog(j2-,CoordType=1,User=3)", "-30184"},
      {"MoveJog(j2-,CoordType=1,User=12)", "-1"},
      {"MoveJog(j2-,CoordType=1,Tool=-1)", "-1"},
      {"MoveJog(j2-,CoordType=1,User=x)", "-1"},
      {"MoveJog(x+,CoordType)", "-40001"},
      {"MoveJog(x+,Mode=1)", "-30002"},
      {"MoveJog(x+,CoordType=0,User)", "-40002"},
      {"MoveJog(x+,CoordType=0,User=1,Tool)", "-40003"},
      {"MoveJog(a,b,c,d,e)", "-20000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string expected = row.error + ",{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    EXPECT_TRUE(sent.empty()) << listed(sent);
  }
  // An unset tool frame: the user frame is already selected.
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("MoveJog(j1+,CoordType=1,Tool=5)", "-1,{},MoveJog(j1+,CoordType=1,Tool=5);", sent),
            "-1,{},MoveJog(j1+,CoordType=1,Tool=5);");
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const PeerRequest& r) { return r.id == kJog; }))
      << listed(sent);
}

TEST_F(JogCommands, ALostJogPacketIsAFailure) {
  peer_.setUnansweredNext(kJog, kWriteNow, 1);
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("MoveJog(j1+,CoordType=1)", "-1,{},MoveJog(j1+,CoordType=1);", sent),
            "-1,{},MoveJog(j1+,CoordType=1);");
}

TEST_F(JogCommands, BothPortsJogWithNamesNeverSeenBefore) {
  // Each port serves one client at a time: the rig's gives way.
  client_.reset();
  std::unique_ptr<Client> first = acceptedClient(29999, kEventDeadline);
  std::unique_ptr<Client> second = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(first && second);
  std::atomic<int> wrong{0};
  std::atomic<int> answered{0};
  const auto until = Clock::now() + 1s;
  std::vector<std::thread> clients;
  for (Client* port : {first.get(), second.get()}) {
    clients.emplace_back([&, port] {
      Client& client = *port;
      const int number = client.localPort();
      for (int n = 0; Clock::now() < until; ++n) {
        const std::string command = "MoveJog(p" + std::to_string(number) + "n" + std::to_string(n) + ",CoordType=0)";
        const std::string expected = "0,{}," + command + ";";
        if (client.exchange(command, expected) == expected) {
          ++answered;
        } else {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(answered.load(), 2);
  EXPECT_TRUE(brevan_->process().running()) << "brevan ended";
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test::motion
