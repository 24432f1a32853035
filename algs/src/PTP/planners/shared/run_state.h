#pragma once

#include "algs/src/PTP/profiles/traj_plan_data.h"

struct PreDealData;

// Clears what a run left in a profile (speed, position, variable-speed flag):
// a re-plan from rest must not start the profile at the run's speed.
void ClearRunState(TrajPlanData* plan);

// Makes the entry's load the one in force: the planner words hold the load
// record (taken only with the entry's load flag, otherwise no load), then the
// full-load record.
void TakeEntryLoad(const PreDealData& entry);
