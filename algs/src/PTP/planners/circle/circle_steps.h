#pragma once

// Steps the three circle plans share: the start checks, the six Cartesian
// limits, the external-tool conversion, the coincidence and reach checks and
// the one profile over the combined arc-and-rotation length. A step that fails
// has raised its alarm and ended the command (gCmdFinishFlag).

#include "algs/src/PTP/path/circle_records.h"
#include "algs/src/PTP/pipeline/pre_deal_data.h"
#include "algs/src/PTP/planners/shared/packed_motion.h"
#include "algs/src/common/kernel/packed_cmd.h"
#include "algs/src/common/kinematics/pose_records.h"

namespace circle_steps {

// The circle command: its motion snapshot and its three values, by value.
struct CircleInputs {
  PackedMotion motion;
  WCSPosition middle;  // as sent, in the user frame
  WCSPosition end;
  std::uint32_t turns;
};
CircleInputs ReadCircle(const PackedBaseCmd& cmd);

// Raises `index` and ends the command.
void Refuse(unsigned index);

// Soft limits of each joint and the singularity margin of j2 (18), then the
// hand flag against the sign of j2 (22).
bool CheckStartJoints(const JointTheta& joints, bool hand);

// The six Cartesian limits after the global speed ratio and the command's
// percentages: 26 when one of them is below 1e-5.
struct PathLimits {
  double v, a, j;     // linear, mm
  double vR, aR, jR;  // rotational, deg
};
bool TakeLimits(const tagPTPParamsBlock& params, PathLimits* out);

// Start, middle and end against the external tool point, logged before and after.
void ToExternalTool(const tagToolParams& ecp, WCSPosition* start, WCSPosition* middle, WCSPosition* end);

// The end and the middle pose (base coordinates) must be reachable with the
// command's arm and tool; `endJoints` takes the end's joints. Ends the command
// without an alarm of its own when one is not.
bool EndAndMiddleReachable(const CircleInputs& in, const WCSPosition& end, const WCSPosition& middle,
                           JointTheta* endJoints);

// 19 when two of the three poses coincide in x, y and z.
bool Distinct(const WCSPosition& start, const WCSPosition& middle, const WCSPosition& end);

// 19 when the plan has neither arc length nor rotation.
bool HasLength(const CirlPlanPara& plan);

// Ten points along the planned path from `start` (path coordinates), r going
// to `endR`, must be reachable (29). On success `pathEnd` is the last of them
// in path coordinates and `endJoints` its joints.
bool ReachAlongPath(const CircleInputs& in, const WCSPosition& start, double endR, const CirlPlanPara& plan,
                    WCSPosition* pathEnd, JointTheta* endJoints);

// The plan, its start pose and start joints into the entry.
void StoreCircleStart(const CirlPlanPara& plan, const WCSPosition& start, const JointTheta& startJoints,
                      PreDealData* entry);

// What every plan of a planned circle checks and stores: it has length, it
// is reachable along the path (pathEnd and pathJoints where the path ends),
// its limits can be taken; then the plan, the start pose and the start joints
// go into the entry. False, with nothing stored, when a check fails.
bool StoreCirclePath(const CircleInputs& in, const WCSPosition& start, const JointTheta& startJoints, double endR,
                     const CirlPlanPara& plan, PreDealData* entry, WCSPosition* pathEnd, JointTheta* pathJoints,
                     PathLimits* limits);

// Shares of arc and rotation, profile limits, halving when asked, TrajPlan;
// then the blend time and the path-stop jerks. The profile starts and ends at rest.
void PlanProfile(PreDealData* entry, const PathLimits& limits, bool halve);

}  // namespace circle_steps
