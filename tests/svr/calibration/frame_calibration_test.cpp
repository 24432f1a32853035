// The frame-calibration maths: the four-axis routines and the six-degree-of-
// freedom frame routines.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "svr/quillon/calibration/rotation_maths.h"
#include "svr/quillon/calibration/scara_calibration.h"
#include "svr/quillon/calibration/six_dof_calibration.h"

namespace ZELOR_TEST_UNIT {

constexpr double kPi = 3.14159265358979323846;

// Compares the first n elements one by one, so a failure names the index that differs.
void expectMatrixNear(const double* a, const double* b, int n, double tolerance) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

// Computes out = a·b for 3×3 row-major matrices. out must not alias a or b, because each element
// is zeroed and accumulated while rows of a and columns of b are still being read.
void multiply3(const double* a, const double* b, double* out) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out[3 * i + j] = 0.0;
      for (int k = 0; k < 3; ++k) out[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    }
  }
}

// Flange pose whose tool tip, at `offset` in the flange frame, is at `tip`.
st6Dof flangeFor(const double (&tip)[3], const double (&offset)[3], double rx, double ry, double rz) {
  const double angles[3] = {rx, ry, rz};
  double r[9];
  EulerAngleToRotMat(angles, r);
  double p[3];
  // Gives p = tip − R·offset, with R row-major. With all angles 0, R is the identity, so tip
  // (400,120,−60) and offset (10,−5,30) give a flange at (390,125,−90).
  for (int i = 0; i < 3; ++i) p[i] = tip[i] - (r[3 * i] * offset[0] + r[3 * i + 1] * offset[1] + r[3 * i + 2] * offset[2]);
  return {p[0], p[1], p[2], rx, ry, rz};
}

// CalcU keeps p1's position as the frame origin and takes r as the direction of p2 − p1 in
// degrees. Traced: (0,100) gives 90, (50,0) gives 0 (p2's z and r play no part), (−1,−1) gives
// −135, and (−10,0) gives 180.
TEST(ScaraCalibration, UserFrameFromTwoPoints) {
  struct Case {
    stScaraPose p1, p2;
    float r;
  };
  const Case cases[] = {
      {{10, 20, 5, 0}, {10, 120, 5, 0}, 90.0f},
      {{0, 0, 0, 0}, {50, 0, 7, 30}, 0.0f},
      {{1, 1, 0, 0}, {0, 0, 0, 0}, -135.0f},
      {{0, 0, 0, 0}, {-10, 0, 0, 0}, 180.0f},
  };
  for (const Case& c : cases) {
    stScaraPose out{-1, -1, -1, -1};
    EXPECT_EQ(CalcU(&c.p1, &c.p2, &out), 0);
    EXPECT_EQ(out.x, c.p1.x);
    EXPECT_EQ(out.y, c.p1.y);
    EXPECT_EQ(out.z, c.p1.z);
    EXPECT_NEAR(out.r, c.r, 1e-4);
  }
}

// Both flange poses hold the same tip, so p1 + t = p2 + R(180°)·t = p2 − t. That gives 2t = p2 −
// p1 = (100,0), so t = (50,0).
TEST(ScaraCalibration, ToolOffsetFromTwoFlangePoses) {
  // Tip at the flange's (50, 0): flange at (0, 0) with r 0, and at (100, 0)
  // with r 180.
  stScaraPose p1{0, 0, 0, 0};
  stScaraPose p2{100, 0, 0, 180};
  stScaraPose out{-1, -1, -1, -1};
  EXPECT_EQ(CalcT(&p1, &p2, &out), 0);
  EXPECT_NEAR(out.x, 50.0f, 1e-4);
  EXPECT_LT(std::fabs(out.y), 1e-5);
  EXPECT_EQ(out.z, 0.0f);
  EXPECT_EQ(out.r, 0.0f);

  // A general offset: flange positions tip - R(r) t for two angles.
  const float tx = 12.5f, ty = -7.0f;
  // Builds the flange pose that puts the tip at (300,40) when the tool offset (tx,ty) is turned by
  // deg.
  const auto flange = [&](float deg) {
    const double a = deg * kPi / 180.0;
    return stScaraPose{static_cast<float>(300 - (std::cos(a) * tx - std::sin(a) * ty)),
                       static_cast<float>(40 - (std::sin(a) * tx + std::cos(a) * ty)), 0, deg};
  };
  const stScaraPose q1 = flange(-30.0f);
  const stScaraPose q2 = flange(75.0f);
  EXPECT_EQ(CalcT(&q1, &q2, &out), 0);
  EXPECT_NEAR(out.x, tx, 1e-3);
  EXPECT_NEAR(out.y, ty, 1e-3);

  // Equal orientations: 1, the output untouched.
  const stScaraPose same[][2] = {{{0, 0, 0, 30}, {10, 10, 0, 30}}, {{0, 0, 0, 30}, {10, 10, 0, 390}}};
  for (const auto& pair : same) {
    stScaraPose kept{-1, -2, -3, -4};
    EXPECT_EQ(CalcT(&pair[0], &pair[1], &kept), 1);
    EXPECT_EQ(kept.x, -1);
    EXPECT_EQ(kept.y, -2);
    EXPECT_EQ(kept.z, -3);
    EXPECT_EQ(kept.r, -4);
  }
}

