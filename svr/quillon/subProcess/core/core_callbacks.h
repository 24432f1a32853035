#pragma once

#include "algs/src/common/kernel/core_interface.h"

// Fills the kernel's callback table with the core's plain C callbacks; they
// reach the current core object.
void fillCoreCallbacks(core_interface& table);
// The core's log that names where the kernel logged each line, handed to the
// kernel beside the table (vantrel_set_log_at).
void coreLogAt(const char* text, const KernelLogSite* site);
