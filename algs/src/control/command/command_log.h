#pragma once

#include <cstdio>

#include "algs/src/common/kernel/algs_logs.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/control/command/command_handler.h"

// A command handler's information line: to the data server's log and, with
// the "[INFO][path@func()#line] " prefix, to the kernel log queues. Handlers
// log inside the kernel call: the line is formatted once for both.
#define CMD_LOG(fmt, ...)                                                        \
  do {                                                                           \
    char cmdLogLine[kKernelLogLineSize];                                         \
    std::snprintf(cmdLogLine, sizeof cmdLogLine, fmt __VA_OPT__(, ) __VA_ARGS__); \
    KernelLogText(cmdLogLine);                                                   \
    ALGS_INFO_TEXT(kCommandSourcePath, cmdLogLine);                              \
  } while (0)
