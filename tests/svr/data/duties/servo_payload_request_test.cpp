#include "svr/quillon/subProcess/data/duties/servo_payload_request.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sp = servo_payload;

namespace ZELOR_TEST_UNIT {

using zelor::common::ipc::PayloadRequest;

PayloadRequest record(std::int32_t index, float v8, float v12, float v16, float mass) {
  return PayloadRequest{index, 1, {}, v8, v12, v16, mass, 0};
}

const st_loadParams kProjectLoad{1.0f, 2.0f, 3.0f, 4.0f, 5.0f};

TEST(ServoPayloadRequest, AServoRequestChoosesTheSetAndLeavesThePayload) {
  int userSet = 0;
  st_loadParams load = kProjectLoad;
  std::string why;
  EXPECT_EQ(sp::apply(sp::read(record(3, 0, 0, 0, 0)), userSet, load, why), sp::Outcome::Servo);
  EXPECT_EQ(userSet, 3);
  EXPECT_EQ(std::memcmp(&load, &kProjectLoad, sizeof load), 0);
}

TEST(ServoPayloadRequest, APayloadRequestSetsMassAndCentreXYButNotZ) {
  int userSet = 2;
  st_loadParams load = kProjectLoad;
  std::string why;
  EXPECT_EQ(sp::apply(sp::read(record(0, 10, 20, 30, 2.5f)), userSet, load, why), sp::Outcome::Payload);
  EXPECT_EQ(load.loadValue, 2.5f);
  EXPECT_EQ(load.inertiaX, 10.0f);
  EXPECT_EQ(load.inertiaY, 20.0f);
  EXPECT_EQ(load.inertiaZ, kProjectLoad.inertiaZ);
  EXPECT_EQ(load.toolLength, kProjectLoad.toolLength);
  EXPECT_EQ(userSet, 2);
}

TEST(ServoPayloadRequest, RefusedRequestsChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::int32_t index;
    float v8, v12, v16, mass;
  };
  const Case cases[] = {
      {0, 10, 20, 30, 25.0f},  {0, 10, 20, 30, -0.5f}, {0, 10, nan, 30, 2.5f}, {0, inf, 20, 30, 2.5f},
      {0, 10, 20, nan, 2.5f},  {0, 10, 20, 30, nan},   {6, 0, 0, 0, 0},        {-1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int userSet = 2;
    st_loadParams load = kProjectLoad;
    std::string why;
    EXPECT_EQ(sp::apply(sp::read(record(c.index, c.v8, c.v12, c.v16, c.mass)), userSet, load, why),
              sp::Outcome::Refused)
        << c.index << " " << c.mass;
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(userSet, 2);
    EXPECT_EQ(std::memcmp(&load, &kProjectLoad, sizeof load), 0);
  }
  // The range ends are accepted.
  for (float mass : {0.0f, 20.0f}) {
    int userSet = 0;
    st_loadParams load = kProjectLoad;
    std::string why;
    EXPECT_EQ(sp::apply(sp::read(record(0, 0, 0, 0, mass)), userSet, load, why), sp::Outcome::Payload);
  }
}

// A writer posting servo set 3 and a 0.5 kg payload in turn, each once the
// reader has finished the last: every request read is one of the two whole.
TEST(ServoPayloadRequest, TheReaderNeverTakesAMixOfTwoRequests) {
  PayloadRequest memory{};
  const PayloadRequest servo = record(3, 0, 0, 0, 0);
  const PayloadRequest payload = record(0, 0, 0, 0, 0.5f);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::atomic_ref<std::uint8_t> flag(memory.request);
    for (long n = 0; !stop.load(); ++n) {
      while (flag.load(std::memory_order_acquire) != 0 && !stop.load()) {
      }
      if (stop.load()) break;
      EXPECT_TRUE(zelor::common::ipc::publishPayloadRequest(&memory, n % 2 == 0 ? servo : payload));
    }
  });
  int servos = 0;
  int payloads = 0;
  int mixed = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < end) {
    const std::optional<sp::Request> request = sp::waiting(&memory);
    if (!request) continue;
    int userSet = 0;
    st_loadParams load = kProjectLoad;
    std::string why;
    const sp::Outcome outcome = sp::apply(*request, userSet, load, why);
    if (outcome == sp::Outcome::Servo && userSet == 3 && request->mass == 0.0f) {
      ++servos;
    } else if (outcome == sp::Outcome::Payload && load.loadValue == 0.5f && request->index == 0) {
      ++payloads;
    } else {
      ++mixed;
    }
    sp::finish(&memory);
  }
  stop = true;
  writer.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(servos, 0);
  EXPECT_GT(payloads, 0);
}