TEST(RotationMaths, EulerAnglesRoundTrip) {
  // A fixed seed makes the 200 samples the same on every run. rx and rz stay clear of ±π, and ry
  // stays inside (−π/2, π/2), so each matrix has a single angle triple to recover.
  std::mt19937 gen(55);
  std::uniform_real_distribution<double> around(-kPi + 1e-3, kPi - 1e-3);
  std::uniform_real_distribution<double> tilt(-kPi / 2 + 0.01, kPi / 2 - 0.01);
  for (int i = 0; i < 200; ++i) {
    const double angles[3] = {around(gen), tilt(gen), around(gen)};
    double r[9];
    EulerAngleToRotMat(angles, r);
    double back[3];
    // GetEuler returns rx as well as writing it to back[0].
    const double rx = GetEuler(r, back);
    EXPECT_EQ(rx, back[0]);
    expectMatrixNear(back, angles, 3, 1e-9);
  }
  // The row formulas of the convention.
  const double a[3] = {0.3, -0.4, 1.1};
  double r[9];
  EulerAngleToRotMat(a, r);
  const double cx = std::cos(a[0]), sx = std::sin(a[0]), cy = std::cos(a[1]), sy = std::sin(a[1]),
               cz = std::cos(a[2]), sz = std::sin(a[2]);
  // These rows are Rz(rz)·Ry(ry)·Rx(rx) in row-major order, so r[6] is −sin(ry).
  const double rows[9] = {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx,
                          sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx,
                          -sy,     cy * sx,                cy * cx};
  expectMatrixNear(r, rows, 9, 1e-15);
}

// At ry = ±π/2, rx and rz act on the same axis and cannot be told apart. GetEuler sets back[2] to
// 0, so the test rebuilds the matrix and compares matrices instead of angles.
TEST(RotationMaths, GimbalLockRebuildsTheSameMatrix) {
  const double cases[][3] = {{0.7, kPi / 2, -0.4}, {-2.0, kPi / 2, 1.3}, {0.5, -kPi / 2, 0.9}, {0, kPi / 2, 0}};
  for (const auto& angles : cases) {
    double r[9];
    EulerAngleToRotMat(angles, r);
    double back[3];
    GetEuler(r, back);
    EXPECT_EQ(back[2], 0.0);
    double rebuilt[9];
    EulerAngleToRotMat(back, rebuilt);
    expectMatrixNear(rebuilt, r, 9, 1e-9);
  }
}

TEST(RotationMaths, PoseMatrixAndItsRotation) {
  const st6Dof pose{10, -20, 30, 0.1, 0.2, 0.3};
  double t[16];
  // EulerPoseToDH builds a 4×4 row-major transform: translation in t[3], t[7] and t[11], and a
  // last row of 0 0 0 1. GetRotateMatrix must return its upper-left 3×3 exactly, hence the
  // tolerance of 0.
  EulerPoseToDH(&pose, t);
  double r[9];
  GetRotateMatrix(t, r);
  const double angles[3] = {0.1, 0.2, 0.3};
  double expected[9];
  EulerAngleToRotMat(angles, expected);
  expectMatrixNear(r, expected, 9, 0.0);
  EXPECT_EQ(t[3], 10.0);
  EXPECT_EQ(t[7], -20.0);
  EXPECT_EQ(t[11], 30.0);
  const double lastRow[4] = {0, 0, 0, 1};
  expectMatrixNear(t + 12, lastRow, 4, 0.0);
}

