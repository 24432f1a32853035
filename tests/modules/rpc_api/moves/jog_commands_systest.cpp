// MoveJog through the command ports: the jog kinds, the stop sequence, the
// frames selected from the project, and the refusals that send nothing.
#include <atomic>
#include <deque>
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
      // An index is an integer however written.
      {"MoveJog(J2-,CoordType=1,Tool=-0,User=001)", false, kUser1, kFrame0, {1, 4}},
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
    expectSequence(rest,
                   {{kUserFrame, kWriteNow, row.user}, {kToolFrame, kWriteNow, row.tool}, {kJog, kWriteNow, row.jog}});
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
      {"MoveJog(j2-,CoordType=1,User=1e0)", "-1"},
      {"MoveJog(j2-,CoordType=1,User=0x1)", "-1"},
      {"MoveJog(j2-,CoordType=1,User=+1)", "-1"},
      {"MoveJog(j2-,CoordType=1,Tool=1.0)", "-1"},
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

// A jog belongs to the connection that started it: that connection's end
// sends the stop of MoveJog(); an end that holds no running jog sends nothing.
class JogHangUp : public JogCommands {
 protected:
  enum class End { close, reset };

  // Runs the commands on the rig's client (each answered as expected), ends
  // its connection, and returns the packets sent from then until the next
  // client of the port is served, which it is only once the end is dealt with.
  std::vector<PeerRequest> sentAtEnd(const std::vector<std::pair<std::string, std::string>>& commands, End end) {
    for (const auto& [command, result] : commands) {
      const std::string expected = result + command + ";";
      std::vector<PeerRequest> sent;
      EXPECT_EQ(call(command, expected, sent), expected);
    }
    const std::size_t before = peer_.requests().size();
    end == End::close ? client_->close() : client_->reset();
    client_ = acceptedClient(29999, kEventDeadline);
    EXPECT_TRUE(client_ && client_->exchange("ServoJ()", "-1,{},ServoJ();") == "-1,{},ServoJ();")
        << "port 29999 never served the next client";
    return requestsSince(peer_, before);
  }

  // The jog key's release, then all that MoveJog() sends.
  void expectTheStop(const std::vector<PeerRequest>& sent) {
    ASSERT_EQ(sent.size(), 6u) << listed(sent);
    expectSequence({sent.begin(), sent.begin() + 1}, {{kJog, kWriteNow, {0, 0}}});
    EXPECT_EQ(sent[1].id, kStopClear);
    EXPECT_EQ(sent[2].id, kStartExec);
    expectSequence({sent.begin() + 3, sent.end()},
                   {{kUserFrame, kWriteNow, kFrame0}, {kToolFrame, kWriteNow, kFrame0}, {kJog, kWriteNow, {0, 0}}});
  }
};

TEST_F(JogHangUp, AJogLeftRunningStopsWithItsConnection) {
  const std::string jogged = "MoveJog(j1+,CoordType=1)";
  const std::vector<std::vector<std::pair<std::string, std::string>>> rows = {
      {{jogged, "0,{},"}},
      // Refused before any packet: the jog started before runs on.
      {{jogged, "0,{},"}, {"MoveJog(j2-,CoordType=1,User=3)", "-30184,{},"}},
      {{"MoveJog()", "0,{},"}, {"MoveJog(x+)", "0,{},"}},
  };
  for (const End end : {End::close, End::reset}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.back().first + (end == End::close ? ", then a close" : ", then a reset"));
      expectTheStop(sentAtEnd(row, end));
    }
  }
  EXPECT_TRUE(recorder_.waitForLine("client of port 29999 gone (closed by the peer) with its jog running: stopped",
                                    kEventDeadline));
  EXPECT_TRUE(recorder_.waitForLine("client of port 29999 gone (Connection reset by peer) with its jog running: stopped",
                                    kEventDeadline));
}