// Two writers posting at once without waiting for the flag themselves, against
// a reader that takes some time to carry each request out: every request
// published is read exactly once, whole, and in its writer's order.
TEST(ServoPayloadRequest, WritersThatDoNotWaitLoseAndMixNothing) {
  PayloadRequest memory{};
  constexpr int kWriters = 2;
  // Request n of writer w: every field follows from w and n.
  auto make = [](int w, int n) {
    return PayloadRequest{
        n, 0, {}, static_cast<float>(w), static_cast<float>(n), static_cast<float>(-n), static_cast<float>(w) + 0.5f,
        0};
  };
  std::atomic<bool> stop{false};
  std::atomic<int> writing{kWriters};
  int published[kWriters] = {};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int n = 0; !stop.load(); ++n) {
        if (!zelor::common::ipc::publishPayloadRequest(&memory, make(w, n))) {
          ADD_FAILURE() << "writer " << w << " gave up on request " << n;
          break;
        }
        published[w] = n + 1;
      }
      --writing;
    });

  std::vector<int> taken[kWriters];
  int mixed = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto giveUp = start + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < giveUp) {
    if (std::chrono::steady_clock::now() > start + std::chrono::seconds(1)) stop = true;
    if (!zelor::common::ipc::payloadRequestWaiting(&memory)) {
      if (writing.load() == 0 && !zelor::common::ipc::payloadRequestWaiting(&memory)) break;
      continue;
    }
    const PayloadRequest r = zelor::common::ipc::readPayloadRequest(&memory);
    const int w = r.inertiaX == 1.0f ? 1 : 0;
    const bool whole = r.inertiaX == static_cast<float>(w) && r.inertiaY == static_cast<float>(r.servoParamIndex) &&
                       r.inertiaZ == static_cast<float>(-r.servoParamIndex) &&
                       r.payload == static_cast<float>(w) + 0.5f;
    if (whole)
      taken[w].push_back(r.servoParamIndex);
    else
      ++mixed;
    // Carrying the request out takes a while; a writer posting now must not
    // be lost to the clear below.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_TRUE(sp::finish(&memory));
  }
  stop = true;
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(mixed, 0);
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_GT(published[w], 0) << "writer " << w;
    std::vector<int> expected(static_cast<std::size_t>(published[w]));
    for (int n = 0; n < published[w]; ++n) expected[static_cast<std::size_t>(n)] = n;
    EXPECT_EQ(taken[w], expected) << "writer " << w << ": every published request once, in order";
  }
}

