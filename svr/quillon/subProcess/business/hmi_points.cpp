/*
 * Converts between the panel's taught-point records and their Modbus register blocks, and checks
 * the names and paths that link the two. pointFile builds the project's point.json path and
 * pointNumber turns a "P<n>" name into the block number. recordFrom and blockFrom translate one
 * block of kPointStride registers to and from an HMIPoint, with each float split across two
 * registers. runToMode maps the run-to register onto a move mode.
 */
#include "svr/quillon/subProcess/business/hmi_points.h"

#include <modbus.h>

#include <cstdio>
#include <cstring>

#include "install_paths.h"

namespace hmi_points {

bool pointFile(const std::string& project, std::string& path) {
  if (project.empty() || project == "." || project == ".." || project.find('/') != std::string::npos) return false;
  path = std::string(zelor::paths::kProjectDir) + "/project/" + project + "/point.json";
  return true;
}

bool pointNumber(const char* name, int& n) {
  if (name == nullptr || name[0] != 'P') return false;
  const char* digits = name + 1;
  const std::size_t len = std::strlen(digits);
  // An empty number, three or more digits and a leading zero are all refused, so "P05" fails and
  // each point has exactly one spelling.
  if (len == 0 || len > 2 || digits[0] == '0') return false;
  int value = 0;
  for (std::size_t i = 0; i < len; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
    value = value * 10 + (digits[i] - '0');
  }
  // For example, "P17" parses to 17 but is refused when that exceeds kPointCount.
  if (value < 1 || value > hmi_reg::kPointCount) return false;
  n = value;
  return true;
}

HMIPoint recordFrom(int n, const std::uint16_t block[hmi_reg::kPointStride]) {
  HMIPoint p{};
  std::snprintf(p.name, sizeof p.name, "P%d", n);
  // Each float takes two registers, so x, y, z and r sit at kPointX, +2, +4 and +6.
  p.x = modbus_get_float(block + hmi_reg::kPointX);
  p.y = modbus_get_float(block + hmi_reg::kPointX + 2);
  p.z = modbus_get_float(block + hmi_reg::kPointX + 4);
  p.r = modbus_get_float(block + hmi_reg::kPointX + 6);
  const std::uint16_t arm = block[hmi_reg::kPointArm];
  // An arm value other than 0 or 1 leaves armOrientation as the empty string from p{}.
  if (arm == 0) std::strcpy(p.armOrientation, "left");
  if (arm == 1) std::strcpy(p.armOrientation, "right");
  // Only the low 8 bits of the user and tool registers are kept.
  p.user = static_cast<std::uint8_t>(block[hmi_reg::kPointUser]);
  p.tool = static_cast<std::uint8_t>(block[hmi_reg::kPointTool]);
  return p;
}

void blockFrom(const HMIPoint& point, std::uint16_t block[hmi_reg::kPointStride]) {
  modbus_set_float(point.x, block + hmi_reg::kPointX);
  modbus_set_float(point.y, block + hmi_reg::kPointX + 2);
  modbus_set_float(point.z, block + hmi_reg::kPointX + 4);
  modbus_set_float(point.r, block + hmi_reg::kPointX + 6);
  // Anything but exactly "left" writes 1, so a stored arm of 5 reads back as "" and is written
  // again as 1.
  block[hmi_reg::kPointArm] = std::strncmp(point.armOrientation, "left", sizeof point.armOrientation) == 0 ? 0 : 1;
  block[hmi_reg::kPointUser] = point.user;
  block[hmi_reg::kPointTool] = point.tool;
}

int runToMode(int reg) {
  // 0 gives 1 and 1 gives 2, while 2 stays 2, so register values 1 and 2 both give mode 2.
  if (reg == 0) return 1;
  if (reg == 1) return 2;
  return reg;
}

}  // namespace hmi_points
