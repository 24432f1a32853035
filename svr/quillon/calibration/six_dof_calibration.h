#pragma once

#include "svr/quillon/calibration/calibration_records.h"

// Frame routines for arms with six degrees of freedom. Each returns 1 for a
// degenerate input (outputs then unwritten) and 0 otherwise, except
// TCPCalibration_Orient.

// User frame from its origin, a point on its x axis and a point of its xy
// plane (positions only): origin's position with the frame's angles.
int UserCoord6Dof(const st6Dof* origin, const st6Dof* xPoint, const st6Dof* planePoint, st6Dof* out);

// Tool-tip offset in the flange frame from three flange poses whose tool tips
// touch one fixed point, by least squares; error is the residual's norm.
int TCPCalibration_Pos(const st6Dof* f1, const st6Dof* f2, const st6Dof* f3, stPoint* tcp, double* error);

// Tool orientation from three flange poses and the known tool offset: the
// tool z axis from the first tip position to the second, y normal to the
// plane of the three. angles = (rx, ry, rz).
int TCPOrientCalibration(const stPoint* tcp, const st6Dof* f1, const st6Dof* f2, const st6Dof* f3, double* angles);

// Angles of the inverse of the pose's rotation; returns their rx (NaN, the
// angles untouched, when the pose's angles are not finite).
double TCPCalibration_Orient(const st6Dof* pose, double* angles);
