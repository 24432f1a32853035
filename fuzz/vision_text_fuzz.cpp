// The camera's frame text: split into its pieces, each object piece parsed,
// then the whole text taken in by the conveyor's intake, set up as its
// benchmark does. The intake's memory is reset per input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/algs_logs.h"
#include "algs/src/common/kernel/conveyor_state.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/ring_buffer.h"
#include "algs/src/control/command/command_intake.h"
#include "algs/src/control/interface/vision_intake.h"
#include "algs/src/control/interface/vision_text.h"

namespace {

void dropLine(const char*) {}
core_interface gCore{};

void setUpConveyor() {
  Conveyor& c = gConveyor[0];
  c.visionMatrix[0] = 0.5f;
  c.visionMatrix[3] = 0.5f;
  c.visionMatrix[6] = 1e-8f;
  c.visionFrame[3] = 0.3f;
  c.conveyorFrame[3] = 0.1f;
  c.triggerDistance = 300.0f;
  c.cameraRepeatDistance = 5.0f;
  c.imageWidth = 1280;
  c.imageHeight = 960;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gCore.log = dropLine;
  gp_core_interface_inst = &gCore;
  AlgsLogs::Instance().Open();
  InitKernelQueues();
  gRobotId = 1;
  gRobotInLine = 10;
  setUpConveyor();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static VisionTextPieces pieces;
  const int parsed = parseCnvVisonData(text, pieces);
  if (pieces.kept > VisionTextPieces::kCapacity || pieces.kept > pieces.total) std::abort();
  for (std::size_t i = 0; parsed != 0 && i < pieces.kept; ++i) {
    const std::string_view piece = pieces.piece[i];
    if (piece.data() < text.data() || piece.data() + piece.size() > text.data() + text.size()) std::abort();
    stVisionTracePoint point{};
    getPointFromCnvVisonFrame(piece, point);
    ReadVisionDecimal(piece);
    ReadVisionInteger(piece);
    ReadVisionByte(piece);
  }

  // The intake takes a C string: the text up to its first zero byte.
  const std::string cText(text.data(), strnlen(text.data(), text.size()));
  std::memset(&gVisionIntake, 0, sizeof gVisionIntake);
  for (int slot = 0; slot < kConveyorRobotSlots; ++slot) RingBufferClear(&gObjDataQueue[0][slot]);
  OnTCPCmd(cText.c_str());
  OnTCPCmd(cText.c_str());  // against itself as the previous frame
  return 0;
}
