/*
 * Logs each shell line at info level before running it and returns RunShell's result unchanged.
 */
#include "svr/quillon/subProcess/data/duties/shell_line.h"

#include "lib/common/process/shell.h"

#include "svr/quillon/subProcess/data/data_log.h"

int runShellLine(const std::string& line) {
  DATA_LOG(kInfo, "system: {}", line);
  return zelor::common::process::RunShell(line);
}
