#pragma once

// How long tests wait for what must come.

#include <chrono>

namespace zelor::test {

// How long the start-up of one of the controller's programs (the data
// server's host, brevan) may take before a test gives up on it. Sanitized, a
// start maps and relocates some 200 MB of code and checking data, which costs
// most on a busy virtual machine: twenty host starts at once on eight
// processors took up to 30 s each.
inline constexpr std::chrono::seconds kStartUpDeadline{120};
inline constexpr int kStartUpMs = static_cast<int>(std::chrono::milliseconds(kStartUpDeadline).count());

// How long a test waits for an effect that follows a request at once (a
// reply, a relayed frame, a log line): the request crosses two or three
// sanitized processes, which a machine loaded twice over can keep off a
// processor for seconds. Only a failing test waits it out.
inline constexpr std::chrono::seconds kEventDeadline{20};
inline constexpr int kEventMs = static_cast<int>(std::chrono::milliseconds(kEventDeadline).count());

// How long a program asked to stop may take to end by itself before it is
// killed: a sanitized exit runs the leak check over the whole heap.
inline constexpr std::chrono::seconds kStopDeadline{60};

}  // namespace zelor::test
