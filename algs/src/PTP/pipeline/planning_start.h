#pragma once

// Where queued moves are planned from.

// Planning starts where the arm is commanded to stand: its commanded joints,
// no frames, and the flange pose of those joints.
void PlanFromCommandedJoints();

// The arm's joints were redefined where it stands (a homing): entries planned
// or paused on the old joints are dropped, and planning starts at the joints
// as they now are. Moves not yet planned stay queued and are planned from
// there.
void PlanFromRedefinedJoints();
