#pragma once

#include <string>

namespace zelor::modules::service {

inline constexpr unsigned char kIdentifyRequestChannel = 11;
inline constexpr unsigned char kIdentifyDoneChannel = 12;

// Writes length bytes of data, as they are, on a channel of segment 12;
// the length, or 0 when it exceeds the 1024-byte area or the write fails.
int IdentifyWrite(unsigned char channel, const void* data, unsigned length);
// Takes a channel's frame into buffer, which holds a whole channel buffer.
int IdentifyRead(unsigned char channel, void* buffer);

// Starts AutoIdentifyThread (once); the stop ends and joins it.
void StartAutoIdentifyServer();
void StopAutoIdentifyServer();
// Once a second: on a request of the data server, moves the /tmp/identify*
// files into the identification directory and writes the done byte. Returns
// when the service is stopped.
void AutoIdentifyThread();

// Copies every file of sourceDir whose name begins with prefix into destDir
// (overwriting), removing each source only after its copy succeeded. Only
// regular files of this program's user with one name are taken, never
// through a link; others stay where they are. The number of files moved.
int moveIdentificationFiles(const std::string& sourceDir, const std::string& prefix, const std::string& destDir);

}  // namespace zelor::modules::service
