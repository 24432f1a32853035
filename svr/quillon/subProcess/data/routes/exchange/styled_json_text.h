#pragma once

// Pieces of JSON text in the layout of JsonCpp's StyledWriter, appended to a
// string without building a document: three spaces an indent level, an
// array on one line ("[ 1, 2 ]") unless it has 25 or more elements, a
// non-empty array among its elements, or a one-line text of 74 characters or
// more; then one element a line. Numbers as that writer prints them: a
// double with 17 significant digits and ".0" when it would read as an
// integer, NaN as null and the infinities as +-1e+9999.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace styled_json {

// A new line indented to level.
void newLine(std::string& out, int level);

void appendNumber(std::string& out, std::int64_t value);
void appendNumber(std::string& out, std::uint64_t value);
void appendNumber(std::string& out, double value);
inline void appendNumber(std::string& out, int value) { appendNumber(out, static_cast<std::int64_t>(value)); }
inline void appendNumber(std::string& out, std::uint32_t value) { appendNumber(out, static_cast<std::uint64_t>(value)); }
inline void appendNumber(std::string& out, float value) { appendNumber(out, static_cast<double>(value)); }

// A quoted text; the caller's texts need no escapes (plain ASCII without
// quotes, backslashes or control characters).
void appendPlainText(std::string& out, const char* text);

// An array of scalars whose line opens at indent level; each(out, i)
// appends element i.
template <typename Each>
void appendArray(std::string& out, int level, std::size_t size, Each each);

// An array of arrays: child(out, i, childLevel) appends array i, opened at
// childLevel when the outer array is written one child a line; empty(i)
// tells whether array i has no elements.
template <typename Empty, typename Child>
void appendArrayOfArrays(std::string& out, int level, std::size_t size, Empty empty, Child child);

// ----------------------------------------------------------------------------

inline constexpr std::size_t kRightMargin = 74;

template <typename Each>
void appendArray(std::string& out, int level, std::size_t size, Each each) {
  if (size == 0) {
    out += "[]";
    return;
  }
  if (size * 3 < kRightMargin) {
    // The one-line form is as long as the writer's measure of it.
    const std::size_t mark = out.size();
    out += "[ ";
    for (std::size_t i = 0; i < size; ++i) {
      if (i > 0) out += ", ";
      each(out, i);
    }
    out += " ]";
    if (out.size() - mark < kRightMargin) return;
    out.resize(mark);
  }
  out += '[';
  for (std::size_t i = 0; i < size; ++i) {
    newLine(out, level + 1);
    each(out, i);
    if (i + 1 < size) out += ',';
  }
  newLine(out, level);
  out += ']';
}

template <typename Empty, typename Child>
void appendArrayOfArrays(std::string& out, int level, std::size_t size, Empty empty, Child child) {
  bool allEmpty = true;
  for (std::size_t i = 0; i < size && allEmpty; ++i) allEmpty = empty(i);
  if (allEmpty) {
    appendArray(out, level, size, [](std::string& o, std::size_t) { o += "[]"; });
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < size; ++i) {
    newLine(out, level + 1);
    child(out, i, level + 1);
    if (i + 1 < size) out += ',';
  }
  newLine(out, level);
  out += ']';
}

// A flat array of numbers.
template <typename T>
void appendNumbers(std::string& out, int level, std::span<const T> values) {
  appendArray(out, level, values.size(), [&](std::string& o, std::size_t i) { appendNumber(o, values[i]); });
}

}  // namespace styled_json
