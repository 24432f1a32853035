// The run command's terminal over a day of clients: the lines of clients that
// come and go are folded by kind, their counts shown when a window ends,
// before the run's own next line or at its end, and the rest of a message of
// several lines goes with its first line.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/run_filter/terminal_filter.h"

namespace zelor::sim {
namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using Clock = TerminalFilter::Clock;

std::string accepted(int port, int peer) {
  return "[brevan] [TCPServer_TCPIP::waitConnect] port:" + std::to_string(port) +
         " accepted connection from ip:127.0.0.1 port:" + std::to_string(peer);
}
std::string ended(int port) {
  return "[brevan] [tcpipCall] port:" + std::to_string(port) +
         " client ended (closed by the peer), the port takes the next one";
}

// What the terminal shows for the lines, each `step` after the one before;
// then the end of the input.
struct Feed {
  TerminalFilter filter;
  Clock::time_point now = Clock::time_point{} + 1h;
  std::vector<std::string> shown;

  void line(const std::string& text, Clock::duration step = 10ms) {
    now += step;
    filter.Take(text, now, shown);
  }
  void idle(Clock::duration d) {
    now += d;
    filter.Tick(now, shown);
  }
  std::vector<std::string> end() {
    filter.Finish(shown);
    return shown;
  }
};

TEST(TerminalFilterClients, AHundredShortLivedClientsTakeTheirFirstLinesAndACount) {
  Feed feed;
  feed.line("controller running (pids 1 2 3 4); Ctrl-C stops it");
  for (int i = 0; i < 100; ++i) {
    feed.line(accepted(29999, 40000 + i));
    feed.line(ended(29999));
  }
  // Another server's clients are a kind of their own; other lines pass as before.
  feed.line(accepted(30003, 50000));
  feed.line("[ch15] [2026-05-01 10:00:04.000] [15] [error] [refuse#15] files reading is failed");
  feed.line(accepted(30003, 50001));
  // The counts come before the run's own next line.
  feed.line("controller stopped");
  EXPECT_EQ(feed.end(), (std::vector<std::string>{
                            "controller running (pids 1 2 3 4); Ctrl-C stops it",
                            accepted(29999, 40000),
                            ended(29999),
                            accepted(30003, 50000),
                            "[ch15] [2026-05-01 10:00:04.000] [15] [error] [refuse#15] files reading is failed",
                            "[brevan] 99 more client lines like: [TCPServer_TCPIP::waitConnect] port:29999 accepted "
                            "connection from ip:127.0.0.1 port:40099",
                            "[brevan] 99 more client lines like: [tcpipCall] port:29999 client ended (closed by "
                            "the peer), the port takes the next one",
                            // One line counted is shown as it came.
                            accepted(30003, 50001),
                            "controller stopped",
                        }));
}

// A window is a minute from the kind's line: its count comes when it ends,
// whether or not another line comes, and opens the next; a kind quiet for a
// whole window is shown afresh.
TEST(TerminalFilterClients, CountsComeWhenTheirWindowEnds) {
  const std::string modbus = "[quillon] New connection from 127.0.0.1:5";
  Feed feed;
  feed.line(modbus + "1000 on socket 35");
  feed.line(modbus + "1001 on socket 36", 20s);
  feed.line(modbus + "1002 on socket 37", 20s);
  feed.idle(19s);
  EXPECT_EQ(feed.shown.size(), 1u);
  EXPECT_EQ(feed.filter.NextDue(), feed.now + 1s);
  feed.idle(1s);
  ASSERT_EQ(feed.shown.size(), 2u);
  EXPECT_EQ(feed.shown[1], "[quillon] 2 more client lines like: New connection from 127.0.0.1:51002 on socket 37");

  // Within the window the count opened: counted again.
  feed.line(modbus + "1003 on socket 38", 30s);
  feed.idle(30s);
  ASSERT_EQ(feed.shown.size(), 3u);
  EXPECT_EQ(feed.shown[2], modbus + "1003 on socket 38");
  // A window without a line closes the kind.
  feed.idle(60s);
  EXPECT_EQ(feed.filter.NextDue(), Clock::time_point::max());
  feed.line(modbus + "1004 on socket 39", 5min);
  EXPECT_EQ(feed.end().back(), modbus + "1004 on socket 39");
  EXPECT_EQ(feed.shown.size(), 4u);
}

// A repeat count and the rest of a message of several lines follow the line
// they belong to: a folded client line takes its repeats with it, and the
// tail of a multi-line reply logged at info level stays hidden although it
// names GetErrorID.
TEST(TerminalFilterClients, RepeatsAndTheRestOfAMessageFollowTheirLine) {
  const std::string info = "[ch15] [2026-05-01 10:00:00.000] [15] [info] [CallProcess#158] func = geterrorid args =  ";
  const std::string warning = "[ch15] [2026-05-01 10:00:00.000] [15] [warning] [refusedByMode#26] two lines";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"a multi-line reply at info level",
       {info + "return = 0,{[[],[],", "[ch15]+ [],[],[],[]]", "[ch15]+ },GetErrorID();"},
       {}},
      {"a warning of two lines", {warning, "[ch15]+ the second"}, {warning, "[ch15]+ the second"}},
      {"repeats of a folded client line",
       {accepted(29999, 1), accepted(29999, 2), "[brevan] last message repeated 3 times"},
       {accepted(29999, 1), accepted(29999, 2)}},
      {"repeats of a shown client line",
       {accepted(29999, 1), "[brevan] last message repeated 3 times"},
       {accepted(29999, 1), "[brevan] last message repeated 3 times"}},
      // A client line that reads as a failure is shown as such, never folded.
      {"a refused client",
       {"[brevan] [TCPServer_TCPIP::waitConnect] port:29999 refused a new connection from ip:127.0.0.1 port:1",
        "[brevan] [TCPServer_TCPIP::waitConnect] port:29999 refused a new connection from ip:127.0.0.1 port:2"},
       {"[brevan] [TCPServer_TCPIP::waitConnect] port:29999 refused a new connection from ip:127.0.0.1 port:1",
        "[brevan] [TCPServer_TCPIP::waitConnect] port:29999 refused a new connection from ip:127.0.0.1 port:2"}},
  };
  for (const Case& c : cases) {
    Feed feed;
    for (const std::string& line : c.lines) feed.line(line);
    EXPECT_EQ(feed.end(), c.shown) << c.name;
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::sim
