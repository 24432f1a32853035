// The HTTP dispatcher on a real libevent server in the test process, with
// routes of the test's own, talked to over loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <event2/event.h>
#include <event2/http.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "sim/log_reader/log_queue_reader.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/data/http/http_dispatcher.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "tests/harness/evhttp_port.h"
#include "tests/clients/http_client.h"
#include "tests/harness/wait_for.h"

using zelor::test::httpRequest;
using zelor::test::HttpReply;

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;

// Log channel that TearDown and the request-line test drain; draining just before a request leaves
// only that request's lines for the next drain.
constexpr int kLogChannel = 15;

// Substring search over drained log lines. It returns true at the first line that contains text
// anywhere, and false for an empty vector.
bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// Test handlers answer in their result, or through the request's reply buffer.
RouteResult answers200(HttpRequest&, DataSubProcess*) { return RouteResult::answered("{\"ok\":1}"); }
// Status 0 lies below the HTTP range; the out-of-range test expects the dispatcher to send it as
// 500 "internal error".
RouteResult answers0(HttpRequest&, DataSubProcess*) { return RouteResult::failed(0); }
// 700 lies above the HTTP range and is likewise expected to go out as 500.
RouteResult answers700(HttpRequest&, DataSubProcess*) { return RouteResult::failed(700); }
RouteResult answers204(HttpRequest&, DataSubProcess*) { return RouteResult::failed(204); }
RouteResult answers404(HttpRequest&, DataSubProcess*) { return RouteResult::failed(404); }
RouteResult answers405(HttpRequest&, DataSubProcess*) { return RouteResult::failed(405); }
// The exception leaves the handler; the tests expect a 500 for it and then a loop that still
// serves the next request.
RouteResult throws(HttpRequest&, DataSubProcess*) { throw std::runtime_error("handler failed"); }
// Leaves a plain text in the reply buffer, then fails without a reason.
RouteResult appendsThen500(HttpRequest& r, DataSubProcess*) {
  // Writes straight into the shared reply buffer before failing. The tests check that this text
  // becomes the failure's reason and never shows up in the following reply.
  r.replies->reply(" not support methord! only support post!");
  return RouteResult::failed();
}
// The "%s" would act as a conversion if the text passed through a printf-style call; the test
// expects it back byte for byte.
RouteResult percentText(HttpRequest&, DataSubProcess*) { return RouteResult::answered("100%s"); }
RouteResult nullDocument(HttpRequest& r, DataSubProcess*) {
  // Passes a null document to reply. The route reports ok only if reply returns -1 for it; any
  // other return becomes a failure.
  return r.replies->reply(static_cast<rapidjson::Document*>(nullptr)) == -1 ? RouteResult::ok() : RouteResult::failed();
}
// Reads an integer member that the client sends as a text.
RouteResult wrongType(HttpRequest& r, DataSubProcess*) {
  rapidjson::Document doc;
  if (RouteResult body = parseRequestBody(r, doc); !body.isOk()) return body;
  // No type check is made before GetInt, so a missing or non-integer "value" is left to the
  // dispatcher's error handling, which the tests expect to turn into a 500 naming the wrong type.
  const int v = doc["value"].GetInt();
  return RouteResult::answered(std::to_string(v));
}
// Needs an integer member "speed", read through the routes' helper.
RouteResult needsSpeed(HttpRequest& r, DataSubProcess*) {
  rapidjson::Document doc;
  if (RouteResult body = parseRequestBody(r, doc); !body.isOk()) return body;
  int speed = 0;
  // memberInt fills speed, or returns a failing result naming the member as missing or not a
  // number. That result is passed up unchanged so its reason reaches the reply body.
  if (RouteResult read = route_support::memberInt(doc, "speed", speed); !read.isOk()) return read;
  return RouteResult::answered(std::to_string(speed));
}
// Answers 3 s after it returns.
RouteResult answersLater(HttpRequest& r, DataSubProcess*) {
  // The delay travels on the request. The delayed-reply test checks that the dispatcher holds the
  // reply on a timer, not by blocking the loop.
  r.replyDelay = 3s;
  return RouteResult::answered("{\"later\":1}");
}
// Replies with the length of the body that arrived, which shows where the dispatcher cut it: 9000
// bytes sent come out as 8192.
RouteResult echoBody(HttpRequest& r, DataSubProcess*) { return RouteResult::answered(std::to_string(r.body.size())); }

