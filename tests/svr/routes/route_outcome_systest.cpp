// A pendant's "true" means it happened: routes whose command the kernel did
// not take, requests refused under a held emergency stop, a settings file
// that cannot be read, a delete that deleted nothing and a body over the
// data port's buffer all answer their failure, against the real data server
// with the recording kernel.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace zelor::test;

constexpr const char* kTextTrue = "{\"status\":\"true\"}";
constexpr const char* kTextFalse = "{\"status\":\"false\"}";
constexpr int kJogCmd = 73;
constexpr int kAuxAxisCmd = 225;

class RouteOutcome : public RecordingHost {
 protected:
  void startManual() { RecordingHost::startManual(files_); }
  std::size_t sentOf(int id) { return rec::loggedPackets(id).size(); }

  ProjectFiles files_;
};

// Each row: the command the kernel leaves unanswered (the core's exchange
// times out after 2 s) and the route that sent it. Before, each answered as
// if the move or setting had been taken.
TEST_F(RouteOutcome, ACommandTheKernelDidNotTakeFailsItsRoute) {
  struct Row {
    const char* path;
    std::string body;
    const char* withhold;
    const char* before;  // the reply the route gave before
    const char* builder;
  };
  const Row rows[] = {
      {"/interface/go",
       "{\"value\":true,\"x\":250,\"y\":10,\"z\":-20,\"a\":5,\"mode\":\"go\",\"armOrientation\":\"left\",\"tool\":10,"
       "\"user\":10}",
       "withhold 84 w\n", "{\"status\":true}", "alloc_SetPTPCmd"},
      {"/interface/moveJ", "{\"value\":\"true\",\"joint\":[10,20,-30,40]}", "withhold 84 w\n", "{\"status\":true}",
       "alloc_SetPTPCmd"},
      {"/interface/auxGo",
       "{\"value\":\"true\",\"aux1\":12.5,\"x\":1,\"y\":2,\"z\":3,\"a\":4,\"mode\":\"move\",\"armOrientation\":\"right\","
       "\"tool\":10,\"user\":10}",
       "withhold 225 w\n", kTextTrue, "alloc_SetExterAxisCmd"},
      {"/settings/function/collisionDect", "{}", "withhold 201 w\n", "{\"status\":true}", "alloc_SetTorDiffParams"},
  };
  startManual();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    control(row.withhold);
    const HttpReply r = post(row.path, row.body);
    control("");
    EXPECT_NE(r.body, row.before);
    EXPECT_EQ(r.status, 500) << r.body;
    const Json::Value reply = parseJson(r.body);
    EXPECT_EQ(reply["status"], false) << r.body;
    EXPECT_NE(reply["reason"].asString().find(std::string("the motion kernel did not answer ") + row.builder),
              std::string::npos)
        << r.body;
    // Answered again once the kernel takes it.
    EXPECT_EQ(post(row.path, row.body).body, row.before);
  }
  stop();
}

// Each row: a request the robot cannot carry out while the pendant's
// emergency stop is pressed. Before, each answered true and nothing moved;
// the state it reports stays the robot's.
TEST_F(RouteOutcome, RequestsUnderAPressedStopAnswerTheirFailure) {
  struct Row {
    const char* path;
    std::string body;
    const char* before;
    const char* now;
    int unsentId;  // a command the request must not send (0: none)
  };
  const Row rows[] = {
      {"/settings/controlMode", "{\"controlMode\":\"enable\"}", kTextTrue,
       "{\"status\":\"false\",\"reason\":\"the pendant's emergency stop is pressed\"}", 0},
      {"/panel/jog", "{\"posBtns\":[true,false,false,false,false,false],\"negBtns\":[false,false,false,false,false,false]}",
       kTextTrue, kTextFalse, kJogCmd},
      {"/panel/auxJog", "{\"posBtns\":[true],\"negBtns\":[false]}", kTextTrue, kTextFalse, kAuxAxisCmd},
      {"/settings/autoIdentify", "{\"value\":true,\"name\":\"idt\"}", "{\"status\":true}", "{\"status\":false}", 0},
  };
  startManual();
  // An identification run stopped before: the route reports none running.
  ASSERT_EQ(post("/settings/autoIdentify", "{\"value\":false,\"name\":\"idt\"}").body, "{\"status\":true}");
  ASSERT_EQ(get("/settings/autoIdentify").body, "{\"status\":false}");
  ASSERT_EQ(post("/panel/emergencyStop", "{\"value\":true}").body, kTextTrue);
  // The drives go off under the stop, as the host's record says.
  storeRecord(records().axesGroup.m_EnableState, 0);
  ASSERT_TRUE(pollUntil([&] { return parseJson(get("/protocol/exchange").body)["controlMode"] == "disable"; },
                        kEventDeadline));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const std::size_t before = row.unsentId != 0 ? sentOf(row.unsentId) : 0;
    const HttpReply r = post(row.path, row.body);
    EXPECT_NE(r.body, row.before);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, row.now);
    if (row.unsentId != 0) {
      EXPECT_EQ(sentOf(row.unsentId), before);
    }
  }
  EXPECT_EQ(parseJson(get("/protocol/exchange").body)["controlMode"], "disable");
  EXPECT_EQ(get("/settings/autoIdentify").body, "{\"status\":false}");
  EXPECT_GT(countLines("enable refused: the pendant's emergency stop is pressed"), 0);
  EXPECT_GT(countLines("jog refused: the pendant's emergency stop is pressed"), 0);
  stop();
}

// Each row: a file route whose file could not be read or was not there, or
// a body longer than the data port's 8192-byte buffer.
TEST_F(RouteOutcome, UnreadFilesNothingDeletedAndOverlongBodiesAreNamed) {
  const std::string demo = ProjectFiles::path("project/demo");
  ASSERT_NE(access(demo.c_str(), F_OK), 0) << "the project folder holds a demo project";
  std::string overlong = "{\"value\":\"";
  overlong.append(17 * 1024, 'x');
  overlong += "\"}";
  startManual();
  files_.write("settings/function/extEStop.json", "{not json");

  struct Row {
    const char* method;
    const char* path;
    std::string body;
    int status;
    const char* before;  // the reply before ("" an empty body)
    const char* bodyHas;
    const char* logHas;  // a line the request logs ("" none)
  };
  const Row rows[] = {
      {"GET", "/settings/function/safeSignal", "", 500, "", "could not be read", ""},
      {"POST", "/project/teachFileDelete", "{\"file\":\"demo/point.json\"}", 200, "{\"status\":true}",
       "{\"status\":false}", "does not exist, nothing deleted"},
      {"POST", "/process/vision/params", overlong, 500, nullptr, "json parse failed",
       "bytes is over the 8192-byte limit of the data port"},
      {"POST", "/debugger/globalVar", overlong + std::string(23 * 1024, ' '), 500, nullptr, "not JSON",
       "bytes is over the 8192-byte limit of the data port"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    countLines("");
    const HttpReply r = httpRequest(kDataPort, row.method, row.path, row.body, kEventMs);
    EXPECT_EQ(r.status, row.status) << r.body;
    if (row.before != nullptr) {
      EXPECT_NE(r.body, row.before);
    }
    EXPECT_NE(r.body.find(row.bodyHas), std::string::npos) << r.body;
    if (row.logHas[0] != '\0') {
      EXPECT_TRUE(waitForLine(row.logHas, kEventDeadline)) << row.logHas;
    }
  }
  stop();
}

}  // namespace ZELOR_TEST_UNIT
