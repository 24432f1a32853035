#pragma once

#include "algs/src/common/kernel/core_interface.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "lib/zelor_export.h"

// The motion library's start-up and cycle exports, called by the data server
// on its one serialised path: init once, init_params before the first cycle
// (and again to reload), then run once per 4 ms period.
extern "C" {
ZELOR_EXPORT void vantrel_init(AxesGroupRef* axesGroup, core_interface* itf);
ZELOR_EXPORT void vantrel_init_params(const void* block);
ZELOR_EXPORT void vantrel_run(void);
// Optional, for a host whose log names where each kernel line was logged:
// from then on the kernel hands every line to logAt with its site, in place
// of the table's log (same texts). Null goes back to the table's log. A host
// that never calls it gets every line through the table's log.
ZELOR_EXPORT void vantrel_set_log_at(KernelLogAtFn logAt);
}

// True once a parameter block has been loaded: the cycle runs from then on.
bool VantrelParamsLoaded();
