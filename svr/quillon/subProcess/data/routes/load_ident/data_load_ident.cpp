// The data sub-process's side of the load_ident routes' needs (load_ident_needs.h),
// with data_identify.cpp.
#include "svr/quillon/subProcess/data/data_sub_process.h"

// Only the exact names "identify1" and "identify2" set the run number; any other name, an empty
// one included, leaves the stored number as it was and returns it.
int DataSubProcess::numberIdentifyRun(const std::string& name) {
  if (name == "identify1") m_identifyTime = 1;
  if (name == "identify2") m_identifyTime = 2;
  return m_identifyTime.load();
}

int DataSubProcess::identifyRunNumber() const { return m_identifyTime.load(); }

// The done and stop flags are stored as integers, so any non-zero value reads as true.
bool DataSubProcess::identifyDone() const { return m_isidentifyDone.load() != 0; }

int DataSubProcess::identifyError() const { return identifyError_.load(); }

bool DataSubProcess::identifyStopped() const { return identifyStop_.load() != 0; }
