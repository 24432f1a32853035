#pragma once

// What the move functions share: reading point values, raising an alarm with
// a message of its own, the ending of a queued move and the external axis.

#include <cstdint>

#include "lib/common/protocol/packet.h"

struct lua_State;

namespace moves {

// A script number as a finite 32-bit float; false for another type, NaN, an
// infinity or a value beyond a float.
bool finiteFloat(lua_State* L, int index, float& out);

enum class Four { kOk, kMissing, kNotNumber };

// Elements 1..4 of the table at index, each a finite float.
Four readFour(lua_State* L, int index, float* out);
// Elements 1..4 of field of the table at index; kMissing when the field is
// no table.
Four readFieldFour(lua_State* L, int index, const char* field, float* out);

// The text of alarm code as the Lua errors of the alarms carry it.
struct AlarmText {
  char text[512];
};
AlarmText alarmText(int code);

// Raises code for the script with message as the Lua error. Never returns;
// the caller holds no object with a destructor.
int raiseMessage(lua_State* L, int code, const char* message);

// The external-axis position of the point at index ("auxJoint" element 1):
// false when the point has none; a value that is no finite number or lies
// below 0 raises 36098. With a position, the option record's SYNC is marked
// as given.
bool auxPosition(lua_State* L, int index, float& position);

// Both switches of the external axis ("auxJoint" and "addPoints") on.
bool extAxisSwitchedOn();

// Configures and moves the external axis to position; 0, or the first
// negative status of the axis (a missing reply counts as -1).
int extraConf(float position);

// Waits as "SyncExter" does: the kernel's queue, the print queue, the axis.
void syncExter();

struct Ending {
  int sync = 0;
  bool relateNote = false;  // "[%s], start relateQueueIndex."
  const char* name = "";
  bool axisWait = false;
  bool recoverFrames = false;
};

// A queued move's reply: its index pushed, tied to the line, waited for;
// without a reply the null line and no result. The frames are re-selected
// in both cases when asked.
int finishMove(lua_State* L, Packet* reply, const Ending& ending);

}  // namespace moves
