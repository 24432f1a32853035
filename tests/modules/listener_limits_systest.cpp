// The control program's listeners at the descriptor limit: with brevan
// allowed only a few more descriptors, a crowd on one port runs it out;
// meanwhile it must not spin, and once the crowd is gone every port serves
// again.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/network/http_client_cap.h"
#include "tests/clients/http_client.h"
#include "tests/harness/client_cap_check.h"
#include "tests/harness/listener_probe.h"
#include "tests/modules/support/brevan_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Brevan's descriptor limit is set to its current count plus this, so only a few more connections
// can be accepted.
constexpr int kHeadroom = 8;
// Far more connections than the headroom, so some must remain unaccepted.
constexpr int kCrowd = 40;

struct Port {
  const char* name;
  int port;
  std::function<bool()> serves;  // one normal request
};

// The table is built once, on the first call, and shared by every test in the file.
const std::vector<Port>& ports() {
  static const std::vector<Port> all = {
      {"file server 22001", 22001,
       [] { return httpRequest(22001, "GET", "/file/read/settings/common.json", "", kEventMs).answered; }},
      {"text commands 29999", 29999, [] { return timeToBeServed(29999, kEventDeadline).has_value(); }},
      {"app protocol 6000", 6000,
       [] {
         // This 9-byte frame is sent and must come back unchanged.
         const std::string heartbeat("\0\0\0\0\0\1\0\1\x7f", 9);
         Client app(6000);
         return app.connected() && app.exchange(heartbeat, heartbeat) == heartbeat;
       }},
      {"feedback 30004", 30004, [] { return acceptsAndKeeps(30004); }},
  };
  return all;
}

class BrevanListenerLimits : public ::testing::TestWithParam<int> {};

TEST_P(BrevanListenerLimits, EveryPortServesAgainAfterTheDescriptorLimitWithoutSpinning) {
  const int crowdPort = GetParam();
  Brevan brevan;
  for (const Port& p : ports()) ASSERT_TRUE(waitFor([&] { return listening(p.port); }, kStartUpDeadline)) << p.name;
  for (const Port& p : ports())
    ASSERT_TRUE(waitFor(p.serves, kStartUpDeadline)) << p.name << " not serving before the crowd";
  const pid_t pid = brevan.process().pid();
  // CPU share over one idle second, the baseline for the spin check.
  const double idle = cpuShare(pid, 1000ms);

  rlimit mine{};
  // The test's own limit; its hard value is used to lift brevan's limit again at the end.
  getrlimit(RLIMIT_NOFILE, &mine);
  const int held = descriptorCount(pid);
  // Soft and hard limits are both set. For example, 30 held descriptors give a limit of 38.
  const rlimit limited{static_cast<rlim_t>(held + kHeadroom), static_cast<rlim_t>(held + kHeadroom)};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &limited, nullptr), 0) << std::strerror(errno);

  std::vector<int> crowd;
  for (int i = 0; i < kCrowd; ++i) crowd.push_back(connectNonBlocking(crowdPort));
  // At the limit the rest of the crowd stays in the backlog, unaccepted.
  EXPECT_TRUE(waitFor(
      [&] {
        int waiting = 0;
        for (int fd : crowd) waiting += acceptedByServer(fd, crowdPort) ? 0 : 1;
        // Met only when part of the crowd is still unaccepted and brevan holds at least as many
        // descriptors as before.
        return waiting > 0 && descriptorCount(pid) >= held;
      },
      kEventDeadline))
      << "the crowd never took brevan to its limit: " << descriptorCount(pid) << " of " << held + kHeadroom;
  const double busy = cpuShare(pid, 1500ms);
  // More than 0.3 of a CPU above idle counts as spinning.
  EXPECT_LT(busy, idle + 0.3) << "brevan spins at its descriptor limit (idle " << idle << ")";
  ASSERT_TRUE(brevan.process().running()) << "brevan ended at its descriptor limit";

  // Closing the crowd frees brevan's descriptors; every port must then serve within the deadline.
  for (int fd : crowd) close(fd);
  for (const Port& p : ports())
    EXPECT_TRUE(waitFor(p.serves, kEventDeadline)) << p.name << " does not serve after the crowd";
  const rlimit open{mine.rlim_max, mine.rlim_max};
  // The result is not checked, since the test's assertions are already done.
  prlimit(pid, RLIMIT_NOFILE, &open, nullptr);
}

TEST(FileServerClientCap, ACrowdBeyondTheCapWaitsAndIsServedAsClientsLeave) {
  Brevan brevan;
  ASSERT_TRUE(waitFor([] { return listening(22001); }, kStartUpDeadline));
  checkClientCap(22001, static_cast<int>(zelor::common::network::kHttpMaxClients),
                 static_cast<int>(zelor::common::network::kHttpMaxClientsPerPeer), "/file/read/settings/common.json",
                 [](int timeoutMs) {
                   return httpRequest(22001, "GET", "/file/read/settings/common.json", "", timeoutMs).answered;
                 });
}

// The test runs once with the crowd on 22001 and once on 30004, named on_22001 and on_30004.
INSTANTIATE_TEST_SUITE_P(Crowds, BrevanListenerLimits, ::testing::Values(22001, 30004),
                         [](const ::testing::TestParamInfo<int>& info) { return "on_" + std::to_string(info.param); });

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
