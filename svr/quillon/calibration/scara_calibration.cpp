/*
 * Computes planar frames for the four-axis arm from two taught poses. CalcU keeps p1 as the origin
 * and sets r to the heading from p1 to p2; for example, p2 straight along +y from p1 gives r = 90.
 * CalcT inverts the 2 x 2 matrix [[c, -s], [s, c]] directly.
 */
#include "svr/quillon/calibration/scara_calibration.h"

#include <cmath>

namespace {
constexpr float kPiF = 3.1415926f;
constexpr double kPi = 3.1415926;
constexpr float kEqualOrientation = 1e-6f;
}  // namespace

int CalcU(const stScaraPose* p1, const stScaraPose* p2, stScaraPose* out) {
  const float dx = p2->x - p1->x;
  const float dy = p2->y - p1->y;
  out->x = p1->x;
  out->y = p1->y;
  out->z = p1->z;
  out->r = static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 180.0 / kPi);
  return 0;
}

// Solves (R(r1) - R(r2)) t = p2 - p1 in the plane, in single precision.
int CalcT(const stScaraPose* p1, const stScaraPose* p2, stScaraPose* out) {
  const float a1 = p1->r * kPiF / 180.0f;
  const float a2 = p2->r * kPiF / 180.0f;
  const float c = std::cos(a1) - std::cos(a2);
  const float s = std::sin(a1) - std::sin(a2);
  // With equal angles c and s are both zero, so h below would be 0; this 1e-6 test keeps that
  // division from happening.
  if (std::fabs(c) < kEqualOrientation && std::fabs(s) < kEqualOrientation) return 1;
  const float dx = p2->x - p1->x;
  const float dy = p2->y - p1->y;
  const float h = c * c + s * s;
  out->x = (c * dx + s * dy) / h;
  out->y = (c * dy - s * dx) / h;
  out->z = 0.0f;
  out->r = 0.0f;
  return 0;
}
