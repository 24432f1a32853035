// interface/outputs, extendIO, the input simulation, clearAlarms and
// readCurrentEncoder against the real data server with the recording kernel:
// what reaches the kernel's images and the host's record, and what is refused.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "tests/harness/channel_watch.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;
using Bytes = std::vector<std::uint8_t>;

// Reply of the outputs and extendIO routes, both when they write and when they skip writing.
constexpr const char* kValueTrue = "{\"value\":true}";
constexpr const char* kStatusTrue = "{\"status\":\"true\"}";
constexpr const char* kStatusFalse = "{\"status\":\"false\"}";
// Size of each kernel image; valid indexes are 0-999.
constexpr std::size_t kImageBytes = 1000;

std::string outputs(const std::string& value, const std::string& enable = "true") {
  return "{\"enable\":" + enable + ",\"value\":" + value + "}";
}

std::string extendIO(const std::string& boards) {
  return "{\"enable\":true,\"extendDO\":{\"value\":" + boards + "}}";
}

class IoRoutes : public RecordingHost {
 protected:
  // The kernel's two images as it holds them now, through its image files.
  std::pair<Bytes, Bytes> images() {
    // The old image files are removed first so that the poll can only see ones written for this
    // request.
    unlink(rec::inputImagePath().c_str());
    unlink(rec::outputImagePath().c_str());
    // A new control file each time: the kernel acts on it once.
    control(controlText_ + "images\n");
    // A file counts only once it has all 1000 bytes, so a half-written image is never read.
    const auto whole = [](const std::string& path) { return readWholeFile(path).size() == kImageBytes; };
    EXPECT_TRUE(
        pollUntil([&] { return whole(rec::inputImagePath()) && whole(rec::outputImagePath()); }, kEventDeadline));
    const std::string in = readWholeFile(rec::inputImagePath());
    const std::string out = readWholeFile(rec::outputImagePath());
    return {Bytes(in.begin(), in.end()), Bytes(out.begin(), out.end())};
  }
  Bytes outputImage() { return images().second; }
  Bytes inputImage() { return images().first; }
  // Remembers the text so that later image requests repeat it.
  void setControl(const std::string& text) {
    controlText_ = text;
    control(text);
  }
  // The host's copy of outputs [from, to), as the PLC sees them.
  Bytes hostOutputs(int from, int to) {
    Bytes out;
    // The host writes dout concurrently, hence the atomic load.
    for (int i = from; i < to; ++i) out.push_back(std::atomic_ref<std::uint8_t>(records().dout[i]).load());
    return out;
  }
  bool hostOutputsAre(int from, const Bytes& expected) {
    return pollUntil([&] { return hostOutputs(from, from + static_cast<int>(expected.size())) == expected; },
                     kEventDeadline);
  }
  // Channel 15 from now on, drained all the time.
  ChannelWatch& watch() {
    // The channel watch is created on first use, so it only drains lines from then on.
    if (!watch_) watch_ = std::make_unique<ChannelWatch>(kChannel15);
    return *watch_;
  }
  std::string controlText_;
  std::unique_ptr<ChannelWatch> watch_;
};

