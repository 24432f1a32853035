// Which file the copy of the data server's output puts a line in, and the
// time of day in front of every copied line.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "sim/plc_host/line_route.h"
#include "sim/plc_host/rotating_log_file.h"

namespace zelor::sim {
namespace ZELOR_TEST_UNIT {

// One parameter of the Route suite: an output line, the route routeLine is expected to give it,
// and a name that the generator at the end of INSTANTIATE_TEST_SUITE_P turns into the test's name,
// so each name must be unique and made only of letters, digits and underscores.
struct RouteCase {
  const char* name;
  const char* line;
  // The expected value is compared with EXPECT_EQ, so LineRoute needs operator== and should be
  // printable for gtest to show the mismatch.
  LineRoute route;
};

class Route : public ::testing::TestWithParam<RouteCase> {};

// Streaming the line into the failure message shows the exact input, since the case name alone
// does not.
TEST_P(Route, GoesWhereItBelongs) { EXPECT_EQ(routeLine(GetParam().line), GetParam().route) << GetParam().line; }

// The cases expect a line logged from kernel_log_drain.cpp, or from a source under algs/src/ (also
// written ../../algs/src/), to go to kKernel. It goes to kBoth when its text holds an alarm,
// EMERGENCY_STOP, [ERROR], an ERR_ planner code, DRV_ALARM or a nonzero AlarmSysCheckAll.
// AlarmSysCheckAll:0 stays kKernel, while :05 counts as nonzero even though it starts with 0.
// Folder and file names must match whole, not as a suffix or inside myalgs, and only inside the
// bracketed prefix. The drain's WARNI drainOnce line, prefixes never closed by ']' and empty lines
// go to kMain.
INSTANTIATE_TEST_SUITE_P(
    Lines, Route,
    ::testing::Values(
        RouteCase{"KernelCycleLine", "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23] S3:1,2,3",
                  LineRoute::kKernel},
        RouteCase{"KernelQueueState",
                  "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23] isRunQueuedCmd:1, "
                  "isPauseCmdFlag:0, isJog:0, gRobotPrfMode:1   ",
                  LineRoute::kKernel},
        RouteCase{"KernelCountOfItsRepeats",
                  "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23] last message repeated 4 times",
                  LineRoute::kKernel},
        RouteCase{"KernelAlarmStaysReadable",
                  "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23] [ALARM]ID Occur:2",
                  LineRoute::kBoth},
        RouteCase{"KernelEmergencyStop",
                  "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23] Command "
                  "OnQueuedCmdStopClearExec EMERGENCY_STOP 1",
                  LineRoute::kBoth},
        RouteCase{"KernelError",
                  "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23] [ERROR]Queued cmd and ring "
                  "buffer is full!",
                  LineRoute::kBoth},
        RouteCase{"KernelPlannerFailure",
                  "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23] inch ERR_PLAN_INV_LIMIT ",
                  LineRoute::kBoth},
        RouteCase{"KernelQueueStateWithoutAlarm",
                  "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23] 3364:runQueuedCmd:1, "
                  "gRobotPrfMode:0, AlarmSysCheckAll:0 gCmdFinishFlag:1 ",
                  LineRoute::kKernel},
        RouteCase{"KernelQueueStateWithAnAlarm",
                  "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23] 3364:runQueuedCmd:1, "
                  "gRobotPrfMode:0, AlarmSysCheckAll:1 gCmdFinishFlag:1 ",
                  LineRoute::kBoth},
        RouteCase{"KernelAlarmStateTenIsNoZero",
                  "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23] AlarmSysCheckAll:05", LineRoute::kBoth},
        RouteCase{"KernelDriveAlarm",
                  "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23] MOVJ t0 1 t1 2 Driver 1 "
                  "DRV_ALARM 5 ErrorCode:0",
                  LineRoute::kBoth},
        RouteCase{"SourceWithoutFolder", "[DEBUG|writeLines@kernel_log_drain.cpp,23] S3:1,2,3", LineRoute::kKernel},
        // Each kernel line names where the kernel logged it.
        RouteCase{"KernelLineAtItsOwnSite",
                  "[DEBUG|PlayBack@algs/src/PTP/stopping/playback.cpp,41] MOVJ pause stop ", LineRoute::kKernel},
        RouteCase{"KernelAlarmAtItsOwnSite",
                  "[DEBUG|AlarmSysSetBit@algs/src/common/kernel/alarms.cpp,30] AlarmSysSetBit(index=25,isOn=1) executed ",
                  LineRoute::kBoth},
        RouteCase{"KernelSourceSpelledFromTheBuildFolder",
                  "[DEBUG|RunSCARA@../../algs/src/control/cycle/run_scara.cpp,12] S3:1,2,3", LineRoute::kKernel},
        RouteCase{"KernelSourceAtAnotherLevel", "[ERROR|f@algs/src/a.cpp,1] S3:1,2,3", LineRoute::kKernel},
        RouteCase{"FolderNamedLikeTheKernelsElsewhere", "[DEBUG|f@svr/myalgs/src/a.cpp,1] S3:1,2,3", LineRoute::kMain},
        RouteCase{"KernelFolderInTheTextOnly", "[DEBUG|f@svr/a.cpp,1] algs/src/b.cpp,2] x", LineRoute::kMain},
        RouteCase{"MailboxWarningIsTheDataServers",
                  "[WARNI|answer@svr/quillon/subProcess/core/packet_mailbox.cpp,35] You will try send null package",
                  LineRoute::kMain},
        // The drain's own warnings are the data server's.
        RouteCase{"DrainWarningAtAnotherLevel",
                  "[WARNI|drainOnce@svr/quillon/subProcess/core/kernel_log_drain.cpp,75] kernel log: 3 lines lost",
                  LineRoute::kMain},
        RouteCase{"DataServerLine", "[DEBUG|start@svr/quillon/quillon.cpp,120] Quillon started", LineRoute::kMain},
        RouteCase{"AnotherFileEndingTheSame", "[DEBUG|f@svr/my_kernel_log_drain.cpp,1] S3:1,2,3", LineRoute::kMain},
        RouteCase{"KernelSourceInTheTextOnly", "[DEBUG|f@svr/a.cpp,1] see kernel_log_drain.cpp,2] x", LineRoute::kMain},
        RouteCase{"NoLineLogPrefix", "initMSQ this->msq = 3", LineRoute::kMain},
        RouteCase{"PrefixNeverClosed", "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23",
                  LineRoute::kMain},
        RouteCase{"EmptyLine", "", LineRoute::kMain}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// One timeOfDayPrefix case: seconds since the epoch plus milliseconds in 0..999, and the exact
// text expected, including its trailing space.
struct StampCase {
  const char* name;
  std::time_t seconds;
  int millis;
  const char* prefix;
};

// Parameterized fixture for the time-of-day prefix; it holds no state of its own.
class Stamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(Stamp, IsTheTimeOfDayWithMilliseconds) {
  // Fixes the process's zone to UTC and makes the C library reread TZ, so a conversion through the
  // local zone gives the UTC time of day whatever the machine is set to.
  setenv("TZ", "UTC", 1);
  tzset();
  // The time point is built from whole seconds, with the milliseconds added as a separate
  // duration, so the prefix must carry the sub-second part.
  const auto at = std::chrono::system_clock::from_time_t(GetParam().seconds) + std::chrono::milliseconds(GetParam().millis);
  EXPECT_EQ(timeOfDayPrefix(at), GetParam().prefix);
}

// 86400 * 20000 = 1,728,000,000 is a UTC midnight, 20000 whole days after the epoch, and it stays
// under 2^31, so the int product does not overflow. Afternoon adds 12*3600 + 34*60 + 56 = 45296 s,
// giving 12:34:56, with 789 ms giving .789. OneMillisecond's 1 ms shows the three-digit zero
// padding (.001), and 86399 s with 999 ms is the last instant before the next midnight.
INSTANTIATE_TEST_SUITE_P(Times, Stamp,
                         ::testing::Values(StampCase{"Midnight", 86400 * 20000, 0, "00:00:00.000 "},
                                           StampCase{"Afternoon", 86400 * 20000 + 12 * 3600 + 34 * 60 + 56, 789,
                                                     "12:34:56.789 "},
                                           StampCase{"LastMillisecondOfTheDay", 86400 * 20000 + 86399, 999,
                                                     "23:59:59.999 "},
                                           StampCase{"OneMillisecond", 86400 * 20000 + 59, 1, "00:00:59.001 "}),
                         [](const ::testing::TestParamInfo<StampCase>& info) { return std::string(info.param.name); });

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::sim
