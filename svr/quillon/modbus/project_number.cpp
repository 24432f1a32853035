/*
 * Converts between a project name and the project-number holding register. A name is accepted only
 * as a decimal string from 1 to 65535, is stored as one 16-bit register, and is read back as its
 * decimal text; 0 means "no project" on both sides.
 */
#include "svr/quillon/modbus/project_number.h"

#include <cstdio>
#include <cstdint>

#include "svr/quillon/modbus/modbus_srv.h"

namespace {
constexpr long kLargest = 65535;
}  // namespace

// Returns 0 for an empty name, any non-digit or a value over 65535. The check inside the loop
// stops before v can grow further: for example, "70000" fails at its fifth digit. "007" gives 7,
// so SetProjectName hands back the shortened "7".
int projectNumberOf(const std::string& name) {
  if (name.empty()) return 0;
  long v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    if (v > kLargest) return 0;
  }
  return static_cast<int>(v);
}

int ModbusSrv::GetProjectName(std::string& name) {
  modbus_mapping_t* m = tables();
  if (m == nullptr) {
    std::printf("[ModbusSrv::GetRemoteCtrlStatus] m_mb_mapping is null !\n");
    return 0;
  }
  const std::uint16_t v = m->tab_registers[modbus_map::kProjectNumber];
  if (v == 0) return 0;
  name = std::to_string(v);
  return 1;
}

int ModbusSrv::SetProjectName(std::string& name) {
  modbus_mapping_t* m = tables();
  if (m == nullptr) {
    std::printf("[ModbusSrv::GetRemoteCtrlStatus] m_mb_mapping is null !\n");
    return 0;
  }
  const int v = projectNumberOf(name);
  if (v == 0) return 0;
  m->tab_registers[modbus_map::kProjectNumber] = static_cast<std::uint16_t>(v);
  name = std::to_string(v);
  return 1;
}
