// A jog is a held key, on the whole stack: the jog a 29999 client started
// stops when that client's connection ends (a close or a reset), also while
// port 30003 is busy, and a connection that holds no running jog (it never
// jogged, it stopped its own jog, or the kernel refused its jog) ends without
// touching the queued moves.
#include <atomic>

#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// The control program's line for a jog it stopped at a connection's end.
constexpr const char* kHangUpLine = "with its jog running";
constexpr const char* kHangUpStopped = "with its jog running: stopped as by MoveJog(), reply 0,{},";
// The feedback's joints change by at most this much while the arm stands.
constexpr double kStill = 0.01;

class JogHangUpStack : public WholeStack {
 protected:
  void SetUp() override {
    // Left-handed, as the kernel's arm orientation starts; joint 1 has room
    // to jog for many seconds.
    ASSERT_NO_FATAL_FAILURE(start("0,-90,-50,0"));
    ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
    ASSERT_TRUE(atRest(kEventDeadline));
  }

  // A 29999 client whose MoveJog(J1+) was answered and moves joint 1.
  std::unique_ptr<Client> joggingClient() {
    std::unique_ptr<Client> client = acceptedClient(29999, kEventDeadline);
    if (!client) {
      ADD_FAILURE() << "port 29999 never served a client";
      return nullptr;
    }
    const Four before = feedback_->joints();
    // The jog's frame loads and packets are several exchanges: slow under load.
    const std::string reply = ask(*client, "MoveJog(J1+)", 20s);
    if (reply != "0,{},MoveJog(J1+);") {
      ADD_FAILURE() << "MoveJog(J1+) answered \"" << reply << "\"";
      return nullptr;
    }
    if (!waitFor([&] { return feedback_->joints()[0] > before[0] + 1.0; }, kEventDeadline)) {
      ADD_FAILURE() << "joint 1 did not move: from " << text(before) << " to " << text(feedback_->joints());
      return nullptr;
    }
    return client;
  }

  // The arm stands from half a second after the connection ended on: the
  // joints then and one second later are the same.
  void expectStillHalfASecondAfter(Clock::time_point ended) {
    std::this_thread::sleep_until(ended + 500ms);
    const Four then = feedback_->joints();
    std::this_thread::sleep_for(1s);
    const Four later = feedback_->joints();
    EXPECT_TRUE(near(then, later, kStill)) << "joint 1 went on after its client had gone: 0.5 s after the end "
                                           << text(then) << ", 1 s later " << text(later);
  }

  // A joint move of joint 1 by degrees from where the arm stands, long
  // enough to be under way while a connection ends. Queued on a 30003
  // connection of its own; the target.
  Four queueLongMove(double degrees) {
    const Four start = feedback_->joints();
    const Four target = {start[0] + degrees, start[1], start[2], start[3]};
    char line[200];
    std::snprintf(line, sizeof line, "JointMovJ(%.4f,%.4f,%.4f,%.4f)", target[0], target[1], target[2], target[3]);
    const std::string expected = "0,{}," + std::string(line) + ";";
    EXPECT_EQ(command(30003, line, expected, kEventDeadline), expected);
    EXPECT_TRUE(waitFor([&] { return !near(feedback_->joints(), start, 0.5); }, kEventDeadline))
        << "the move never started";
    return target;
  }

  // The arm's joints reach the target and stand there.
  bool jointsArrivedAt(const Four& target, std::chrono::milliseconds timeout) {
    return waitFor([&] { return near(feedback_->joints(), target, 0.01); }, timeout) && atRest(kEventDeadline) &&
           near(feedback_->joints(), target, 0.01);
  }
};

TEST_F(JogHangUpStack, AJogStopsWhenItsClientCloses) {
  std::unique_ptr<Client> client = joggingClient();
  ASSERT_TRUE(client);
  client->close();
  expectStillHalfASecondAfter(Clock::now());
  EXPECT_TRUE(channel15_.waitForLine(kHangUpStopped, kEventDeadline)) << linesWith(kHangUpLine);
  EXPECT_NE(linesWith("client of port 29999 gone (closed by the peer)"), "") << linesWith(kHangUpLine);
  EXPECT_TRUE(linesWith("alarm").empty()) << linesWith("alarm");
}

