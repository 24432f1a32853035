// The panel's mirrors: digital I/O 1..20 on discrete inputs and coils, and
// the current position in the input registers.
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "svr/quillon/modbus/modbus_srv.h"
#include "svr/quillon/subProcess/business/hmi_log.h"
#include "svr/quillon/subProcess/business/hmi_registers.h"
#include "svr/quillon/subProcess/business/hmi_server.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace zelor::modules::service {

namespace {

constexpr int kWaitMs = 1000;
constexpr int kTickMs = 200;

// The kernel's output image is read and written by its cycle outside any lock
// the panel holds: every byte crosses with one relaxed atomic access.
void readOutputs(const std::uint8_t* image, std::uint8_t* to) {
  for (int i = 0; i < hmi_reg::kIoCount; ++i)
    to[i] = std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(image[i])).load(std::memory_order_relaxed);
}

void writeOutputs(std::uint8_t* image, const std::uint8_t* from) {
  for (int i = 0; i < hmi_reg::kIoCount; ++i)
    std::atomic_ref<std::uint8_t>(image[i]).store(from[i], std::memory_order_relaxed);
}

}  // namespace

void HmiServer::ProcIO(unsigned generation) {
  threadGeneration_ = generation;
  pthread_setname_np(pthread_self(), "HmiProcIO");
  ISubProcess* core = nullptr;
  std::uint8_t* outputs = nullptr;
  // The output image exists once the kernel has its parameters.
  while (alive()) {
    core = subProcessFactory().getInterface(ISubProcess::CORE);
    if (core != nullptr) outputs = kernel_images::outputImage(*core);
    if (outputs != nullptr) break;
    pause(kWaitMs);
  }
  std::uint32_t image[kernel_images::kLocalWords] = {};
  if (outputs != nullptr && alive()) {
    kernel_images::localInputs(*core, image);
    if (ModbusSrv* modbus = modbus_.load()) {
      modbus->WriteDiscreteRegs(hmi_reg::kIoFirst, hmi_reg::kIoCount, reinterpret_cast<std::uint8_t*>(image));
      std::uint8_t coils[hmi_reg::kIoCount];
      readOutputs(outputs, coils);
      modbus->WriteCoilsRegs(hmi_reg::kIoFirst, hmi_reg::kIoCount, coils);
    }
  }
  while (outputs != nullptr && pause(kTickMs)) {
    ModbusSrv* modbus = modbus_.load();
    DataSubProcess* server = data();
    if (modbus == nullptr || server == nullptr) continue;
    std::uint8_t coils[hmi_reg::kIoCount];
    if (!inJogMode_.load() || server->controlType() == DataSubProcess::kControlAuto) {
      readOutputs(outputs, coils);
      modbus->WriteCoilsRegs(hmi_reg::kIoFirst, hmi_reg::kIoCount, coils);
    } else if (modbus->ReadCoilsRegs(hmi_reg::kIoFirst, hmi_reg::kIoCount, coils) == hmi_reg::kIoCount) {
      // The panel switches the outputs in manual jog mode.
      writeOutputs(outputs, coils);
    }
    kernel_images::localInputs(*core, image);
    modbus->WriteDiscreteRegs(hmi_reg::kIoFirst, hmi_reg::kIoCount, reinterpret_cast<std::uint8_t*>(image));
  }
  leaveLoop();
}

void HmiServer::UpdateCurrentCoord() {
  if (running_.load() == 0) return;
  ModbusSrv* modbus = modbus_.load();
  if (modbus == nullptr) return;
  ISubProcess* core = subProcessFactory().getInterface(ISubProcess::CORE);
  if (core == nullptr || core->status() != ISubProcess::kRunning) return;
  float pose[8];
  kernel_images::pose(*core, pose);
  for (int k = 0; k < 4; ++k) {
    modbus->WriteInputReg(hmi_reg::kPoseInput + 2 * k, &pose[k]);
    modbus->WriteInputReg(hmi_reg::kJointsInput + 2 * k, &pose[4 + k]);
  }
}

}  // namespace zelor::modules::service
