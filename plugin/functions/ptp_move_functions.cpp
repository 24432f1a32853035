// Point-to-point moves: joint, joint-interpolated and linear, absolute,
// relative and with output actions along the path.

#include <cmath>
#include <cstdio>
#include <cstring>

#include <lua.hpp>

#include "lib/common/protocol/ptp_mode.h"
#include "lib/log/line_log.h"
#include "plugin/functions/move_support.h"
#include "plugin/lua_numbers.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_lua.h"
#include "plugin/point_options.h"
#include "plugin/script_alarm.h"
#include "plugin/script_functions.h"

namespace {

// kActionAlarm is used for every malformed action entry and is the same number as kGoIO's
// emptyAlarm.
constexpr int kActionAlarm = 36113;
constexpr int kExterAxisNotReady = 36120;
// The kernel carries out at most this many outputs of one move.
constexpr int kMaxActions = 8;
// Highest accepted output address in an action; addresses run from 1 to 21.
constexpr int kIoCount = 21;

// Where the four target values come from: argument 1's joint field, its coordinate field, or the
// table itself read as four offsets.
enum class Target { kJoint, kCoordinate, kOffsets };
// How the empty-action-list message is worded: with the function name and the alarm text, with the
// name and the numeric code, or with the text only; kNone marks rows without actions.
enum class EmptyForm { kNone, kNamedText, kNamedCode, kText };

// One row per script function; ptpMove and readActions take every per-function difference from
// these fields, plus logsArguments, which compares row addresses.
struct MoveRow {
  const char* function;  // for the messages
  const char* optionName;
  // Raised for refused option keys, and by readActions when more than kMaxActions entries are
  // given.
  int optionAlarm;
  PTPMode mode;
  Target target;
  // Raised when there are too few arguments or argument 1 is not a table; fieldAlarm covers a
  // missing named field, and elementAlarm a value that is not a number.
  int argumentAlarm;
  int fieldAlarm;  // 0: no field
  int elementAlarm;
  // When set, argument 2 is an action list and at least two arguments are required.
  bool actions;
  int emptyAlarm;
  EmptyForm emptyForm;
  bool typeCodeForm;  // "[%d] type: %d, Error alarm id:%d"
  bool externalAxis;
  bool recoverFrames;
  bool softArgumentAlarm;  // alarm recorded, no Lua error
  const char* axisLog;     // logged when the axis is not ready
};

// kMoveJ is the only row with softArgumentAlarm set, so a bad first argument there only records
// the alarm and returns nothing to the script.
constexpr MoveRow kMoveJ{"plugin_movej", "MoveJ", 45074, PTPMOVJANGLEMode, Target::kJoint, 36100, 36102, 36101,
                         false, 0, EmptyForm::kNone, false, false, false, true, nullptr};
// A refused option key of "MoveJR" raises the free code between "GoR" and "GoIO".
constexpr MoveRow kMoveJR{"plugin_movej_r", "MoveJ", 45138, PTPMOVJANGLEINCMode, Target::kOffsets, 36109, 0, 36110,
                          false, 0, EmptyForm::kNone, false, false, false, false, nullptr};
// The IO rows use one alarm for both a missing field and a non-number element.
constexpr MoveRow kMoveJIO{"plugin_movej_io", "MoveJ", 45141, PTPMOVJANGLEMode, Target::kJoint, 36117, 36118, 36118,
                           true, 36119, EmptyForm::kNamedText, false, false, false, false, nullptr};
constexpr MoveRow kGo{"plugin_go", "Go", 45072, PTPMOVJXYZMode, Target::kCoordinate, 36096, 36097, 36098,
                      false, 0, EmptyForm::kNone, false, true, true, false, nullptr};
constexpr MoveRow kGoR{"plugin_go_r", "GoR", 45137, PTPMOVJXYZINCMode, Target::kOffsets, 36107, 0, 36108,
                       false, 0, EmptyForm::kNone, false, false, true, false, nullptr};
constexpr MoveRow kGoIO{"plugin_go_io", "Go", 45139, PTPMOVJXYZMode, Target::kCoordinate, 36111, 36112, 36112,
                        true, 36113, EmptyForm::kNamedCode, false, false, true, false, nullptr};
constexpr MoveRow kMove{"plugin_move", "Move", 45073, PTPMOVLXYZMode, Target::kCoordinate, 36352, 36353, 36354,
                        false, 0, EmptyForm::kNone, false, true, true, false, "{}{}extra Axis not ready!!"};
constexpr MoveRow kMoveR{"plugin_move_r", "MoveR", 45136, PTPMOVLXYZINCMode, Target::kOffsets, 36356, 0, 36357,
                         false, 0, EmptyForm::kNone, false, false, true, false, nullptr};
constexpr MoveRow kMoveIO{"plugin_move_io", "Move", 45140, PTPMOVLXYZMode, Target::kCoordinate, 36114, 36115, 36115,
                          true, 36116, EmptyForm::kText, true, false, true, false, nullptr};

// The functions that log the argument line before their first alarm.
bool logsArguments(const MoveRow& row) {
  // Compares addresses, so only these constants themselves are recognised, not copies of them.
  return &row != &kMove && &row != &kMoveR;
}

// An integer value of a script number; false for a fraction or a non-finite one.
bool wholeNumber(lua_Number value, lua_Integer& out) {
  // Only a value that converts back unchanged passes, so 3.0 gives 3 and true, while 3.5 fails.
  return truncateNumber(value, out) && static_cast<lua_Number>(out) == value;
}

// A refused action value as the message prints it: finite (checked when the
// entry was read) and held within an int.
int printedValue(lua_Number value) { return static_cast<int>(std::fmax(std::fmin(value, 2e9), -2e9)); }

// Reads the action list of argument 2 into actions; the count. Raises the
// action alarms.
int readActions(lua_State* L, const MoveRow& row, tagParallelOutputCmd* actions) {
  int count = 0;
  char message[768];
  // A list that is no table holds no entry.
  for (int k = 1; lua_type(L, 2) == LUA_TTABLE; ++k) {
    // Entries are read raw from index 1 upward; the first entry that is not a table, nil included,
    // ends the list.
    const int type = lua_rawgeti(L, 2, k);
    // A ninth entry that is not nil is refused with the option alarm; a nil ninth entry ends the
    // loop at the table check below.
    if (k > kMaxActions && type != LUA_TNIL) {
      lua_pop(L, 1);
      std::snprintf(message, sizeof message, "Error alarm id:%s", moves::alarmText(row.optionAlarm).text);
      return moves::raiseMessage(L, row.optionAlarm, message);
    }
    if (type != LUA_TTABLE) {
      lua_pop(L, 1);
      break;
    }
    const int entry = k - 1;
    lua_Number fields[4];
    for (int j = 1; j <= 4; ++j) {
      lua_rawgeti(L, -1, j);
      // Each of the four fields must be a finite number; NaN and infinity are refused like a
      // missing value.
      const bool number = lua_type(L, -1) == LUA_TNUMBER && std::isfinite(lua_tonumber(L, -1));
      fields[j - 1] = number ? lua_tonumber(L, -1) : 0.0;
      lua_pop(L, 1);
      if (!number) {
        // This second pop removes the entry table itself before the alarm is raised.
        lua_pop(L, 1);
        std::snprintf(message, sizeof message, "st index: %d, Error alarm id:%s", j - 1,
                      moves::alarmText(kActionAlarm).text);
        return moves::raiseMessage(L, kActionAlarm, message);
      }
    }
    // Pops the entry; from here the values live only in fields.
    lua_pop(L, 1);
    tagParallelOutputCmd& action = actions[count];
    // Zeroed so that bytes not set below go to the kernel as zero.
    std::memset(&action, 0, sizeof action);
    lua_Integer typeValue = 0;
    truncateNumber(fields[0], typeValue);
    // Only the low byte of the type is kept, so 256 reads as 0 and -255 as 1.
    action.type = static_cast<std::uint8_t>(typeValue & 0xFF);
    // Type 0 takes field 2 as a whole percentage from 0 to 100 with zero distance; type 1 takes it
    // as a distance with zero ratio; any other type is refused.
    if (action.type == 0) {
      lua_Integer ratio = 0;
      if (!wholeNumber(fields[1], ratio) || ratio < 0 || ratio > 100) {
        std::snprintf(message, sizeof message, "[%d] ratio: %d, Error alarm id:%s", entry, printedValue(fields[1]),
                      moves::alarmText(kActionAlarm).text);
        return moves::raiseMessage(L, kActionAlarm, message);
      }
      action.ratio = static_cast<std::uint8_t>(ratio);
      action.distance = 0.0;
    } else if (action.type == 1) {
      action.distance = fields[1];
      action.ratio = 0;
    } else {
      // Only kMoveIO prints the alarm as a number here; the other rows print its text.
      if (row.typeCodeForm)
        std::snprintf(message, sizeof message, "[%d] type: %d, Error alarm id:%d", entry, action.type, kActionAlarm);
      else
        std::snprintf(message, sizeof message, "[%d] type: %d, Error alarm id:%s", entry, action.type,
                      moves::alarmText(kActionAlarm).text);
      return moves::raiseMessage(L, kActionAlarm, message);
    }
    lua_Integer address = 0;
    if (!wholeNumber(fields[2], address) || address < 1 || address > kIoCount) {
      std::snprintf(message, sizeof message, "[%d] io index: %d, Error alarm id:%s", entry, printedValue(fields[2]),
                    moves::alarmText(kActionAlarm).text);
      return moves::raiseMessage(L, kActionAlarm, message);
    }
    action.address = static_cast<std::uint16_t>(address);
    lua_Integer level = 0;
    // The level is tested on its low byte only, so 256 passes as 0 and 257 as 1.
    if (!wholeNumber(fields[3], level) || ((level & 0xFF) != 0 && (level & 0xFF) != 1)) {
      std::snprintf(message, sizeof message, "[%d] io value: %d, Error alarm id:%s", entry, printedValue(fields[3]),
                    moves::alarmText(kActionAlarm).text);
      return moves::raiseMessage(L, kActionAlarm, message);
    }
    action.level = static_cast<std::uint8_t>(level & 0xFF);
    std::printf("type:%d, ratio:%u, distance:%f, address:%u, level:%u \n", action.type, action.ratio, action.distance,
                action.address, action.level);
    ++count;
  }
  // Returns only when at least one action was read; zero entries, including a non-table argument
  // 2, raise the row's emptyAlarm.
  if (count > 0) return count;
  const moves::AlarmText text = moves::alarmText(row.emptyAlarm);
  switch (row.emptyForm) {
    case EmptyForm::kNamedText:
      std::snprintf(message, sizeof message, "%s,table number=0,Error alarm id:%s", row.function, text.text);
      break;
    case EmptyForm::kNamedCode:
      std::snprintf(message, sizeof message, "%s,table number=0,Error alarm id:%d", row.function, row.emptyAlarm);
      break;
    default:
      std::snprintf(message, sizeof message, "table number = 0, Error alarm id:%s", text.text);
      break;
  }
  return moves::raiseMessage(L, row.emptyAlarm, message);
}

// The common body of the nine move functions. It checks the arguments, applies the point options,
// reads the actions and target values, builds one PTP command and hands the reply to
// moves::finishMove. Failures found here return before the command is built.
int ptpMove(lua_State* L, const MoveRow& row) {
  pluginLua& plugin = pluginLua::instance();
  const int arguments = lua_gettop(L);
  const bool isTable = lua_type(L, 1) == LUA_TTABLE;
  // The action rows also need argument 2.
  if (arguments < (row.actions ? 2 : 1) || !isTable) {
    if (logsArguments(row)) ZLOG_DEBUG("====getop:%d, istable:%d", arguments, isTable ? 1 : 0);
    // The alarm is recorded and the call returns normally, with nothing pushed.
    if (row.softArgumentAlarm) {
      plugin.SetScriptAlarm(row.argumentAlarm);
      return 0;
    }
    return raiseScriptAlarm(L, row.argumentAlarm);
  }

  // temp starts as a copy of m_params, goes to processPointParams and then to recoveryPointParams
  // once the command is built; that order must hold.
  ParamTempValue temp = plugin.m_params;
  int sync = 0;
  // Options are read from argument 1 under the row's option name; sync receives the value later
  // passed to finishMove.
  processPointParams(L, temp, row.optionName, row.optionAlarm, 1, &sync);

  tagParallelOutputCmd actions[kMaxActions];
  int actionCount = 0;
  // Actions are read after the options and before the target values, so an action alarm is raised
  // ahead of any target alarm.
  if (row.actions) actionCount = readActions(L, row, actions);

  bool axisStep = false;
  if (row.externalAxis) {
    float position = 0.0f;
    // Applies only when argument 1 gives an aux position and the axis is switched on; a negative
    // extraConf result stops the move, and only kMove logs axisLog first.
    if (moves::auxPosition(L, 1, position) && moves::extAxisSwitchedOn()) {
      if (moves::extraConf(position) < 0) {
        if (row.axisLog != nullptr) CH15(kInfo, row.axisLog, row.function, ": ");
        return raiseScriptAlarm(L, kExterAxisNotReady);
      }
      // Passed on as ending.axisWait.
      axisStep = true;
    }
  }

  float values[4];
  moves::Four read = moves::Four::kOk;
  switch (row.target) {
    case Target::kJoint:
      read = moves::readFieldFour(L, 1, "joint", values);
      break;
    case Target::kCoordinate:
      read = moves::readFieldFour(L, 1, "coordinate", values);
      break;
    case Target::kOffsets:
      read = moves::readFour(L, 1, values);
      break;
  }
  if (read == moves::Four::kMissing) return raiseScriptAlarm(L, row.fieldAlarm);
  if (read == moves::Four::kNotNumber) return raiseScriptAlarm(L, row.elementAlarm);

  // Zero-initialised, so every field other than the mode and the four values goes out as zero.
  tagPTPCmd move{};
  move.ptpMode = row.mode;
  move.x = values[0];
  move.y = values[1];
  move.z = values[2];
  move.r = values[3];
  // Action rows send the mode, target and actions in one command; the other rows send a plain PTP
  // command.
  Packet* reply = row.actions ? plugin.alloc_SetPTPPOCmd(&move, actions, actionCount, true)
                              : plugin.alloc_SetPTPCmd(&move, 1);
  // Called whether or not a reply came back.
  recoveryPointParams(temp);

  moves::Ending ending;
  ending.sync = sync;
  // relateNote is set only for the action rows.
  ending.relateNote = row.actions;
  ending.name = row.function;
  ending.axisWait = axisStep;
  ending.recoverFrames = row.recoverFrames;
  return moves::finishMove(L, reply, ending);
}

}  // namespace

// Each script function only selects its row.
int plugin_movej(lua_State* L) { return ptpMove(L, kMoveJ); }
int plugin_movej_r(lua_State* L) { return ptpMove(L, kMoveJR); }
int plugin_movej_io(lua_State* L) { return ptpMove(L, kMoveJIO); }
int plugin_go(lua_State* L) { return ptpMove(L, kGo); }
int plugin_go_r(lua_State* L) { return ptpMove(L, kGoR); }
int plugin_go_io(lua_State* L) { return ptpMove(L, kGoIO); }
int plugin_move(lua_State* L) { return ptpMove(L, kMove); }
int plugin_move_r(lua_State* L) { return ptpMove(L, kMoveR); }
int plugin_move_io(lua_State* L) { return ptpMove(L, kMoveIO); }
