#pragma once
// The identification records the recording kernel writes for the control
// line (see recording_kernel.h for the others):
//              excit <n> [<size>]      writes n records (at most the
//                                      capacity) of excitValue into the
//                                      identification buffer the data server
//                                      has published, storing the size after
//                                      each as the kernel does; <size>, when
//                                      given, is stored last. Once, when the
//                                      line is read; refused without a buffer

#include <cstdint>

namespace zelor::sim::recording {

// Value k of record i that "excit" writes: q[0..3] for k 0-3, torque[0..3]
// for k 4-7 (the four words after them stay 0).
inline float excitValue(std::uint32_t i, int k) {
  return (k < 4 ? 1.0f : -1.0f) * (0.5f * static_cast<float>(k + 1) + 0.001f * static_cast<float>(i));
}

}  // namespace zelor::sim::recording
