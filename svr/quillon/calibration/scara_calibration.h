#pragma once

#include "svr/quillon/calibration/calibration_records.h"

// Frames of the four-axis arm from two taught poses.

// User frame: origin at p1, x axis from p1 towards p2 (r in degrees).
// Returns 0.
int CalcU(const stScaraPose* p1, const stScaraPose* p2, stScaraPose* out);

// Tool offset (x, y in the flange frame) from two flange poses whose tool
// tips touch the same point. Returns 1, leaving out untouched, when the two
// orientations are equal; else 0.
int CalcT(const stScaraPose* p1, const stScaraPose* p2, stScaraPose* out);
