#pragma once

// The data sub-process's interCall ids and what each takes; out and ret are unused.
namespace data_calls {

enum CallId : int {
  kMonitor = 0,              // in: AxesGroupRef*, the host's record: one round of the cyclic monitor
  kLastDebuggerCommand = 1,  // in: const char*, the last debugger command, or null for none
};

}  // namespace data_calls
