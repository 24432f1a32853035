#include "modules/exchange/command_lock.h"

#include "modules/exchange/fair_mutex.h"

namespace interface {

namespace {

constinit FairMutex commandMutex;
// How many holds the calling thread has open.
thread_local int holdDepth = 0;
// How many stop roads the calling thread has open.
thread_local int stopRoadDepth = 0;

}  // namespace

CommandHold::CommandHold() : taken_(stopRoadDepth == 0) {
  if (taken_ && holdDepth++ == 0) commandMutex.lock();
}

CommandHold::~CommandHold() {
  if (taken_ && --holdDepth == 0) commandMutex.unlock();
}

StopRoad::StopRoad() { ++stopRoadDepth; }

StopRoad::~StopRoad() { --stopRoadDepth; }

}  // namespace interface
