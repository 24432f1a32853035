/*
 * Looks up a sub-process by kind and logs each missing kind once, until the kind is found again or
 * reset clears the flags.
 */
#include "svr/quillon/robot_states/missing_kind_log.h"

#include "lib/log/line_log.h"
#include "svr/quillon/subProcess/sub_process_factory.h"

ISubProcess* MissingKindLog::find(SubProcessFactory& factory, int kind) {
  ISubProcess* p = factory.getInterface(kind);
  // Kinds outside 0 to kKinds-1 are returned without any logging.
  if (kind < 0 || kind >= kKinds) return p;
  if (p != nullptr) {
    logged_[kind] = false;
  } else if (!logged_[kind].exchange(true)) {
    ZLOG_CRTCL("Can't find ISubProcess:%d", kind);
  }
  return p;
}

void MissingKindLog::reset() {
  for (auto& l : logged_) l = false;
}