// Shared by the three debugger routes through the fixed handler signature. Each test resets
// debuggerCalls itself; debuggerBody keeps the last body seen.
std::atomic<int> debuggerCalls{0};
std::string debuggerBody;
// When set, the handler still writes its own text but returns a failure, so the dispatcher's
// {"status":false} can be seen in its place.
std::atomic<bool> refuseDebugger{false};
RouteResult debuggerHandler(HttpRequest& r, DataSubProcess*) {
  debuggerBody = r.body;
  ++debuggerCalls;
  r.replies->reply("{\"late\":true}");
  return refuseDebugger ? RouteResult::failed() : RouteResult::ok();
}

// Runs an evhttp server on its own thread, with the dispatcher as the catch-all callback. Each
// test talks to it over loopback with a real client, so requests pass through libevent's parsing,
// body limit and timers.
class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // Marks the core as cycling. The not-ready test shows that with 0 every request gets 503, so
    // SetUp must store 1 before the first request.
    CoreSubProcess::IsInMainLoop.store(1);
    routes_.add("properties", "ok", answers200);
    routes_.add("properties", "zero", answers0);
    routes_.add("properties", "big", answers700);
    routes_.add("properties", "empty", answers204);
    routes_.add("properties", "missing", answers404);
    routes_.add("properties", "bad", answers405);
    routes_.add("properties", "throws", throws);
    routes_.add("properties", "percent", percentText);
    routes_.add("properties", "nulldoc", nullDocument);
    routes_.add("properties", "later", answersLater);
    routes_.add("interface", "hardware", appendsThen500);
    routes_.add("interface", "typed", wrongType);
    routes_.add("interface", "echo", echoBody);
    routes_.add("interface", "speed", needsSpeed);
    routes_.add("connection", "state", answers200);
    // All three debugger commands share one handler; "suspend" is left unregistered for the
    // missing-handler case.
    for (const char* m : {"start", "stop", "run"}) routes_.add("debugger", m, debuggerHandler);
    HttpDispatcher::Hooks hooks;
    // The hooks run on the loop thread. routed_ is atomic because a test polls it from its own
    // thread, while early_ and succeeded_ are read only after the reply that follows their writes.
    hooks.routed = [this](const std::string&) { ++routed_; };
    hooks.debuggerEarly = [this](const std::string& m) { early_.push_back(m); };
    hooks.debuggerSucceeded = [this](const std::string& m) { succeeded_.push_back(m); };
    // ended_ and shown_ start true, so a stop or start is answered at once unless a test clears
    // them.
    hooks.scriptEnded = [this] { return ended_.load(); };
    hooks.scriptShown = [this] { return shown_.load(); };
    dispatcher_.setHooks(hooks);

    base_ = event_base_new();
    http_ = evhttp_new(base_);
    // The 1 MiB limit makes evhttp refuse the 2 MiB body with 413 before any route runs. A
    // 9000-byte body still passes and is then cut by the dispatcher.
    evhttp_set_max_body_size(http_, 1 << 20);
    // The dispatcher is passed as the callback argument, so it has to outlive http_; TearDown
    // frees http_ while the fixture's members still exist.
    evhttp_set_gencb(http_, &HttpDispatcher::conn_req_dir, &dispatcher_);
    // Binds a free loopback port and writes it to port_. A failed bind ends SetUp here, before the
    // loop thread starts.
    ASSERT_NE(zelor::test::bindEphemeralLoopback(http_, port_), nullptr);
    // The loop watches the stop flag on a timer of its own.
    stopCheck_ = event_new(base_, -1, EV_PERSIST, &Dispatcher::checkStop, this);
    // A 20 ms period ({0, 20000}). With fd -1 and EV_PERSIST the timer fires again and again, so a
    // stop set from another thread is seen within one tick, and the base never runs out of events.
    timeval tv{0, 20000};
    event_add(stopCheck_, &tv);
    // Handed to the dispatcher before the loop starts, for the timers behind delayed replies and
    // start and stop waits.
    dispatcher_.setEventBase(base_);
    // event_base_dispatch returns only once checkStop calls event_base_loopbreak.
    loop_ = std::thread([this] { event_base_dispatch(base_); });
  }

  void TearDown() override {
    // The order matters. The loop thread must end before the base and server are freed, and the
    // dispatcher drops the base before event_base_free so it keeps no pointer to it.
    stop_ = true;
    loop_.join();
    dispatcher_.setEventBase(nullptr);
    event_free(stopCheck_);
    evhttp_free(http_);
    event_base_free(base_);
    CoreSubProcess::IsInMainLoop.store(0);
    // Empties the channel so this test's lines never reach the next test's drain.
    zelor::sim::drainLogChannel(kLogChannel);
  }

  // Runs on the loop thread each tick; loopbreak makes dispatch return once the current callbacks
  // are done.
  static void checkStop(evutil_socket_t, short, void* arg) {
    auto* self = static_cast<Dispatcher*>(arg);
    if (self->stop_) event_base_loopbreak(self->base_);
  }

  // A GET with an empty body; timeoutMs bounds how long the client waits for the reply.
  HttpReply get(const std::string& path, int timeoutMs = zelor::test::kEventMs) {
    return httpRequest(port_, "GET", path, "", timeoutMs);
  }

  RouteTable routes_;
  ReplyBuffer replies_;
  // Holds routes_ and replies_, which are declared above it, so they are built before it and
  // destroyed after it.
  HttpDispatcher dispatcher_{routes_, replies_, nullptr};
  std::atomic<int> routed_{0};
  std::vector<std::string> early_;
  std::vector<std::string> succeeded_;
  std::atomic<bool> ended_{true};
  std::atomic<bool> shown_{true};
  event_base* base_ = nullptr;
  evhttp* http_ = nullptr;
  event* stopCheck_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread loop_;
  int port_ = 0;
};

