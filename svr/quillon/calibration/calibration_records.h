#pragma once

#include "algs/src/PTP/path/circle_records.h"

// Poses and points of the frame calibration.

// A pose of the four-axis arm: x, y, z in mm, r in degrees.
struct stScaraPose {
  float x;
  float y;
  float z;
  float r;
};

// A six-degree-of-freedom pose: x, y, z, then rx, ry, rz in radians.
struct st6Dof {
  double x;
  double y;
  double z;
  double rx;
  double ry;
  double rz;
};

struct stPoint {
  double x;
  double y;
  double z;
};
