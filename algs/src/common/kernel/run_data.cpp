/*
 * Defines the kernel's run data record, zero-filled at load.
 */
#include "algs/src/common/kernel/run_data.h"

tagAlgsRunData gAlgsRunData = {};
