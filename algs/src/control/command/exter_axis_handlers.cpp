/*
 * Relays operations of an external axis to the ExterAxisRTU link and packs the link's answers into
 * the reply. A read names a query operation in its first four bytes and gets back the queried
 * value followed by the link's int32 result. A write sends an operation and a 32-bit value, whose
 * bits are taken as int or float depending on the operation. It gets back the command index the
 * link assigned, together with the result. Both kinds reply in place over the request.
 */
#include "algs/src/control/command/exter_axis_handlers.h"

#include <cstring>

#include "algs/src/common/links/exter_axis_rtu.h"
#include "algs/src/control/command/command_params.h"

namespace {

constexpr std::uint32_t kRefused = 1;

// Operations of the external axis.
enum ExterAxisOp : std::uint32_t {
  kOpEStop = 3,
  kOpZeroPos = 5,
  kOpJog = 6,
  kOpInch = 7,
  kOpPosition = 8,
  kOpSpeed = 9,
  kOpAccel = 10,
  kOpGetPosition = 13,
  kOpGetAlarm = 14,
  kOpGetReady = 15,
  kOpGetCmdIndex = 16,
  kOpGetCmdAllDone = 17,
  kOpStop = 18,
  kOpPause = 19,
  kOpContinue = 20,
  kOpRate = 21,
  kOpReload = 22,
};

// The part of the request the handler reads: operation and value.
#pragma pack(push, 1)
struct ExterAxisRequest {
  // Operation number from ExterAxisOp; value is a raw 32-bit word, reinterpreted per operation.
  std::uint32_t cmd;
  std::uint32_t value;
};
struct ExterAxisReply {
  // Command index from the link, 0 when no call was made; a result of -1 marks no call.
  std::uint32_t index;
  std::int32_t result;
};
#pragma pack(pop)
static_assert(sizeof(ExterAxisRequest) == 8);
static_assert(sizeof(ExterAxisReply) == 8);

// Reinterprets the bits rather than converting the number, so 0xFFFFFFFF becomes -1.
std::int32_t asInt(std::uint32_t bits) {
  std::int32_t value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
// Bit reinterpretation as well; e.g. 0x3F800000 gives 1.0f.
float asFloat(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Calls the link for a write operation; -1 without a call for any other.
std::int32_t command(const ExterAxisRequest& request, std::uint32_t& index) {
  namespace rtu = ExterAxisRTU;
  // Query operations such as kOpGetPosition fall to default too, so when sent as a write they are
  // answered with index 0 and result -1.
  switch (request.cmd) {
    case kOpEStop: return rtu::setEStop(asInt(request.value), &index);
    case kOpZeroPos: return rtu::setZeroPos(&index);
    case kOpJog: return rtu::setJog(asInt(request.value), &index);
    case kOpInch: return rtu::setInch(asFloat(request.value), &index);
    case kOpPosition: return rtu::setPosition(asFloat(request.value), &index);
    case kOpSpeed: return rtu::setSpeed(asFloat(request.value), &index);
    case kOpAccel: return rtu::setAccel(asFloat(request.value), &index);
    case kOpStop: return rtu::setStop(asInt(request.value), &index);
    case kOpPause: return rtu::setPause(asInt(request.value), &index);
    case kOpContinue: return rtu::setContinue(asInt(request.value), &index);
    case kOpRate: return rtu::setRate(asFloat(request.value), &index);
    case kOpReload: return rtu::setReload(&index);
    default: index = 0; return -1;
  }
}

template <typename Value>
void replyValue(const Value& value, std::int32_t result, std::size_t resultAt, std::uint8_t* params,
                std::uint32_t& len) {
  // Zeroes the whole reply first, so any byte between the value and the result is 0. The value
  // must fit in resultAt bytes, which every call here keeps: 4-byte values at 4 and one byte at 1.
  std::memset(params, 0, resultAt + sizeof result);
  std::memcpy(params, &value, sizeof value);
  std::memcpy(params + resultAt, &result, sizeof result);
  len = static_cast<std::uint32_t>(resultAt + sizeof result);
}

void query(std::uint32_t op, std::uint8_t* params, std::uint32_t& len) {
  switch (op) {
    case kOpGetPosition: {
      float position = 0.0f;
      const int result = ExterAxisRTU::getPosition(&position);
      replyValue(position, result, 4, params, len);
      return;
    }
    case kOpGetAlarm: {
      std::uint16_t words[2] = {};
      const int result = ExterAxisRTU::getAlarm(words);
      replyValue(words, result, 4, params, len);
      return;
    }
    case kOpGetReady: {
      int ready = 0;
      const int result = ExterAxisRTU::getReady(&ready);
      replyValue(static_cast<std::int32_t>(ready), result, 4, params, len);
      return;
    }
    case kOpGetCmdIndex: {
      std::uint32_t index = 0;
      const int result = ExterAxisRTU::getCmdIndex(&index);
      replyValue(index, result, 4, params, len);
      return;
    }
    case kOpGetCmdAllDone: {
      bool done = false;
      const int result = ExterAxisRTU::getCmdAllDone(&done);
      // A one-byte flag puts the result at byte 1, giving a 5-byte reply; every other query
      // replies with 8 bytes.
      replyValue(static_cast<std::uint8_t>(done ? 1 : 0), result, 1, params, len);
      return;
    }
    // An unknown operation gets an empty reply and is still reported as taken.
    default:
      len = 0;
      return;
  }
}

}  // namespace

std::uint32_t OnExterAxisCmd(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  if (rw == 0) {
    std::uint32_t op = 0;
    // A request too short for the operation word leaves op at 0, which no query matches.
    if (len >= sizeof op) std::memcpy(&op, params, sizeof op);
    query(op, params, len);
    return 0;
  }
  ExterAxisRequest request{};
  // Starts as the no-call answer, so a short request is still answered with 8 bytes of index 0 and
  // result -1 while the handler returns kRefused.
  ExterAxisReply reply{0, -1};
  const bool taken = TakeRecord(__func__, params, len, request);
  if (taken) reply.result = command(request, reply.index);
  ReplyRecord(reply, params, len);
  return taken ? 0 : kRefused;
}
