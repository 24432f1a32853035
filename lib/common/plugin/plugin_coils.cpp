// The coil wrappers: Modbus coil access on behalf of a command client.
#include "lib/common/plugin/plugin_base.h"
#include "utils/json/modbus_client.h"

// A null buffer returns -1 before the client is reached. address is cut to 16 bits, so 65536
// becomes 0.
int PluginBase::pluginbase_setCoils(ModbusClient& client, int address, int count, unsigned char* buffer) {
  if (buffer == nullptr) return -1;
  return client.writeCoils(static_cast<std::uint16_t>(address), count, buffer);
}

// Same null rule and 16-bit address cut as setCoils; buffer receives the coil states the client
// reads.
int PluginBase::pluginbase_getCoils(ModbusClient& client, int address, int count, unsigned char* buffer) {
  if (buffer == nullptr) return -1;
  return client.readCoils(static_cast<std::uint16_t>(address), count, buffer);
}

// Same as getCoils but reads input coils.
int PluginBase::pluginbase_getInCoils(ModbusClient& client, int address, int count, unsigned char* buffer) {
  if (buffer == nullptr) return -1;
  return client.readInCoils(static_cast<std::uint16_t>(address), count, buffer);
}
