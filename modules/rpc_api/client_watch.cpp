/*
 * Keeps a per-thread stack of watches: each one installs itself on construction, restores the
 * outer one on destruction, and clientGone asks only the innermost.
 */
#include "modules/rpc_api/client_watch.h"

#include <utility>

namespace zelor::modules::rpcExecuteApis {

namespace {
thread_local ClientWatch* tWatch = nullptr;
}  // namespace

ClientWatch::ClientWatch(std::function<bool()> gone) : outer_(tWatch), gone_(std::move(gone)) { tWatch = this; }

ClientWatch::~ClientWatch() { tWatch = outer_; }

// False when no watch is active on this thread or its function is empty.
bool clientGone() { return tWatch != nullptr && tWatch->gone_ && tWatch->gone_(); }

}  // namespace zelor::modules::rpcExecuteApis
