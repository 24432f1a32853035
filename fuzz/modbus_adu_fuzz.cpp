// Request ADUs of a Modbus master, answered by the data server's slave.
// Input: [framing byte][ADU bytes]: an even first byte sends the rest in TCP
// framing (MBAP) to the TCP server started by ModbusSrv::init, one request
// after another through its own per-request handling over its tables (the
// status memory's windows); an odd one in RTU framing (CRC) to an RTU
// context of the slave's unit number, answered over tables of the RTU
// server's size (its own exist only while its serial line is open; the
// panel and remote control read only the TCP ones). The
// bytes arrive on a socket pair whose sending end is then shut, so a cut
// request ends the receive rather than waiting. Afterwards the project
// number a master may have written is read back as the data server reads it.
#include <sys/socket.h>
#include <unistd.h>

#include <modbus.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "svr/quillon/modbus/modbus_srv.h"

namespace {

constexpr int kRtuSlave = 1;
ModbusSrv* gSlave = nullptr;
modbus_t* gRtu = nullptr;
modbus_mapping_t* gRtuTables = nullptr;

// What the slave answered, read away so that no reply waits on a full socket.
void drain(int fd) {
  std::uint8_t sink[1024];
  while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The server logs its connections; the fuzzer's output stays readable.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  gSlave = new ModbusSrv(stModbusConf{1, "tcp"});
  gSlave->init();
  // The tables are published once the server listens.
  std::uint16_t probe = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (gSlave->ReadHoldRegs(0, 1, &probe) != 2) {
    if (std::chrono::steady_clock::now() > until) std::abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  gRtu = modbus_new_rtu(ModbusSrv::kRtuDevice, 115200, 'N', 8, 1);
  gRtuTables = modbus_mapping_new(ModbusSrv::kRtuTableEntries, ModbusSrv::kRtuTableEntries,
                                  ModbusSrv::kRtuTableEntries, ModbusSrv::kRtuTableEntries);
  if (gRtu == nullptr || gRtuTables == nullptr || modbus_set_slave(gRtu, kRtuSlave) != 0) std::abort();
  // The library pauses this long before it flushes a refused request: the
  // line's timing, not the parsing under test.
  modbus_set_response_timeout(gRtu, 0, 1000);
  std::atexit([] {
    gSlave->stop();
    modbus_free(gRtu);
    modbus_mapping_free(gRtuTables);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  const int master = pair[0];
  const int slave = pair[1];
  // Far more room than any input: the whole request is in before the slave reads.
  const int room = 1 << 20;
  setsockopt(master, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  setsockopt(slave, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  setsockopt(slave, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  for (std::size_t sent = 1; sent < size;) {
    const ssize_t n = send(master, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) std::abort();
    sent += static_cast<std::size_t>(n);
  }
  shutdown(master, SHUT_WR);

  const bool tcp = (data[0] & 1) == 0;
  // Each request answered in turn until the end of the bytes; a receive that
  // takes nothing would repeat for ever, so the count is bounded too.
  for (std::size_t round = 0; round <= size; ++round) {
    int rc = -1;
    if (tcp) {
      rc = gSlave->serveTcpRequest(slave);
    } else {
      std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
      modbus_set_socket(gRtu, slave);
      rc = modbus_receive(gRtu, query);
      if (rc > 0) modbus_reply(gRtu, query, rc, gRtuTables);
    }
    drain(master);
    if (rc == -1) break;
  }
  std::string project;
  gSlave->GetProjectName(project);
  close(master);
  close(slave);
  return 0;
}
