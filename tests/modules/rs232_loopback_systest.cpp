// The data server's RS-232 loop-back service in the PLC-runtime stand-in: a
// pseudo-terminal pair linked at /dev/ttymxc4 before the host starts, the
// test holding the far end of the cable.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness/private_dev.h"
#include "tests/modules/support/data_server_host.h"
#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using zelor::test::DataServerHost;
using zelor::test::SerialCable;

constexpr const char* kPort = "/dev/ttymxc4";

// What arrives on fd until want is in it or the time is up.
std::string receiveUntil(int fd, const std::string& want, std::chrono::milliseconds wait) {
  std::string got;
  zelor::test::waitFor(
      [&] {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
          char buffer[256];
          const ssize_t n = read(fd, buffer, sizeof buffer);
          if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        }
        return got.find(want) != std::string::npos;
      },
      wait, 5ms);
  return got;
}

TEST(Rs232LoopBack, TextComesBackAndAFailedEchoOpensThePortAgain) {
  std::string why;
  ASSERT_TRUE(zelor::test::privateDev(why, {"zero", "urandom", "random"})) << why << ": " << std::strerror(errno);
  auto cable = std::make_unique<SerialCable>(kPort);
  ASSERT_TRUE(cable->ready());
  DataServerHost host;
  ASSERT_TRUE(host.started()) << host.diagnostics();

  ASSERT_EQ(write(cable->master(), "hello", 5), 5);
  EXPECT_NE(receiveUntil(cable->master(), "hello", zelor::test::kStartUpDeadline).find("hello"), std::string::npos)
      << host.diagnostics();

  // Bytes keep coming while the service reads; then the far end goes and
  // the echo fails.
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(write(cable->master(), "x", 1), 1);
    std::this_thread::sleep_for(200ms);
  }
  cable.reset();
  EXPECT_TRUE(zelor::test::waitFor([&] { return host.diagnostics().find("write device error") != std::string::npos; },
                                   zelor::test::kEventDeadline))
      << host.diagnostics();

  // A new cable at the same name: the service opens it and echoes again.
  cable = std::make_unique<SerialCable>(kPort);
  ASSERT_TRUE(cable->ready());
  bool echoed = false;
  // The service may have read the first bytes before it had the port again.
  for (int attempt = 0; attempt < 5 && !echoed; ++attempt) {
    ASSERT_EQ(write(cable->master(), "again", 5), 5);
    echoed = receiveUntil(cable->master(), "again", zelor::test::kEventDeadline).find("again") != std::string::npos;
  }
  EXPECT_TRUE(echoed) << host.diagnostics();
  EXPECT_TRUE(host.running());
}

TEST(Rs232LoopBack, TheDeliveredDataServerAnswersNoDiscoveryQuestion) {
  DataServerHost host;
  ASSERT_TRUE(host.started()) << host.diagnostics();
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(6000);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval timeout{0, 200000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const std::string question = "WhoisZelorW7";
  EXPECT_TRUE(zelor::test::staysFalse(
      [&] {
        sendto(fd, question.data(), question.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        char buffer[32];
        return recv(fd, buffer, sizeof buffer, 0) > 0;
      },
      2s, 10ms));
  close(fd);
}

}  // namespace ZELOR_TEST_UNIT
