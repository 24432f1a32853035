/*
 * Converts between Euler angles, row-major 3×3 rotations and row-major 4×4 homogeneous transforms
 * held in caller arrays, through Eigen maps over those arrays. It also inverts a 3×3 matrix and
 * forms a 3-D cross product.
 */
#include "svr/quillon/calibration/rotation_maths.h"

#include <cmath>

#include <Eigen/Geometry>

namespace {

using RowMajor3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
using RowMajor4 = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;

// Below this, r(0,0) and r(1,0) count as zero, which means ry is near ±90°.
constexpr double kGimbalLock = 1e-6;
constexpr double kSingular = 1e-6;

// R = Rz·Ry·Rx, so rx is applied first, about the fixed X axis.
RowMajor3 rotation(double rx, double ry, double rz) {
  return (Eigen::AngleAxisd(rz, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(ry, Eigen::Vector3d::UnitY()) *
          Eigen::AngleAxisd(rx, Eigen::Vector3d::UnitX()))
      .toRotationMatrix();
}

}  // namespace

void EulerAngleToRotMat(const double* angles, double* R) {
  Eigen::Map<RowMajor3> r(R);
  r = rotation(angles[0], angles[1], angles[2]);
}

// T holds 16 doubles with the translation in the last column.
void EulerPoseToDH(const st6Dof* pose, double* T) {
  Eigen::Map<RowMajor4> t(T);
  t.setIdentity();
  t.topLeftCorner<3, 3>() = rotation(pose->rx, pose->ry, pose->rz);
  t.topRightCorner<3, 1>() = Eigen::Vector3d(pose->x, pose->y, pose->z);
}

void GetRotateMatrix(const double* T, double* R) {
  Eigen::Map<RowMajor3> r(R);
  r = Eigen::Map<const RowMajor4>(T).topLeftCorner<3, 3>();
}

double GetEuler(const double* R, double* angles) {
  const Eigen::Map<const RowMajor3> r(R);
  double rx = 0.0;
  double ry = 0.0;
  double rz = 0.0;
  // At gimbal lock rz is fixed at 0 and rx absorbs the combined turn.
  if (std::fabs(r(0, 0)) < kGimbalLock && std::fabs(r(1, 0)) < kGimbalLock) {
    ry = std::atan2(-r(2, 0), r(0, 0));
    rx = std::atan2(-r(1, 2), r(1, 1));
  } else {
    rz = std::atan2(r(1, 0), r(0, 0));
    const double c = std::cos(rz);
    const double s = std::sin(rz);
    ry = std::atan2(-r(2, 0), s * r(1, 0) + c * r(0, 0));
    rx = std::atan2(s * r(0, 2) - c * r(1, 2), c * r(1, 1) - s * r(0, 1));
  }
  angles[0] = rx;
  angles[1] = ry;
  angles[2] = rz;
  // Returns rx as well as writing all three angles.
  return rx;
}

int CalcInvMat(const double* A, double* Ainv) {
  const RowMajor3 a = Eigen::Map<const RowMajor3>(A);
  const double det = a.determinant();
  // Written as !(>=) so that a NaN determinant is also rejected; on rejection Ainv is left
  // untouched and 1 is returned.
  if (!(std::fabs(det) >= kSingular)) return 1;
  const RowMajor3 inverse = a.inverse();
  Eigen::Map<RowMajor3> out(Ainv);
  out = inverse;
  return 0;
}

void MC_VecCrossVec3D(const VECTOR3D_STR* a, const VECTOR3D_STR* b, VECTOR3D_STR* out) {
  const Eigen::Vector3d c = Eigen::Vector3d(a->x, a->y, a->z).cross(Eigen::Vector3d(b->x, b->y, b->z));
  *out = {c.x(), c.y(), c.z()};
}