TEST(RotationMaths, InverseOfA3x3Matrix) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int n = 0; n < 50; ++n) {
    double a[9];
    // Indices 0, 4 and 8 are the diagonal. Adding 3 there keeps each matrix well away from
    // singular, so inv·a must come out as the identity.
    for (int i = 0; i < 9; ++i) a[i] = value(gen) + (i % 4 == 0 ? 3.0 : 0.0);  // diagonally dominant
    double inv[9];
    ASSERT_EQ(CalcInvMat(a, inv), 0);
    double product[9];
    multiply3(inv, a, product);
    expectMatrixNear(product, identity, 9, 1e-12);
  }
  // Each singular case must return 1 and leave inv untouched. The third matrix has a nonzero
  // determinant of 1e-7 and is still refused, so a small determinant counts as singular. A NaN
  // entry is refused as well.
  const double singular[][9] = {
      {1, 2, 3, 2, 4, 6, 0, 1, 1},            // two proportional rows
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
      {1e-3, 0, 0, 0, 1e-3, 0, 0, 0, 1e-1},   // det 1e-7
      {NAN, 0, 0, 0, 1, 0, 0, 0, 1},
  };
  for (const auto& a : singular) {
    double inv[9];
    for (double& v : inv) v = 42.0;
    EXPECT_EQ(CalcInvMat(a, inv), 1);
    for (double v : inv) EXPECT_EQ(v, 42.0);
  }
}

TEST(RotationMaths, CrossProduct) {
  const VECTOR3D_STR x{1, 0, 0}, y{0, 1, 0};
  VECTOR3D_STR out{};
  MC_VecCrossVec3D(&x, &y, &out);
  EXPECT_EQ(out.x, 0.0);
  EXPECT_EQ(out.y, 0.0);
  EXPECT_EQ(out.z, 1.0);
  const VECTOR3D_STR a{1, 2, 3}, b{4, 5, 6};
  // Traced: (1,2,3)×(4,5,6) = (2·6−3·5, 3·4−1·6, 1·5−2·4) = (−3,6,−3).
  MC_VecCrossVec3D(&a, &b, &out);
  EXPECT_EQ(out.x, -3.0);
  EXPECT_EQ(out.y, 6.0);
  EXPECT_EQ(out.z, -3.0);
}

