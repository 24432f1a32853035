// The data sub-process's side of the shared jog_mode_needs.h.
#include "svr/quillon/subProcess/data/data_sub_process.h"

// Each mode is its own atomic, read and written without a lock.
int DataSubProcess::coordinateMode() const { return coordinateMode_.load(); }

void DataSubProcess::setCoordinateMode(int mode) { coordinateMode_ = mode; }

int DataSubProcess::jogMode() const { return jogMode_.load(); }

void DataSubProcess::setJogMode(int mode) { jogMode_ = mode; }

// A reference to the member itself, handed out under no lock.
tagINCHParams& DataSubProcess::inchParams() { return m_INCHParams; }
