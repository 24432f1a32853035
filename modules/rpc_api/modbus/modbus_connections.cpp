// ModbusCreate and ModbusClose: opening and closing the table's connections.
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <regex>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/modbus/modbus_commands.h"
#include "modules/rpc_api/modbus/modbus_slots.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

// Both timeouts go to libmodbus as 0 seconds plus these microseconds: 10 ms for an indication and
// 100 ms for a response.
constexpr int kIndicationTimeoutUs = 10000;
constexpr int kResponseTimeoutUs = 100000;
constexpr int kMaxPort = 65536;
constexpr int kMaxSlaveId = 4;

// Turns on TCP keepalive with one second of idle time, one second between probes and a single
// probe, so a silent peer is noticed after a few seconds instead of the system default; the
// setsockopt results are not checked.
void keepAlive(int socket) {
  const int one = 1;
  setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &one, sizeof one);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &one, sizeof one);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &one, sizeof one);
}

}  // namespace

bool ModbusCommands::isValidIpAddres(const std::string& text) {
  static const std::regex pattern(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})", std::regex::ECMAScript);
  if (!std::regex_match(text, pattern)) return false;
  for (const std::string& part : split(text, '.')) {
    std::printf("%s\n", part.c_str());
    if (std::stoi(part) > 255) return false;
  }
  return true;
}

// Each check answers and returns before a slot is taken. The slot is reserved before connecting,
// so a concurrent create cannot pick the same index while this one is still connecting; every
// failure after that frees any context made and releases the reservation, and only a connected
// context is filled into the table.
void ModbusCommands::ModbusCreate(const Args& args, std::string& reply) {
  logArgs(args);
  if (!isParamsCountOk(ArgCount::between(3, 4), args.size()).answer(reply)) {
    RPC_LOG_ERROR("params range is ({},{}) {} not in.", 3, 4, args.size());
    return;
  }
  RPC_LOG_INFO("index = {}", firstEmptyModbusSlot());
  if (!isValidIpAddres(args[0])) {
    RPC_LOG_ERROR("This is not a correct IP address");
    reply = "-30001,{-1},";
    return;
  }
  if (!isInteger(args, 1, 3).answer(reply)) {
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return;
  }
  const int port = getInt(args[1]);
  const int id = getInt(args[2]);
  if (!isParamsRangeOk<int>(port, 0, kMaxPort, 2).answer(reply) ||
      !isParamsRangeOk<int>(id, 0, kMaxSlaveId, 3).answer(reply)) {
    RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
    return;
  }
  // Without a fourth argument the connection is TCP; a given fourth argument must be the integer 0
  // or 1.
  int rtu = 0;
  if (args.size() == 4) {
    if (!isInteger(args, 3, 4).answer(reply)) {
      RPC_LOG_ERROR("the type of params is wrong: {}", reply);
      return;
    }
    rtu = getInt(args[3]);
    if (!isParamsRangeOk<int>(rtu, 0, 1, 4).answer(reply)) {
      RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
      return;
    }
  }
  const int index = reserveModbusSlot();
  if (index < 0) {
    RPC_LOG_ERROR("index is {}, error!", index);
    reply = "-1,{-1},";
    return;
  }
  RPC_LOG_INFO("[ModbusCreate] recv args,ip:{},port:{},id:{},isRTU:{}", args[0], port, id, rtu);
  CommandResult result = CommandResult::ok();
  modbus_t* context = nullptr;
  // RTU passes the range check but is refused here, after the reservation, so the failure path
  // below still releases the slot.
  if (rtu == 1) {
    RPC_LOG_ERROR("RTU mode is not supported!");
    result = CommandResult::failed();
  } else if ((context = modbus_new_tcp(args[0].c_str(), port)) == nullptr) {
    RPC_LOG_ERROR("modbus create err : {}, {}", errno, modbus_strerror(errno));
    result = CommandResult::failed();
  } else if (modbus_set_slave(context, id) == -1) {
    std::puts("Invalid slave ID");
    result = CommandResult::failed();
  } else {
    modbus_set_indication_timeout(context, 0, kIndicationTimeoutUs);
    modbus_set_response_timeout(context, 0, kResponseTimeoutUs);
    if (modbus_connect(context) == -1) {
      RPC_LOG_ERROR("[ModbusCreate] connect {}:{} faild reason:{}", args[0], port, modbus_strerror(errno));
      result = CommandResult::failed();
    }
  }
  // context stays null for the RTU and creation failures, so only a context that was actually made
  // is freed.
  if (!result) {
    if (context != nullptr) modbus_free(context);
    releaseModbusSlot(index);
    result.answer(reply);
    return;
  }
  // Keepalive is set only after a successful connect, when the context has a socket.
  keepAlive(modbus_get_socket(context));
  fillModbusSlot(index, context);
  // Success answers the slot index, e.g. "0,{2}," for slot 2; the register and close commands take
  // that index as their first argument.
  reply = "0,{" + std::to_string(index) + "},";
  RPC_LOG_INFO("modbus create success!");
}

// slot keeps the slot's mutex until the function returns, so a close waits for any read or write
// running on that slot and never frees a context in use; closing an empty slot answers failed.
void ModbusCommands::ModbusClose(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::exactly(1)).answer(reply)) return;
  if (!isInteger(args).answer(reply)) {
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return;
  }
  const int index = getInt(args[0]);
  if (!isParamsRangeOk<int>(index, 0, kModbusSlots - 1, 1).answer(reply)) {
    RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
    return;
  }
  ModbusSlotUse slot(index);
  CommandResult result = CommandResult::done();
  if (slot.context() == nullptr) {
    RPC_LOG_ERROR("[ModbusClose] modbus index:{} can not free twice", index);
    result = CommandResult::failed();
  } else {
    RPC_LOG_INFO("[ModbusClose] will free modbus index:{} ", index);
    slot.closeAndEmpty();
  }
  result.answer(reply);
}

}  // namespace zelor::modules::rpcExecuteApis
