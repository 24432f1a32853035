#pragma once

#include <string>

#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"

// What the load-identification routes use of the data sub-process.
class LoadIdentNeeds : public virtual RouteNeeds {
 public:
  // Error codes of a result: too few records, stopped, nothing collected
  // (no buffer to lend).
  static constexpr int kIdentifyTooFew = 1;
  static constexpr int kIdentifyStopped = 2;
  static constexpr int kIdentifyFailed = 3;

  virtual void setIdentifyName(const std::string& name) = 0;
  virtual std::string identifyName() const = 0;
  // The run's number: 1 or 2 from "identify1" and "identify2"; others keep
  // the last.
  virtual int numberIdentifyRun(const std::string& name) = 0;
  virtual int identifyRunNumber() const = 0;
  virtual bool identifyDone() const = 0;
  virtual int identifyError() const = 0;
  virtual bool identifyStopped() const = 0;
  // A run collects: neither ended nor stopped.
  virtual bool identifyUnderWay() const = 0;
  virtual void beginIdentify(const std::string& name) = 0;
  virtual void endIdentify() = 0;

 protected:
  ~LoadIdentNeeds() = default;
};
