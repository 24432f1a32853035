// The motion library driven by a host that knows only its published
// interface (tests/deliverables/parts_host/parts_host.c): a callback table of
// exactly eight entries with an inaccessible page right behind it.
#include <string>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "tests/harness/process.h"

namespace ZELOR_TEST_UNIT {

TEST(PartsHost, DrivesTheMotionLibraryThroughEightCallbacks) {
  const auto r = zelor::test::runProcess(
      {ZELOR_PARTS_HOST, zelor::test::built::kUtils, zelor::test::built::kExcitBufferStandIn,
       zelor::test::built::kVantrel});
  ASSERT_TRUE(r.started);
  ASSERT_FALSE(r.timedOut) << r.out << r.err;
  // A read past the table ends the host by SIGSEGV.
  ASSERT_EQ(r.signal, 0) << "the host ended by signal " << r.signal << "\n" << r.out << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* step : {"version 3.3.4\n", "init done\n", "parameters loaded\n", "enable answered\n",
                           "move queued at index 2\n", "null vision logged\n", "host done\n"}) {
    EXPECT_NE(r.out.find(step), std::string::npos) << "missing \"" << step << "\" in\n" << r.out << r.err;
  }
}

}  // namespace ZELOR_TEST_UNIT
