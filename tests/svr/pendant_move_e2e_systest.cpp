// The pendant's road with the real motion kernel and the simulated drives:
// enabled through the enable request word, moved with interface/go, watched
// through protocol/exchange and the motion-done query.
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "built_paths.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "tests/clients/http_client.h"
#include "tests/harness/parse_json.h"
#include "tests/harness/process.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/host_observers.h"
#include "tests/svr/support/plc_host_run.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;

// The pendant's data server port. Every HTTP request in this test, reads and commands alike, goes
// to it.
constexpr int kDataPort = 12345;

// Any answer other than 200 gives a null value, so a caller's field lookup reads null instead of
// failing. For example, exchange()["controlMode"] == "enable" stays false while the server is not
// answering, and pollUntil keeps waiting.
Json::Value exchange() {
  const HttpReply r = httpRequest(kDataPort, "GET", "/protocol/exchange");
  return r.status == 200 ? parseJson(r.body) : Json::Value();
}

// Each element is read as a double. An absent field gives an empty vector, which the size checks
// below catch.
std::vector<double> numbers(const Json::Value& array) {
  std::vector<double> out;
  for (const Json::Value& v : array) out.push_back(v.asDouble());
  return out;
}

TEST(PendantMove, GoMovesTheArmAndTheMotionDoneQueryFollows) {
  // The host runs under shared-record key 0x5A31. HostRecordsView opens the same key below, so
  // both must change together.
  ChildProcess host(dataServerHostCommand("0x5A31", {"--start-joints", "0,90,-50,0"}));
  // The host is up once its log holds this line. On a timeout, the host's stderr is printed to
  // show why.
  ASSERT_TRUE(pollUntil([] { return readWholeFile(kHostFifoLog).find("Quillon started") != std::string::npos; }, kStartUpDeadline))
      << readWholeFile(kHostErr);
  ASSERT_TRUE(waitForHttp(kDataPort, "/properties/axis", kStartUpMs));
  ASSERT_EQ(httpRequest(kDataPort, "POST", "/interface/hardware", "{\"enable\": false}").status, 200);

  // The pendant's three-position switch held: in manual the drives stay on
  // only while it is.
  HostRecordsView records(0x5A31);
  // The host process reads this record while the test writes it, hence the atomic store. The
  // drives are enabled through the request word, and the test waits until kIsDisabled reads 0.
  std::atomic_ref<std::uint32_t>(records.get().axesGroup.m_EnableState).store(1);
  robotMap& map = robotMap::instance();
  map.storeWord(robot_map::kEnableRequest, 1);
  ASSERT_TRUE(pollUntil([&] { return map.loadWord(robot_map::kIsDisabled) == 0; }, 25s));
  // The pendant's own view must also report "enable" before its move is sent.
  ASSERT_TRUE(pollUntil([] { return exchange()["controlMode"] == "enable"; }, kEventDeadline));

  const Json::Value before = exchange();
  const std::vector<double> start = numbers(before["cartesianCoordinate"]);
  const std::vector<double> joints = numbers(before["jointCoordinate"]);
  ASSERT_EQ(start.size(), 4u);
  ASSERT_EQ(joints.size(), 4u);
  char body[256];
  // The target is the start offset by +20, -30, -20 and +15. For example, a start x of 100.000 is
  // sent as 120.000.
  std::snprintf(body, sizeof body,
                "{\"value\":true,\"x\":%.3f,\"y\":%.3f,\"z\":%.3f,\"a\":%.3f,\"mode\":\"go\","
                "\"armOrientation\":\"right\",\"tool\":0,\"user\":0}",
                start[0] + 20, start[1] - 30, start[2] - 20, start[3] + 15);
  const HttpReply moved = httpRequest(kDataPort, "POST", "/interface/go", body, kEventMs);
  EXPECT_EQ(moved.body, "{\"status\":true}");

  // Returns true once any joint differs by more than 0.5 from its reading before the move. A
  // malformed reply counts as not moved.
  const auto jointsMoved = [&] {
    const std::vector<double> now = numbers(exchange()["jointCoordinate"]);
    if (now.size() != 4) return false;
    for (int j = 0; j < 4; ++j) {
      if (std::fabs(now[j] - joints[j]) > 0.5) return true;
    }
    return false;
  };
  EXPECT_TRUE(pollUntil(jointsMoved, kEventDeadline));
  // The motion-done query is polled until it reports {"value":true}, meaning the move is over.
  EXPECT_TRUE(pollUntil([] { return httpRequest(kDataPort, "GET", "/interface/go").body == "{\"value\":true}"; },
                        kEventDeadline));
  const std::vector<double> arrived = numbers(exchange()["cartesianCoordinate"]);
  ASSERT_EQ(arrived.size(), 4u);
  // Only x and y are compared with the target, each within 0.05.
  EXPECT_NEAR(arrived[0], start[0] + 20, 0.05);
  EXPECT_NEAR(arrived[1], start[1] - 30, 0.05);

  // The pendant's outputs reach the host's output image through the kernel.
  const HttpReply outputs = httpRequest(
      kDataPort, "POST", "/protocol/exchange",
      "{\"controlMode\":\"enable\",\"coordinate\":\"joint\",\"jogMode\":\"jog\",\"toolCoordinate\":0,"
      "\"userCoordinate\":0,\"alarms\":false,\"outputs\":{\"enable\":true,\"value\":[5]},\"hardware\":false}");
  EXPECT_EQ(outputs.status, 200);
  const std::uint8_t* dout = records.get().dout;
  // The output value 5 is binary 101, so bits 0 and 2 are set: dout[0] and dout[2] read 1, and
  // every other output stays 0.
  EXPECT_TRUE(pollUntil([&] { return dout[0] == 1 && dout[2] == 1; }, kEventDeadline));
  for (int i : {1, 3, 4, 5, 6, 7}) EXPECT_EQ(dout[i], 0) << i;
  // The exchange echoes all eight outputs, with the pendant's value 5 first.
  EXPECT_EQ(numbers(exchange()["outputs"]), (std::vector<double>{5, 0, 0, 0, 0, 0, 0, 0}));

  // SIGTERM must end the host with exit status 0.
  const int status = host.stop(SIGTERM, zelor::test::kStopDeadline);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readWholeFile(kHostErr);
  // The log files are removed so that a later run's start-up poll cannot find a stale "Quillon
  // started" line.
  unlink(kHostFifoLog);
  unlink(kHostErr);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
