/*
 * Builds a move's motion snapshot by value from the packed body that the command type selects. One
 * template copies the items that the point-to-point, arc and circle bodies share, so each layout's
 * own field order is followed by the compiler. Only point-to-point also copies its command record.
 */
#include "algs/src/PTP/planners/shared/packed_motion.h"

namespace {

template <typename Body>
void readCommon(const Body& body, PackedMotion& out) {
  out.arm = body.armOrientation != 0;
  out.transition = body.transition;
  out.ptpParams = body.ptpParams;
  out.localParams = body.localParams;
  out.toolParams = body.toolParams;
  out.ecpParams = body.ecpParams;
  out.refSysFlag = body.refSysFlag;
  out.eCPFlag = body.eCPFlag;
  out.loadFlag = body.loadFlag;
  out.loadParams = body.loadParams;
  out.loadFullParams = body.loadFullParams;
}

}  // namespace

PackedMotion ReadPackedMotion(const PackedBaseCmd* cmd) {
  // Value-initialised, so arc and circle snapshots keep ptpCmd zero, and an unknown type keeps
  // every field but type zero.
  PackedMotion out{};
  out.type = cmd->type;
  switch (out.type) {
    case kPackedPTP:
      readCommon(cmd->body.ptp, out);
      out.ptpCmd = cmd->body.ptp.cmd;
      break;
    case kPackedARC:
      readCommon(cmd->body.arc, out);
      break;
    case kPackedCircle:
      readCommon(cmd->body.circle, out);
      break;
    default:
      break;
  }
  return out;
}