TEST_F(JogHangUp, AnEndWithoutARunningJogSendsNothing) {
  const std::string jogged = "MoveJog(j1+,CoordType=1)";
  const std::vector<std::vector<std::pair<std::string, std::string>>> rows = {
      {},
      {{"ServoJ()", "-1,{},"}},
      {{"MoveJog(j1+,CoordType=0)", "-40002,{},"}},
      {{jogged, "0,{},"}, {"MoveJog()", "0,{},"}},
      {{jogged, "0,{},"}, {"MoveJog(foo,CoordType=0)", "0,{},"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.empty() ? std::string("no command") : row.back().first);
    const std::vector<PeerRequest> sent = sentAtEnd(row, End::close);
    EXPECT_TRUE(sent.empty()) << listed(sent);
  }
}

TEST_F(JogHangUp, AJogTheKernelDidNotTakeIsNotHeld) {
  // Lost on its way: the data server never handed it on.
  peer_.setUnansweredNext(kJog, kWriteNow, 1);
  std::vector<PeerRequest> sent = sentAtEnd({{"MoveJog(j1+,CoordType=1)", "-1,{},"}}, End::close);
  EXPECT_TRUE(sent.empty()) << listed(sent);
  // Refused by the kernel (the arm still moving): its answer repeats the
  // request, and the jog that did not start is no success.
  peer_.setReadReply(kJog, {1, 1});
  sent = sentAtEnd({{"MoveJog(j1+,CoordType=1)", "-1,{},"}}, End::reset);
  EXPECT_TRUE(sent.empty()) << listed(sent);
}

TEST_F(JogHangUp, TheKeyIsReleasedInTheMiddleOfTheOtherPortsCommand) {
  std::vector<PeerRequest> sent;
  ASSERT_EQ(call("MoveJog(j1+,CoordType=1)", "0,{},MoveJog(j1+,CoordType=1);", sent),
            "0,{},MoveJog(j1+,CoordType=1);");
  // 30003's MovJ holds the command lock across its packets, which the data
  // server now answers slowly: for seconds.
  std::unique_ptr<Client> other = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(other);
  peer_.setDelays(std::deque<std::chrono::milliseconds>(8, 500ms));
  peer_.setMode(zelor::sim::DataServerPeer::Mode::Delayed);
  const std::size_t before = peer_.requests().size();
  const std::string move = "MovJ(200,0,0,0)";
  other->send(move);
  ASSERT_TRUE(waitFor([&] { return peer_.requests().size() > before; }, kEventDeadline)) << "the MovJ sent nothing";

  client_->close();
  EXPECT_EQ(other->read(std::string("0,{},").size() + move.size() + 1, kEventDeadline), "0,{}," + move + ";");
  ASSERT_TRUE(waitFor([&] { return peer_.requests().size() >= before + 6 + 6; }, kEventDeadline))
      << listed(peer_.requests());
  const std::vector<PeerRequest> all = peer_.requests();
  const std::vector<PeerRequest> after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  const auto release = std::find_if(after.begin(), after.end(), [](const PeerRequest& r) { return r.id == kJog; });
  // The move's last packet is its last queued one; the stop's are immediate.
  const auto lastQueued =
      std::find_if(after.rbegin(), after.rend(), [](const PeerRequest& r) { return r.ctrl == kQueued; });
  ASSERT_NE(release, after.end()) << "no release: " << listed(after);
  ASSERT_NE(lastQueued, after.rend()) << listed(after);
  EXPECT_LT(release - after.begin(), after.rend() - lastQueued - 1)
      << "the release waited for the other port's whole command: " << listed(after);
  // The rest of the stop comes after that command, its packets together.
  const auto clear = std::find_if(after.begin(), after.end(), [](const PeerRequest& r) { return r.id == kStopClear; });
  ASSERT_NE(clear, after.end()) << listed(after);
  EXPECT_GT(clear - after.begin(), after.rend() - lastQueued - 1) << listed(after);
}

TEST_F(JogHangUp, AJogStopsWhenTheProgramStops) {
  std::vector<PeerRequest> sent;
  ASSERT_EQ(call("MoveJog(j1+,CoordType=1)", "0,{},MoveJog(j1+,CoordType=1);", sent),
            "0,{},MoveJog(j1+,CoordType=1);");
  const std::size_t before = peer_.requests().size();
  const int status = brevan_->process().stop(SIGTERM, kStopDeadline);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<PeerRequest> all = peer_.requests();
  expectTheStop({all.begin() + static_cast<std::ptrdiff_t>(before), all.end()});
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
