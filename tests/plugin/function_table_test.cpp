// The module's function table: exactly the script interface's 105 names, in
// its order, and the module entry registers exactly the table.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "plugin/function_table.h"

// The module's entry function, declared with C linkage so the test can call it directly on its own
// Lua state.
extern "C" int luaopen_libquillonPlugin(lua_State* L);

namespace ZELOR_TEST_UNIT {

// The script interface's 105 function names in registration order.
const std::vector<std::string> kAllNames = {
    "InitCam", "TriggerCam", "SendCam", "RecvCam", "DestryCam", "GetQueuedCmdCurrentIndex",
    "SetQueuedCmdStartExec", "SetQueuedCmdStopExec", "SetQueuedCmdForceStopExec", "SetQueuedCmdClear",
    "SetQueuedCmdStopClear", "DI", "DOExecute", "DO", "DOGroup", "CP", "Arch", "LimZ", "SpeedFactor", "Speed",
    "Accel", "SpeedE", "AccelE", "Jerk", "SpeedS", "SpeedR", "AccelS", "AccelR", "JerkS", "JerkR", "Go", "Move",
    "Arc3", "Jump", "Circle3", "Wait", "Sleep", "GetPose", "GetAngle", "MoveJ", "MoveExtraJ", "CnvVison",
    "GetCnvObject", "SetCnvPointOffset", "SetCnvTimeCompensation", "SyncCnv", "StopSyncCnv", "ECP", "ECPSet", "init",
    "TCPCreate", "TCPStart", "TCPReadVision", "TCPReadMultiVision", "TCPRead", "TCPWrite", "TCPDestroy", "UDPCreate",
    "UDPRead", "UDPWrite", "ModbusCreate", "ModbusClose", "GetInBits", "GetInRegs", "GetCoils", "SetCoils",
    "SetHoldRegs", "GetHoldRegs", "SetExicitCmd", "SetExicitCmdZ", "SetExcitMode", "LoadSet", "LoadSwitch",
    "ResetElapsedTime", "ElapsedTime", "Systime", "RP", "RJ", "GoR", "MoveR", "MoveJR", "GoIO", "MoveIO", "MoveJIO",
    "SetLatch", "LatchEnable", "GetLatchPos", "Sync", "SyncExter", "Pause", "Push", "Pop", "EventLog", "print",
    "SetServoParam", "SetPayload", "CreatePointJoint", "CreatePoint", "SetCollisionLevel", "SetUser", "CalcUser",
    "SetTool", "CalcTool", "udisk_test", "enc_test"};

// Walks kPluginFunctions up to the row with a null name, which ends the table; every other row
// must carry a function, and names come back in table order.
std::vector<std::string> registeredNames() {
  std::vector<std::string> names;
  for (const luaL_Reg* row = kPluginFunctions; row->name != nullptr; ++row) {
    EXPECT_NE(row->func, nullptr) << row->name;
    names.push_back(row->name);
  }
  return names;
}

// Checks the list itself, 105 names with no duplicate, so the equality test below proves count,
// order and uniqueness of the registered rows.
TEST(FunctionTable, TheInterfaceListHasItsNamesOnce) {
  ASSERT_EQ(kAllNames.size(), 105u);
  EXPECT_EQ(std::set<std::string>(kAllNames.begin(), kAllNames.end()).size(), kAllNames.size());
}

TEST(FunctionTable, RowsAreExactlyTheInterfaceNamesInInterfaceOrder) {
  // Every interface function is registered, none twice, none extra, in order.
  EXPECT_EQ(registeredNames(), kAllNames);
}

// Uses a bare state without the standard libraries, so the table and the hook come from the entry
// alone.
TEST(FunctionTable, ModuleEntryReturnsATableOfTheRowsAndHooksLines) {
  lua_State* L = luaL_newstate();
  // The entry must leave exactly one value, the table, on the stack.
  ASSERT_EQ(luaopen_libquillonPlugin(L), 1);
  ASSERT_TRUE(lua_istable(L, -1));
  std::set<std::string> fields;
  // Table walk: nil is the first key, lua_next pushes a key and a value, and popping the value
  // leaves the key for the next step.
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    EXPECT_TRUE(lua_iscfunction(L, -1));
    fields.insert(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  const std::vector<std::string> names = registeredNames();
  // The field names as a set equal the rows' names, so no row is missing and nothing else is
  // registered.
  EXPECT_EQ(fields, std::set<std::string>(names.begin(), names.end()));
  // A stock Lua has no user hook: the line hook is the debug hook.
  EXPECT_NE(lua_gethook(L), nullptr);
  // Only the line event is hooked: no call, return or count hook.
  EXPECT_EQ(lua_gethookmask(L), LUA_MASKLINE);
  lua_close(L);
}

}  // namespace ZELOR_TEST_UNIT
