#pragma once

#include <atomic>

// A plain field that other threads read or write without a lock, each access
// whole and unordered with the rest: relaxed atomic access through atomic_ref.
namespace zelor::common::thread::relaxed {

template <typename T>
T load(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

template <typename T>
void store(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

}  // namespace zelor::common::thread::relaxed