Bytes repeat(std::uint8_t value, std::size_t n) { return Bytes(n, value); }

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST_F(IoRoutes, OutputBytesReachTheBaseOutputsUpTo63) {
  start();
  EXPECT_EQ(post("/interface/outputs", outputs("[0, 255]")).body, kValueTrue);
  // [0,255] turns on outputs 8-15 only.
  EXPECT_TRUE(hostOutputsAre(0, concat(repeat(0, 8), repeat(1, 8))));
  // Bit j of byte i is output 8 i + j.
  EXPECT_EQ(post("/interface/outputs", outputs("[255, 1]")).body, kValueTrue);
  // [255,1] turns on outputs 0-8.
  EXPECT_TRUE(hostOutputsAre(0, concat(repeat(1, 9), repeat(0, 7))));
  EXPECT_EQ(post("/interface/outputs", outputs("[5]")).body, kValueTrue);
  // Only the sent byte is written: [5] sets outputs 0 and 2, and output 8 keeps its 1 from before.
  EXPECT_TRUE(hostOutputsAre(0, {1, 0, 1, 0, 0, 0, 0, 0, 1}));

  // Ten bytes: the base outputs only.
  EXPECT_EQ(post("/interface/outputs", outputs("[255,255,255,255,255,255,255,255,255,255]")).body, kValueTrue);
  EXPECT_TRUE(hostOutputsAre(0, repeat(1, 64)));
  const Bytes image = outputImage();
  // Bytes 9 and 10 of the request went nowhere, and image bytes 64-99 are still 0.
  EXPECT_EQ(Bytes(image.begin() + 64, image.begin() + 100), repeat(0, 36));

  // Not enabled, or enable not a bool: nothing written.
  for (const std::string& body : {outputs("[0]", "false"), outputs("[0]", "\"true\""), outputs("[0]", "1"),
                                  std::string("{\"value\":[0]}")}) {
    // These bodies still get value true, but nothing is written, as the check after the refusals
    // shows.
    EXPECT_EQ(post("/interface/outputs", body).body, kValueTrue) << body;
  }
  // Bad values: refused before anything is written.
  for (const std::string& body : {outputs("[0, \"x\"]"), outputs("[0, 1.5]"), outputs("0"),
                                  std::string("{\"enable\":true}"), std::string("no json")}) {
    EXPECT_EQ(post("/interface/outputs", body).status, 500) << body;
  }
  EXPECT_EQ(post("/interface/outputs", "").status, 500);
  // The refused bodies left the 64 ones in place.
  EXPECT_EQ(hostOutputs(0, 64), repeat(1, 64));

  const HttpReply got = get("/interface/outputs");
  EXPECT_EQ(got.status, 500);
  EXPECT_EQ(got.reason, "internal error");
  // Another method is answered with the route's own text, as it is.
  EXPECT_EQ(got.body, " not support methord! only support post!");
  stop();
}

TEST_F(IoRoutes, ExtensionBoardsStartEveryHundredAndEndBelow1000) {
  start();
  // Board 0 starts at image byte 100. The second request overwrites the first, giving 1,1,0,...
  EXPECT_EQ(post("/interface/extendIO", extendIO("[[255]]")).body, kValueTrue);
  EXPECT_EQ(post("/interface/extendIO", extendIO("[[3]]")).body, kValueTrue);
  Bytes image = outputImage();
  EXPECT_EQ(Bytes(image.begin() + 100, image.begin() + 108), (Bytes{1, 1, 0, 0, 0, 0, 0, 0}));

  // Board 2 from 200; an element that is no array is skipped; board 9
  // would start at 1000, board 8's thirteenth byte passes 999.
  const std::string boards =
      "[0, [0, 255], [], [], [], [], [], [], [255,255,255,255,255,255,255,255,255,255,255,255,255], [255]]";
  // Index 0 is not an array and is skipped. Index 1 starts at 200. Index 8 starts at 900, where 13
  // bytes give 104 bits that are cut at 999. Index 9 would start at 1000 and is dropped.
  EXPECT_EQ(post("/interface/extendIO", extendIO(boards)).body, kValueTrue);
  image = outputImage();
  // Board 0 keeps the values from the earlier request.
  EXPECT_EQ(Bytes(image.begin() + 100, image.begin() + 108), (Bytes{1, 1, 0, 0, 0, 0, 0, 0}));
  // [0,255] leaves 200-207 off and turns 208-215 on.
  EXPECT_EQ(Bytes(image.begin() + 200, image.begin() + 216), concat(repeat(0, 8), repeat(1, 8)));
  EXPECT_EQ(Bytes(image.begin() + 800, image.begin() + 808), repeat(0, 8));
  // Bytes 900-999 are all on, because the bits past 999 were dropped.
  EXPECT_EQ(Bytes(image.begin() + 900, image.end()), repeat(1, 100));
  // The extension route never touches the base outputs.
  EXPECT_EQ(hostOutputs(0, 64), repeat(0, 64));

  // Refused before anything is written.
  for (const std::string& body : {extendIO("[[0], [1, \"x\"]]"), extendIO("{}"), std::string("{\"enable\":true}"),
                                  std::string("{\"enable\":true,\"extendDO\":[]}")}) {
    EXPECT_EQ(post("/interface/extendIO", body).status, 500) << body;
  }
  // enable false still gets value true but writes nothing, as the next check shows.
  EXPECT_EQ(post("/interface/extendIO", "{\"enable\":false,\"extendDO\":{\"value\":[[0]]}}").body, kValueTrue);
  image = outputImage();
  EXPECT_EQ(Bytes(image.begin() + 100, image.begin() + 102), (Bytes{1, 1}));
  EXPECT_EQ(get("/interface/extendIO").status, 500);
  // The kernel's image has 1000 bytes: nothing was written past it.
  const std::string err = stop();
  EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
}