// These paths fail before any handler runs. Fewer than two elements give 503, an unknown first
// element gives 405 "Method type not found", and an unknown second element gives 405 "Method not
// found". The query and %6B cases show the second element is matched as raw text, with no decoding
// and no stripping of the query.
TEST_F(Dispatcher, RoutingFailuresGetTheirStatusAndReason) {
  struct Case {
    const char* path;
    int status;
    const char* reason;
  };
  const Case cases[] = {
      {"/", 503, "Failed url"},
      {"/x", 503, "Failed param"},
      {"/settings", 503, "Failed param"},
      {"/nosuch/x", 405, "Method type not found"},
      {"//x", 405, "Method type not found"},
      {"/settings/nosuch", 405, "Method not found"},
      {"/properties/", 405, "Method not found"},
      {"/properties//ok", 405, "Method not found"},
      {"/properties/ok?x=1", 405, "Method not found"},
      {"/properties/o%6B", 405, "Method not found"},
  };
  for (const Case& c : cases) {
    const HttpReply r = get(c.path);
    ASSERT_TRUE(r.answered) << c.path;
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.reason, c.reason) << c.path;
  }
}

TEST_F(Dispatcher, A200CarriesTheReplyBufferAsJson) {
  const HttpReply r = get("/properties/ok");
  ASSERT_TRUE(r.answered);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"ok\":1}");
  EXPECT_NE(r.headers.find("Content-Type: application/json;charset=utf-8"), std::string::npos);
  // Further path elements are not used for routing.
  EXPECT_EQ(get("/properties/ok/more").body, "{\"ok\":1}");
}

