#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// One command packet as it travels between a command client and the motion
// kernel: 0xAA 0xAA, parameter length, command id, control byte, parameters.
// Multi-byte fields are little-endian; the controller and this build agree.
static_assert(std::endian::native == std::endian::little, "packets are little-endian");

inline constexpr std::uint8_t kPacketHeaderByte = 0xAA;
inline constexpr std::size_t kPacketParamCapacity = 2049;
// The kernel copies at most this many parameter bytes into its message.
inline constexpr std::size_t kKernelParamBytes = 2048;

// The length field counts the parameter bytes + 2. A packet's bytes run from
// the header to its last parameter: length field + 5. A frame that carries a
// packet announces one byte more: length field + 6.
inline constexpr int kLengthFieldExtra = 2;
inline constexpr int kPacketBytesOverField = 5;
inline constexpr int kFrameBytesOverField = 6;

constexpr int lengthFieldFor(int paramBytes) { return paramBytes + kLengthFieldExtra; }
// Negative for a length field below 2, which no packet carries.
constexpr int paramBytesOf(int lengthField) { return lengthField - kLengthFieldExtra; }
constexpr int packetBytesOf(int lengthField) { return lengthField + kPacketBytesOverField; }
constexpr int frameBytesOf(int lengthField) { return lengthField + kFrameBytesOverField; }
constexpr int packetBytesInFrame(int frameLength) {
  return frameLength - (kFrameBytesOverField - kPacketBytesOverField);
}
// Whether the parameters a length field announces fit the kernel's message.
constexpr bool fitsKernelMessage(int lengthField) {
  return lengthField >= kLengthFieldExtra && paramBytesOf(lengthField) <= static_cast<int>(kKernelParamBytes);
}

inline constexpr std::uint8_t kCtrlWrite = 0x01;
inline constexpr std::uint8_t kCtrlQueued = 0x02;

#pragma pack(push, 1)
struct Packet {
  std::uint8_t header[2];
  // Parameter bytes + 2 on the wire (frame()); a builder's packet holds the
  // bare parameter count until its transport frames it. The command queue
  // carries a request unframed (fromCommandQueue(), queue_message.h).
  std::uint16_t length;
  std::uint16_t cmdId;
  // Bit 0 write, bit 1 queued, bits 2..7 zero.
  std::uint8_t ctrl;
  std::uint8_t params[kPacketParamCapacity];

  // A builder sets the parameter count; frame() turns it into the wire's.
  void setParamBytes(std::size_t count) { length = static_cast<std::uint16_t>(count); }
  void frame() {
    header[0] = kPacketHeaderByte;
    header[1] = kPacketHeaderByte;
    length = static_cast<std::uint16_t>(lengthFieldFor(length));
  }
  // Framed (and every reply): the wire's meaning of the length field.
  void setFramedParamBytes(std::size_t count) {
    length = static_cast<std::uint16_t>(lengthFieldFor(static_cast<int>(count)));
  }
  int paramBytes() const { return paramBytesOf(length); }
  int packetBytes() const { return packetBytesOf(length); }
  int frameBytes() const { return frameBytesOf(length); }
};
#pragma pack(pop)

static_assert(sizeof(Packet) == 2056);
static_assert(offsetof(Packet, header) == 0);
static_assert(offsetof(Packet, length) == 2);
static_assert(offsetof(Packet, cmdId) == 4);
static_assert(offsetof(Packet, ctrl) == 6);
static_assert(offsetof(Packet, params) == 7);

// The fields of a packet held in a byte buffer (a queue body, a frame, a
// working buffer), read and written at the record's offsets.
inline std::uint16_t lengthFieldAt(const std::uint8_t* packet) {
  std::uint16_t field;
  std::memcpy(&field, packet + offsetof(Packet, length), sizeof field);
  return field;
}
inline void setLengthFieldAt(std::uint8_t* packet, int field) {
  const auto value = static_cast<std::uint16_t>(field);
  std::memcpy(packet + offsetof(Packet, length), &value, sizeof value);
}
inline std::uint16_t cmdIdAt(const std::uint8_t* packet) {
  std::uint16_t id;
  std::memcpy(&id, packet + offsetof(Packet, cmdId), sizeof id);
  return id;
}
inline std::uint8_t ctrlAt(const std::uint8_t* packet) { return packet[offsetof(Packet, ctrl)]; }
inline bool framedAt(const std::uint8_t* packet) {
  return packet[offsetof(Packet, header)] == kPacketHeaderByte &&
         packet[offsetof(Packet, header) + 1] == kPacketHeaderByte;
}
inline std::uint8_t* paramsAt(std::uint8_t* packet) { return packet + offsetof(Packet, params); }
inline const std::uint8_t* paramsAt(const std::uint8_t* packet) { return packet + offsetof(Packet, params); }

// Whether the packet at `packet` is the one a request frame announces: the
// header, the frame's id and a length field of the frame's length - 6. The
// core waits for a reply to the frame's id, which the kernel never sends to
// a packet of another.
inline bool packetMatchesFrame(const std::uint8_t* packet, int id, int frameLength) {
  return framedAt(packet) && cmdIdAt(packet) == id && frameBytesOf(lengthFieldAt(packet)) == frameLength;
}

// The bytes of a packet with no parameters, and of a whole one.
inline constexpr int kPacketMinBytes = packetBytesOf(kLengthFieldExtra);
inline constexpr int kPacketMaxBytes = static_cast<int>(sizeof(Packet));
// The frame lengths that carry a packet of 0 .. kPacketParamCapacity parameters.
inline constexpr int kFrameMinBytes = frameBytesOf(lengthFieldFor(0));
inline constexpr int kFrameMaxBytes = frameBytesOf(lengthFieldFor(static_cast<int>(kPacketParamCapacity)));
static_assert(kFrameMinBytes == 8 && kFrameMaxBytes == 2057);

// Hands a reply on as a frame: header bytes set, the packet's bytes copied
// (at most a whole packet), the frame's length reported.
inline void copyFramedReply(Packet& reply, char* dst, int* dstLen) {
  reply.header[0] = kPacketHeaderByte;
  reply.header[1] = kPacketHeaderByte;
  const int copy = reply.packetBytes() < kPacketMaxBytes ? reply.packetBytes() : kPacketMaxBytes;
  std::memcpy(dst, &reply, static_cast<std::size_t>(copy));
  if (dstLen != nullptr) *dstLen = reply.frameBytes();
}
