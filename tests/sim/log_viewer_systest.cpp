// The run command's viewer of the log channels: every channel's lines, each
// marked with its channel, and the lines of one pass over the channels in
// one write, so that the run's filter behind it wakes once for them all.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "install_paths.h"
#include "lib/log/log_line.h"
#include "tests/harness/deadlines.h"

extern char** environ;

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

void putLine(int channel, const std::string& text) {
  const int queue = msgget(ftok(zelor::paths::kLogKeyPath, channel), IPC_CREAT | 0666);
  ASSERT_GE(queue, 0);
  spdlog::LogLine line{};
  line.type = spdlog::kLogLineType;
  std::memcpy(line.text, text.data(), text.size());
  ASSERT_EQ(msgsnd(queue, &line, sizeof line.text, IPC_NOWAIT), 0);
}

TEST(LogViewer, TheLinesWaitingOnTheChannelsLeaveInOneWrite) {
  putLine(2, "first\n");
  putLine(2, "second");
  putLine(5, "third\r\n");
  // Its output a packet socket: each write it makes arrives as one packet.
  int output[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, output), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(built::kLogView), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, built::kLogView, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);

  pollfd ready{output[0], POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, kEventMs), 1) << "no output";
  char packet[65536];
  const ssize_t got = recv(output[0], packet, sizeof packet, 0);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(packet, static_cast<std::size_t>(got)), "[ch02] first\n[ch02] second\n[ch05] third\n");

  // A line that comes later comes in a write of its own.
  putLine(15, "later");
  ASSERT_EQ(poll(&ready, 1, kEventMs), 1) << "no output";
  const ssize_t next = recv(output[0], packet, sizeof packet, 0);
  EXPECT_EQ(std::string(packet, static_cast<std::size_t>(std::max<ssize_t>(next, 0))), "[ch15] later\n");

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(output[0]);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
