#include "sim/run_filter/client_lines.h"

namespace zelor::sim {

bool MarksClient(std::string_view text) {
  static constexpr std::string_view kMarks[] = {
      "accepted connection from",    // 29999, 30003 and the HTTP file server
      "refused a new connection",    //
      "client ended",                // the text ports' end of a client
      "accepted an new connection",  // 30004 to 30006
      "slot freed",                  //
      "slots taken",                 //
      "new client conn",             // the app protocol, the cameras
      "New connection from",         // Modbus TCP
      "connection closed",           // a Modbus master dropped
      "masters connected",           // a Modbus master refused
      "New client arrived",          // the kernel log's readers
      "Connection closed.",          //
      "Got an error on the connection",
      "new client refused",
  };
  for (std::string_view mark : kMarks) {
    if (text.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace zelor::sim
