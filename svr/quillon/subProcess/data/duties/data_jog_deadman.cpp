// The deadman of the pendant's jog, on the stop duty's thread: a jog whose
// pendant sent no routed request for the silence limit is stopped, whether
// the pendant closed, reset or kept its connection. Nothing here waits on the
// event loop: a handler that holds it does not hold the stop.
#include <chrono>

#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

namespace {

constexpr std::uint32_t kAuxJog = 6;
constexpr int kCoordinateJoint = 1;

}  // namespace

void DataSubProcess::pendantJogDeadmanDuty() {
  PendantJogHold& hold = jogHold_;
  if (!hold.held(PendantJogHold::kArm) && !hold.held(PendantJogHold::kAux)) return;
  const auto silence = hold.silence(PendantJogHold::Clock::now());
  if (silence <= PendantJogHold::kSilenceLimit) return;
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(silence).count();

  if (hold.held(PendantJogHold::kArm)) {
    const std::uint64_t starts = hold.starts(PendantJogHold::kArm);
    const tagJOGCmd stop{static_cast<std::uint8_t>(coordinateMode() == kCoordinateJoint ? 1 : 0), 0};
    if (Packet* reply = alloc_SetJOGCmd(&stop, 0)) {
      freePluginPacket(reply);
      if (hold.stopped(PendantJogHold::kArm, starts)) hold.forgetKeys(PendantJogHold::kArm);
      DATA_LOG(kWarn, "pendant silent for {} ms: jog stopped", ms);
    } else {
      DATA_LOG(kError, "pendant silent for {} ms: the jog's stop got no reply, sent again", ms);
    }
  }
  if (hold.held(PendantJogHold::kAux)) {
    const std::uint64_t starts = hold.starts(PendantJogHold::kAux);
    stTramletCmd stop{kAuxJog, {0}, 0};
    if (Packet* reply = alloc_SetExterAxisCmd(stop, 0)) {
      freePluginPacket(reply);
      if (hold.stopped(PendantJogHold::kAux, starts)) hold.forgetKeys(PendantJogHold::kAux);
      DATA_LOG(kWarn, "pendant silent for {} ms: auxiliary jog stopped", ms);
    } else {
      DATA_LOG(kError, "pendant silent for {} ms: the auxiliary jog's stop got no reply, sent again", ms);
    }
  }
}
