#pragma once

// The soak's timings, limits and fixed names.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zelor::bench::soak {

using namespace std::chrono_literals;

inline constexpr auto kIdle = 60s;
inline constexpr auto kPhase = 40s;
inline constexpr auto kQuiet = 2s;
inline constexpr auto kQueueRunEmpty = 60s;
inline constexpr int kFeedbackClients = 10;
inline constexpr double kGapLimitMs = 12.0;
// The gaps against the stand-alone cycle's in the same run. A cycle that
// waits W ms makes a gap of at most a period + W: the longest wait that
// cannot by itself push a gap over the limit.
inline constexpr double kGapRatio = 1.25;
inline constexpr double kPeriodMs = 4.0;
inline constexpr double kWaitLimitMs = kGapLimitMs - kPeriodMs;
inline constexpr double kRssSlopePerHour = 0.01;
inline constexpr double kRssRiseFraction = 0.05;
inline constexpr long kRssRiseKiB = 4 * 1024;
// The idle sample and the four of the first round; the slope is fitted from
// the last of them on.
inline constexpr std::size_t kFirstRoundSamples = 4;
inline constexpr const char* kStatusSocket = "zelor.modbus.rtu_status";
// The log channel of the packet exchange's lines, brevan's and the data
// server's alike. The soak reads every log channel, as the log viewer does on
// a controller: unread, their queues would fill up during the run.
inline constexpr int kExchangeLogChannel = 15;
inline constexpr int kLogChannels = 16;
inline constexpr int kKernelLogQueueKey = 1234;
// The script client's project (bench/soak.sh installs it).
inline constexpr const char* kScriptProject = "soakscript";
inline constexpr auto kScriptWindDown = 60s;
// Kernel entries of the script client: the plug-in's start queues the
// program's CP, common PTP ratios, jump parameters, user and tool frames;
// each MoveJ without a CP option queues the CP, then the move.
inline constexpr long kScriptStartEntries = 5;
inline constexpr long kScriptEntriesPerMove = 2;
// The request channel's semaphore set (project id 11 on the key file): the
// plug-in raises semaphore 2k of its client k = 4 once at every start, and
// nobody waits on it; it is expected to count the script starts.
inline constexpr int kSemlibProjectId = 11;
inline constexpr std::size_t kPluginStartSem = 8;
// Table cells of the Modbus slave that nothing of the stack reads: the
// soak's writes go there (the operator panel's block is 1300-1572, the
// remote control's coils are read in Modbus mode only).
inline constexpr std::uint16_t kModbusScratch = 9000;

}  // namespace zelor::bench::soak
