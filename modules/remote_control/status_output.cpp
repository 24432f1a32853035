/*
 * One status output. The constructor copies a channel configuration, and the polling engine then
 * calls OutputVal every step. OutputVal reads the source word, maps it to matchingVal or otherVal,
 * and writes an 8- or 16-bit destination or only logs.
 */
#include "modules/remote_control/status_output.h"

#include <cstring>

#include "modules/module_log.h"

statusOutput::statusOutput(const tagoutputChannelCfg* cfg) {
  if (cfg == nullptr) {
    MODULE_LOG(kError, "[statusOutput::statusOutput] recv a nullptr ");
    return;
  }
  outputType_ = cfg->outputType;
  matchingVal_ = cfg->matchingVal;
  otherVal_ = cfg->otherVal;
  matchVal_ = cfg->matchVal;
  // The last byte is forced to a terminator, so name_ stays bounded even if the configured name is
  // not.
  std::memcpy(name_, cfg->name, sizeof name_);
  name_[sizeof name_ - 1] = '\0';
  src_ = cfg->src;
  dst_ = cfg->dst;
  force_ = cfg->force;
  lastSrc_ = kLastFromConfig;
  MODULE_LOG(kInfo, "{} monitored inputType={} captureType={} capture src={} outputdst={} this={}", name_, outputType_,
             matchVal_, static_cast<const void*>(src_), dst_, static_cast<const void*>(this));
}

void statusOutput::OutputVal() {
  if (src_ == nullptr) {
    // A null source is reported once every 100 calls, not on each 4 ms step.
    if (++nullSrcCalls_ % 100 == 0) MODULE_LOG(kWarn, "output {} src is a nullptr", name_);
    return;
  }
  const std::int32_t source = __atomic_load_n(src_, __ATOMIC_RELAXED);
  // An unchanged source is skipped unless force_ is set, in which case the destination is
  // rewritten every step.
  if (source == lastSrc_ && force_ == 0) return;

  // Example: with matchVal 1, matchingVal 1 and otherVal 0, a source of 2 writes 0.
  const std::int32_t value = source == matchVal_ ? matchingVal_ : otherVal_;
  switch (outputType_) {
    case statusOutput_Log:
      if (source != lastSrc_) MODULE_LOG(kInfo, "output {} {}", name_, source == matchVal_ ? "true" : "false");
      break;
    case statusOutput_U8:
      if (dst_ != nullptr) __atomic_store_n(static_cast<std::uint8_t*>(dst_), static_cast<std::uint8_t>(value), __ATOMIC_RELAXED);
      break;
    case statusOutput_U16:
      if (dst_ != nullptr) __atomic_store_n(static_cast<std::uint16_t*>(dst_), static_cast<std::uint16_t>(value), __ATOMIC_RELAXED);
      break;
    default:
      break;
  }
  if (source != lastSrc_) {
    MODULE_LOG(kInfo, "output {} src {}->{} write {} to addr {}", name_, lastSrc_, source, value, dst_);
  }
  lastSrc_ = source;
}
