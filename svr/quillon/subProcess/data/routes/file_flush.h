#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "svr/quillon/subProcess/data/routes/route_worker.h"

// Makes files a route wrote durable: each file and its folder flushed to
// disk (flushFilesAndFolders). Tests put a slow disk in its place.
using FileFlush = std::function<bool(const std::vector<std::string>& paths)>;

// Flushes paths on a worker and answers with then(flushed) on the loop once
// that is done. A busy disk can take seconds; the loop serves every other
// request meanwhile, a stop among them.
inline void answerAfterFlush(HttpRequest& request, FileFlush flush, std::vector<std::string> paths,
                             std::function<RouteResult(bool flushed)> then) {
  constexpr std::chrono::milliseconds kFlushPoll{10};
  // Written by the worker, read on the loop after it has been joined.
  auto flushed = std::make_shared<bool>(false);
  answerAfterWork(
      request, [flush = std::move(flush), paths = std::move(paths), flushed] { *flushed = flush(paths); }, kFlushPoll,
      [then = std::move(then), flushed] { return then(*flushed); });
}
