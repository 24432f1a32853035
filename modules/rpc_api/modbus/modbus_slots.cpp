/*
 * Keeps the four-entry table of libmodbus contexts that the Modbus commands share, with a reserved
 * flag and a mutex for each slot. A create reserves the first slot that is neither filled nor
 * reserved, then either fills it with its connected context or releases it. A command using a slot
 * holds that slot's mutex through ModbusSlotUse. Where both locks are taken, the slot mutex comes
 * before the table mutex, an order fillModbusSlot and closeAndEmpty both keep.
 */
#include "modules/rpc_api/modbus/modbus_slots.h"

#include <modbus.h>

#include <array>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/modbus/modbus_commands.h"

namespace zelor::modules::rpcExecuteApis {

modbus_t* ModbusCommands::ctx[kModbusSlots] = {};

namespace {

std::mutex gTableMutex;
std::array<std::mutex, kModbusSlots> gSlotMutexes;
std::array<bool, kModbusSlots> gReserved{};

// The caller must hold gTableMutex; a reserved slot is skipped even though its ctx is still null.
int firstEmptyLocked() {
  for (int i = 0; i < kModbusSlots; ++i) {
    if (ModbusCommands::ctx[i] == nullptr && !gReserved[static_cast<std::size_t>(i)]) return i;
  }
  return -1;
}

}  // namespace

ModbusSlotUse::ModbusSlotUse(int index) : index_(index), lock_(gSlotMutexes[static_cast<std::size_t>(index)]) {}

// Runs with the slot's mutex held by this object; the close and free happen outside the table
// mutex, so searches for other slots do not wait on the network, and the pointer is cleared under
// it.
void ModbusSlotUse::closeAndEmpty() {
  modbus_t* context = ModbusCommands::ctx[index_];
  if (context == nullptr) return;
  modbus_close(context);
  modbus_free(context);
  std::lock_guard<std::mutex> table(gTableMutex);
  ModbusCommands::ctx[index_] = nullptr;
}

int firstEmptyModbusSlot() {
  std::lock_guard<std::mutex> table(gTableMutex);
  return firstEmptyLocked();
}

int reserveModbusSlot() {
  std::lock_guard<std::mutex> table(gTableMutex);
  const int index = firstEmptyLocked();
  if (index >= 0) gReserved[static_cast<std::size_t>(index)] = true;
  return index;
}

void fillModbusSlot(int index, modbus_t* context) {
  std::lock_guard<std::mutex> slot(gSlotMutexes[static_cast<std::size_t>(index)]);
  std::lock_guard<std::mutex> table(gTableMutex);
  ModbusCommands::ctx[index] = context;
  gReserved[static_cast<std::size_t>(index)] = false;
}

void releaseModbusSlot(int index) {
  std::lock_guard<std::mutex> table(gTableMutex);
  gReserved[static_cast<std::size_t>(index)] = false;
}

// The address is checked as a double against 0 .. 65535 and reported at argument position 2; e.g.
// 65536 is refused.
CommandResult modbusAddressOk(long address) {
  constexpr long kLastAddress = 65535;
  constexpr std::size_t kAddressPosition = 2;
  const CommandResult range =
      isParamsRangeOk<double>(static_cast<double>(address), 0.0, kLastAddress, kAddressPosition);
  if (!range) {
    std::string reply;
    (void)range.answer(reply);
    RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
  }
  return range;
}

}  // namespace zelor::modules::rpcExecuteApis
