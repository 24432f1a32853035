// The script's Modbus TCP master: two connections, bits and registers.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <lua.hpp>
#include <modbus/modbus.h>

#include "lib/common/thread/timed_mutex.h"
#include "plugin/lua_numbers.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_lua.h"
#include "plugin/script_functions.h"
#include "utils/json/modbus_client.h"
#include "utils/json/modbus_register_values.h"

namespace {

using namespace std::chrono_literals;

// Two client slots are available. Every transfer waits at most 600 ms for its slot's lock; after
// that it skips the I/O.
constexpr int kSlotCount = 2;
constexpr auto kSlotWait = 600ms;
// Protocol limits of one transfer.
constexpr int kMaxReadBits = 2000;
// Write limits are lower than the read limits of 2000 bits and 125 registers.
constexpr int kMaxWriteBits = 1968;
constexpr int kMaxReadRegisters = 125;
constexpr int kMaxWriteRegisters = 123;

// Each slot pairs a client with a timed mutex. inUse marks slots taken by plugin_modbusCreate, and
// count is the number of slots taken. These flags are changed outside the slot mutex.
struct ModbusSlots {
  ModbusClient clients[kSlotCount];
  zelor::common::thread::TimedMutex mutexes[kSlotCount];
  bool inUse[kSlotCount] = {};
  int count = 0;
};

ModbusSlots& slots() {
  // This is a function-local static, built on first use and shared by every script call.
  static ModbusSlots instance;
  return instance;
}

enum class RegisterType { U16, U32, F32, F64 };

RegisterType registerTypeOf(const char* text) {
  // A null or unknown text gives U16, and the match is case-sensitive: "u32" gives U16.
  if (text == nullptr) return RegisterType::U16;
  if (std::strcmp(text, "U32") == 0) return RegisterType::U32;
  if (std::strcmp(text, "F32") == 0) return RegisterType::F32;
  if (std::strcmp(text, "F64") == 0) return RegisterType::F64;
  return RegisterType::U16;
}

int registersPerValue(RegisterType type) {
  switch (type) {
    case RegisterType::U32:
    case RegisterType::F32:
      return 2;
    case RegisterType::F64:
      return 4;
    case RegisterType::U16:
      break;
  }
  return 1;
}

// Connection id, address and count of a transfer: three integers, the id a
// slot, the count within 1..limit once multiplied by perValue.
struct Transfer {
  int id = 0;
  int address = 0;
  int count = 0;
};

// The count is checked both alone and multiplied by the registers per value. For example, with F64
// (4 registers) and a limit of 125, a count of 31 (124 registers) passes and 32 (128) fails. The
// id must be 0 or 1 and the address 0..65535.
bool transferArguments(lua_State* L, int limit, int perValue, Transfer& out) {
  if (!lua_isinteger(L, 1) || !lua_isinteger(L, 2) || !lua_isinteger(L, 3)) return false;
  const lua_Integer id = lua_tointeger(L, 1);
  const lua_Integer address = lua_tointeger(L, 2);
  const lua_Integer count = lua_tointeger(L, 3);
  if (id < 0 || id >= kSlotCount) return false;
  if (address < 0 || address > 0xFFFF) return false;
  if (count < 1 || count > limit || count * perValue > limit) return false;
  out = {static_cast<int>(id), static_cast<int>(address), static_cast<int>(count)};
  return true;
}

void inputError() { CH15(kError, "input param ERROR"); }

void pushNumbers(lua_State* L, const std::vector<double>& values) {
  lua_createtable(L, static_cast<int>(values.size()), 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    lua_pushnumber(L, values[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
}

// Bits of one slot; n values read, 0 when the slot stayed locked, -1 on failure.
int readBits(int id, bool coils, int address, int count, std::uint8_t* bits) {
  ModbusSlots& s = slots();
  std::unique_lock lock(s.mutexes[id], std::defer_lock);
  // A timed-out lock returns 0, which the caller treats as zero values read.
  if (!lock.try_lock_for(kSlotWait)) return 0;
  return coils ? s.clients[id].readCoils(address, count, bits) : s.clients[id].readInCoils(address, count, bits);
}

int getBits(lua_State* L, bool coils) {
  Transfer t;
  if (!transferArguments(L, kMaxReadBits, 1, t)) {
    inputError();
    return 0;
  }
  // One spare byte is allocated beyond count.
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(t.count) + 1, 0);
  const int n = readBits(t.id, coils, t.address, t.count, bits.data());
  std::vector<double> values;
  // Only input-bit reads report -1 and return no value. For coils, -1 makes the loop run zero
  // times, so an empty table is returned.
  if (coils) {
    CH15(kInfo, "getcoils -> id:{}, addr : {}, nb:{}", t.id, t.address, t.count);
  } else if (n == -1) {
    CH15(kError, "getInCoils err : {}, {}", std::strerror(errno), modbus_strerror(errno));
    return 0;
  }
  // At most count values are returned, even if n is larger.
  for (int i = 0; i < n && i < t.count; ++i) {
    values.push_back(bits[static_cast<std::size_t>(i)]);
    if (coils) CH15(kInfo, "{} ", bits[static_cast<std::size_t>(i)]);
  }
  pluginLua::instance().relateQueueIndex(L, 0);
  pushNumbers(L, values);
  return 1;
}

// Registers read for one value of the type at registers.
double registerValue(RegisterType type, const std::uint16_t* registers) {
  // Value k's registers come from the caller. U32 and F32 go through the library decoders. For
  // F64, each register is split high byte first into eight bytes, and those bytes are read as a
  // double in host memory order. U16 returns the register unchanged.
  switch (type) {
    case RegisterType::U32:
      return zelor::utils::decodeU32(registers);
    case RegisterType::F32:
      return zelor::utils::decodeF32(registers);
    case RegisterType::F64: {
      std::uint8_t bytes[8];
      for (int i = 0; i < 4; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(registers[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(registers[i] & 0xFF);
      }
      double value = 0;
      std::memcpy(&value, bytes, sizeof value);
      return value;
    }
    case RegisterType::U16:
      break;
  }
  return registers[0];
}

void storeValue(RegisterType type, double value, std::uint16_t* registers) {
  switch (type) {
    case RegisterType::U32:
      zelor::utils::encodeU32(value, registers);
      return;
    case RegisterType::F32:
      zelor::utils::encodeF32(value, registers);
      CH15(kInfo, "F32 {} \n", value);
      return;
    case RegisterType::F64:
      // Memory order: the first register holds bytes 0 and 1.
      std::memcpy(registers, &value, sizeof value);
      CH15(kInfo, "F64 {} ", value);
      return;
    case RegisterType::U16:
      break;
  }
  // For U16, only the low 16 bits of toU32's result are stored.
  registers[0] = static_cast<std::uint16_t>(zelor::utils::toU32(value) & 0xFFFF);
  CH15(kInfo, "{} ", registers[0]);
}

// Argument 4 is an optional type string. A non-string, non-nil argument 4 is rejected for input
// registers but read as U16 for holding registers. If the lock times out, the zero-filled
// registers are decoded and returned as zeros. A read returning -1 logs and returns no value.
int getRegisters(lua_State* L, bool holding) {
  const char* typeText = nullptr;
  if (lua_gettop(L) >= 4 && !lua_isnoneornil(L, 4)) {
    if (lua_type(L, 4) == LUA_TSTRING) {
      typeText = lua_tostring(L, 4);
    } else if (!holding) {
      CH15(kError, "input param [4] ERROR");
      return 0;
    }
  }
  const RegisterType type = registerTypeOf(typeText);
  const int perValue = registersPerValue(type);
  Transfer t;
  if (!transferArguments(L, kMaxReadRegisters, perValue, t)) {
    inputError();
    return 0;
  }
  const int registerCount = t.count * perValue;
  std::vector<std::uint16_t> registers(static_cast<std::size_t>(registerCount), 0);
  CH14(kInfo, "request modbus id: {} .", t.id);
  CH14(kInfo, "id: {}, addr :{}, nb:{}, datalen:{}", t.id, t.address, t.count, registerCount);
  if (holding) CH15(kInfo, "getHoldRegs -> id: {}, data_type = {}\n", t.id, typeText != nullptr ? typeText : "");
  {
    ModbusSlots& s = slots();
    std::unique_lock lock(s.mutexes[t.id], std::defer_lock);
    if (lock.try_lock_for(kSlotWait)) {
      ModbusClient& client = s.clients[t.id];
      const int rc = holding ? client.readRegister(t.address, registerCount, registers.data())
                             : client.readInRegister(t.address, registerCount, registers.data());
      if (rc == -1) {
        CH15(kError, holding ? "getHold err : {}, {}" : "getInRegs err : {}, {}", std::strerror(errno),
             modbus_strerror(errno));
        return 0;
      }
    }
  }
  std::vector<double> values;
  for (int k = 0; k < t.count; ++k) {
    // Value k starts at register k * perValue. For F32 with a count of 3, that is registers 0, 2
    // and 4.
    const std::uint16_t* at = registers.data() + static_cast<std::ptrdiff_t>(k) * perValue;
    values.push_back(registerValue(type, at));
    if (type == RegisterType::F32 && holding)
      CH15(kInfo, "getHoldRegs -> id: {}, result = {},[{}, {}]", t.id, values.back(), at[0], at[1]);
  }
  pluginLua::instance().relateQueueIndex(L, 0);
  pushNumbers(L, values);
  return 1;
}

}  // namespace

// The first free slot is taken. Arguments 1–3 are optional: host string, port and slave id, with
// defaults used for missing or wrong-typed values. It returns two integers, a code and a value. 0
// means success, with the slot id. 1 means no slot is free, 2 means invalid arguments or a failed
// init, and 3 means the connect failed. For codes 1–3 the second value is the current count.
int plugin_modbusCreate(lua_State* L) {
  ModbusSlots& s = slots();
  int slot = -1;
  for (int i = 0; i < kSlotCount && slot < 0; ++i)
    if (!s.inUse[i]) slot = i;
  if (slot < 0) {
    CH15(kError, " modbus cli number is max !!!");
    lua_pushinteger(L, 1);
    lua_pushinteger(L, s.count);
    return 2;
  }
  std::string address = ModbusClient::kDefaultHost;
  lua_Integer port = ModbusClient::kDefaultPort;
  lua_Integer slave = 1;
  if (lua_type(L, 1) == LUA_TSTRING) address = lua_tostring(L, 1);
  if (lua_isinteger(L, 2)) port = lua_tointeger(L, 2);
  if (lua_isinteger(L, 3)) slave = lua_tointeger(L, 3);
  CH15(kInfo, "modbus create,cli ip:{}, port {}, slave_id:{}.", address, port, slave);

  int code = 0;
  {
    // The event-log mutex is taken before the slot mutex, and both are held through init and
    // connect.
    std::lock_guard eventLog(pluginLua::m_eventLogMutex);
    std::lock_guard slotLock(s.mutexes[slot]);
    ModbusClient& client = s.clients[slot];
    // The port must be 1..65535 and the slave 0..255 before they are narrowed to uint16.
    const bool valid = port > 0 && port <= 0xFFFF && slave >= 0 && slave <= 0xFF;
    if (!valid || client.init(address, static_cast<std::uint16_t>(port), static_cast<std::uint16_t>(slave)) != 1) {
      CH15(kError, "Init modbus cli error.");
      CH15(kError, "{}, {}", std::strerror(errno), modbus_strerror(errno));
      code = 2;
    } else if (client.doConnect() != 1) {
      CH15(kError, "modbus cli connect {} error.", address);
      CH15(kError, "{}, {}", std::strerror(errno), modbus_strerror(errno));
      client.uninit();
      code = 3;
    }
  }
  if (code != 0) {
    lua_pushinteger(L, code);
    lua_pushinteger(L, s.count);
    return 2;
  }
  // The slot is marked in use only after a successful connect, so a failed create leaves it free.
  s.inUse[slot] = true;
  ++s.count;
  lua_pushinteger(L, 0);
  lua_pushinteger(L, slot);
  return 2;
}

int plugin_modbusClose(lua_State* L) {
  // The id must be 0 or 1. If the lock times out, nothing is closed, but the release is still
  // logged.
  if (!lua_isinteger(L, 1) || lua_tointeger(L, 1) < 0 || lua_tointeger(L, 1) >= kSlotCount) {
    inputError();
    return 0;
  }
  const int id = static_cast<int>(lua_tointeger(L, 1));
  ModbusSlots& s = slots();
  std::unique_lock lock(s.mutexes[id], std::defer_lock);
  if (lock.try_lock_for(kSlotWait)) {
    // uninit runs even on a slot that was never created. count is decremented only for a slot in
    // use and never goes below zero.
    s.clients[id].uninit();
    if (s.inUse[id]) {
      s.inUse[id] = false;
      if (s.count > 0) --s.count;
    }
  }
  CH15(kInfo, "modebus relese!");
  return 0;
}

int plugin_getInBits(lua_State* L) { return getBits(L, false); }

int plugin_getCoils(lua_State* L) { return getBits(L, true); }

int plugin_setCoils(lua_State* L) {
  Transfer t;
  // Argument 4 must be a table holding count numbers.
  if (!transferArguments(L, kMaxWriteBits, 1, t) || lua_type(L, 4) != LUA_TTABLE) {
    inputError();
    return 0;
  }
  CH15(kInfo, "setcoils -> id: {}, addr: {}, nb: {} ...\n", t.id, t.address, t.count);
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(t.count) + 1, 0);
  for (int i = 1; i <= t.count; ++i) {
    const int type = lua_rawgeti(L, 4, i);
    lua_Integer whole = 0;
    // Each element must be a number that truncateNumber accepts. The first failure aborts the call
    // before anything is written. The whole value is cast to uint8, so 256 becomes 0.
    const bool number = type == LUA_TNUMBER && truncateNumber(lua_tonumber(L, -1), whole);
    lua_pop(L, 1);
    if (!number) {
      CH15(kError, "input params is not NUMBER type.");
      return 0;
    }
    bits[static_cast<std::size_t>(i - 1)] = static_cast<std::uint8_t>(whole);
  }
  pluginLua& plugin = pluginLua::instance();
  int rc = 0;
  {
    ModbusSlots& s = slots();
    std::unique_lock lock(s.mutexes[t.id], std::defer_lock);
    // rc stays 0 when the lock times out, so a skipped write is not reported as an error.
    if (lock.try_lock_for(kSlotWait)) rc = s.clients[t.id].writeCoils(t.address, t.count, bits.data());
  }
  if (rc == -1) {
    CH15(kError, "setInCoils err : {}, {}", std::strerror(errno), modbus_strerror(errno));
    return 0;
  }
  plugin.relateQueueIndex(L, 0);
  return 0;
}

int plugin_getHoldRegs(lua_State* L) { return getRegisters(L, true); }

int plugin_getInRegs(lua_State* L) { return getRegisters(L, false); }

int plugin_setHoldRegs(lua_State* L) {
  // Argument 5 is an optional type string, and any non-string gives U16.
  const char* typeText = lua_type(L, 5) == LUA_TSTRING ? lua_tostring(L, 5) : nullptr;
  const RegisterType type = registerTypeOf(typeText);
  const int perValue = registersPerValue(type);
  Transfer t;
  if (!transferArguments(L, kMaxWriteRegisters, perValue, t) || lua_type(L, 4) != LUA_TTABLE) {
    inputError();
    return 0;
  }
  std::vector<std::uint16_t> registers(static_cast<std::size_t>(t.count * perValue), 0);
  CH15(kInfo, "id:{},nb:{},data_type:[{}], data:", t.id, t.count, typeText != nullptr ? typeText : "");
  // A non-number element returns at once with no log, and nothing is written.
  for (int i = 1; i <= t.count; ++i) {
    const int valueType = lua_rawgeti(L, 4, i);
    const lua_Number value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    if (valueType != LUA_TNUMBER) return 0;
    storeValue(type, value, registers.data() + static_cast<std::ptrdiff_t>(i - 1) * perValue);
  }
  {
    ModbusSlots& s = slots();
    std::unique_lock lock(s.mutexes[t.id], std::defer_lock);
    // writeRegister's result is not checked, and a timed-out lock skips the write silently. In
    // both cases index 0 is still related.
    if (lock.try_lock_for(kSlotWait)) s.clients[t.id].writeRegister(t.address, t.count * perValue, registers.data());
  }
  pluginLua::instance().relateQueueIndex(L, 0);
  return 0;
}
