// Messages of the conveyor camera's PC on port 8080 as the conveyor server
// reads them from its socket ("&"-ended, at most the server's buffer), each
// whole one through the kernel's conveyor text parser it is handed to.
// Input: the bytes the PC sends before it closes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "algs/src/control/interface/vision_text.h"
#include "svr/quillon/subProcess/data/routes/io/conveyor_trace.h"
#include "svr/quillon/subProcess/data/routes/io/vision_message_reader.h"

namespace {
constexpr int kMaxMessages = 256;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  // The PC's bytes, then its close; a socket pair's buffer holds every input.
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) std::abort();
    sent += static_cast<std::size_t>(n);
  }
  shutdown(pair[1], SHUT_WR);
  for (int n = 0; n < kMaxMessages; ++n) {
    std::string text;
    const auto status = vision_message::read(pair[0], ConveyorTrace::kReceiveBufferSize, text);
    if (status != vision_message::Status::kMessage) break;
    if (text.size() >= ConveyorTrace::kReceiveBufferSize || text.find(vision_message::kEnd) != std::string::npos) {
      std::abort();
    }
    VisionTextPieces pieces;
    parseCnvVisonData(text, pieces);
    for (std::size_t i = 1; i < pieces.kept; ++i) {
      stVisionTracePoint point{};
      getPointFromCnvVisonFrame(pieces.piece[i], point);
    }
  }
  close(pair[0]);
  close(pair[1]);
  return 0;
}
