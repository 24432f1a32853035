// GetInRegs, GetHoldRegs and SetHoldRegs on the table's connections.
#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/modbus/modbus_commands.h"
#include "modules/rpc_api/modbus/modbus_slots.h"
#include "modules/rpc_api/modbus/register_values.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

// Plain reads take up to 16 one-register values and typed reads up to 8 values; the widest case, 8
// F64 values of four registers, fills the 32-entry read buffer. Writes are held to 16 registers.
constexpr long kMaxPlainValues = 16;
constexpr long kMaxWideReadValues = 8;
constexpr long kMaxWriteRegisters = 16;
// A count up to LONG_MAX with the three leading arguments and the type fits
// the count rule.
static_assert(static_cast<unsigned long>(LONG_MAX) <= SIZE_MAX - 4);

// Indexes run 0 .. kModbusSlots - 1; contextOf checks the index first, so a bad one is logged as
// null instead of reading outside ctx.
bool validIndex(long index) { return index >= 0 && index < kModbusSlots; }

const void* contextOf(long index) { return validIndex(index) ? ModbusCommands::ctx[index] : nullptr; }

// The type rule over index, address and count, the first three arguments.
CommandResult leadingIntegers(const Args& args) { return isInteger(Args(args.begin(), args.begin() + 3)); }

}  // namespace

// Callers have already checked 3 or 4 arguments with the first three integers. Each later check
// runs only while result is still ok, so the first failure is the one answered. Example: count 3
// with "U32" reads 6 registers and decodes buffer[0..1], [2..3] and [4..5], answering
// "0,{a,b,c},".
void ModbusCommands::GetHoldRegsOrInRegs(const Args& args, std::string& reply, bool input) {
  const int index = getInt(args[0]);
  const int addr = getInt(args[1]);
  const int count = getInt(args[2]);
  // The optional lets the slot's lock be taken only once the index is known to be valid; it is
  // then held through the read.
  std::optional<ModbusSlotUse> slot;
  CommandResult result = CommandResult::ok();
  if (!validIndex(index)) {
    RPC_LOG_ERROR("index :{},ctx[{}] = {}", index, index, contextOf(index));
    result = CommandResult::failed();
  } else if (slot.emplace(index).context() == nullptr) {
    RPC_LOG_ERROR("index :{},ctx[{}] = {}", index, index, static_cast<const void*>(slot->context()));
    result = CommandResult::failed();
  }
  if (result) result = modbusAddressOk(addr);
  // A missing or unrecognised fourth argument reads plain 16-bit registers.
  const RegisterType type = args.size() > 3 ? registerTypeOf(args[3]) : RegisterType::Plain;
  const int perValue = registersPerValue(type);
  const long maxValues = type == RegisterType::Plain ? kMaxPlainValues : kMaxWideReadValues;
  // A count the reply cannot hold is refused, never answered in part.
  if (result && (count < 1 || count > maxValues)) {
    RPC_LOG_ERROR("count {} not in 1-{}", count, maxValues);
    result = CommandResult::error(kRangeErrorBase - 3);
  }
  const long values = count;
  // Computed before the count is checked but used only when result is ok; with at most 8 values of
  // 4 registers it stays within the buffer.
  const int registers = static_cast<int>(values * perValue);
  // Zero-filled and sized for the widest read, 8 values times 4 registers.
  std::uint16_t buffer[kMaxWideReadValues * 4] = {};
  if (result) {
    const int rc = input ? modbus_read_input_registers(slot->context(), addr, registers, buffer)
                         : modbus_read_registers(slot->context(), addr, registers, buffer);
    if (rc == -1) {
      RPC_LOG_ERROR("failed to read:{}", modbus_strerror(errno));
      result = CommandResult::failed();
    }
  }
  // answer writes the error reply for a failed result and reports whether it was ok, so nothing
  // below runs after a failure.
  if (!result.answer(reply)) return;
  std::string text;
  for (long i = 0; i < values; ++i) {
    if (i > 0) text += ",";
    text += decodeRegisters(type, buffer + i * perValue);
  }
  reply = "0,{" + text + "},";
  RPC_LOG_INFO("The result of read is {}", reply);
  RPC_LOG_INFO("GetHoldRegsOrInRegs ");
}

namespace {

// The count (3 or 4) is checked before the types because leadingIntegers always reads three
// arguments. The local reply only feeds the log; the caller answers the returned result.
CommandResult registerReadArgsOk(const Args& args) {
  logArgs(args);
  std::string reply;
  if (const CommandResult count = isParamsCountOk(ArgCount::between(3, 4), args.size()); !count) {
    RPC_LOG_ERROR("params range is ({},{}) {} not in.", 3, 4, args.size());
    return count;
  }
  if (const CommandResult type = leadingIntegers(args); !type) {
    (void)type.answer(reply);
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return type;
  }
  return CommandResult::ok();
}

}  // namespace

