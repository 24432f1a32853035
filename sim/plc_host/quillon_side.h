#pragma once

#include <cstdint>

#include "sim/plc_host/cycle_durations.h"
#include "sim/plc_host/driven_side.h"
#include "sim/plc_host/host_records.h"
#include "sim/plc_host/quillon_library.h"

namespace zelor::sim {

// The data server driven through its entry points, as the PLC runtime does:
// the parameter call once, then per cycle the input image, the robot cycle
// (timed), the output image and the robot status record. As a PLC's, the
// input image is refreshed from the inputs every cycle: what the data server
// writes into it (simulated inputs) lasts that cycle only.
class QuillonSide : public DrivenSide {
 public:
  QuillonSide(const QuillonApi& api, CycleDurations& durations) : api_(api), durations_(durations) {}

  bool Start(AxesGroupRef& record, std::string& error) override;
  void Cycle(std::uint8_t* di, std::uint8_t* dout) override;
  void Status(std::uint8_t* plcStatus) override;
  // Releases the robot once.
  void Stop() override;

 private:
  const QuillonApi& api_;
  CycleDurations& durations_;
  AxesGroupRef* record_ = nullptr;
  std::uint8_t inputImage_[kHostImageBytes] = {};
};

}  // namespace zelor::sim
