/*
 * Turns one configured watched value into capture events. The constructor copies a channel
 * configuration, and each CaptureStatus call reads the source once and compares it with the
 * previous reading. On a change it writes the configured true or false value to the destination.
 * The two name lookups feed the log lines.
 */
#include "modules/remote_control/capture_channel.h"

#include <cstring>

#include "modules/module_log.h"

// U32 and U32b share one name; the trailing spaces pad every name to the same width so log columns
// line up.
const char* inputTypeName(std::int32_t type) {
  switch (type) {
    case statusIutput_None: return "statusIutput_None";
    case statusIutput_U8: return "statusIutput_U8  ";
    case statusIutput_U16: return "statusIutput_U16 ";
    case statusIutput_U32:
    case statusIutput_U32b: return "statusIutput_U32 ";
    default: return "?";
  }
}

const char* captureTypeName(std::int32_t type) {
  switch (type) {
    case CaptureNone: return "CaptureNone";
    case CaptureRaising: return "CaptureRaising";
    case CaptureFall: return "CaptureFall";
    case CaptureHigh: return "CaptureHigh";
    case CaptureLow: return "CaptureLow";
    case CaptureEdge: return "CaptureEdge";
    case CaptureVal: return "CaptureVal";
    default: return "?";
  }
}

CaptureOneChannel::CaptureOneChannel(const inputChannelCfg* cfg) {
  if (cfg == nullptr) {
    MODULE_LOG(kError, "recv a nullptr ");
    return;
  }
  inputType_ = cfg->inputType;
  captureType_ = cfg->captureType;
  src_ = cfg->src;
  dst_ = cfg->dst;
  // The whole buffer is copied and then a terminator is forced, so a name that fills the buffer
  // loses its last character instead of staying unterminated.
  std::memcpy(name_, cfg->name, sizeof name_);
  name_[sizeof name_ - 1] = '\0';
  trueVal_ = cfg->trueVal;
  falseVal_ = cfg->falseVal;
  highLevel_ = cfg->highLevel;
  lowLevel_ = cfg->lowLevel;
  matchVal_ = cfg->matchVal;
  lastVal_ = cfg->lastVal;
  MODULE_LOG(kInfo, "{} monitored inputType={} captureType={} capture src={} outputdst={} this={}", name_,
             inputTypeName(inputType_), captureTypeName(captureType_), src_, static_cast<const void*>(dst_),
             static_cast<const void*>(this));
}

// The watched bytes belong to other threads and programs: read them whole.
bool CaptureOneChannel::readCurrent(std::int32_t& out) {
  // U8 and U16 sources are zero-extended, while both 32-bit kinds are read as signed.
  switch (inputType_) {
    case statusIutput_U8:
      out = __atomic_load_n(static_cast<const std::uint8_t*>(src_), __ATOMIC_RELAXED);
      return true;
    case statusIutput_U16:
      out = __atomic_load_n(static_cast<const std::uint16_t*>(src_), __ATOMIC_RELAXED);
      return true;
    case statusIutput_U32:
    case statusIutput_U32b:
      out = __atomic_load_n(static_cast<const std::int32_t*>(src_), __ATOMIC_RELAXED);
      return true;
    case statusIutput_None:
      return false;
    default:
      MODULE_LOG(kError, "{} error not support this input type", name_);
      return false;
  }
}

int CaptureOneChannel::CaptureStatus() {
  if (src_ == nullptr) {
    // At the engine's 4 ms step this warns about every two minutes.
    if (++nullSrcCalls_ % 30000 == 0) MODULE_LOG(kWarn, "channel {} src is a nullptr", name_);
    return 0;
  }
  std::int32_t current = 0;
  if (!readCurrent(current)) return 0;
  curVal_ = current;

  // High, Low and Val write falseVal_ once the condition stops holding; edge triggers write only
  // trueVal_.
  bool holds = false;
  bool writesFalse = false;
  switch (captureType_) {
    case CaptureNone: break;
    case CaptureRaising: holds = current > lastVal_; break;
    case CaptureFall: holds = current < lastVal_; break;
    case CaptureHigh: holds = current == highLevel_; writesFalse = true; break;
    case CaptureLow: holds = current == lowLevel_; writesFalse = true; break;
    case CaptureEdge: holds = current != lastVal_; break;
    case CaptureVal: holds = current == matchVal_; writesFalse = true; break;
    default:
      MODULE_LOG(kError, "{} error not support this capture type", name_);
      return 0;
  }

  int fired = 0;
  // With CaptureRaising and lastVal_ 0, reading 1 writes trueVal_ and returns 1. Reading 0 next
  // writes nothing and returns 0.
  if (captureType_ != CaptureNone && (current != lastVal_ || force_ != 0)) {
    const std::int32_t value = holds ? trueVal_ : falseVal_;
    if (dst_ != nullptr && (holds || writesFalse)) {
      __atomic_store_n(dst_, value, __ATOMIC_RELAXED);
    }
    MODULE_LOG(kInfo, "channel {}  {:<17}  val {}->{} Result:{},write Val {} to addr {} ...", name_,
               captureTypeName(captureType_), lastVal_, current, holds ? "true" : "false", value,
               static_cast<const void*>(dst_));
    fired = holds ? 1 : 0;
  }
  // These run after every successful read, so a forced evaluation lasts one call.
  lastVal_ = current;
  force_ = 0;
  return fired;
}
