#include "subProcess/data/shell_line.h"

#include <cstdlib>

#include "subProcess/data/data_log.h"

int runShellLine(const std::string& line) {
  DATA_LOG(kInfo, "system: {}", line);
  return std::system(line.c_str());
}
