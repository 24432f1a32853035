#pragma once

#include "svr/quillon/subProcess/sub_process_factory.h"

// The one road to the sub-processes for every part of the data server: the
// data-server object by default; tests point it at a plain factory.
SubProcessFactory& subProcessFactory();

// Null returns to the data-server object.
void setSubProcessFactory(SubProcessFactory* factory);

class CoreSubProcess;
class DataSubProcess;

// The sub-process of each kind others call into, typed; null while the
// factory holds none of that kind.
CoreSubProcess* coreSubProcess();
DataSubProcess* dataSubProcess();
