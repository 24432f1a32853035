#pragma once

#include <string>

// Runs one shell command line of the data server, after logging it, with a
// clean signal mask and default signal actions (common/process RunShell);
// the wait status as system() gives it, -1 when SIGCHLD is ignored (after a
// Lua start) and the status was lost. Every shell line of the data server
// goes through here, so each is in the log.
int runShellLine(const std::string& line);
