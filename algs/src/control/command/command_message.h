#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/common/protocol/packet.h"

// One command packet in the kernel's form.
struct tagMessage {
  std::uint16_t id;
  std::uint8_t rw;        // 1 write/set, 0 read/get
  std::uint8_t isQueued;  // 1 queued
  std::uint32_t paramsLen;
  std::uint8_t params[kKernelParamBytes];
};

// Results of MessageRead.
inline constexpr std::uint32_t kMessageTaken = 0;
inline constexpr std::uint32_t kMessageNone = 1;
// A packet whose length field does not fit a message (below 2, or more than
// 2048 parameter bytes): id, rw and isQueued are filled, paramsLen is 0.
inline constexpr std::uint32_t kMessageRefused = 2;

// A request packet as a message: kMessageTaken, or kMessageRefused for a
// length field that does not fit (id, rw and isQueued filled, paramsLen 0).
std::uint32_t MessageFromPacket(const Packet& packet, tagMessage* msg);
// A message as a zero-filled reply packet (header bytes 0); at most 2048
// parameter bytes.
void MessageToPacket(const tagMessage& msg, Packet* packet);

// Takes the next pending packet through the core's getPackage. Parameters
// beyond paramsLen are zero, so a short request never shows bytes of an
// earlier one.
std::uint32_t MessageRead(tagMessage* msg);
// Hands one reply packet (zero-filled, header bytes 0) to the core's
// sendPackage. At most 2048 parameter bytes are sent.
std::uint32_t MessageWrite(const tagMessage* msg);
