// The conveyor camera's "&"-ended messages read from a socket: text before
// "&", nothing after it taken, the size bound, and the ends of a connection.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "svr/quillon/subProcess/data/routes/io/vision_message_reader.h"

namespace ZELOR_TEST_UNIT {

using vision_message::Status;

constexpr std::size_t kLimit = 1024;

class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); }
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fds_[0], bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void closePeer() {
    close(fds_[0]);
    fds_[0] = -1;
  }
  Status read(std::string& text) { return vision_message::read(fds_[1], kLimit, text); }

  int fds_[2] = {-1, -1};
};

TEST_F(SocketPair, MessagesSentBackToBackAreReadOneByOne) {
  const std::string longest(kLimit - 1, 'x');
  send("10.0;20.0;0;1234&10.0;20.0;0;1234&&" + longest + "&tail");
  struct Case {
    Status status;
    std::string text;
  };
  const std::vector<Case> expected = {
      {Status::kMessage, "10.0;20.0;0;1234"},
      {Status::kMessage, "10.0;20.0;0;1234"},
      {Status::kMessage, ""},
      {Status::kMessage, longest},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string text = "left over";
    EXPECT_EQ(read(text), expected[i].status) << i;
    EXPECT_EQ(text, expected[i].text) << i;
  }
  // Nothing after the last "&" was taken from the socket.
  char rest[8] = {};
  EXPECT_EQ(recv(fds_[1], rest, sizeof rest, MSG_DONTWAIT), 4);
  EXPECT_EQ(std::string(rest, 4), "tail");
}

TEST_F(SocketPair, AMessageThatFillsTheBufferWithoutTheEndIsRefused) {
  send(std::string(kLimit, 'y') + "z&");
  std::string text;
  EXPECT_EQ(read(text), Status::kTooLong);
  EXPECT_LT(text.size(), kLimit);
  // The read stopped at the bound: the rest is still waiting.
  char rest[4] = {};
  EXPECT_EQ(recv(fds_[1], rest, sizeof rest, MSG_DONTWAIT), 2);
}

TEST_F(SocketPair, APeerThatClosesEndsTheRead) {
  std::string text;
  send("partial");
  closePeer();
  EXPECT_EQ(read(text), Status::kReceiveError);
  EXPECT_EQ(read(text), Status::kReceiveError);
}

TEST_F(SocketPair, ShuttingTheSocketDownWakesAWaitingRead) {
  std::string text;
  ASSERT_EQ(shutdown(fds_[1], SHUT_RDWR), 0);
  EXPECT_EQ(read(text), Status::kReceiveError);
}

TEST(VisionMessage, ADescriptorThatIsNoSocketIsAnError) {
  const int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  std::string text;
  EXPECT_EQ(vision_message::read(file, kLimit, text), Status::kReceiveError);
  close(file);
  // A closed descriptor fails the wait itself.
  EXPECT_EQ(vision_message::read(file, kLimit, text), Status::kWaitError);
}

// A peer that goes quiet, before a message or half way through one, ends
// the read once the idle time has passed since the last byte, not before.
TEST_F(SocketPair, AQuietPeerEndsTheReadAfterTheIdleTime) {
  constexpr int kIdleMs = 150;
  for (const std::string& sent : {std::string(), std::string("10.0;20")}) {
    SCOPED_TRACE("sent: " + sent);
    if (!sent.empty()) send(sent);
    std::string text;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(vision_message::read(fds_[1], kLimit, text, kIdleMs), Status::kIdle);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(kIdleMs));
    EXPECT_LT(took, std::chrono::milliseconds(kIdleMs + 2000));
  }
  // A message that is there within the idle time is read whole.
  send("1;2;3&");
  std::string text;
  EXPECT_EQ(vision_message::read(fds_[1], kLimit, text, kIdleMs), Status::kMessage);
  EXPECT_EQ(text, "1;2;3");
}

}  // namespace ZELOR_TEST_UNIT
