#pragma once

#include <string>

// Runs one shell command line of the data server through system(), after
// logging it; system()'s result. Every shell line of the data server goes
// through here, so each is in the log.
int runShellLine(const std::string& line);