TEST_F(IoRoutes, InAutoTheOutputRoutesWriteNothing) {
  start();
  enableManual();
  storeRecord(records().axesGroup.m_AutoMode, 2);
  // Waits until the auto-change line has appeared at least twice.
  ASSERT_TRUE(pollUntil([&] { return countLines("monitor: controlType change to auto") >= 2; }, kEventDeadline));
  // In auto even a body that is not JSON gets value true, and nothing is written.
  for (const std::string& body : {outputs("[255]"), std::string("not even json")}) {
    EXPECT_EQ(post("/interface/outputs", body).body, kValueTrue) << body;
  }
  EXPECT_EQ(post("/interface/extendIO", extendIO("[[255]]")).body, kValueTrue);
  const Bytes image = outputImage();
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 8), repeat(0, 8));
  EXPECT_EQ(Bytes(image.begin() + 100, image.begin() + 108), repeat(0, 8));
  stop();
}

TEST_F(IoRoutes, SimulatedInputsReachTheKernelAndTheExchange) {
  start();
  // Mode 1 puts input 5 on the simulated value.
  EXPECT_EQ(post("/interface/setDIMode", "{\"index\":5,\"mode\":1}").body, kStatusTrue);
  EXPECT_EQ(post("/interface/setDIValue", "{\"index\":5,\"value\":1}").body, kStatusTrue);
  EXPECT_TRUE(pollUntil([&] { return inputImage()[5] == 1; }, kEventDeadline));
  // Input 5 is bit 5 of the first input byte, which is 32.
  EXPECT_TRUE(pollUntil([&] { return (parseJson(get("/protocol/exchange").body)["inputs"][0].asInt() & 32) != 0; },
                        kEventDeadline));
  EXPECT_EQ(post("/interface/getDIMode", "{\"index\":5}").body, "{\n   \"mode\" : 1\n}\n");

  // Mode and value are cut to 8 bits; the index is not: 300 is refused and
  // does not reach input 44.
  EXPECT_EQ(post("/interface/setDIMode", "{\"index\":7,\"mode\":258}").body, kStatusTrue);
  EXPECT_EQ(post("/interface/getDIMode", "{\"index\":7}").body, "{\n   \"mode\" : 2\n}\n");
  // An index of 300 would reach input 44 if cut to 8 bits; like 64 and -1 it is refused, so the
  // index range is 0-63.
  for (const std::string index : {"300", "64", "-1"}) {
    EXPECT_EQ(post("/interface/setDIMode", "{\"index\":" + index + ",\"mode\":1}").status, 500) << index;
    EXPECT_EQ(post("/interface/setDIValue", "{\"index\":" + index + ",\"value\":1}").status, 500) << index;
    EXPECT_EQ(post("/interface/getDIMode", "{\"index\":" + index + "}").status, 500) << index;
  }
  EXPECT_EQ(post("/interface/getDIMode", "{\"index\":44}").body, "{\n   \"mode\" : 0\n}\n");
  EXPECT_EQ(inputImage()[44], 0);

  for (const std::string& body : {std::string("{\"index\":\"5\",\"mode\":0}"), std::string("{\"mode\":0}"),
                                  std::string("{\"index\":5}"), std::string("{\"index\":5.5,\"mode\":0}"),
                                  std::string("nothing")}) {
    EXPECT_EQ(post("/interface/setDIMode", body).status, 500) << body;
  }
  // The refused bodies left input 5's mode at 1.
  EXPECT_EQ(post("/interface/getDIMode", "{\"index\":5}").body, "{\n   \"mode\" : 1\n}\n");
  for (const char* path : {"/interface/setDIMode", "/interface/getDIMode", "/interface/setDIValue"}) {
    const HttpReply r = get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, kStatusFalse) << path;
  }

  // Simulation off: the host's own input again.
  EXPECT_EQ(post("/interface/setDIValue", "{\"index\":5,\"value\":0}").body, kStatusTrue);
  EXPECT_TRUE(pollUntil([&] { return inputImage()[5] == 0; }, kEventDeadline));
  EXPECT_EQ(post("/interface/setDIMode", "{\"index\":5,\"mode\":0}").body, kStatusTrue);
  std::atomic_ref<std::uint8_t>(records().di[5]).store(1);
  EXPECT_TRUE(pollUntil([&] { return inputImage()[5] == 1; }, kEventDeadline));
  stop();
}

