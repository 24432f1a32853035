// A sender on its own record and validity flag: the whole-record packet, its
// thread, and a re-initialisation that is not held up by a record that is
// never valid.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/harness/fifo_policy.h"
#include "modules/realtime_data/realtime_data_sender.h"
#include "tests/harness/wait_for.h"

namespace zelor::modules::realTimeData {
namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A port free in this test's own network namespace.
std::uint16_t freePort() {
  // Binding port 0 lets the kernel pick a free loopback port, which getsockname reads back. The
  // socket is closed before init binds that port again.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

int connectTo(std::uint16_t port) {
  // Up to 100 attempts, 20 ms apart, give the sender about two seconds to start listening.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

std::string readBytes(int fd, std::size_t size, std::chrono::milliseconds timeout) {
  std::string got;
  const auto deadline = Clock::now() + timeout;
  // Reading stops at size bytes, at the deadline, or on a closed connection or error. The recv
  // length is capped at what is still missing, so no bytes of the next packet are taken.
  while (got.size() < size && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) != 1) continue;
    char buf[4096];
    const ssize_t n = recv(fd, buf, std::min(sizeof buf, size - got.size()), 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

class Sender : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* b = reinterpret_cast<unsigned char*>(&record_);
    // The byte value i * 3 + 5 wraps modulo 256 and gives a varying pattern to compare against.
    for (std::size_t i = 0; i < sizeof record_; ++i) b[i] = static_cast<unsigned char>(i * 3 + 5);
    sender_.setDataSource(&record_);
    sender_.setValidFlag(&flag_);
  }
  RealTimeData_t record_{};
  // A nonzero flag marks the record as valid to send. The re-initialisation test clears it.
  std::uint16_t flag_ = 1;
  std::uint16_t port_ = freePort();
  tcpipRealTimeDataSender sender_;
};

TEST_F(Sender, SendsTheWholeRecordWithItsLengthInFront) {
  ASSERT_EQ(sender_.init(port_, 8, 10, 0), 0);
  EXPECT_EQ(sender_.period(), 8);
  const int fd = connectTo(port_);
  ASSERT_GE(fd, 0);
  // Each packet is 1440 bytes. Its first two bytes, A0 05, are 0x05A0 = 1440 in little-endian
  // order. The rest must match the record from byte 2 on.
  const std::string two = readBytes(fd, 2 * 1440, 3s);
  ASSERT_EQ(two.size(), 2u * 1440);
  for (int k = 0; k < 2; ++k) {
    const char* p = two.data() + k * 1440;
    EXPECT_EQ(static_cast<unsigned char>(p[0]), 0xA0);
    EXPECT_EQ(static_cast<unsigned char>(p[1]), 0x05);
    EXPECT_EQ(std::memcmp(p + 2, reinterpret_cast<const char*>(&record_) + 2, 1438), 0) << "packet " << k;
  }
  close(fd);
}

// The policy of this process's thread of that name, or -1 when none has it.
int policyOfThread(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (!std::getline(comm, line) || line != name) continue;
    // Each directory under /proc/self/task is named by a thread id, and sched_getscheduler takes
    // that id.
    return sched_getscheduler(static_cast<pid_t>(std::stol(task.path().filename().string())));
  }
  return -1;
}

TEST_F(Sender, ItsThreadIsNamedAfterItsPortAndRunsRealTimeWherePermitted) {
  const bool fifo = test::fifoPermitted();
  ASSERT_EQ(sender_.init(port_, 8, 10, 0), 0);
  // "feedback" plus a port of up to five digits fits the 15 characters a thread name can hold.
  const std::string name = "feedback" + std::to_string(port_);
  int policy = -1;
  ASSERT_TRUE(test::waitFor([&] { return (policy = policyOfThread(name)) != -1; }, 3s)) << "no thread " << name;
  EXPECT_EQ(policy, fifo ? SCHED_FIFO : SCHED_OTHER);
}

TEST_F(Sender, WithoutADataSourceNothingIsFormatted) {
  tcpipRealTimeDataSender bare;
  EXPECT_EQ(bare.formatSendBuffer(), -1);
}

TEST_F(Sender, ReinitialisingIsNotHeldUpByARecordThatIsNeverValid) {
  // atomic_ref is used because the sender's thread reads flag_ while the test writes it.
  std::atomic_ref<std::uint16_t>(flag_).store(0);
  ASSERT_EQ(sender_.init(port_, 4, 10, 0), 0);
  const int fd = connectTo(port_);
  ASSERT_GE(fd, 0);
  // The timer task now waits for the flag.
  ASSERT_TRUE(test::waitFor([&] { return sender_.validityWaits() >= 1; }, 3s));
  const auto start = Clock::now();
  // The second init, with period 8, has to stop the running task while that task is waiting on the
  // invalid flag.
  ASSERT_EQ(sender_.init(port_, 8, 10, 0), 0);
  EXPECT_LT(Clock::now() - start, 1s) << "the stop waited for the flag";
  EXPECT_TRUE(readBytes(fd, 1, 100ms).empty()) << "sent while the record was not valid";
  EXPECT_GE(sender_.validityWaits(), 1u);

  // Once the flag turns valid again, a full 1440-byte packet must arrive on the connection made
  // before the re-initialisation.
  std::atomic_ref<std::uint16_t>(flag_).store(1);
  const std::string packet = readBytes(fd, 1440, 3s);
  ASSERT_EQ(packet.size(), 1440u) << "sending did not resume";
  EXPECT_EQ(static_cast<unsigned char>(packet[0]), 0xA0);
  close(fd);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::modules::realTimeData
