#pragma once

// The Modbus tables are windows into the status memory, used at once by the
// robot-state thread, the panel, the data server's routes and readers in
// other processes: every cell crosses with one relaxed atomic access.

#include <atomic>

namespace modbus_cells {

template <class T>
T load(T* cells, int index) {
  return std::atomic_ref<T>(cells[index]).load(std::memory_order_relaxed);
}

template <class T>
void store(T* cells, int index, T value) {
  std::atomic_ref<T>(cells[index]).store(value, std::memory_order_relaxed);
}

template <class T>
void loadAll(T* to, T* cells, int count) {
  for (int i = 0; i < count; ++i) to[i] = load(cells, i);
}

// The source may be a shared image too (the kernel's output image that the
// panel copies into the coils): it is read cell by cell the same way.
template <class T>
void storeAll(T* cells, const T* from, int count) {
  for (int i = 0; i < count; ++i) store(cells, i, load(const_cast<T*>(from), i));
}

}  // namespace modbus_cells
