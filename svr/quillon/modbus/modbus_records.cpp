/*
 * Fills the TCP slave's input registers and discrete inputs with the robot's state. The Record
 * calls place each value at its spot in the register map and go through the refresh helpers or the
 * float and discrete accessors. Every path reaches the table set through tables(), so while no TCP
 * server runs nothing is stored. Each helper also drops a write whose span falls outside its
 * table.
 */
#include <cstdio>

#include "svr/quillon/modbus/modbus_srv.h"
#include "svr/quillon/modbus/table_cells.h"

void ModbusSrv::refreshRegs16Bit(int index, std::uint16_t value) {
  modbus_mapping_t* m = tables();
  if (m == nullptr || m->tab_input_registers == nullptr || !registersInRange(index, 1, m->nb_input_registers)) {
    return;
  }
  modbus_cells::store(m->tab_input_registers, index, value);
}

void ModbusSrv::refreshRegs32Bit(int index, std::uint32_t value) {
  modbus_mapping_t* m = tables();
  if (m == nullptr || m->tab_input_registers == nullptr || !registersInRange(index, 2, m->nb_input_registers)) {
    return;
  }
  // For example, 0x12345678 puts 0x1234 at index and 0x5678 at index + 1; the range check asks for
  // both registers, so half a value is never written.
  modbus_cells::store(m->tab_input_registers, index, static_cast<std::uint16_t>(value >> 16));
  modbus_cells::store(m->tab_input_registers, index + 1, static_cast<std::uint16_t>(value));
}

// Only the null check happens here: the range test and the storing are left to WriteInputReg,
// whose result is dropped.
void ModbusSrv::refreshRegs32Bit(int index, const float* value) {
  if (value == nullptr) {
    std::printf("[%s], pValue is error\n", __func__);
    return;
  }
  WriteInputReg(index, value);
}

void ModbusSrv::refreshInCoils(int pos, std::uint8_t value) {
  modbus_mapping_t* m = tables();
  if (m == nullptr) return;
  if (m->tab_input_bits == nullptr) {
    std::printf("tab_input_bits is null !!!!!!!!!!!!!!!!!!!!\n");
    return;
  }
  if (!registersInRange(pos, 1, m->nb_input_bits)) return;
  modbus_cells::store(m->tab_input_bits, pos, value);
}

// Each row of kIoStatusInputs pairs a type (row[0]) with a discrete input (row[1]); the first
// match wins, and an unlisted type changes nothing.
void ModbusSrv::refreshIoStatus(int type, std::uint8_t value) {
  for (const auto& row : modbus_map::kIoStatusInputs) {
    if (row[0] == type) {
      refreshInCoils(row[1], value);
      return;
    }
  }
}

void ModbusSrv::RecordAllJointPostion(const float joints[modbus_map::kJoints]) {
  if (joints == nullptr) return;
  // Joints are two registers apart, so joint 2 starts at kJointPositions + 4.
  for (int j = 0; j < modbus_map::kJoints; ++j) WriteInputReg(modbus_map::kJointPositions + 2 * j, &joints[j]);
}

void ModbusSrv::RecordRunSpeed(const float speeds[modbus_map::kJoints]) {
  if (speeds == nullptr) return;
  for (int j = 0; j < modbus_map::kJoints; ++j) WriteInputReg(modbus_map::kJointSpeeds + 2 * j, &speeds[j]);
}

void ModbusSrv::RecordServoInfo(const stModbusServo servo[modbus_map::kJoints]) {
  if (servo == nullptr) return;
  for (int j = 0; j < modbus_map::kJoints; ++j) {
    // Each joint's block starts kServoJointStride registers after the previous one and holds its
    // three floats two registers apart.
    const int first = modbus_map::kServoFirst + modbus_map::kServoJointStride * j;
    WriteInputReg(first, &servo[j].first);
    WriteInputReg(first + 2, &servo[j].second);
    WriteInputReg(first + 4, &servo[j].third);
  }
}

void ModbusSrv::RecordAlarm(std::uint16_t code) { refreshRegs16Bit(modbus_map::kAlarmCode, code); }

void ModbusSrv::RecordRunStatus(std::uint8_t value) { refreshInCoils(modbus_map::kRunStatusInput, value); }

void ModbusSrv::RecordAllIoInputStatus(const std::uint8_t in[modbus_map::kIoRecordCount]) {
  if (in != nullptr) WriteDiscreteRegs(modbus_map::kIoInputsFirst, modbus_map::kIoRecordCount, in);
}

void ModbusSrv::RecordAllIoOutputStatus(const std::uint8_t out[modbus_map::kIoRecordCount]) {
  if (out != nullptr) WriteDiscreteRegs(modbus_map::kIoOutputsFirst, modbus_map::kIoRecordCount, out);
}
