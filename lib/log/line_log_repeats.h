#pragma once

// The line log writes identical consecutive lines once, then counts them:
// "last message repeated N times" follows when another line comes, or at most
// once a second while they go on.

namespace zelor::log {

// Writes the pending count once a second has passed since the last report,
// so that a run of copies that stopped is reported without waiting for the
// next line; for a sink's timer.
void flushRepeatedLines();

// Writes whatever is held back at once (the count, and the lines of a group
// broken off). Runs by itself when the program exits and before the line
// log changes its target, so no count is lost.
void drainRepeatedLines();

}  // namespace zelor::log
