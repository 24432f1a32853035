/*
 * Checks how one shared payload-request record becomes either a servo-set choice or a payload
 * update. sp::read turns a PayloadRequest into an sp::Request, and sp::apply returns an Outcome,
 * writing only userSet for a servo request and only the load parameters for a payload request. A
 * refusal leaves both untouched and fills why. A threaded test pairs publishPayloadRequest with
 * sp::waiting and sp::finish over one record to check that the reader never sees two requests
 * mixed. sp::loadLevel is checked against a table of masses, centre offsets and project types.
 */
#include "subProcess/data/servo_payload_request.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

namespace sp = servo_payload;

namespace {

using zelor::common::ipc::PayloadRequest;

// The tests use index as the servo set, v8 and v12 as centre X and Y, and mass as loadValue; the
// second field is fixed to 1 and the last to 0 in every record.
PayloadRequest record(std::int32_t index, float v8, float v12, float v16, float mass) {
  return PayloadRequest{index, 1, {}, v8, v12, v16, mass, 0};
}

// Every field holds a different nonzero value, so the memcmp checks below catch a change to any
// one of them.
const st_loadParams kProjectLoad{1.0f, 2.0f, 3.0f, 4.0f, 5.0f};

}  // namespace

TEST(ServoPayloadRequest, AServoRequestChoosesTheSetAndLeavesThePayload) {
  int userSet = 0;
  st_loadParams load = kProjectLoad;
  std::string why;
  // Index 3 with every value zero is read as a servo request.
  EXPECT_EQ(sp::apply(sp::read(record(3, 0, 0, 0, 0)), userSet, load, why), sp::Outcome::Servo);
  EXPECT_EQ(userSet, 3);
  EXPECT_EQ(std::memcmp(&load, &kProjectLoad, sizeof load), 0);
}

TEST(ServoPayloadRequest, APayloadRequestSetsMassAndCentreXYButNotZ) {
  int userSet = 2;
  st_loadParams load = kProjectLoad;
  std::string why;
  // Index 0 with a mass is a payload request; v16 (30) is read but never reaches inertiaZ, as the
  // checks below show.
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
  // Mass 25 is above the accepted 0 to 20 and -0.5 is below it; NaN or infinity in any of v8, v12,
  // v16 or mass is refused, even in v16, which is not stored; set indices 6 and -1 are refused.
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
    // Every refusal must give a reason.
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(userSet, 2);
    EXPECT_EQ(std::memcmp(&load, &kProjectLoad, sizeof load), 0);
  }
  // The range ends are accepted.
  for (float mass : {0.0f, 20.0f}) {
    int userSet = 0;
    st_loadParams load = kProjectLoad;
    std::string why;
    // Mass 0 and mass 20 are both accepted, so the range is inclusive at both ends.
    EXPECT_EQ(sp::apply(sp::read(record(0, 0, 0, 0, mass)), userSet, load, why), sp::Outcome::Payload);
  }
}

// A writer posting servo set 3 and a 0.5 kg payload in turn, each once the
// reader has finished the last: every request read is one of the two whole.
TEST(ServoPayloadRequest, TheReaderNeverTakesAMixOfTwoRequests) {
  // Zero-initialised, so the request byte starts at 0 and the writer may publish at once.
  PayloadRequest memory{};
  const PayloadRequest servo = record(3, 0, 0, 0, 0);
  const PayloadRequest payload = record(0, 0, 0, 0, 0.5f);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::atomic_ref<std::uint8_t> flag(memory.request);
    for (long n = 0; !stop.load(); ++n) {
      // Spins until the request byte is back to 0, so the next request is published only after the
      // reader's sp::finish.
      while (flag.load(std::memory_order_acquire) != 0 && !stop.load()) {
      }
      // Even rounds post the servo request and odd rounds the payload request.
      zelor::common::ipc::publishPayloadRequest(&memory, n % 2 == 0 ? servo : payload);
    }
  });
  int servos = 0;
  int payloads = 0;
  int mixed = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < end) {
    // Returns nothing while no request is pending, and the loop then polls again until the second
    // is up.
    const std::optional<sp::Request> request = sp::waiting(&memory);
    if (!request) continue;
    int userSet = 0;
    st_loadParams load = kProjectLoad;
    std::string why;
    const sp::Outcome outcome = sp::apply(*request, userSet, load, why);
    // A servo result also needs mass 0, and a payload result also needs index 0, so fields taken
    // from the other request count as mixed.
    if (outcome == sp::Outcome::Servo && userSet == 3 && request->mass == 0.0f) {
      ++servos;
    } else if (outcome == sp::Outcome::Payload && load.loadValue == 0.5f && request->index == 0) {
      ++payloads;
    } else {
      ++mixed;
    }
    // Hands the record back; without it the writer would spin until stop and only one request
    // would ever be read.
    sp::finish(&memory);
  }
  stop = true;
  writer.join();
  EXPECT_EQ(mixed, 0);
  // Both kinds must have been seen, so the check covered both kinds of request.
  EXPECT_GT(servos, 0);
  EXPECT_GT(payloads, 0);
}

TEST(DriverLoadLevel, StepsByProjectTypeAndTheManualLevelWins) {
  struct Case {
    int manual;
    float mass, x, y;
    int type;
    int current;
    int level;
  };
  // The value is mass·(x²+y²) + 200·mass, so mass 5 at x 10 gives 500 + 1000 = 1500. That value is
  // level 10 under type 1, 6 under type 2 and 1 under type 3, while type 7 keeps the current 5 and
  // a nonzero manual level overrides it.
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
    // Positional order: inertiaX, inertiaY, inertiaZ, loadValue, toolLength.
    const st_loadParams load{c.x, c.y, 0.0f, c.mass, 0.0f};
    EXPECT_EQ(sp::loadLevel(c.manual, load, c.type, c.current, nullptr), c.level)
        << c.manual << " " << c.mass << " " << c.x << " type " << c.type;
  }
  float value = 0.0f;
  // With a non-null pointer the computed value is written out as well: mass 1 at x 10 gives 100 +
  // 200 = 300.
  sp::loadLevel(0, st_loadParams{10.0f, 0.0f, 0.0f, 1.0f, 0.0f}, 1, 0, &value);
  EXPECT_FLOAT_EQ(value, 300.0f);
}
