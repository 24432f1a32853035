/*
 * Builds frames for the six-axis arm from taught flange poses with Eigen, turning Euler angles
 * into row-major rotations and back through rotation_maths. UserCoord6Dof and TCPOrientCalibration
 * build an orthonormal frame from two difference vectors and cross products. TCPCalibration_Pos
 * gives the tool offset that TCPOrientCalibration needs to place the tips.
 */
#include "svr/quillon/calibration/six_dof_calibration.h"

#include <cmath>

#include <Eigen/Core>

#include "svr/quillon/calibration/rotation_maths.h"

namespace {

using RowMajor3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;

constexpr double kDegenerate = 1e-6;

Eigen::Vector3d position(const st6Dof& pose) { return {pose.x, pose.y, pose.z}; }

RowMajor3 rotationOf(const st6Dof& pose) {
  const double angles[3] = {pose.rx, pose.ry, pose.rz};
  RowMajor3 r;
  EulerAngleToRotMat(angles, r.data());
  return r;
}

Eigen::Vector3d cross(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  const VECTOR3D_STR va{a.x(), a.y(), a.z()};
  const VECTOR3D_STR vb{b.x(), b.y(), b.z()};
  VECTOR3D_STR out{};
  MC_VecCrossVec3D(&va, &vb, &out);
  return {out.x, out.y, out.z};
}

// The negated >= makes a NaN norm count as too short as well.
bool tooShort(const Eigen::Vector3d& v) { return !(v.norm() >= kDegenerate); }

}  // namespace

int UserCoord6Dof(const st6Dof* origin, const st6Dof* xPoint, const st6Dof* planePoint, st6Dof* out) {
  const Eigen::Vector3d x = position(*xPoint) - position(*origin);
  const Eigen::Vector3d v = position(*planePoint) - position(*origin);
  const Eigen::Vector3d z = cross(x, v);
  // x × y then equals z·|x|², so the normalised columns form a right-handed rotation, and z's sign
  // follows the side of x that planePoint lies on.
  const Eigen::Vector3d y = cross(z, x);
  if (tooShort(x) || tooShort(y) || tooShort(z)) return 1;
  RowMajor3 r;
  r.col(0) = x.normalized();
  r.col(1) = y.normalized();
  r.col(2) = z.normalized();
  double angles[3];
  GetEuler(r.data(), angles);
  *out = {origin->x, origin->y, origin->z, angles[0], angles[1], angles[2]};
  return 0;
}

int TCPCalibration_Pos(const st6Dof* f1, const st6Dof* f2, const st6Dof* f3, stPoint* tcp, double* error) {
  const RowMajor3 r1 = rotationOf(*f1);
  const RowMajor3 r2 = rotationOf(*f2);
  const RowMajor3 r3 = rotationOf(*f3);
  Eigen::Matrix<double, 6, 3> a;
  // The tip p_i + R_i t is the same point for all three poses, which gives (R1 − R2) t = p2 − p1
  // and (R2 − R3) t = p3 − p2: six equations in three unknowns.
  a.topRows<3>() = r1 - r2;
  a.bottomRows<3>() = r2 - r3;
  Eigen::Matrix<double, 6, 1> b;
  b.head<3>() = position(*f2) - position(*f1);
  b.tail<3>() = position(*f3) - position(*f2);

  // These are the normal equations AᵀA t = Aᵀb. Three equal rotations make A zero, so the
  // determinant falls below 1e-6 and the call returns 1.
  const RowMajor3 normal = a.transpose() * a;
  RowMajor3 inverse;
  if (CalcInvMat(normal.data(), inverse.data()) != 0) return 1;
  const Eigen::Vector3d t = inverse * (a.transpose() * b);
  *tcp = {t.x(), t.y(), t.z()};
  *error = (a * t - b).norm();
  return 0;
}

int TCPOrientCalibration(const stPoint* tcp, const st6Dof* f1, const st6Dof* f2, const st6Dof* f3, double* angles) {
  const Eigen::Vector3d offset(tcp->x, tcp->y, tcp->z);
  const auto tip = [&offset](const st6Dof& pose) -> Eigen::Vector3d {
    return rotationOf(pose) * offset + position(pose);
  };
  const Eigen::Vector3d w1 = tip(*f1);
  const Eigen::Vector3d x = tip(*f2) - w1;
  const Eigen::Vector3d v = tip(*f3) - w1;
  const Eigen::Vector3d n = cross(x, v);
  const Eigen::Vector3d y = cross(n, x);
  if (tooShort(x) || tooShort(n) || tooShort(y)) return 1;
  RowMajor3 r;
  // y × n = x·|n|², so this column order is also right-handed.
  r.col(0) = y.normalized();
  r.col(1) = n.normalized();
  r.col(2) = x.normalized();
  GetEuler(r.data(), angles);
  return 0;
}

double TCPCalibration_Orient(const st6Dof* pose, double* angles) {
  const RowMajor3 r = rotationOf(*pose);
  RowMajor3 inverse;
  if (CalcInvMat(r.data(), inverse.data()) != 0) return std::nan("");
  return GetEuler(inverse.data(), angles);
}
