// The Modbus read's floor: a Modbus TCP slave made of libmodbus alone (its
// own receive and reply, one master at a time, a zeroed register table) and
// none of the controller's code. It shows what the protocol and the library
// cost against the line-echo floor.
//   status_reads_modbus_floor <port>
// Runs until killed.
#include <modbus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kInputRegisters = 10000;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: status_reads_modbus_floor <port>\n");
    return 2;
  }
  modbus_t* context = modbus_new_tcp("127.0.0.1", std::atoi(argv[1]));
  modbus_mapping_t* table = modbus_mapping_new(0, 0, 0, kInputRegisters);
  int listener = context != nullptr && table != nullptr ? modbus_tcp_listen(context, 1) : -1;
  if (listener < 0) {
    std::fprintf(stderr, "status_reads_modbus_floor: %s\n", modbus_strerror(errno));
    return 1;
  }
  for (;;) {
    const int master = modbus_tcp_accept(context, &listener);
    if (master < 0) continue;
    std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
      const int length = modbus_receive(context, query);
      if (length < 0) break;
      if (length > 0 && modbus_reply(context, query, length, table) < 0) break;
    }
    close(master);
  }
}
