#pragma once

#include "lib/common/plugin/plugin_base.h"

// The one end of every "send a packet to the kernel" on the data server:
// gives the reply back, or logs `error` (error level) when none came; true
// with a reply. A route fails on false; a caller that goes on says why a
// lost send changes nothing there.
[[nodiscard]] bool done(PluginBase& kernel, Packet* reply, const char* error);
