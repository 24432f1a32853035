/*
 * Filters the conveyor encoder counts each cycle and acts on each active channel. It either pulses
 * a camera trigger output after a set travel, or turns a debounced sensor edge into an object
 * entry queued for this robot. UpdateEncoderChannels feeds each CEncoderFilter and stores the
 * filtered position and velocity in gCurrentEncoder. It then passes the position to CameraTrigger
 * or SensorCheck according to the channel's data source. Both keep their progress and their
 * once-only warnings in gSensorState. resetLastCaptureEncoderCount rebases both capture values on
 * the current positions, so travel is measured from there.
 */
#include <sys/time.h>

#include <cmath>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/conveyor_state.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/drive_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/ring_buffer.h"
#include "algs/src/common/kinematics/conveyor_track_filter.h"
#include "algs/src/control/command/command_intake.h"
#include "algs/src/control/cycle/cycle_steps.h"
#include "algs/src/control/cycle/run_scara.h"

namespace {

constexpr std::uint32_t kCameraBurstCycles = 10;
constexpr std::uint32_t kSensorFilterCycles = 5;
constexpr std::uint8_t kTriggerSensor = 0;
constexpr std::uint8_t kTriggerCamera = 1;
// A resolution this small counts as none: the camera travel would be infinite.
constexpr double kMinResolution = 1e-9;

std::int64_t NowUs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<std::int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Travel is divided by the resolution, so NaN, infinities and magnitudes below 1e-9 of either sign
// are refused.
bool UsableResolution(double resolution) { return std::isfinite(resolution) && std::fabs(resolution) >= kMinResolution; }

void CameraTrigger(int i, const Conveyor& conveyor, double value) {
  tagSensorState& s = gSensorState[i];
  const double resolution = conveyor.encoderResolution;
  // Without a usable resolution the travel counts as zero: no trigger.
  bool reached = false;
  if (UsableResolution(resolution)) {
    // Travel is counted since the last burst's capture. For example, with lastCaptureValue 1000,
    // value 6000 and resolution 10, travel is 500, which triggers if triggerDistance is 500 or
    // less.
    reached = (value - s.lastCaptureValue) / resolution >= static_cast<double>(conveyor.triggerDistance);
  } else if (s.warnedResolution == 0) {
    s.warnedResolution = 1;
    KernelLog("conveyor %d: encoder resolution %f unusable, no camera trigger\r\n", i, resolution);
  }
  const int output = conveyor.cameraTriggerOutput;
  if (output == 0 && s.warnedInput == 0) {
    s.warnedInput = 1;
    KernelLog("conveyor %d: no camera trigger output set\r\n", i);
  }
  // captureCount 0 means waiting for travel. From 1 to 10 the burst is running with the output
  // held high, and the next cycle after 10 releases it.
  if (s.captureCount == 0) {
    if (!reached) return;
    gCurrentEncoder[i].captureValue = value;
    KernelLog("gCurrentEncoder[i].captureCount: %.3f \r\n", value);
    // Output numbers are 1-based in the conveyor settings and 0 means none, so the stored index is
    // output - 1.
    if (output != 0) storeDigitalOutput(static_cast<int>(output - 1), 1);
    gCameraTriggerSendUs = NowUs();
    s.captureCount = 1;
    return;
  }
  // The trigger cycle sets the count to 1, and nine more cycles raise it to 10. The eleventh cycle
  // then resets it and drives the output low.
  if (s.captureCount < kCameraBurstCycles) {
    ++s.captureCount;
    return;
  }
  s.captureCount = 0;
  // The next trigger distance is measured from the value captured at the trigger, so travel made
  // during the burst already counts toward the next one.
  s.lastCaptureValue = gCurrentEncoder[i].captureValue;
  if (output != 0) storeDigitalOutput(static_cast<int>(output - 1), 0);
}

void SensorCheck(int i, const Conveyor& conveyor, double value) {
  tagSensorState& s = gSensorState[i];
  const int input = conveyor.sensorInput;
  if (input == 0) {
    if (s.warnedInput == 0) {
      s.warnedInput = 1;
      KernelLog("conveyor %d: no sensor input set\r\n", i);
    }
    return;
  }
  const std::uint8_t level = gPhyDIs[input - 1];
  if (s.checkStarted == 0) {
    // Only a rising edge starts a detection: the input is high now and was low last cycle.
    // lastInput is updated at the end of every cycle, including during a detection.
    if (level != 0 && s.lastInput == 0) {
      s.checkStarted = 1;
      s.filterCount = 0;
      s.object[0] = s.object[1] = s.object[2] = 0.0f;
      s.object[3] = static_cast<float>(value);
      KernelLog("sensor trigger %1.3f\r\n", value);
    }
  } else {
    ++s.filterCount;
    // This is the debounce. If the input drops during filter counts 1 to 4, the detection is
    // abandoned. On count 5 the object is enqueued once.
    if (s.filterCount < kSensorFilterCycles) {
      if (level == 0) {
        s.checkStarted = 0;
        KernelLog("sensor down \r\n");
      }
    } else if (s.filterCount == kSensorFilterCycles) {
      // gRobotId is 1-based and selects this robot's queue slot. If the slot is out of range or
      // the queue is full, the object is not queued.
      const int slot = gRobotId - 1;
      if (slot >= 0 && slot < kConveyorRobotSlots && gObjDataQueue[i][slot].isFull == 0) {
        MulRobotConveyor::ObjectData obj{};
        obj.x = s.object[0];
        obj.y = s.object[1];
        obj.r = s.object[2];
        obj.encCount = s.object[3];
        obj.available = 1;
        RingBufferEnqueue(&gObjDataQueue[i][slot], &obj);
        KernelLog("sensor enqueue %1.3f %d\r\n", static_cast<double>(obj.encCount),
                  static_cast<int>(gObjDataQueue[i][slot].count));
      }
    } else {
      // After the enqueue, the detection stays open until the conveyor has moved more than
      // sensorRepeatDistance past the trigger value. Edges within that distance start nothing.
      const double moved = (value - static_cast<double>(s.object[3])) / static_cast<double>(conveyor.encoderResolution);
      if (moved > static_cast<double>(conveyor.sensorRepeatDistance)) {
        s.checkStarted = 0;
        KernelLog("sensor end \r\n");
      }
    }
  }
  s.lastInput = level;
}

}  // namespace

