#pragma once

// The table a script holds a point in, as the point functions return it:
// {armOrientation, coordinate, joint, tool, user[, load]}.

#include <lua.hpp>

namespace points {

struct PointTable {
  int armIndex;  // stack index of the arm value, copied as it is
  const float *coordinate;
  const float *joint;
  lua_Integer tool;
  lua_Integer user;
  bool hasLoad;
  lua_Integer load;
};

// Pushes a sequence of count numbers.
void pushFloats(lua_State *L, const float *values, int count);
// Pushes the point's table.
void pushPointTable(lua_State *L, const PointTable &point);

}  // namespace points