TEST_F(IoRoutes, ClearAlarmsClearsTheKernelsAndTheOwnAlarms) {
  ProjectFiles files;
  selectPendantMode(files);
  start();
  ChannelWatch& log = watch();
  // Group 0 of the exchange alarms holds the server's own alarms.
  const auto ownAlarms = [&] { return parseJson(get("/protocol/exchange").body)["alarms"][0]; };
  // A script start without a project raises the own alarm 8192.
  post("/debugger/start", "{}");
  ASSERT_TRUE(pollUntil([&] { return ownAlarms().size() == 1u && ownAlarms()[0].asInt() == 8192; }, kEventDeadline));
  // Counts the clear packets sent so far, so that only this request's packet is checked.
  const std::size_t from = rec::loggedPackets(20).size();
  EXPECT_EQ(post("/interface/clearAlarms", "").body, kValueTrue);
  const auto clears = rec::loggedPackets(20);
  // Exactly one clear was sent, with ctrl bit 0 set.
  ASSERT_EQ(clears.size(), from + 1);
  EXPECT_NE(clears.back().ctrl & 1, 0);
  EXPECT_TRUE(ownAlarms().empty());
  EXPECT_TRUE(log.waitFor("called clearAlarms...", kEventDeadline));

  // Without an answer from the kernel the own set is still cleared, and the
  // route says the kernel's alarms were not.
  post("/debugger/start", "{}");
  ASSERT_TRUE(pollUntil([&] { return ownAlarms().size() == 1u; }, kEventDeadline));
  // The kernel now withholds its answer to packet 20.
  control("withhold 20 w\n");
  // The short timeout relies on the route giving up and answering before kEventMs.
  const HttpReply unanswered = post("/interface/clearAlarms", "", kEventMs);
  EXPECT_EQ(unanswered.status, 500);
  EXPECT_EQ(unanswered.body,
            "{\"status\":false,\"reason\":\"the motion kernel did not answer alloc_ClearAllAlarmsState\"}");
  EXPECT_TRUE(log.waitFor("alloc_ClearAllAlarmsState() error", kEventDeadline));
  control("");
  // The own alarms were cleared even though the kernel did not answer.
  EXPECT_TRUE(ownAlarms().empty());
  EXPECT_EQ(get("/interface/clearAlarms").status, 500);
  stop();
}

TEST_F(IoRoutes, ReadCurrentEncoderAsksTheKernelForByteChannelsOnly) {
  start();
  ChannelWatch& log = watch();
  // A canned reply for packet 18, which the test expects to be reported as 123.5.
  control("reply 18 r 0000f742\n");
  const std::size_t from = rec::loggedPackets(18).size();
  EXPECT_EQ(post("/interface/readCurrentEncoder", "{\"conveyor_index\":0}").body, "{\n   \"value\" : 123.5\n}\n");
  EXPECT_EQ(post("/interface/readCurrentEncoder", "{\"conveyor_index\":255}").body, "{\n   \"value\" : 123.5\n}\n");
  auto reads = rec::loggedPackets(18);
  ASSERT_EQ(reads.size(), from + 2);
  // The first param byte is the requested channel, 0 and then 255.
  EXPECT_EQ(reads[from].params.at(0), 0);
  EXPECT_EQ(reads[from + 1].params.at(0), 255);
  EXPECT_TRUE(log.waitFor("start read CurrentEncoder conveyor_index: 255", kEventDeadline));
  // The response line must be logged twice, once per read.
  EXPECT_TRUE(log.waitFor("readCurrentEncoder response : {\n   \"value\" : 123.5\n}", kEventDeadline, 2));

  // 258 would read channel 2.
  for (const std::string index : {"258", "-1", "\"0\"", "1.5"}) {
    EXPECT_EQ(post("/interface/readCurrentEncoder", "{\"conveyor_index\":" + index + "}").status, 500) << index;
  }
  // None of the refused indices sent a packet 18.
  EXPECT_EQ(rec::loggedPackets(18).size(), from + 2);
  EXPECT_EQ(get("/interface/readCurrentEncoder").body, kStatusFalse);
  stop();
}

