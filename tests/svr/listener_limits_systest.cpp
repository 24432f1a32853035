// Every listener of the data server at the descriptor limit: with the host
// process allowed only a few more descriptors, a crowd of connections to one
// port runs it out; meanwhile the process (which runs the 4 ms cycle) must
// not spin, and once the crowd is gone the port serves again within 1 s.
// The data port also against silent, dripping and endless clients: a normal
// client is served beside them and the memory comes back after them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/network/http_client_cap.h"
#include "tests/clients/modbus_master.h"
#include "tests/harness/client_cap_check.h"
#include "tests/harness/http_abuse.h"
#include "tests/harness/listener_probe.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;

// Descriptors left to the host above what it holds when the crowd comes:
// fewer than any port's client cap, so every port meets the limit.
constexpr int kHeadroom = 8;
constexpr int kCrowd = 40;

struct Listener {
  const char* name;
  int port;
  std::function<bool()> serves;  // one normal request, answered
};

std::string nameOf(const ::testing::TestParamInfo<Listener>& info) { return info.param.name; }

class ListenerLimits : public RecordingHost, public ::testing::WithParamInterface<Listener> {};

TEST_P(ListenerLimits, ServesAgainAfterTheDescriptorLimitWithoutSpinning) {
  const Listener& l = GetParam();
  start();
  const pid_t pid = host_->pid();
  ASSERT_TRUE(l.serves()) << "not serving before the crowd";
  const double idle = cpuShare(pid, 1000ms);

  rlimit mine{};
  getrlimit(RLIMIT_NOFILE, &mine);
  mine.rlim_cur = mine.rlim_max;
  setrlimit(RLIMIT_NOFILE, &mine);
  const int held = descriptorCount(pid);
  const rlimit limited{static_cast<rlim_t>(held + kHeadroom), static_cast<rlim_t>(held + kHeadroom)};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &limited, nullptr), 0) << std::strerror(errno);

  std::vector<int> crowd;
  for (int i = 0; i < kCrowd; ++i) crowd.push_back(connectNonBlocking(l.port));
  // The numbers below the limit may leave a hole or two.
  EXPECT_TRUE(waitFor([&] { return descriptorCount(pid) >= held + kHeadroom - 2; }, kEventDeadline))
      << "the crowd never took the host to its limit: " << descriptorCount(pid) << " of " << held + kHeadroom;
  const double busy = cpuShare(pid, 1500ms);
  EXPECT_LT(busy, idle + 0.3) << "the host spins at its descriptor limit (idle " << idle << ")";

  ASSERT_TRUE(host_->running()) << "the host ended at its descriptor limit";
  for (int fd : crowd) close(fd);
  EXPECT_TRUE(waitFor(l.serves, kEventDeadline)) << "the port does not serve after the crowd left";
  const rlimit open{mine.rlim_max, mine.rlim_max};
  prlimit(pid, RLIMIT_NOFILE, &open, nullptr);
}

class DataPortClientCap : public RecordingHost {};

TEST_F(DataPortClientCap, ACrowdBeyondTheCapWaitsAndIsServedAsClientsLeave) {
  start();
  ASSERT_EQ(httpRequest(kDataPort, "GET", "/properties/axis", "", kEventMs).status, 200);
  checkClientCap(
      kDataPort, static_cast<int>(zelor::common::network::kHttpMaxClients),
      static_cast<int>(zelor::common::network::kHttpMaxClientsPerPeer), "/properties/axis",
      [](int timeoutMs) { return httpRequest(kDataPort, "GET", "/properties/axis", "", timeoutMs).status == 200; });
}

INSTANTIATE_TEST_SUITE_P(
    DataServer, ListenerLimits,
    ::testing::Values(
        Listener{"conveyor_8080", 8080, [] { return acceptsAndKeeps(8080); }},
        Listener{"vision_8888", 8888, [] { return acceptsAndKeeps(8888); }},
        Listener{"debug_11000", 11000, [] { return acceptsAndKeeps(11000); }},
        Listener{"data_http_12345", kDataPort,
                 [] { return httpRequest(kDataPort, "GET", "/properties/axis", "", kEventMs).status == 200; }},
        Listener{"modbus_502", 502,
                 [] {
                   ModbusMaster master(0ms);
                   if (!master.connected()) return false;
                   std::uint16_t v = 0;
                   return modbus_read_registers(master.ctx(), 1300, 1, &v) == 1;
                 }}),
    nameOf);

bool readsAxis(int timeoutMs) { return httpRequest(kDataPort, "GET", "/properties/axis", "", timeoutMs).status == 200; }

class DataPortCrowd : public RecordingHost, public ::testing::WithParamInterface<CrowdCase> {};

TEST_P(DataPortCrowd, ANormalClientIsServedBesideItAndTheMemoryComesBack) {
  start();
  checkCrowdBesideANormalClient(kDataPort, host_->pid(), GetParam(),
                                static_cast<int>(zelor::common::network::kHttpMaxClientsPerPeer),
                                "/properties/axis", readsAxis);
}

INSTANTIATE_TEST_SUITE_P(Crowds, DataPortCrowd, ::testing::ValuesIn(crowdCases()), crowdCaseName);

TEST_F(DataPortClientCap, AHeaderLineOfOneMebibyteIsEndedAndItsMemoryGivenBack) {
  start();
  checkEndlessHeaderLine(kDataPort, host_->pid(), "/properties/axis", readsAxis);
}

}  // namespace ZELOR_TEST_UNIT