void HandleEncoderReset(AxesGroupRef& g) {
  if (gEncoderResetFlag == 0) return;
  gEncoderResetFlag = 0;
  g.m_EncoderReset[0] = 1;
  g.m_EncoderReset[1] = 1;
  KernelLog("gEncoderResetFlag \r\n");
}

void UpdateEncoderChannels(const AxesGroupRef& g) {
  for (int i = 0; i < kEncoderChannels; ++i) {
    // Only channels 0 and 1 take counts from the axes group. The other channels are fed 0.
    const double raw = i < 2 ? static_cast<double>(g.m_EncoderCount[i]) : 0.0;
    CEncoderFilter& filter = gEncoderFilter[i];
    filter.feed(raw);
    double value = 0.0;
    double velocity = 0.0;
    filter.getFiltered(&value, &velocity);
    gCurrentEncoder[i].position = value;
    gCurrentEncoder[i].velocity = velocity;

    tagSensorState& s = gSensorState[i];
    if (encoder[i].inUse == 0) {
      // The once-per-activation lines come again when the channel is next used.
      s.warnedInput = 0;
      s.warnedResolution = 0;
      continue;
    }
    KernelLog("Encoder active: %d \r\n", i);
    const Conveyor& conveyor = gConveyor[i];
    if (conveyor.dataSource == kTriggerCamera) {
      CameraTrigger(i, conveyor, value);
    } else if (conveyor.dataSource == kTriggerSensor) {
      SensorCheck(i, conveyor, value);
    }
  }
}

// Used to restart camera-trigger travel from the conveyor's present position on every channel.
void resetLastCaptureEncoderCount() {
  for (int i = 0; i < kEncoderChannels; ++i) {
    gCurrentEncoder[i].captureValue = gCurrentEncoder[i].position;
    gSensorState[i].lastCaptureValue = gCurrentEncoder[i].position;
  }
}
