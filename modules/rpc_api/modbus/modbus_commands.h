#pragma once

#include <string>

#include "modules/rpc_api/command_args.h"

typedef struct _modbus modbus_t;

namespace zelor::modules::rpcExecuteApis {

// Modbus TCP master connections towards other devices (slots 0..3).
struct ModbusCommands {
  static modbus_t* ctx[4];
  static void ModbusCreate(const Args& args, std::string& reply);
  static void ModbusClose(const Args& args, std::string& reply);
  static void GetInBits(const Args& args, std::string& reply);
  static void GetCoils(const Args& args, std::string& reply);
  static void SetCoils(const Args& args, std::string& reply);
  static void GetInRegs(const Args& args, std::string& reply);
  static void GetHoldRegs(const Args& args, std::string& reply);
  static void SetHoldRegs(const Args& args, std::string& reply);
  // input: discrete inputs / input registers; else coils / holding registers.
  static void GetInbitsOrCoils(const Args& args, std::string& reply, bool input);
  static void GetHoldRegsOrInRegs(const Args& args, std::string& reply, bool input);
  // A dotted IPv4 address of four numbers 0..255.
  static bool isValidIpAddres(const std::string& text);
};

}  // namespace zelor::modules::rpcExecuteApis