// 204, 404 and 405 keep their own status text, empty for 404; 0 and 700 fall outside the range and
// become 500 "internal error".
TEST_F(Dispatcher, OtherResultsGoOutAsErrorsAndOutOfRangeOnesAs500) {
  struct Case {
    const char* path;
    int status;
    const char* reason;
  };
  const Case cases[] = {
      {"/properties/empty", 204, "no content"}, {"/properties/missing", 404, ""},
      {"/properties/bad", 405, "bad methord"},  {"/properties/zero", 500, "internal error"},
      {"/properties/big", 500, "internal error"},
  };
  for (const Case& c : cases) {
    const HttpReply r = get(c.path);
    ASSERT_TRUE(r.answered) << c.path;
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.reason, c.reason) << c.path;
  }
}

TEST_F(Dispatcher, AThrowingHandlerGets500AndTheNextRequestWorks) {
  EXPECT_EQ(get("/properties/throws").status, 500);
  // A RapidJSON getter on a member of the wrong type throws too.
  const HttpReply typed = httpRequest(port_, "POST", "/interface/typed", "{\"value\":\"text\"}");
  EXPECT_EQ(typed.status, 500);
  // The same route with an integer answers 7, so the earlier throw left the route working.
  EXPECT_EQ(httpRequest(port_, "POST", "/interface/typed", "{\"value\":7}").body, "7");
  EXPECT_EQ(get("/properties/ok").body, "{\"ok\":1}");
}

TEST_F(Dispatcher, TextAppendedBeforeAnErrorNeverLeaksIntoTheNextReply) {
  // The hardware route leaves text in the shared buffer before failing; the next 200 must carry
  // only its own JSON.
  EXPECT_EQ(get("/interface/hardware").status, 500);
  EXPECT_EQ(get("/properties/ok").body, "{\"ok\":1}");
}

TEST_F(Dispatcher, RepliesAreAppendedVerbatim) {
  EXPECT_EQ(get("/properties/percent").body, "100%s");
  EXPECT_EQ(get("/properties/nulldoc").status, 200);
}

TEST_F(Dispatcher, BodiesAreCutAt8192BytesAndLargeOnesRefused) {
  // 9000 bytes pass the server's 1 MiB limit but reach the handler as 8192; 100 bytes arrive
  // whole.
  EXPECT_EQ(httpRequest(port_, "POST", "/interface/echo", std::string(9000, 'a')).body, "8192");
  EXPECT_EQ(httpRequest(port_, "POST", "/interface/echo", std::string(100, 'a')).body, "100");
  // 2 << 20 is 2 MiB, above the 1 MiB set in SetUp, so evhttp answers 413 itself.
  const HttpReply big = httpRequest(port_, "POST", "/interface/echo", std::string(2 << 20, 'a'));
  ASSERT_TRUE(big.answered);
  EXPECT_EQ(big.status, 413);
  // A truncated JSON object fails to parse: 500, and the server goes on.
  std::string json = "{\"value\":\"" + std::string(9000, 'x') + "\"}";
  // Cutting at 8192 bytes drops the closing quote and brace, so the body no longer parses.
  EXPECT_EQ(httpRequest(port_, "POST", "/interface/typed", json).status, 500);
  EXPECT_EQ(get("/properties/ok").status, 200);
}

