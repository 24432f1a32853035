#pragma once

#include "svr/quillon/calibration/calibration_records.h"

// Rotations of the six-degree-of-freedom frame routines. Rotation matrices
// are 9 doubles and pose matrices 16 doubles, row-major. Euler angles are
// (rx, ry, rz) in radians with R = Rz(rz) * Ry(ry) * Rx(rx).

void EulerAngleToRotMat(const double* angles, double* R);
// 4 x 4 homogeneous matrix of the pose.
void EulerPoseToDH(const st6Dof* pose, double* T);
// The upper-left 3 x 3 of a pose matrix.
void GetRotateMatrix(const double* T, double* R);
// (rx, ry, rz) of R into angles; returns rx. With cos ry = 0, rz is 0.
double GetEuler(const double* R, double* angles);
// 3 x 3 inverse; 1, leaving Ainv untouched, when |det A| < 1e-6, else 0.
int CalcInvMat(const double* A, double* Ainv);
void MC_VecCrossVec3D(const VECTOR3D_STR* a, const VECTOR3D_STR* b, VECTOR3D_STR* out);