// The origin's position is copied, and the input orientations are ignored; the first case's 9,9,9
// still gives zero angles. x runs toward xPoint, and z follows x × (plane − origin). In the second
// case, (0,10,0)×(−8,2,0) = (0,0,80), a quarter turn about z. In the third, (2,0,0)×(0,0,−4) =
// (0,8,0): z lies along +y, which is Rx(−π/2).
TEST(SixDofCalibration, UserFrameFromThreePoints) {
  struct Case {
    st6Dof origin, xPoint, plane;
    double rx, ry, rz;
  };
  const Case cases[] = {
      {{0, 0, 0, 9, 9, 9}, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, 0, 0, 0},
      // x along +y, plane point on -x: a quarter turn about z.
      {{5, 6, 7, 0, 0, 0}, {5, 16, 7, 0, 0, 0}, {-3, 8, 7, 0, 0, 0}, 0, 0, kPi / 2},
      // plane point below the x axis in z: the frame turned about x.
      {{0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}, {0, 0, -4, 0, 0, 0}, -kPi / 2, 0, 0},
  };
  for (const Case& c : cases) {
    st6Dof out{};
    ASSERT_EQ(UserCoord6Dof(&c.origin, &c.xPoint, &c.plane, &out), 0);
    EXPECT_EQ(out.x, c.origin.x);
    EXPECT_EQ(out.y, c.origin.y);
    EXPECT_EQ(out.z, c.origin.z);
    EXPECT_NEAR(out.rx, c.rx, 1e-12);
    EXPECT_NEAR(out.ry, c.ry, 1e-12);
    EXPECT_NEAR(out.rz, c.rz, 1e-12);
  }
  const st6Dof degenerate[][3] = {
      {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {3, 3, 3, 0, 0, 0}},   // collinear
      {{1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}, {0, 1, 0, 0, 0, 0}},   // x point on the origin
      {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},   // plane point on the origin
  };
  // Each degenerate case must return 1 and leave out untouched.
  for (const auto& d : degenerate) {
    st6Dof out{-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(UserCoord6Dof(&d[0], &d[1], &d[2], &out), 1);
    EXPECT_EQ(out.x, -1.0);
    EXPECT_EQ(out.rz, -1.0);
  }
}

TEST(SixDofCalibration, ToolTipFromThreeFlangePoses) {
  const double offset[3] = {10, -5, 30};
  const double tip[3] = {400, 120, -60};
  const st6Dof f1 = flangeFor(tip, offset, 0.2, -0.1, 0.5);
  const st6Dof f2 = flangeFor(tip, offset, -0.4, 0.3, 1.2);
  const st6Dof f3 = flangeFor(tip, offset, 0.6, 0.5, -0.7);
  stPoint tcp{};
  double error = -1;
  // The three flange poses hold one tip, so the offset in the flange frame is solved exactly here
  // and the residual written to error stays near 0.
  ASSERT_EQ(TCPCalibration_Pos(&f1, &f2, &f3, &tcp, &error), 0);
  EXPECT_NEAR(tcp.x, 10.0, 1e-9);
  EXPECT_NEAR(tcp.y, -5.0, 1e-9);
  EXPECT_NEAR(tcp.z, 30.0, 1e-9);
  EXPECT_GE(error, 0.0);
  EXPECT_LT(error, 1e-9);

  // A tip that moved by 1 mm between poses leaves a residual.
  st6Dof moved = f3;
  moved.x += 1.0;
  // Moving one pose by 1 mm breaks the common tip, so a residual above 0.1 is left.
  ASSERT_EQ(TCPCalibration_Pos(&f1, &f2, &moved, &tcp, &error), 0);
  EXPECT_GT(error, 0.1);

  // Equal orientations: the normal matrix is singular.
  const st6Dof g1{0, 0, 0, 0.1, 0.2, 0.3}, g2{5, 0, 0, 0.1, 0.2, 0.3}, g3{0, 5, 0, 0.1, 0.2, 0.3};
  stPoint kept{-1, -1, -1};
  double keptError = -1;
  EXPECT_EQ(TCPCalibration_Pos(&g1, &g2, &g3, &kept, &keptError), 1);
  EXPECT_EQ(kept.x, -1.0);
  EXPECT_EQ(keptError, -1.0);
}

TEST(SixDofCalibration, ToolOrientationFromThreeTipPositions) {
  const stPoint zero{0, 0, 0};
  const st6Dof a{0, 0, 0, 0, 0, 0}, b{0, 0, 10, 0, 0, 0}, c{10, 0, 0, 0, 0, 0};
  double angles[3] = {9, 9, 9};
  // With zero flange angles, b lies along +z and c along +x from a. Those directions match the
  // flange axes, so all three angles come out 0.
  ASSERT_EQ(TCPOrientCalibration(&zero, &a, &b, &c, angles), 0);
  EXPECT_NEAR(angles[0], 0.0, 1e-12);
  EXPECT_NEAR(angles[1], 0.0, 1e-12);
  EXPECT_NEAR(angles[2], 0.0, 1e-12);

  // The tool offset counts: a turned flange with the same tip positions.
  const double offset[3] = {0, 0, 50};
  const stPoint tcp{0, 0, 50};
  const st6Dof ta = flangeFor({0, 0, 0}, offset, 0.3, 0.2, 0.1);
  const st6Dof tb = flangeFor({0, 0, 10}, offset, -0.2, 0.1, 0.4);
  const st6Dof tc = flangeFor({10, 0, 0}, offset, 0.1, -0.3, 0.2);
  // Only the tip positions reached through tcp count. Turned flanges placed so the tip lands on
  // the same three points still give zero angles.
  ASSERT_EQ(TCPOrientCalibration(&tcp, &ta, &tb, &tc, angles), 0);
  EXPECT_NEAR(angles[0], 0.0, 1e-9);
  EXPECT_NEAR(angles[1], 0.0, 1e-9);
  EXPECT_NEAR(angles[2], 0.0, 1e-9);

  const st6Dof line[][3] = {
      {{0, 0, 0, 0, 0, 0}, {0, 0, 10, 0, 0, 0}, {0, 0, 20, 0, 0, 0}},
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}},
  };
  // Collinear or coinciding tip positions return 1, and the angles are left untouched.
  for (const auto& l : line) {
    double kept[3] = {9, 9, 9};
    EXPECT_EQ(TCPOrientCalibration(&zero, &l[0], &l[1], &l[2], kept), 1);
    EXPECT_EQ(kept[0], 9.0);
  }
}

TEST(SixDofCalibration, InverseOrientationOfAPose) {
  const st6Dof pose{1, 2, 3, 0.3, -0.2, 0.8};
  double angles[3];
  // The angles written are those of the inverse rotation, so forward·backward must be the
  // identity. The return value equals angles[0].
  const double rx = TCPCalibration_Orient(&pose, angles);
  EXPECT_EQ(rx, angles[0]);
  double forward[9], backward[9], product[9];
  const double original[3] = {pose.rx, pose.ry, pose.rz};
  EulerAngleToRotMat(original, forward);
  EulerAngleToRotMat(angles, backward);
  multiply3(forward, backward, product);
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  expectMatrixNear(product, identity, 9, 1e-12);

  const st6Dof broken{0, 0, 0, NAN, 0, 0};
  double kept[3] = {9, 9, 9};
  // A NaN angle gives a NaN return, and the output keeps its earlier values.
  EXPECT_TRUE(std::isnan(TCPCalibration_Orient(&broken, kept)));
  EXPECT_EQ(kept[0], 9.0);
}

}  // namespace ZELOR_TEST_UNIT
