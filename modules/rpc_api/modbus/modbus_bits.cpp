// GetInBits, GetCoils and SetCoils on the table's connections.
#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/modbus/modbus_commands.h"
#include "modules/rpc_api/modbus/modbus_slots.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

// The most bits one call handles: reads asking for more are refused, and writes are cut down to
// this many.
constexpr int RCall_Max_MODBUS_RW_Len = 16;
// A count up to LONG_MAX with the three leading arguments fits the count rule.
static_assert(static_cast<unsigned long>(LONG_MAX) <= SIZE_MAX - 3);

// Slot indices run from 0 to kModbusSlots - 1.
bool validIndex(long index) { return index >= 0 && index < kModbusSlots; }

// Used only for the log: the raw context of a valid index, or null, read without a ModbusSlotUse.
const void* contextOf(long index) { return validIndex(index) ? ModbusCommands::ctx[index] : nullptr; }

// "1"/"true" → 1, "0"/"false" → 0, anything else → -1.
int boolValue(std::string text) {
  // The text is lower-cased first, so "TRUE" and "False" count; " 1" or "yes" give -1.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  if (text == "1" || text == "true") return 1;
  if (text == "0" || text == "false") return 0;
  return -1;
}

// The slot of the index, held, with a connection in it; the error -40001,
// logged as the bit commands log it, otherwise.
CommandResult bitSlotCheck(long index, const ModbusSlotUse* slot) {
  // No slot means the index was out of range; it reports position 1, the index.
  if (slot == nullptr) {
    RPC_LOG_ERROR("index : {} ctx[index] = {}", index, contextOf(index));
    return CommandResult::error(kRangeErrorBase - 1);
  }
  // A slot in range with no connection in it fails the same way.
  if (slot->context() == nullptr) {
    RPC_LOG_ERROR("index : {} ctx[index] = {}", index, static_cast<const void*>(slot->context()));
    return CommandResult::error(kRangeErrorBase - 1);
  }
  return CommandResult::ok();
}

}  // namespace

void ModbusCommands::GetInbitsOrCoils(const Args& args, std::string& reply, bool input) {
  // bitArgsOk has already checked that there are exactly three integer arguments.
  const int index = getInt(args[0]);
  const int addr = getInt(args[1]);
  const int count = getInt(args[2]);
  std::optional<ModbusSlotUse> slot;
  // The slot is held only for a valid index, and stays held through the read until the function
  // returns.
  if (validIndex(index)) slot.emplace(index);
  CommandResult result = bitSlotCheck(index, slot ? &*slot : nullptr);
  // Only counts above 16 are refused here; count is the third argument, hence kRangeErrorBase - 3.
  if (result && count > RCall_Max_MODBUS_RW_Len) {
    RPC_LOG_ERROR("count > RCall_Max_MODBUS_RW_Len");
    result = CommandResult::error(kRangeErrorBase - 3);
  }
  if (result) result = modbusAddressOk(addr);
  if (!result.answer(reply)) return;
  RPC_LOG_INFO("[GetCoils] command parsed  index:{} addr:{} count:{} isInput = {} ", index, addr, count,
               input ? "true" : "false");
  std::uint8_t bits[RCall_Max_MODBUS_RW_Len] = {};
  // libmodbus stores one byte per bit, 0 or 1, and returns the number of bits read, or -1 on
  // failure.
  const int rc = input ? modbus_read_input_bits(slot->context(), addr, count, bits)
                       : modbus_read_bits(slot->context(), addr, count, bits);
  if (rc == -1) {
    RPC_LOG_ERROR("{}(ctx[{}],{},{},buf) read faild , reason {},modbus_strerror = {}",
                  input ? "modbus_read_input_bits" : "modbus_read_bits", index, addr, count, errno,
                  modbus_strerror(errno));
    reply = "-1,{}";
    return;
  }
  std::string values;
  // The second bound keeps the loop inside the buffer. For example, rc 3 with bits 1,0,1 gives
  // "0,{1,0,1},".
  for (int i = 0; i < rc && i < RCall_Max_MODBUS_RW_Len; ++i) {
    if (i > 0) values += ",";
    values += bits[i] ? "1" : "0";
  }
  reply = "0,{" + values + "},";
  RPC_LOG_INFO("[GetCoils] ret = {} result : {} ", rc, reply);
  RPC_LOG_INFO("GetInbitsOrCoils ");
}

