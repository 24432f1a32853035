#pragma once

#include <cstdint>

#include "svr/quillon/subProcess/data/routes/needs/alarm_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/mode_needs.h"

class ConveyorTrace;

// What the I/O routes use of the data sub-process.
class IoNeeds : public virtual ModeNeeds, public virtual AlarmNeeds {
 public:
  virtual float getEncoderValue(std::uint8_t index) = 0;
  // The level of digital input `index`: 0 or 1; -1 without the kernel's reply.
  virtual int getDILevel(int index) = 0;
  // Sends a conveyor object message on to the motion kernel.
  virtual int sendPointToAlgs(const char* text) = 0;
  // The conveyor tracker (null before start) and whether its sensors are
  // listened to.
  virtual ConveyorTrace* conveyorTrace() const = 0;
  virtual bool sensorListening() const = 0;
  virtual void setSensorListening(bool on) = 0;

 protected:
  ~IoNeeds() = default;
};
