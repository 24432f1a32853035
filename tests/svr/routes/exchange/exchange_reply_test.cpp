// The status exchange's reply text against JsonCpp's StyledWriter on the same
// members, byte for byte: the pendant's parser has only ever seen that text.
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "svr/quillon/subProcess/data/routes/exchange/exchange_reply.h"
#include "tests/svr/support/exchange_reference.h"

namespace {

using zelor::test::styled;

// The string starts non-empty, so matching the styled text also shows that write replaces earlier
// contents rather than appending to them.
std::string written(const ExchangeReply& r) {
  std::string text = "left over from the last exchange";
  r.write(text);
  return text;
}

// Each slave's DO bytes get value and its DI bytes 255 minus value, so the two lists differ in
// every shape.
void fillSlaves(ExchangeReply& r, int slaves, int bytes, int value) {
  r.hasExtend = true;
  r.extendSlaves = slaves;
  for (int s = 0; s < slaves; ++s) {
    r.extendDO[s].count = bytes;
    r.extendDI[s].count = bytes;
    for (int b = 0; b < bytes; ++b) {
      r.extendDO[s].bytes[b] = value;
      r.extendDI[s].bytes[b] = 255 - value;
    }
  }
}

// The captureless lambdas in the table convert to this plain function pointer.
struct Case {
  const char* name;
  void (*shape)(ExchangeReply&);
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Each case shapes a default ExchangeReply; together they cover special floats, integer limits,
// optional members, and arrays on either side of the one-line limit.
const Case kCases[] = {
    {"fresh", [](ExchangeReply&) {}},
    {"every text", [](ExchangeReply& r) {
       r.controlMode = "drag";
       r.dragMode = "enable";
       r.coordinate = "cartesian";
       r.jogMode = "step";
       r.autoManual = "manual";
       r.prjState = "suspended";
     }},
    {"integral and tiny floats",
     [](ExchangeReply& r) {
       // 1 gains ".0"; -0 keeps its sign; the smallest normal and sub-normal
       // print with an exponent.
       const float j[] = {1.0f, -0.0f, 0.0f, 100000000.0f};
       const float c[] = {FLT_MIN, std::numeric_limits<float>::denorm_min(), -FLT_MAX, FLT_MAX};
       std::memcpy(r.joints, j, sizeof j);
       std::memcpy(r.cartesian, c, sizeof c);
     }},
    {"typical pose (one element a line)",
     [](ExchangeReply& r) {
       const float j[] = {12.345678f, -90.0f, -50.000004f, 0.1f};
       const float c[] = {350.12f, -0.001f, 1e-7f, -179.99998f};
       std::memcpy(r.joints, j, sizeof j);
       std::memcpy(r.cartesian, c, sizeof c);
     }},
    {"not a number and infinities",
     [](ExchangeReply& r) {
       // -kNaN keeps the sign bit set, so both signs of NaN are written.
       const float j[] = {kNaN, kInf, -kInf, -kNaN};
       std::memcpy(r.joints, j, sizeof j);
       r.hasAuxJoint = true;
       r.auxJoint = kInf;
     }},
    {"short pose stays on one line",
     [](ExchangeReply& r) {
       const float j[] = {1.5f, 2.25f, -3.0f, 4.0f};
       std::memcpy(r.joints, j, sizeof j);
       r.hasAuxJoint = true;
       r.auxJoint = 0.5f;
     }},
    {"integer limits",
     [](ExchangeReply& r) {
       r.toolCoordinate = INT_MIN;
       r.userCoordinate = INT_MAX;
       r.armOrientation = -1;
       r.isSafeSuspend = INT32_MIN;
       // All outputs at 255 and one input of 128 test the byte lists at their upper values.
       for (int& o : r.outputs) o = 255;
       r.inputs[7] = 128;
       r.servoCodes[0] = UINT32_MAX;
       r.servoCodes[3] = 1;
       r.auxCode = UINT16_MAX;
     }},
    {"collision members",
     [](ExchangeReply& r) {
       r.hasCollision = true;
       r.isCollision = 1;
       r.collisionAxes[1] = 1;
       r.collisionAxes[5] = 1;
     }},
    {"24 alarms on one line", [](ExchangeReply& r) { r.alarmNumbers.assign(24, 1); }},
    {"25 alarms one a line", [](ExchangeReply& r) { r.alarmNumbers.assign(25, 1); }},
    {"alarms one character short of the margin",
     [](ExchangeReply& r) {
       // "[ " + 11 x "20480" + 10 x ", " + " ]" = 79; 10 of them are 72 and
       // one 3-digit number more makes 73.
       r.alarmNumbers.assign(10, 20480);
       r.alarmNumbers.push_back(100);
     }},
    {"alarms at the margin",
     [](ExchangeReply& r) {
       r.alarmNumbers.assign(10, 20480);
       // One digit more than the previous case puts this line exactly at the margin.
       r.alarmNumbers.push_back(1000);
     }},
    {"only a servo code", [](ExchangeReply& r) { r.servoCodes[2] = 0x7300; }},
    {"only the auxiliary code", [](ExchangeReply& r) { r.auxCode = 7; }},
    {"remote IO, slaves without points",
     [](ExchangeReply& r) {
       // The slaves are declared with no points, so every count stays 0.
       r.hasExtend = true;
       r.extendSlaves = 3;
     }},
    {"remote IO, one slave of one byte", [](ExchangeReply& r) { fillSlaves(r, 1, 1, 5); }},
    {"remote IO, ten full slaves", [](ExchangeReply& r) { fillSlaves(r, 10, 13, 200); }},
    {"remote IO, one slave with points, one without",
     [](ExchangeReply& r) {
       fillSlaves(r, 2, 4, 9);
       // Zeroing slave 1's output count after filling leaves its inputs in place, so one list of a
       // slave can be empty while the other is not.
       r.extendDO[1].count = 0;
     }},
    {"remote IO and alarms, one a line",
     [](ExchangeReply& r) {
       fillSlaves(r, 10, 13, 255);
       r.alarmNumbers = {16, 17, 20480};
     }},
};

// Each case is compared with the styled reference built from the same members, and the case name
// marks any mismatch.
TEST(ExchangeReply, WritesWhatTheStyledWriterWrites) {
  for (const Case& c : kCases) {
    ExchangeReply r;
    c.shape(r);
    EXPECT_EQ(written(r), styled(r)) << c.name;
  }
}

// A fixed seed: random members and float bit patterns (NaN payloads, sub-
// normals, huge values) and random sizes about the layout's limits.
TEST(ExchangeReply, WritesWhatTheStyledWriterWritesForRandomReplies) {
  // The fixed seed makes every round the same on each run, so a failing round number can be
  // replayed.
  std::mt19937 rng(102);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto anyFloat = [&] {
    // A quarter of the floats are random 32-bit patterns reinterpreted, which reaches NaN
    // payloads, sub-normals and infinities; the rest lie between -1000 and 1000.
    if (pick(0, 3) == 0) return std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    return std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
  };
  // Integers come from three ranges: a byte, plus or minus 100000, or any 32-bit value.
  const auto anyInt = [&] {
    switch (pick(0, 2)) {
      case 0:
        return pick(0, 255);
      case 1:
        return pick(-100000, 100000);
      default:
        return static_cast<int>(rng());
    }
  };
  const char* const switches[] = {"disable", "enable", "drag", "none"};
  const char* const coordinates[] = {"joint", "user", "tool", "cartesian", "none"};
  const char* const states[] = {"", "stopped", "suspended", "running"};
  for (int round = 0; round < 3000; ++round) {
    ExchangeReply r;
    r.controlMode = switches[pick(0, 3)];
    r.coordinate = coordinates[pick(0, 4)];
    r.prjState = states[pick(0, 3)];
    r.toolCoordinate = anyInt();
    r.userCoordinate = anyInt();
    r.armOrientation = anyInt();
    r.isSafeSuspend = anyInt();
    for (int i = 0; i < ExchangeReply::kJoints; ++i) {
      r.joints[i] = anyFloat();
      r.cartesian[i] = anyFloat();
      // About a third of the joints get a servo code, half of those a full 32-bit value and half a
      // value from 0 to 99.
      if (pick(0, 2) == 0) r.servoCodes[i] = static_cast<std::uint32_t>(pick(0, 1) == 0 ? rng() : pick(0, 99));
    }
    r.hasAuxJoint = pick(0, 1) == 1;
    r.auxJoint = anyFloat();
    r.auxCode = static_cast<std::uint16_t>(pick(0, 1) == 0 ? 0 : pick(1, 65535));
    for (int n = 0; n < ExchangeReply::kLocalBytes; ++n) {
      r.outputs[n] = pick(0, 255);
      r.inputs[n] = pick(0, 255);
    }
    // Remote IO appears in about half the rounds, with 1 to kMaxSlaves slaves and 0 to
    // kMaxSlaveBytes bytes per list.
    if (pick(0, 1) == 1) {
      r.hasExtend = true;
      r.extendSlaves = pick(1, ExchangeReply::kMaxSlaves);
      for (int s = 0; s < r.extendSlaves; ++s) {
        for (auto* slave : {&r.extendDO[s], &r.extendDI[s]}) {
          slave->count = pick(0, ExchangeReply::kMaxSlaveBytes);
          for (int b = 0; b < slave->count; ++b) slave->bytes[b] = pick(0, 255);
        }
      }
    }
    if (pick(0, 1) == 1) {
      r.hasCollision = true;
      r.isCollision = pick(0, 1);
      for (int& a : r.collisionAxes) a = pick(0, 1);
    }
    // A quarter of rounds take 20 to 40 alarms, spanning the 24 to 25 switch seen in the fixed
    // cases; the rest take 0 to 12, and a quarter of all numbers fall in 20480 to 20487.
    const int alarms = pick(0, 3) == 0 ? pick(20, 40) : pick(0, 12);
    for (int a = 0; a < alarms; ++a) r.alarmNumbers.push_back(pick(0, 3) == 0 ? 20480 + pick(0, 7) : pick(0, 255));
    // ASSERT stops at the first mismatching round, so only one round is reported.
    ASSERT_EQ(written(r), styled(r)) << "round " << round;
  }
}

}  // namespace
