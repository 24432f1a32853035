// interface/go, auxGo, moveJ and trace against the real data server with the
// recording kernel: the packets each request sends, in order.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/svr/support/mode_refusals.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;
using Trail = std::vector<std::string>;

// Builds a JSON array of ten coordinate frames; frame i is enabled when bit i of enabledMask is
// set, and its first parameter is i, so frames(0b01) enables only frame 0 while frame 2 still
// carries 2 as its first value.
std::string frames(int enabledMask) {
  std::string text = "[";
  for (int i = 0; i < 10; ++i) {
    text += std::string(i > 0 ? "," : "") + "{\"enable\":" + (((enabledMask >> i) & 1) ? "true" : "false") +
            ",\"params\":[" + std::to_string(i) + ",0,0,0,0,0]}";
  }
  return text + "]";
}

// A go-style body at x 250, y 10, z -20, a 5 with the left arm; a non-empty extra follows after a
// comma as more members, and an empty one adds nothing.
std::string goBody(const std::string& mode, const std::string& extra = "") {
  return "{\"value\":true,\"x\":250,\"y\":10,\"z\":-20,\"a\":5,\"mode\":\"" + mode +
         "\",\"armOrientation\":\"left\"" + (extra.empty() ? "" : "," + extra) + "}";
}

// Joins n copies of element into a JSON array; poses(300, ...) gives a list longer than the 255
// poses the trace route takes.
std::string poses(int n, const std::string& element) {
  std::string text = "[";
  for (int i = 0; i < n; ++i) text += std::string(i > 0 ? "," : "") + element;
  return text + "]";
}

// Queued moves answer index 1; the queue reports index 5 done and has run
// empty.
const std::string kQueueDone = "reply 84 w " + rec::hex(bytesOf<std::uint64_t>({1})) + "\nreply 246 r " +
                               rec::hex(bytesOf<std::uint64_t>({5})) + "\nreply 27 r 01\n";
// The move is answered with index 1, but reads of 246 get no reply, so a pose list stays waiting
// for its index until kQueueDone is installed.
const std::string kQueueBusy = "reply 84 w " + rec::hex(bytesOf<std::uint64_t>({1})) + "\nwithhold 246 r\n";

class MotionRoutes : public RecordingHost {
 protected:
  // Tools 0 and 1 and user 0 are enabled; the saved selection names user 2, which is not, so a
  // stop's restore (which sends it anyway) can be told apart from a move's frame choice (which
  // leaves it out).
  void SetUp() override {
    RecordingHost::SetUp();
    files_.write("settings/coordinate/tool.json", frames(0b11));   // tools 0, 1
    files_.write("settings/coordinate/user.json", frames(0b01));   // user 0
    files_.write("settings/quillon/config.json", "{\"coordinate\": {\"user\": 2, \"tool\": 1}}");
  }
  std::size_t mark() { return rec::loggedPackets().size(); }
  // The packets a request sent, without the duties' reads of 41 and 42.
  Trail sentSince(std::size_t from) {
    Trail trail;
    for (const std::string& id : packetTrail(from)) {
      if (id != "41" && id != "42" && id != "26") trail.push_back(id);
    }
    return trail;
  }

  ProjectFiles files_;
};