TEST_F(Dispatcher, DebuggerCommandsAreAnsweredOnceWithWhatTheirHandlerDid) {
  debuggerCalls = 0;
  const HttpReply r = httpRequest(port_, "POST", "/debugger/run", "{\"a\":1}");
  ASSERT_TRUE(r.answered);
  EXPECT_EQ(r.status, 200);
  // One reply, after the handler: its own text.
  EXPECT_EQ(r.body, "{\"late\":true}");
  EXPECT_EQ(debuggerCalls.load(), 1);
  EXPECT_EQ(debuggerBody, "{\"a\":1}");
  // The early hook fires with the command name whether or not a handler exists; the succeeded hook
  // fires only when the handler returns ok.
  ASSERT_EQ(early_.size(), 1u);
  EXPECT_EQ(early_[0], "run");
  ASSERT_EQ(succeeded_.size(), 1u);
  EXPECT_EQ(succeeded_[0], "run");
  // A refusing handler and a missing one: false, never true.
  refuseDebugger = true;
  // The handler wrote its own text and then failed, yet the body expected is the dispatcher's
  // {"status":false}, and succeeded_ does not grow.
  const HttpReply refused = httpRequest(port_, "POST", "/debugger/run", "{}");
  refuseDebugger = false;
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, "{\"status\":false}");
  EXPECT_EQ(succeeded_.size(), 1u);
  // "suspend" has no route: 405 with {"status":false}, while the early hook still records its
  // name.
  const HttpReply s = httpRequest(port_, "POST", "/debugger/suspend", "");
  EXPECT_EQ(s.status, 405);
  EXPECT_EQ(s.body, "{\"status\":false}");
  EXPECT_EQ(early_.back(), "suspend");
  EXPECT_EQ(succeeded_.size(), 1u);
  // The reply buffer starts empty for the next request.
  EXPECT_EQ(get("/properties/ok").body, "{\"ok\":1}");
}

// A start is answered once its program shows (500 false if none does within
// the bound), a stop once the program has ended; the loop serves other
// requests meanwhile.
TEST_F(Dispatcher, StartAndStopAreAnsweredOnceTheyHappened) {
  struct Case {
    const char* path;
    std::atomic<bool>* happened;
  };
  // Each case clears its flag and sends the command from another thread. It then checks that the
  // loop still answers an ordinary GET while that reply waits.
  for (const Case& c : {Case{"/debugger/start", &shown_}, Case{"/debugger/stop", &ended_}}) {
    SCOPED_TRACE(c.path);
    c.happened->store(false);
    // The async lambda captures c by reference, which holds only because pending.get() runs before
    // this iteration ends.
    auto pending =
        std::async(std::launch::async, [&] { return httpRequest(port_, "POST", c.path, "{}", zelor::test::kEventMs); });
    EXPECT_EQ(get("/properties/ok").body, "{\"ok\":1}") << "the loop waits with the reply";
    // No reply within 200 ms shows the dispatcher waits for the flag, not just for the handler.
    EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout) << "answered before it happened";
    c.happened->store(true);
    const HttpReply r = pending.get();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"status\":true}");
  }
  // A start whose program never shows fails at the bound.
  shown_ = false;
  // The 25 s client timeout exceeds kStartReplyBound, so the reply checked here is the
  // dispatcher's 500 and not a client timeout.
  const auto sent = std::chrono::steady_clock::now();
  const HttpReply never = httpRequest(port_, "POST", "/debugger/start", "{}", 25000);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, HttpDispatcher::kStartReplyBound);
  EXPECT_EQ(never.status, 500);
  EXPECT_EQ(never.body, "{\"status\":false}");
  shown_ = true;
}

// A delayed reply waits on a timer: requests that come meanwhile are served
// first, and the delayed one carries its handler's reply.
TEST_F(Dispatcher, ADelayedReplyLetsOthersBeServedMeanwhile) {
  // routed_ is read before sending, so waitFor knows when the delayed request has reached its
  // handler and only then sends the second GET.
  const int before = routed_.load();
  auto pending = std::async(std::launch::async, [&] { return get("/properties/later"); });
  ASSERT_TRUE(zelor::test::waitFor([&] { return routed_.load() > before; }, zelor::test::kEventDeadline));
  EXPECT_EQ(get("/properties/ok").body, "{\"ok\":1}");
  // With the second GET already answered, a 0 ms timeout shows the delayed reply was still held at
  // that point.
  EXPECT_EQ(pending.wait_for(0ms), std::future_status::timeout) << "answered before its delay, or after the other";
  const HttpReply r = pending.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"later\":1}");
  EXPECT_NE(r.headers.find("application/json;charset=utf-8"), std::string::npos) << r.headers;
}