// Both readers share the argument checks and differ only in which libmodbus read
// GetHoldRegsOrInRegs runs.
void ModbusCommands::GetInRegs(const Args& args, std::string& reply) {
  if (registerReadArgsOk(args).answer(reply)) GetHoldRegsOrInRegs(args, reply, true);
}

void ModbusCommands::GetHoldRegs(const Args& args, std::string& reply) {
  if (registerReadArgsOk(args).answer(reply)) GetHoldRegsOrInRegs(args, reply, false);
}

// Example: "0,100,2,1.5,2.5,F32" has count 2, so 5 or 6 arguments are wanted, and the two values
// go to registers 100..103 as F32. The type comes from the last argument, so with exactly count +
// 3 arguments that is a value and the type is plain.
void ModbusCommands::SetHoldRegs(const Args& args, std::string& reply) {
  logArgs(args);
  if (!isParamsCountOk(ArgCount::atLeast(3), args.size()).answer(reply)) {
    RPC_LOG_ERROR("the number of params is wrong: {}", args.size());
    return;
  }
  // Index, address and count are integers whole: "x" or "0x10" is no 0.
  if (const CommandResult type = leadingIntegers(args); !type.answer(reply)) {
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return;
  }
  // Base 10 is fixed, so a text such as "010" reads as ten.
  const long index = std::strtol(args[0].c_str(), nullptr, 10);
  const long addr = std::strtol(args[1].c_str(), nullptr, 10);
  long count = std::strtol(args[2].c_str(), nullptr, 10);
  // The three leading arguments and count values, then the type or not; no
  // list has a negative count.
  const ArgCount wanted =
      count < 0 ? ArgCount::none()
                : ArgCount::between(static_cast<std::size_t>(count) + 3, static_cast<std::size_t>(count) + 4);
  if (!isParamsCountOk(wanted, args.size()).answer(reply)) {
    // Wide enough that a count near LONG_MAX does not overflow.
    const __int128 expected = static_cast<__int128>(count) + 3;
    RPC_LOG_ERROR("params range is ({},{}) {} not in.", expected, expected + 1, args.size());
    return;
  }
  std::optional<ModbusSlotUse> slot;
  CommandResult result = CommandResult::ok();
  // Index errors are reported at position 1, address errors at position 2 by modbusAddressOk, and
  // value errors at the value's own position from 3 on.
  if (!validIndex(index)) {
    RPC_LOG_ERROR("index : {} ctx[index] = {}", index, contextOf(index));
    result = CommandResult::error(kRangeErrorBase - 1);
  } else if (slot.emplace(static_cast<int>(index)).context() == nullptr) {
    RPC_LOG_ERROR("index : {} ctx[index] = {}", index, static_cast<const void*>(slot->context()));
    result = CommandResult::error(kRangeErrorBase - 1);
  }
  if (result) result = modbusAddressOk(addr);
  // Every value given is a number: a text that is none would be written as 0.
  for (std::size_t i = 3; result && i < 3 + static_cast<std::size_t>(count); ++i) {
    if (!isNumberText(args[i])) {
      result = CommandResult::error(kTypeErrorBase - static_cast<long>(i));
      std::string text;
      (void)result.answer(text);
      RPC_LOG_ERROR("the type of params is wrong: {}", text);
    }
  }
  if (!result.answer(reply)) return;
  // The count is cut to 16, then so that count times registers per value fits the 16-register
  // buffer: 4 values for F64, 8 for U32 or F32. Example: count 10 with F64 gives min(10,16)=10,
  // then min(10,4)=4, so 16 registers are written and the other six values are not sent.
  count = std::min(count, kMaxWriteRegisters);
  const RegisterType type = registerTypeOf(args.back());
  const int perValue = registersPerValue(type);
  count = std::min<long>(count, kMaxWriteRegisters / perValue);
  std::uint16_t buffer[kMaxWriteRegisters] = {};
  // Each value is parsed as a double and encoded at buffer + i * perValue, e.g. the second F32
  // value into buffer[2..3].
  for (long i = 0; i < count; ++i) {
    const double value = std::strtod(args[static_cast<std::size_t>(i) + 3].c_str(), nullptr);
    std::uint16_t* registers = buffer + i * perValue;
    encodeRegisters(type, value, registers);
    if (type == RegisterType::F64) {
      RPC_LOG_INFO("{} {} {} {} ", registers[0], registers[1], registers[2], registers[3]);
    }
  }
  const int registers = static_cast<int>(count * perValue);
  // All registers go in one write starting at addr; a -1 from libmodbus answers the failed reply
  // and logs errno's text.
  if (modbus_write_registers(slot->context(), static_cast<int>(addr), registers, buffer) == -1) {
    RPC_LOG_ERROR("modbus_write_registers(ctx[{}],{},{},buf) return -1 reason {}", index, addr, registers,
                  modbus_strerror(errno));
    reply = kFailedReply;
    return;
  }
  reply = kDoneReply;
  RPC_LOG_INFO("SetHoldRegs ");
}

}  // namespace zelor::modules::rpcExecuteApis
