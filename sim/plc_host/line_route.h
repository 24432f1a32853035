#pragma once

#include <string_view>

namespace zelor::sim {

// Where the copy of the data server's output puts a line.
enum class LineRoute {
  kMain,    // the data server's log
  kKernel,  // the kernel's file only
  kBoth,    // the kernel's file, and the data server's log too
};

// The line-log source of the motion kernel's lines as the data server writes
// them (its kernel log drain, at DEBUG).
inline constexpr std::string_view kKernelLineSource = "kernel_log_drain.cpp";

// By the line log's prefix "[LEVEL|function@source,line] ": the kernel's
// lines go to the kernel's file; those that name an alarm or an error stay in
// the data server's log as well. Every other line stays there alone.
LineRoute routeLine(std::string_view line);

}  // namespace zelor::sim
