/*
 * Packs the switched-on fields of one real-time record into a byte packet. A static table lists
 * each field with its byte offset in RealTimeData_t, its kind and its element count. A second
 * table, built once, pairs each row with a bool member of the switch set by matching the row's
 * key. formatCustomizedPackets walks the rows in order, copies each enabled field out of the
 * record and appends it through the insert overload for its type, which zero-pads the write
 * position to that type's alignment first. The packet's length is the final write position; when
 * MessageSize is on, it is also stamped into the first two bytes.
 */
#include "modules/realtime_data/realtime_data_formatter.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace zelor::modules::realTimeData {

namespace {

using common::util::FeedbackSwitchKey;
using common::util::kFeedbackSwitchKeys;

// The kind picks the insert overload and so the padding: U16 aligns to 2, U64 and F64 to 4, and
// I32 and Byte to none, since both go through the byte overload.
enum class Kind { U16, U64, F64, I32, Byte };

// One field of the customised packet: its key, where it lies in the record,
// its type and count.
struct Row {
  // Must equal one key of kFeedbackSwitchKeys exactly, brackets included, or the row never gets a
  // switch.
  std::string_view key;
  // Byte offset of the field inside RealTimeData_t, added to the record's base address.
  std::size_t offset;
  Kind kind;
  // Only F64 rows use this count; the other kinds send a fixed size, and every F64 row keeps it at
  // 6 or below, the size of the local buffer in formatCustomizedPackets.
  unsigned char count;
};

// In record order. The six doubles at 624 have no key and are never sent.
constexpr Row kRows[] = {
    {"MessageSize", offsetof(RealTimeData_t, MessageSize), Kind::U16, 1},
    {"DigitalInputs", offsetof(RealTimeData_t, DigitalInputs), Kind::U64, 1},
    {"DigitalOutputs", offsetof(RealTimeData_t, DigitalOutputs), Kind::U64, 1},
    {"RobotMode", offsetof(RealTimeData_t, RobotMode), Kind::U64, 1},
    {"TimeStamp", offsetof(RealTimeData_t, TimeStamp), Kind::U64, 1},
    {"TestValue", offsetof(RealTimeData_t, TestValue), Kind::U64, 1},
    {"SpeedScaling", offsetof(RealTimeData_t, SpeedScaling), Kind::F64, 1},
    {"LinearMomentumNorm", offsetof(RealTimeData_t, LinearMomentumNorm), Kind::F64, 1},
    {"VMain", offsetof(RealTimeData_t, VMain), Kind::F64, 1},
    {"VRobot", offsetof(RealTimeData_t, VRobot), Kind::F64, 1},
    {"IRobot", offsetof(RealTimeData_t, IRobot), Kind::F64, 1},
    {"ToolAccelerometer", offsetof(RealTimeData_t, ToolAccelerometer), Kind::F64, 3},
    {"ElbowPosition", offsetof(RealTimeData_t, ElbowPosition), Kind::F64, 3},
    {"ElbowVelocity", offsetof(RealTimeData_t, ElbowVelocity), Kind::F64, 3},
    {"QTarget", offsetof(RealTimeData_t, QTarget), Kind::F64, 6},
    {"QDTarget", offsetof(RealTimeData_t, QDTarget), Kind::F64, 6},
    {"QDDTarget", offsetof(RealTimeData_t, QDDTarget), Kind::F64, 6},
    {"ITarget", offsetof(RealTimeData_t, ITarget), Kind::F64, 6},
    {"MTarget", offsetof(RealTimeData_t, MTarget), Kind::F64, 6},
    {"QActual", offsetof(RealTimeData_t, QActual), Kind::F64, 6},
    {"QDActual", offsetof(RealTimeData_t, QDActual), Kind::F64, 6},
    {"IActual", offsetof(RealTimeData_t, IActual), Kind::F64, 6},
    {"ActualTCPForce", offsetof(RealTimeData_t, ActualTCPForce), Kind::F64, 6},
    {"TCPSpeedActual", offsetof(RealTimeData_t, TCPSpeedActual), Kind::F64, 6},
    {"TCPForce", offsetof(RealTimeData_t, TCPForce), Kind::F64, 6},
    {"ToolVectorTarget", offsetof(RealTimeData_t, ToolVectorTarget), Kind::F64, 6},
    {"TCPSpeedTarget", offsetof(RealTimeData_t, TCPSpeedTarget), Kind::F64, 6},
    {"MotorTemperatures", offsetof(RealTimeData_t, MotorTemperatures), Kind::F64, 6},
    {"JointModes", offsetof(RealTimeData_t, JointModes), Kind::F64, 6},
    {"VActual", offsetof(RealTimeData_t, VActual), Kind::F64, 6},
    {"HandType", offsetof(RealTimeData_t, HandType), Kind::I32, 1},
    {"User", offsetof(RealTimeData_t, User), Kind::Byte, 1},
    {"Tool", offsetof(RealTimeData_t, Tool), Kind::Byte, 1},
    {"RunQueuedCmd", offsetof(RealTimeData_t, RunQueuedCmd), Kind::Byte, 1},
    {"PauseCmdFlag", offsetof(RealTimeData_t, PauseCmdFlag), Kind::Byte, 1},
    {"VelocityRatio", offsetof(RealTimeData_t, VelocityRatio), Kind::Byte, 1},
    {"AccelerationRatio", offsetof(RealTimeData_t, AccelerationRatio), Kind::Byte, 1},
    {"JerkRatio", offsetof(RealTimeData_t, JerkRatio), Kind::Byte, 1},
    {"XYZVelocityRatio", offsetof(RealTimeData_t, XYZVelocityRatio), Kind::Byte, 1},
    {"RVelocityRatio", offsetof(RealTimeData_t, RVelocityRatio), Kind::Byte, 1},
    {"XYZAccelerationRatio", offsetof(RealTimeData_t, XYZAccelerationRatio), Kind::Byte, 1},
    {"RAccelerationRatio", offsetof(RealTimeData_t, RAccelerationRatio), Kind::Byte, 1},
    {"XYZJerkRatio", offsetof(RealTimeData_t, XYZJerkRatio), Kind::Byte, 1},
    {"RJerkRatio", offsetof(RealTimeData_t, RJerkRatio), Kind::Byte, 1},
    {"BrakeStatus", offsetof(RealTimeData_t, BrakeStatus), Kind::Byte, 1},
    {"EnableStatus", offsetof(RealTimeData_t, EnableStatus), Kind::Byte, 1},
    {"DragStatus", offsetof(RealTimeData_t, DragStatus), Kind::Byte, 1},
    {"RunningStatus", offsetof(RealTimeData_t, RunningStatus), Kind::Byte, 1},
    {"ErrorStatus", offsetof(RealTimeData_t, ErrorStatus), Kind::Byte, 1},
    {"JogStatus", offsetof(RealTimeData_t, JogStatus), Kind::Byte, 1},
    {"RobotType", offsetof(RealTimeData_t, RobotType), Kind::Byte, 1},
    {"DragButtonSignal", offsetof(RealTimeData_t, DragButtonSignal), Kind::Byte, 1},
    {"EnableButtonSignal", offsetof(RealTimeData_t, EnableButtonSignal), Kind::Byte, 1},
    {"RecordButtonSignal", offsetof(RealTimeData_t, RecordButtonSignal), Kind::Byte, 1},
    {"ReappearButtonSignal", offsetof(RealTimeData_t, ReappearButtonSignal), Kind::Byte, 1},
    {"JawButtonSignal", offsetof(RealTimeData_t, JawButtonSignal), Kind::Byte, 1},
    {"SixForceOnline", offsetof(RealTimeData_t, SixForceOnline), Kind::Byte, 1},
    {"MActual[6]", offsetof(RealTimeData_t, MActual), Kind::F64, 6},
    {"Load", offsetof(RealTimeData_t, Load), Kind::F64, 1},
    {"CenterX", offsetof(RealTimeData_t, CenterX), Kind::F64, 1},
    {"CenterY", offsetof(RealTimeData_t, CenterY), Kind::F64, 1},
    {"CenterZ", offsetof(RealTimeData_t, CenterZ), Kind::F64, 1},
    {"User[6]", offsetof(RealTimeData_t, UserFrame), Kind::F64, 6},
    {"Tool[6]", offsetof(RealTimeData_t, ToolFrame), Kind::F64, 6},
    {"TraceIndex", offsetof(RealTimeData_t, TraceIndex), Kind::F64, 1},
    {"SixForceValue[6]", offsetof(RealTimeData_t, SixForceValue), Kind::F64, 6},
    {"TargetQuaternion[4]", offsetof(RealTimeData_t, TargetQuaternion), Kind::F64, 4},
    {"ActualQuaternion[4]", offsetof(RealTimeData_t, ActualQuaternion), Kind::F64, 4},
};
constexpr std::size_t kRowCount = std::size(kRows);
// This proves only that the counts match; a row whose key has no match keeps a null switch and is
// skipped.
static_assert(kRowCount == common::util::kFeedbackSwitchCount, "one row per key");

using Switch = bool tcpipRealTimeDataFormater::*;

// The switch of every row, looked up by the row's key once.
const std::array<Switch, kRowCount>& rowSwitches() {
  // A function-local static, so the table is built once, on first use, even if several sender
  // threads call this at the same time.
  static const std::array<Switch, kRowCount> table = [] {
    std::array<Switch, kRowCount> t{};
    for (std::size_t r = 0; r < kRowCount; ++r) {
      // The scan does not stop at the first match, so if a key appears twice, the last entry wins.
      for (const FeedbackSwitchKey& k : kFeedbackSwitchKeys) {
        if (kRows[r].key == k.key) t[r] = k.flag;
      }
    }
    return t;
  }();
  return table;
}

// pos counts from the start of out, so alignment is relative to the packet, not to memory.
template <typename T>
void insertAligned(unsigned char* out, std::uint16_t& pos, const T* src, unsigned char count, unsigned alignment) {
  while (pos % alignment != 0) out[pos++] = 0;
  // For example, pos 3 with a double: one zero byte pads pos to 4, then 8 bytes are copied,
  // leaving pos at 12.
  const std::size_t bytes = sizeof(T) * count;
  std::memcpy(out + pos, src, bytes);
  pos = static_cast<std::uint16_t>(pos + bytes);
}

}  // namespace

