/*
 * Drives libquillon's entry points one cycle at a time. Start hands the host's axes-group record
 * to RTSCreateParameter and keeps it. Cycle copies the inputs into a private image before the
 * input call and times only the robot cycle into the shared histogram. Stop releases the robot
 * only while a record is kept.
 */
#include "sim/plc_host/quillon_side.h"

#include <time.h>

#include <cstdio>
#include <cstring>

namespace zelor::sim {

namespace {

// Monotonic nanoseconds, so a wall-clock change cannot make a timed cycle negative or long.
std::int64_t nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

bool QuillonSide::Start(AxesGroupRef& record, std::string&) {
  record_ = &record;
  const int result = api_.createParameter(record_);
  // The result is the emergency-stop deceleration's, not an error code.
  std::fprintf(stderr, "plc host: RTSCreateParameter returned %d (%s)\n", result,
               result == 1 ? "the project's emergency-stop decelerations are set"
                           : "the project sets no emergency-stop deceleration");
  return true;
}

void QuillonSide::Cycle(std::uint8_t* di, std::uint8_t* dout) {
  // The copy, not the caller's inputs, is what the data server reads and may write into.
  std::memcpy(inputImage_, di, sizeof inputImage_);
  api_.plcUpdateDI(inputImage_);
  const std::int64_t begin = nowNs();
  // Only the robot call is timed; the input and output calls stay out of the durations.
  api_.startRobot(record_);
  durations_.Add(nowNs() - begin);
  api_.plcUpdateDO(dout);
}

void QuillonSide::Status(std::uint8_t* plcStatus) { api_.robotCmd(plcStatus); }

void QuillonSide::Stop() {
  // A second Stop, or one before Start, finds no record and calls nothing.
  if (record_ == nullptr) return;
  record_ = nullptr;
  api_.releaseRobot();
}

}  // namespace zelor::sim