// A refused body is answered 500 with a reason that names what was wrong,
// never the generic one.
TEST_F(IoRoutes, RefusedBodiesNameWhatWasWrong) {
  struct Case {
    const char* path;
    std::string body;
    const char* reason;
  };
  // Each reason is the exact text expected; the extendIO board reason counts boards from 1.
  const Case cases[] = {
      {"/interface/outputs", outputs("\"x\""), "member \"value\" is not an array of integers"},
      {"/interface/outputs", outputs("[0, 1.5]"), "member \"value\" is not an array of integers"},
      {"/interface/outputs", "{\"enable\":true}", "member \"value\" is missing"},
      {"/interface/extendIO", extendIO("[[1], [\"a\"]]"), "board 2 of \"extendDO\".\"value\" is not an array of integers"},
      {"/interface/extendIO", extendIO("7"), "member \"extendDO\".\"value\" is not an array"},
      {"/interface/extendIO", "{\"enable\":true,\"extendDO\":[1]}", "member \"extendDO\" is not an object"},
      {"/interface/extendIO", "{\"enable\":true,\"extendDO\":{}}", "member \"extendDO\" has no member \"value\""},
      {"/interface/extendIO", "{\"enable\":true}", "member \"extendDO\" is missing"},
      {"/interface/readCurrentEncoder", "{\"conveyor_index\":258}", "member \"conveyor_index\" is 258, outside 0-255"},
      {"/interface/readCurrentEncoder", "{\"conveyor_index\":-1}", "member \"conveyor_index\" is -1, outside 0-255"},
      {"/interface/readSensorEncoder", "{\"conveyor_index\":3}", "member \"conveyor_index\" is 3, outside 0-2"},
      {"/interface/readSensorEncoder", "{\"conveyor_index\":-1}",
       "member \"conveyor_index\" is not an integer of 0 or more"},
      {"/interface/listenSensor", "{\"cmd\":\"start\",\"conveyor_index\":7}", "member \"conveyor_index\" is 7, outside 0-2"},
  };
  start();
  for (const Case& c : cases) {
    const HttpReply r = post(c.path, c.body);
    EXPECT_EQ(r.status, 500) << c.path << " " << c.body;
    rapidjson::Document reply;
    reply.Parse(r.body.c_str());
    // ASSERT stops the test here, since the reason member is read next.
    ASSERT_TRUE(reply.IsObject() && reply.HasMember("reason") && reply["reason"].IsString()) << r.body;
    EXPECT_EQ(std::string(reply["reason"].GetString()), c.reason) << c.path << " " << c.body;
  }
  stop();
}

TEST_F(IoRoutes, EveryRouteAnswersOtherMethodsWithItsOwnRefusal) {
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  // The exact route text, leading space included.
  constexpr const char* kPostOnly = " not support methord! only support post!";
  const Case cases[] = {
      {"/interface/setDIMode", 200, kStatusFalse},
      {"/interface/getDIMode", 200, kStatusFalse},
      {"/interface/setDIValue", 200, kStatusFalse},
      {"/interface/readCurrentEncoder", 200, kStatusFalse},
      {"/interface/readSensorEncoder", 200, kStatusFalse},
      {"/interface/listenSensor", 200, kStatusFalse},
      {"/interface/outputs", 500, kPostOnly},
      {"/interface/extendIO", 500, kPostOnly},
      {"/interface/clearAlarms", 500, kPostOnly},
  };
  start();
  for (const Case& c : cases) {
    const HttpReply r = get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
  stop();
}

}  // namespace ZELOR_TEST_UNIT
