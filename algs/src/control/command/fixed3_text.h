#pragma once

#include <cstddef>

// Writes `format` with each "%1.3f" replaced by the next of `values`, bounded
// to `size` bytes with its terminator: the text printf gives (same exact
// rounding, "nan", "inf", "-0.000", the same cut of a long line) at a fraction
// of its cost, for lines written inside the kernel call. A format with any
// other conversion, or more of them than values, is handed to vsnprintf's
// rules by the caller: false, and `out` is not written.
bool Fixed3Text(char* out, std::size_t size, const char* format, const double* values, int count);
