/*
 * Builds the Lua table a script holds a point in: pushFloats makes a 1-based number array, and
 * pushPointTable fills a record from a PointTable, copying the arm value from the stack and adding
 * "load" only when hasLoad is set.
 */
#include "plugin/functions/point_table.h"

namespace points {

void pushFloats(lua_State *L, const float *values, int count) {
  lua_createtable(L, count, 0);
  for (int i = 0; i < count; ++i) {
    lua_pushnumber(L, values[i]);
    lua_rawseti(L, -2, i + 1);
  }
}

void pushPointTable(lua_State *L, const PointTable &point) {
  // Made absolute first, because pushing the new table would shift a negative index by one.
  const int arm = lua_absindex(L, point.armIndex);
  lua_createtable(L, 0, 6);
  lua_pushvalue(L, arm);
  lua_setfield(L, -2, "armOrientation");
  pushFloats(L, point.coordinate, 4);
  lua_setfield(L, -2, "coordinate");
  pushFloats(L, point.joint, 4);
  lua_setfield(L, -2, "joint");
  lua_pushinteger(L, point.tool);
  lua_setfield(L, -2, "tool");
  lua_pushinteger(L, point.user);
  lua_setfield(L, -2, "user");
  if (point.hasLoad) {
    lua_pushinteger(L, point.load);
    lua_setfield(L, -2, "load");
  }
}

}  // namespace points