namespace {

// The argument rule GetInBits and GetCoils share: exactly index, address and count, all integers.
CommandResult bitArgsOk(const Args& args) {
  logArgs(args);
  std::string reply;
  if (const CommandResult count = counted(args, ArgCount::exactly(3)); !count) return count;
  if (const CommandResult type = isInteger(args); !type) {
    (void)type.answer(reply);
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return type;
  }
  return CommandResult::ok();
}

// The type rule over index, address and count, the first three arguments.
CommandResult leadingIntegers(const Args& args) { return isInteger(Args(args.begin(), args.begin() + 3)); }

}  // namespace

void ModbusCommands::GetInBits(const Args& args, std::string& reply) {
  if (!bitArgsOk(args).answer(reply)) return;
  GetInbitsOrCoils(args, reply, true);
  RPC_LOG_INFO("GetInBits ");
}

void ModbusCommands::GetCoils(const Args& args, std::string& reply) {
  if (!bitArgsOk(args).answer(reply)) return;
  GetInbitsOrCoils(args, reply, false);
  RPC_LOG_INFO("GetCoilss ");
}

void ModbusCommands::SetCoils(const Args& args, std::string& reply) {
  logArgs(args);
  // Index, address and count must all be present before the number of values can be checked
  // against count.
  if (!isParamsCountOk(ArgCount::atLeast(3), args.size()).answer(reply)) {
    RPC_LOG_ERROR("index {} larger than max {} ", 3, args.size());
    return;
  }
  // Index, address and count are integers whole: "x" or "1e1" is no 0 or 1.
  if (const CommandResult type = leadingIntegers(args); !type.answer(reply)) {
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return;
  }
  // The three leading arguments are parsed as long, so a huge count stays exact for the
  // argument-count rule below.
  const long index = std::strtol(args[0].c_str(), nullptr, 10);
  const long addr = std::strtol(args[1].c_str(), nullptr, 10);
  long count = std::strtol(args[2].c_str(), nullptr, 10);
  // The three leading arguments and count values; no list has a negative count.
  const ArgCount wanted = count < 0 ? ArgCount::none() : ArgCount::exactly(static_cast<std::size_t>(count) + 3);
  if (!isParamsCountOk(wanted, args.size()).answer(reply)) {
    // Wide enough that a count near LONG_MAX does not overflow.
    const __int128 expected = static_cast<__int128>(count) + 3;
    RPC_LOG_ERROR("params range is ({},{}) {} not in.", expected, expected, args.size());
    return;
  }
  // Values past the 16th were counted but are never written; count 20 with 23 arguments writes
  // only the first 16.
  count = std::min<long>(count, RCall_Max_MODBUS_RW_Len);
  std::optional<ModbusSlotUse> slot;
  if (validIndex(index)) slot.emplace(static_cast<int>(index));
  CommandResult result = bitSlotCheck(index, slot ? &*slot : nullptr);
  if (result) result = modbusAddressOk(addr);
  std::uint8_t bits[RCall_Max_MODBUS_RW_Len] = {};
  // The loop stops at the first value that is not a boolean; its error names its argument
  // position, so the second value reports position 4.
  for (long i = 0; result && i < count; ++i) {
    const std::size_t position = static_cast<std::size_t>(i) + 3;
    const int value = boolValue(args[position]);
    if (value < 0) {
      RPC_LOG_ERROR("params[{}] is not bool, str={}", position, args[position]);
      result = CommandResult::error(kRangeErrorBase - static_cast<long>(position));
    }
    // A bad value is stored as 255, but the write is then skipped because result has failed.
    bits[i] = static_cast<std::uint8_t>(value);
  }
  if (!result.answer(reply)) return;
  // Address and count are narrowed to int for libmodbus; count is at most 16 here.
  if (modbus_write_bits(slot->context(), static_cast<int>(addr), static_cast<int>(count), bits) == -1) {
    RPC_LOG_ERROR("error here ,reason {},modbus_strerror = {}", errno, modbus_strerror(errno));
    reply = "-1, {},";
    return;
  }
  reply = kDoneReply;
}

}  // namespace zelor::modules::rpcExecuteApis
