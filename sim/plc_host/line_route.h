#pragma once

#include <string_view>

namespace zelor::sim {

// Where the copy of the data server's output puts a line.
enum class LineRoute {
  kMain,    // the data server's log
  kKernel,  // the kernel's file only
  kBoth,    // the kernel's file, and the data server's log too
};

// The line-log source of the data server's kernel log drain: the counts of
// the kernel's repeated lines, and lines whose site the kernel did not give.
inline constexpr std::string_view kKernelLineSource = "kernel_log_drain.cpp";
// The folder of the motion kernel's sources: each kernel line carries the
// source of where the kernel logged it.
inline constexpr std::string_view kKernelSourceFolder = "algs/src/";

// By the line log's prefix "[LEVEL|function@source,line] ": the kernel's
// lines (a source under the kernel's folder, or the drain) go to the kernel's
// file; those that name an alarm or an error stay in the data server's log as
// well. Every other line stays there alone.
LineRoute routeLine(std::string_view line);

}  // namespace zelor::sim