// What a writer and the reader make of each state of the flag: only ready is
// a request, a writer takes any flag but ready or writing, and gives up on
// those after its wait with the record untouched.
TEST(ServoPayloadRequest, EachFlagStateToWriterAndReader) {
  using namespace zelor::common::ipc;
  struct Case {
    std::uint8_t flag;
    bool waiting;    // the reader sees a request
    bool published;  // a writer gets in
  };
  const Case cases[] = {
      {kPayloadFree, false, true},
      {kPayloadReady, true, false},
      {kPayloadWriting, false, false},
      {0xAB, false, true},  // a value no writer sets: free
  };
  const PayloadRequest pending = record(2, 1, 2, 3, 7.5f);
  const PayloadRequest next = record(0, 4, 5, 6, 0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flag));
    PayloadRequest memory = pending;
    memory.request = c.flag;
    EXPECT_EQ(payloadRequestWaiting(&memory), c.waiting);
    EXPECT_EQ(sp::waiting(&memory).has_value(), c.waiting);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(publishPayloadRequest(&memory, next, std::chrono::milliseconds(50)), c.published);
    if (c.published) {
      EXPECT_EQ(memory.request, kPayloadReady);
      EXPECT_EQ(memory.servoParamIndex, 0);
      EXPECT_EQ(memory.payload, 0.5f);
      EXPECT_EQ(memory.inertiaZ, 6.0f);
    } else {
      EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50)) << "gave up before its wait";
      PayloadRequest expected = pending;
      expected.request = c.flag;
      EXPECT_EQ(std::memcmp(&memory, &expected, sizeof memory), 0) << "a busy record was written";
    }

    // The reader clears ready only.
    memory.request = c.flag;
    EXPECT_EQ(sp::finish(&memory), c.flag == kPayloadReady);
    EXPECT_EQ(memory.request, c.flag == kPayloadReady ? kPayloadFree : c.flag);
  }
}

// A writer that finds the last request waiting gets in as soon as the reader
// has taken it, and the reader took the old request whole.
TEST(ServoPayloadRequest, AWriterWaitsForTheReaderToTakeTheLastRequest) {
  using namespace zelor::common::ipc;
  PayloadRequest memory{};
  ASSERT_TRUE(publishPayloadRequest(&memory, record(3, 0, 0, 0, 0)));
  std::atomic<bool> done{false};
  bool published = false;
  std::thread writer([&] {
    published = publishPayloadRequest(&memory, record(0, 0, 0, 0, 0.5f), std::chrono::seconds(10));
    done = true;
  });
  const std::optional<sp::Request> first = sp::waiting(&memory);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->index, 3);
  EXPECT_FALSE(done.load()) << "the writer did not wait for the reader";
  EXPECT_TRUE(sp::finish(&memory));
  writer.join();
  EXPECT_TRUE(published);
  const std::optional<sp::Request> second = sp::waiting(&memory);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->index, 0);
  EXPECT_EQ(second->mass, 0.5f);
}

TEST(DriverLoadLevel, StepsByProjectTypeAndTheManualLevelWins) {
  struct Case {
    int manual;
    float mass, x, y;
    int type;
    int current;
    int level;
  };
  const Case cases[] = {
      {0, 1.0f, 10.0f, 0.0f, 1, 0, 4},   // 100 + 200 = 300
      {0, 1.0f, 10.0f, 0.0f, 2, 0, 4},
      {0, 5.0f, 10.0f, 0.0f, 2, 0, 6},   // 500 + 1000 = 1500
      {0, 5.0f, 10.0f, 0.0f, 1, 0, 10},
      {0, 5.0f, 10.0f, 0.0f, 3, 0, 1},
      {0, 5.0f, 10.0f, 0.0f, 7, 5, 5},   // other types keep the level
      {3, 5.0f, 10.0f, 0.0f, 1, 0, 3},
      {0, 0.0f, 0.0f, 0.0f, 2, 0, 1},
      {0, 1.0f, 0.0f, 0.0f, 2, 0, 4},    // 200: below 325
      {0, 1.0f, 3.0f, 4.0f, 1, 0, 4},    // r = 5: 25 + 200 = 225
      {0, 1.0f, 30.0f, 0.0f, 1, 0, 9},   // 900 + 200 = 1100
  };
  for (const Case& c : cases) {
    const st_loadParams load{c.x, c.y, 0.0f, c.mass, 0.0f};
    EXPECT_EQ(sp::loadLevel(c.manual, load, c.type, c.current, nullptr), c.level)
        << c.manual << " " << c.mass << " " << c.x << " type " << c.type;
  }
  float value = 0.0f;
  sp::loadLevel(0, st_loadParams{10.0f, 0.0f, 0.0f, 1.0f, 0.0f}, 1, 0, &value);
  EXPECT_FLOAT_EQ(value, 300.0f);
}

}  // namespace ZELOR_TEST_UNIT
