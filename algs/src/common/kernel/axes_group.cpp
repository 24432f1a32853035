/*
 * Defines the pointer to the host's axes-group record, null at load.
 */
#include "algs/src/common/kernel/axes_group.h"

AxesGroupRef* robotAxesGroup = nullptr;
