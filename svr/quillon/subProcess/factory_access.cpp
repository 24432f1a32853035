/*
 * Keeps an optional replacement factory in an atomic pointer and reaches the core and data
 * sub-processes, typed, through whichever factory is current.
 */
#include "svr/quillon/subProcess/factory_access.h"

#include <atomic>

#include "svr/quillon/quillon.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

namespace {
std::atomic<SubProcessFactory*> gFactory{nullptr};
}  // namespace

SubProcessFactory& subProcessFactory() {
  SubProcessFactory* f = gFactory.load(std::memory_order_acquire);
  // Acquire pairs with the release store in setSubProcessFactory, so a factory set on another
  // thread is seen fully built.
  return f != nullptr ? *f : Quillon::instance();
}

void setSubProcessFactory(SubProcessFactory* factory) { gFactory.store(factory, std::memory_order_release); }

// The factory builds each kind from its one class (sub_process_kinds.cpp).
CoreSubProcess* coreSubProcess() {
  return static_cast<CoreSubProcess*>(subProcessFactory().getInterface(ISubProcess::CORE));
}

DataSubProcess* dataSubProcess() {
  return static_cast<DataSubProcess*>(subProcessFactory().getInterface(ISubProcess::DATA));
}
