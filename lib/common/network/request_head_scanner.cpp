/*
 * Counts line lengths, ignoring '\r'. Blank lines before the first non-empty one are skipped, so
 * "\r\nGET / HTTP/1.1\r\n\r\n" ends at its last empty line.
 */
#include "lib/common/network/request_head_scanner.h"

namespace zelor::common::network {

bool RequestHeadScanner::feed(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size && !ended_; ++i) {
    const char c = data[i];
    if (c == '\r') continue;
    if (c != '\n') {
      ++lineLength_;
      continue;
    }
    if (lineLength_ == 0 && sawLine_) ended_ = true;
    sawLine_ = sawLine_ || lineLength_ > 0;
    lineLength_ = 0;
  }
  return ended_;
}

}  // namespace zelor::common::network
