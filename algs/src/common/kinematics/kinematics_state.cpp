/*
 * Tool and user frame that the short conversions read; both start zeroed.
 */
#include "algs/src/common/kinematics/kinematics_state.h"

tagToolParams gToolParams = {};
tagLocalParams gLocalParams = {};