TEST_F(MotionRoutes, GoIsRefusedUntilTheSwitchIsEnabledAndWhileACollisionLasts) {
  start();
  // Before enableManual the switch state is unknown, so the move is refused before any packet.
  std::size_t from = mark();
  HttpReply r = post("/interface/go", goBody("go"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, kRefusedNotEnabled);
  EXPECT_EQ(sentSince(from), Trail{});

  enableManual();
  storeRecord(records().axesGroup.m_CollisionWord, 1);
  from = mark();
  r = post("/interface/go", goBody("go"));
  EXPECT_EQ(r.status, 200);
  // Under a collision the route answers with an empty body rather than a refusal object.
  EXPECT_EQ(r.body, "");
  storeRecord(records().axesGroup.m_CollisionWord, 0);
  // The collision itself is answered by the monitor's pause and the
  // auxiliary-axis stop; the route adds nothing.
  Trail sent = sentSince(from);
  std::erase_if(sent, [](const std::string& id) { return id == "241" || id == "225"; });
  EXPECT_EQ(sent, Trail{});
  stop();
}

TEST_F(MotionRoutes, GoSendsTheRecipeInOrder) {
  start();
  enableManual();
  control(kQueueDone);
  std::size_t from = mark();
  HttpReply r = post("/interface/go", goBody("jump", "\"tool\":1,\"user\":2"));
  EXPECT_EQ(r.body, "{\"status\":true}");
  // jump adds 87 after 81; tool 1 is enabled, so 251 goes out, but user 2 is not, so 250 is left
  // out.
  EXPECT_EQ(sentSince(from), (Trail{"248", "240", "52", "80", "81", "87q", "50q", "251q", "84q"}));
  const auto jump = rec::loggedPackets(87);
  ASSERT_EQ(jump.size(), 1u);
  EXPECT_FLOAT_EQ(paramAt<float>(jump[0], 0), 200.0f);
  EXPECT_FLOAT_EQ(paramAt<float>(jump[0], 4), 200.0f);
  EXPECT_FLOAT_EQ(paramAt<float>(jump[0], 8), 0.0f);
  const auto move = rec::loggedPackets(84).back();
  // The move's first byte tells the modes apart: 0 for jump here, 1 for go below.
  EXPECT_EQ(move.params[0], 0);
  // Floats start at byte 1, four bytes apart: x (250) at 1, and a (5) at 1 + 3 × 4 = 13.
  EXPECT_FLOAT_EQ(paramAt<float>(move, 1), 250.0f);
  EXPECT_FLOAT_EQ(paramAt<float>(move, 13), 5.0f);
  EXPECT_EQ(rec::loggedPackets(50).back().params[0], 0);  // left

  // "go": no jump parameters; a tool of 10 sends no frame.
  from = mark();
  post("/interface/go", goBody("go", "\"tool\":10"));
  // (the missing user reads 0, which is enabled)
  EXPECT_EQ(sentSince(from), (Trail{"248", "240", "52", "80", "81", "50q", "250q", "84q"}));
  EXPECT_EQ(rec::loggedPackets(84).back().params[0], 1);

  // Malformed requests: 500 and no move.
  for (const std::string& body : {goBody("fly"), std::string("{\"value\":true,\"x\":1,\"y\":2,\"z\":3,\"mode\":\"go\"}"),
                                  goBody("go", "\"user\":\"two\""), std::string("{\"x\":1}"),
                                  std::string("{\"value\":\"true\"}")}) {
    SCOPED_TRACE(body);
    from = mark();
    EXPECT_EQ(post("/interface/go", body).status, 500);
    for (const std::string& id : sentSince(from)) EXPECT_NE(id, "84q");
  }
  // An unknown mode is turned down before any packet at all.
  from = mark();
  EXPECT_EQ(post("/interface/go", goBody("fly")).status, 500);
  EXPECT_EQ(sentSince(from), Trail{});
  stop();
}

TEST_F(MotionRoutes, AStopRestoresTheSavedFrames) {
  start();
  enableManual();
  const std::size_t from = mark();
  // value false stops instead of moving; the reply's status is the string "true", not a boolean.
  const HttpReply r = post("/interface/go", "{\"value\":false}");
  EXPECT_EQ(r.body, "{\"status\":\"true\"}");
  EXPECT_EQ(sentSince(from), (Trail{"248", "250", "251"}));
  // The saved selection, user 2 although it is not enabled.
  EXPECT_EQ(paramAt<std::uint32_t>(rec::loggedPackets(250).back(), 0), 2u);
  // Offset 4 holds the frame's first parameter, which frames() set to the frame's index, so user 2
  // reads 2.0.
  EXPECT_FLOAT_EQ(paramAt<float>(rec::loggedPackets(250).back(), 4), 2.0f);
  EXPECT_EQ(paramAt<std::uint32_t>(rec::loggedPackets(251).back(), 0), 1u);
  stop();
}

TEST_F(MotionRoutes, MoveJAndAuxGo) {
  start();
  enableManual();
  std::size_t from = mark();
  // Three joints, or a non-number among four, give 500 with nothing sent; unlike go, moveJ takes
  // value as the string "true".
  EXPECT_EQ(post("/interface/moveJ", "{\"value\":\"true\",\"joint\":[1,2,3]}").status, 500);
  EXPECT_EQ(post("/interface/moveJ", "{\"value\":\"true\",\"joint\":[1,2,\"x\",4]}").status, 500);
  EXPECT_EQ(sentSince(from), Trail{});
  from = mark();
  EXPECT_EQ(post("/interface/moveJ", "{\"value\":\"true\",\"joint\":[10,20,-30,40]}").body, "{\"status\":true}");
  // The same five leading packets as go, then the move, with no 50, 250 or 251.
  EXPECT_EQ(sentSince(from), (Trail{"248", "240", "52", "80", "81", "84q"}));
  const auto move = rec::loggedPackets(84).back();
  // First byte 4 for a joint move; the third joint, -30, sits at 1 + 2 × 4 = 9.
  EXPECT_EQ(move.params[0], 4);
  EXPECT_FLOAT_EQ(paramAt<float>(move, 9), -30.0f);
  from = mark();
  EXPECT_EQ(post("/interface/moveJ", "{\"value\":\"false\"}").body, "{\"status\":\"true\"}");
  // A stop sends only 248 and answers with the string "true".
  EXPECT_EQ(sentSince(from), Trail{"248"});

  from = mark();
  EXPECT_EQ(post("/interface/auxGo", "{\"value\":\"true\",\"aux1\":12.5,\"x\":1,\"y\":2,\"z\":3,\"a\":4,"
                                     "\"mode\":\"move\",\"armOrientation\":\"right\",\"tool\":0,\"user\":0}")
                .body,
            "{\"status\":\"true\"}");
  // After the queued move, 225 carries the auxiliary axis: code 8 at offset 0 and aux1 (12.5) as a
  // float at offset 4.
  EXPECT_EQ(sentSince(from), (Trail{"248", "240", "52", "80", "81", "50q", "251q", "250q", "84q", "225"}));
  auto aux = rec::loggedPackets(225).back();
  EXPECT_EQ(paramAt<std::uint32_t>(aux, 0), 8u);
  EXPECT_FLOAT_EQ(paramAt<float>(aux, 4), 12.5f);
  from = mark();
  EXPECT_EQ(post("/interface/auxGo", "{\"value\":\"false\"}").body, "{\"status\":\"true\"}");
  EXPECT_EQ(sentSince(from), (Trail{"248", "225"}));
  // The stop sends 225 with code 18 instead of 8.
  EXPECT_EQ(paramAt<std::uint32_t>(rec::loggedPackets(225).back(), 0), 18u);
  EXPECT_EQ(post("/interface/auxGo", "{\"value\":\"true\",\"x\":1,\"y\":2,\"z\":3,\"a\":4,\"mode\":1}").status, 500);
  stop();
}

TEST_F(MotionRoutes, TheMotionDoneQuery) {
  start();
  struct Case {
    std::string control;
    std::string body;
  };
  // The byte read from 27 decides the answer: 01 true, 00 false; any other value, or no reply,
  // gives a failure object.
  const Case cases[] = {{"reply 27 r 01\n", "{\"value\":true}"},
                        {"reply 27 r 00\n", "{\"value\":false}"},
                        {"reply 27 r 02\n", "{\"status\":false}"},
                        {"withhold 27 r\n", "{\"status\":false}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    control(c.control);
    for (const char* route : {"/interface/go", "/interface/moveJ", "/interface/auxGo"}) {
      const HttpReply r = httpRequest(kDataPort, "GET", route, "", kEventMs);
      EXPECT_EQ(r.status, 200) << route;
      EXPECT_EQ(r.body, c.body) << route;
      countLines("");  // the channel's queue holds few lines
      if (c.control.starts_with("withhold")) break;  // each takes the mailbox's 2 s
    }
  }
  // A failed or unanswered read is logged under this line.
  EXPECT_TRUE(waitForLine("alloc_GetStopStatus error", kEventDeadline));
  // A PUT on the route answers with an empty body.
  EXPECT_EQ(httpRequest(kDataPort, "PUT", "/interface/go").body, "");
  stop();
}

TEST_F(MotionRoutes, APoseListRunsPoseAfterPose) {
  start();
  enableManual();
  control(kQueueDone);
  const std::size_t from = mark();
  const HttpReply r = post("/interface/trace",
                           "[{\"armOrientation\":\"left\",\"coordinate\":[1,2,3,4],\"tool\":1,\"user\":0},"
                           "{\"armOrientation\":\"right\",\"coordinate\":[5,6,7,8],\"tool\":2,\"user\":1},"
                           "{\"coordinate\":[9,10,11,12,13]}]");
  // The route answers at once and the list runs on after it, so the trail is read only once the
  // run has logged its end.
  EXPECT_EQ(r.body, "{\"status\":\"true\"}");
  ASSERT_TRUE(waitForLine("over handle post req", kEventDeadline));
  // Each pose is waited for to its end: its index reached, then the queue
  // run empty.
  EXPECT_EQ(sentSince(from), (Trail{"248", "240", "52", "80", "81", "50q", "251q", "250q", "84q", "246", "27", "50q",
                                    "84q", "246", "27", "50q", "251q", "250q", "84q", "246", "27"}));
  const auto moves = rec::loggedPackets(84);
  ASSERT_GE(moves.size(), 3u);
  // moves[size - 3] is the first pose's move; its first byte is 2.
  EXPECT_EQ(moves[moves.size() - 3].params[0], 2);
  // The fifth coordinate of pose 3 is ignored: a is 12, the fourth value.
  EXPECT_FLOAT_EQ(paramAt<float>(moves.back(), 13), 12.0f);
  EXPECT_EQ(countLines("run to Cmd is Done"), 3);
  stop();
}

TEST_F(MotionRoutes, OnePoseListAtATimeAndMalformedListsSendNothing) {
  start();
  enableManual();
  control(kQueueBusy);
  const std::string one = "[{\"coordinate\":[1,2,3,4]}]";
  EXPECT_EQ(post("/interface/trace", one).status, 200);
  ASSERT_TRUE(pollUntil([] { return !rec::loggedPackets(246).empty(); }, kEventDeadline));  // the thread waits
  const HttpReply busy = post("/interface/trace", one);
  // While one list runs, a second is turned down with 500 and a reason.
  EXPECT_EQ(busy.status, 500);
  EXPECT_NE(busy.body.find("a pose list is still running"), std::string::npos) << busy.body;
  // The queue reaches the move: the thread ends, the route accepts again.
  control(kQueueDone);
  ASSERT_TRUE(waitForLine("over handle post req", kEventDeadline));

  // 300 poses, a pose without coordinate, three coordinates, a string user, an object in place of
  // an array, and an empty body each fail before any packet, unlike go's malformed bodies.
  for (const std::string& body : {poses(300, "{\"coordinate\":[1,2,3,4]}"), std::string("[{\"tool\":1}]"),
                                  std::string("[{\"coordinate\":[1,2,3]}]"),
                                  std::string("[{\"coordinate\":[1,2,3,4],\"user\":\"u\"}]"),
                                  std::string("{\"coordinate\":[1,2,3,4]}"), std::string("")}) {
    SCOPED_TRACE(body.substr(0, 40));
    const std::size_t from = mark();
    EXPECT_EQ(post("/interface/trace", body).status, 500);
    EXPECT_EQ(sentSince(from), Trail{});
  }
  EXPECT_EQ(post("/interface/trace", one).body, "{\"status\":\"true\"}");
  ASSERT_TRUE(pollUntil([&] { return countLines("over handle post req") == 2; }, kEventDeadline));
  // A GET on trace answers the string "false".
  EXPECT_EQ(httpRequest(kDataPort, "GET", "/interface/trace").body, "{\"status\":\"false\"}");
  stop();
}

TEST_F(MotionRoutes, ReleaseEndsAWaitingPoseList) {
  start();
  enableManual();
  control(kQueueBusy);
  ASSERT_EQ(post("/interface/trace", "[{\"coordinate\":[1,2,3,4]}]").status, 200);
  ASSERT_TRUE(pollUntil([] { return !rec::loggedPackets(246).empty(); }, kEventDeadline));  // the thread waits
  const auto begin = std::chrono::steady_clock::now();
  // SIGTERM arrives while the list thread waits on the withheld read of 246.
  const int status = host_->stop(SIGTERM, zelor::test::kStopDeadline);
  host_.reset();
  // The pose list's wait ends with the release instead of holding the host
  // (how fast is the benchmark's business; a loaded machine takes seconds).
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  // The host must exit normally with status 0; its stderr is printed if not.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readWholeFile(kHostErr);
}

}  // namespace ZELOR_TEST_UNIT
