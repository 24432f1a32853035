/*
 * Defines the per-channel conveyor, trigger and encoder-filter arrays. The filter header comes
 * before the array because a definition needs the complete type.
 */
#include "algs/src/common/kernel/conveyor_state.h"

Conveyor gConveyor[kEncoderChannels] = {};
tagSensorState gSensorState[kEncoderChannels] = {};
std::int64_t gCameraTriggerSendUs = 0;

#include "algs/src/common/kinematics/conveyor_track_filter.h"

CEncoderFilter gEncoderFilter[kEncoderChannels];
