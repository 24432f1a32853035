// The run command shares the machine's network, where the data server would
// re-address an interface named eth2: it stops before anything else while one
// exists.
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "tests/harness/process.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;

int realIp(const std::string& args) { return zelor::test::runProcess({"/bin/sh", "-c", "/sbin/ip " + args}).exitCode; }

TEST(RunCommandEth2, StopsWithAMessageWhileAnInterfaceNamedEth2Exists) {
  ASSERT_NE(std::getenv("ZELOR_HOST_TOOLS_LOG"), nullptr) << "run through tests/harness/isolate.sh";
  ASSERT_EQ(realIp("link add eth2 type veth peer name eth2p"), 0);
  const std::string run = std::string(zelor::test::built::kSourceDir) + "/scripts/run.sh";
  const zelor::test::ProcessResult r = zelor::test::runProcess({"/usr/bin/env", "-u", "ZELOR_ALLOW_ETH2", run});
  realIp("link del eth2");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("has a network interface named eth2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ZELOR_ALLOW_ETH2=1"), std::string::npos) << r.err;
  // Nothing was built or installed before the stop.
  EXPECT_EQ(r.out, "");
}

}  // namespace ZELOR_TEST_UNIT