TEST_F(JogHangUpStack, AJogStopsWhenItsClientResets) {
  std::unique_ptr<Client> client = joggingClient();
  ASSERT_TRUE(client);
  client->reset();
  expectStillHalfASecondAfter(Clock::now());
  EXPECT_TRUE(channel15_.waitForLine(kHangUpStopped, kEventDeadline)) << linesWith(kHangUpLine);
  EXPECT_NE(linesWith("client of port 29999 gone (Connection reset by peer)"), "") << linesWith(kHangUpLine);
}

TEST_F(JogHangUpStack, AJogStopsWhileTheOtherPortIsBusy) {
  std::unique_ptr<Client> client = joggingClient();
  ASSERT_TRUE(client);
  // 30003's client asks for the joints back to back: its command thread
  // takes the exchange with the data server again and again.
  std::unique_ptr<Client> other = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(other);
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  std::thread busy([&] {
    while (!done) {
      const std::string reply = ask(*other, "GetAngle()", kEventDeadline);
      ++(reply.rfind("0,{", 0) == 0 ? answered : wrong);
    }
  });
  ASSERT_TRUE(waitFor([&] { return answered >= 5; }, kEventDeadline)) << "30003 is not answering";

  client->close();
  const int before = answered;
  expectStillHalfASecondAfter(Clock::now());
  EXPECT_GT(answered - before, 5) << "30003 stopped answering";
  done = true;
  busy.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(channel15_.waitForLine(kHangUpStopped, kEventDeadline)) << linesWith(kHangUpLine);
}

TEST_F(JogHangUpStack, ConnectionsWithoutARunningJogLeaveQueuedMovesAlone) {
  // A client that jogged and stopped its own jog.
  std::unique_ptr<Client> jogged = joggingClient();
  ASSERT_TRUE(jogged);
  ASSERT_EQ(ask(*jogged, "MoveJog()", 20s), "0,{},MoveJog();");
  ASSERT_TRUE(atRest(kEventDeadline)) << "joint 1 went on after MoveJog()";

  Four target = queueLongMove(60);
  jogged->close();
  EXPECT_TRUE(jointsArrivedAt(target, kEventDeadline))
      << "the move stopped when a client that had stopped its jog left: target " << text(target) << " joints "
      << text(feedback_->joints());

  // A client that never had a jog: a refused one does not count.
  std::unique_ptr<Client> idle = acceptedClient(29999, kEventDeadline);
  ASSERT_TRUE(idle);
  EXPECT_EQ(ask(*idle, "MoveJog(J1+,CoordType=0)"), "-40002,{},MoveJog(J1+,CoordType=0);");
  EXPECT_EQ(ask(*idle, "RobotMode()"), "0,{5},RobotMode();");
  target = queueLongMove(-60);
  idle->reset();
  EXPECT_TRUE(jointsArrivedAt(target, kEventDeadline))
      << "the move stopped when a client without a jog left: target " << text(target) << " joints "
      << text(feedback_->joints());

  // A client whose jog the kernel refused, the arm being on its way.
  target = queueLongMove(60);
  std::unique_ptr<Client> refused = acceptedClient(29999, kEventDeadline);
  ASSERT_TRUE(refused);
  EXPECT_EQ(ask(*refused, "MoveJog(J1+)", 20s), "-1,{},MoveJog(J1+);") << "a jog that did not start";
  refused->close();
  EXPECT_TRUE(jointsArrivedAt(target, kEventDeadline))
      << "the move stopped when a client whose jog was refused left: target " << text(target) << " joints "
      << text(feedback_->joints());

  EXPECT_EQ(linesWith(kHangUpLine), "");
  EXPECT_TRUE(linesWith("alarm").empty()) << linesWith("alarm");
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