TEST_F(Dispatcher, ExchangeAndConnectionRoutesLeaveNoRequestLine) {
  zelor::sim::drainLogChannel(kLogChannel);
  get("/connection/state");
  // The connection route still counts as routed (routed_ reaches 2 below) but writes no "uri :"
  // line.
  std::vector<std::string> lines = zelor::sim::drainLogChannel(kLogChannel);
  EXPECT_FALSE(hasLine(lines, "uri : /connection/state"));
  get("/properties/ok");
  lines = zelor::sim::drainLogChannel(kLogChannel);
  // The /properties request logs the peer's loopback address and a line with the method and the
  // uri.
  EXPECT_TRUE(hasLine(lines, "127.0.0.1:")) << (lines.empty() ? "" : lines[0]);
  EXPECT_TRUE(hasLine(lines, "GET uri : /properties/ok"));
  EXPECT_GE(routed_.load(), 2);
}

TEST_F(Dispatcher, NotReadyIsAnsweredWhileTheKernelIsNotCycling) {
  // Clears the flag SetUp set. The request must still be answered, with 503, and not left open.
  CoreSubProcess::IsInMainLoop.store(0);
  const auto early = get("/properties/ok");
  EXPECT_TRUE(early.answered) << "left open";
  EXPECT_EQ(early.status, 503);
  CoreSubProcess::IsInMainLoop.store(1);
  EXPECT_EQ(get("/properties/ok").status, 200);
}

// A failure names its cause in a one-line JSON body, under the status and
// status text the route gives.
TEST_F(Dispatcher, FailuresCarryAReasonInTheirBody) {
  struct Case {
    const char* path;
    const char* body;
    int status;
    const char* reasonHas;
  };
  // The "typed" cases cover parseRequestBody and GetInt; the "speed" cases cover memberInt's
  // object, type and presence checks. The last one expects the text the handler left in the reply
  // buffer to become the reason.
  const Case cases[] = {
      {"/interface/typed", "", 500, "no body"},
      {"/interface/typed", "not json", 500, "not JSON"},
      {"/interface/typed", "{\"value\":", 500, "not JSON"},
      {"/interface/typed", "{\"other\":1}", 500, "missing or of the wrong type"},
      {"/interface/typed", "{\"value\":\"text\"}", 500, "missing or of the wrong type"},
      {"/interface/speed", "[1,2]", 500, "not a JSON object"},
      {"/interface/speed", "{\"speed\":\"fast\"}", 500, "member \"speed\" holds a value that is not a number"},
      {"/interface/speed", "{}", 500, "member \"speed\" is missing"},
      {"/properties/throws", "", 500, "handler failed"},
      {"/properties/zero", "", 500, "could not be carried out"},
      {"/properties/bad", "", 405, "does not take this method"},
      {"/interface/hardware", "", 500, "not support methord! only support post!"},
  };
  for (const Case& c : cases) {
    const HttpReply r = httpRequest(port_, "POST", c.path, c.body);
    ASSERT_TRUE(r.answered) << c.path << " " << c.body;
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body;
    rapidjson::Document reply;
    reply.Parse(r.body.c_str());
    ASSERT_TRUE(reply.IsObject() && reply.HasMember("status") && reply.HasMember("reason") &&
                reply["status"].IsBool() && reply["reason"].IsString())
        << c.path << " " << c.body << ": " << r.body;
    EXPECT_FALSE(reply["status"].GetBool());
    const std::string why = reply["reason"].GetString();
    EXPECT_NE(why.find(c.reasonHas), std::string::npos) << c.path << " " << c.body << ": " << why;
    // The reason has to fit on one line, with no newline from an exception text or appended buffer
    // carried into it.
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    EXPECT_NE(r.headers.find("Content-Type: application/json"), std::string::npos) << c.path;
  }
  // A good body afterwards is served, with no stale reason.
  EXPECT_EQ(httpRequest(port_, "POST", "/interface/speed", "{\"speed\":40}").body, "40");
  // 204 goes out with an empty body, not with a reason object.
  EXPECT_EQ(get("/properties/empty").body, "");
}

}  // namespace ZELOR_TEST_UNIT