tcpipRealTimeData& tcpipRealTimeData::Instance() {
  // One shared instance; its record_ is the one the two-argument overload formats.
  static tcpipRealTimeData instance;
  return instance;
}

void tcpipRealTimeData::_CustomizedFormatterInsert(unsigned char* out, std::uint16_t& pos, const signed char* src,
                                                   unsigned char count) {
  insertAligned(out, pos, src, count, 1);
}

void tcpipRealTimeData::_CustomizedFormatterInsert(unsigned char* out, std::uint16_t& pos, const double* src,
                                                   unsigned char count) {
  insertAligned(out, pos, src, count, 4);
}

void tcpipRealTimeData::_CustomizedFormatterInsert(unsigned char* out, std::uint16_t& pos, const unsigned short* src,
                                                   unsigned char count) {
  insertAligned(out, pos, src, count, 2);
}

void tcpipRealTimeData::_CustomizedFormatterInsert(unsigned char* out, std::uint16_t& pos,
                                                   const unsigned long long* src, unsigned char count) {
  insertAligned(out, pos, src, count, 4);
}

std::uint16_t tcpipRealTimeData::formatCustomizedPackets(const tcpipRealTimeDataFormater& switches,
                                                         const RealTimeData_t* record, unsigned char* out) const {
  // Fields are located by byte offset, so the record is read as raw bytes.
  const auto* base = reinterpret_cast<const unsigned char*>(record);
  const auto& rowSwitch = rowSwitches();
  std::uint16_t pos = 0;
  for (std::size_t r = 0; r < kRowCount; ++r) {
    // Rows with no matching key and rows switched off are both left out, and leave no gap.
    if (rowSwitch[r] == nullptr || !(switches.*rowSwitch[r])) continue;
    const Row& row = kRows[r];
    const unsigned char* at = base + row.offset;
    switch (row.kind) {
      case Kind::U16: {
        // Copying into a typed local lets the field be read at any offset, and the pointer type
        // then picks the overload and its alignment.
        unsigned short v[1];
        std::memcpy(v, at, sizeof v);
        _CustomizedFormatterInsert(out, pos, v, 1);
        break;
      }
      case Kind::U64: {
        unsigned long long v[1];
        std::memcpy(v, at, sizeof v);
        _CustomizedFormatterInsert(out, pos, v, 1);
        break;
      }
      case Kind::F64: {
        double v[6];
        // Only row.count doubles are read, for example 48 bytes for QActual and 24 for
        // ElbowPosition.
        std::memcpy(v, at, sizeof(double) * row.count);
        _CustomizedFormatterInsert(out, pos, v, row.count);
        break;
      }
      case Kind::I32:
        // The 32-bit integer goes out as its four raw bytes in host order, with no padding in
        // front.
        _CustomizedFormatterInsert(out, pos, reinterpret_cast<const signed char*>(at), sizeof(std::int32_t));
        break;
      case Kind::Byte:
        _CustomizedFormatterInsert(out, pos, reinterpret_cast<const signed char*>(at), 1);
        break;
    }
  }
  // MessageSize is the first row, so when it was sent it sits at offset 0 with no padding, and
  // this overwrites it with the length. For example, with MessageSize and QActual on: 2 bytes,
  // then 2 zero bytes, then 48 bytes, so bytes 0–1 hold 52 in host order.
  if (switches.MessageSize) std::memcpy(out, &pos, sizeof pos);
  return pos;
}

std::uint16_t tcpipRealTimeData::formatCustomizedPackets(const tcpipRealTimeDataFormater& switches,
                                                         unsigned char* out) const {
  // Formats the singleton's own record_, with no snapshot taken first.
  return formatCustomizedPackets(switches, &record_, out);
}

}  // namespace zelor::modules::realTimeData
