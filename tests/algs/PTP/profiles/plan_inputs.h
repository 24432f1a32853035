#pragma once

#include <sstream>
#include <string>

#include "algs/src/PTP/profiles/traj_plan_data.h"

// A plan record with its inputs set (vCurrent = vStart), period 4 ms.
inline TrajPlanData planInputs(double dist, double vMax, double aMax, double aMaxDec, double jerk, double vStart,
                               double vEnd) {
  TrajPlanData p{};
  p.dist = dist;
  p.vMax = vMax;
  p.aMax = aMax;
  p.aMaxDec = aMaxDec;
  p.jerk = jerk;
  p.vStart = vStart;
  p.vEnd = vEnd;
  p.vCurrent = vStart;
  p.period = 0.004;
  return p;
}

// A plan's inputs, in full precision, for failure messages.
inline std::string describe(const TrajPlanData& in) {
  std::ostringstream s;
  s.precision(17);
  s << "dist " << in.dist << " vMax " << in.vMax << " aMax " << in.aMax << " aMaxDec " << in.aMaxDec << " jerk "
    << in.jerk << " vStart " << in.vStart << " vEnd " << in.vEnd;
  return s.str();
}
