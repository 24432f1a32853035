/*
 * Logs each data-server shell line, then runs it, returning the shell's result.
 */
#include "subProcess/data/shell_line.h"

#include "common/process/shell.h"

#include "subProcess/data/data_log.h"

int runShellLine(const std::string& line) {
  DATA_LOG(kInfo, "system: {}", line);
  return zelor::common::process::RunShell(line);
}
