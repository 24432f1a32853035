// The data sub-process's side of project_file_needs.h.
#include <mutex>
#include <utility>

#include "lib/common/util/atomic_file.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

// Falls back to flushFilesAndFolders while no flush is set. The mutex orders this read against
// setFileFlush().
FileFlush DataSubProcess::fileFlush() const {
  std::lock_guard<std::mutex> lock(fileFlushMutex_);
  if (fileFlush_) return fileFlush_;
  return &zelor::common::util::flushFilesAndFolders;
}

// Setting a flush that tests false brings back the default in fileFlush().
void DataSubProcess::setFileFlush(FileFlush flush) {
  std::lock_guard<std::mutex> lock(fileFlushMutex_);
  fileFlush_ = std::move(flush);
}
