// The data sub-process's side of the function_settings routes' needs (function_settings_needs.h).
#include <atomic>
#include <string>

#include "svr/quillon/subProcess/data/data_sub_process.h"

// Fills the name and mode members that remoteMode() returns from the remote-control settings.
void DataSubProcess::loadRemoteSelection() { jsonReader.get_remotectrl_conf(remoteName_, remoteMode_); }

const std::string& DataSubProcess::remoteMode() const { return remoteMode_; }

// Takes the queue's stop and then the script's stop on the caller's thread.
void DataSubProcess::takeStopRequests() {
  takeStopClearQueueRequest();
  takeScriptStopRequest();
}

void DataSubProcess::setRemoteControl(bool on) { remoteControl_ = on ? 1 : 0; }

bool DataSubProcess::scriptInterpreterAlive() const { return interpreterAlive(); }

// Reloads the IO settings, then copies each input and output pin's function into the tables.
void DataSubProcess::loadIoFunctions() {
  jsonReader.st_ioctrl_load();
  for (int i = 0; i < kIoCtrlInCount; ++i) inFunctions_[i] = jsonReader.ioctrl.inPins[i];
  for (int i = 0; i < kIoCtrlOutCount; ++i) outFunctions_[i] = jsonReader.ioctrl.outPins[i];
}
