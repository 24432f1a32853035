#pragma once

// Copies into and out of the kernel's I/O images. The data server reads and
// writes the images byte by byte through their pointers, outside the
// kernel-call lock: every byte crosses with one relaxed atomic access here
// too.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace io_image {

inline void copyIn(std::uint8_t* image, const void* from, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(from);
  for (std::size_t i = 0; i < size; ++i)
    std::atomic_ref<std::uint8_t>(image[i]).store(bytes[i], std::memory_order_relaxed);
}

inline void copyOut(void* to, std::uint8_t* image, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(to);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = std::atomic_ref<std::uint8_t>(image[i]).load(std::memory_order_relaxed);
}

}  // namespace io_image
