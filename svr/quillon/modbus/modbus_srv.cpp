/*
 * Controls the server's lifetime. init starts either the TCP thread or the RTU and status threads,
 * chosen by mode. stop raises stopping_, signals the eventfd and joins every thread, so init can
 * start them again afterwards.
 */
#include "svr/quillon/modbus/modbus_srv.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "lib/common/network/local_socket.h"

ModbusSrv::ModbusSrv(const stModbusConf& conf)
    : slaveId_(conf.id), mode_(conf.mode), stopEvent_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ModbusSrv::~ModbusSrv() {
  stop();
  // Only the records: their arrays are shared memory.
  for (modbus_mapping_t* m : retiredTables_) std::free(m);
  delete statusSocket_;
  if (stopEvent_ >= 0) close(stopEvent_);
}

void ModbusSrv::retireTables(modbus_mapping_t* mapping) {
  std::lock_guard<std::mutex> lock(retiredMutex_);
  retiredTables_.push_back(mapping);
}

void ModbusSrv::init() {
  if (tcpThread_.joinable() || rtuThread_.joinable() || statusThread_.joinable()) return;
  stopping_ = false;
  if (stopEvent_ >= 0) {
    std::uint64_t pending = 0;
    // This clears a count left by an earlier stop, which would otherwise end the next poll at
    // once.
    [[maybe_unused]] const ssize_t n = read(stopEvent_, &pending, sizeof pending);
  }
  std::printf("ModbusSrv mode : %s\n", mode_.c_str());
  // Any mode other than "tcp" starts the RTU server.
  if (mode_ == "tcp") {
    initialize();
  } else {
    initializeRtu();
  }
}

void ModbusSrv::initialize() { tcpThread_ = std::thread(&ModbusSrv::tcpServerProcess, this); }

void ModbusSrv::initializeRtu() {
  std::printf("*************** start RtuModbusSrvProcess: id: %d ********\n", slaveId_);
  delete statusSocket_;
  statusSocket_ = new zelor::common::network::LocalSocket(kStatusSocketName);
  rtuThread_ = std::thread(&ModbusSrv::rtuServerProcess, this);
  statusThread_ = std::thread(&ModbusSrv::rtuStatusProcess, this);
}

void ModbusSrv::stop() {
  stopping_ = true;
  if (stopEvent_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stopEvent_, &one, sizeof one);
  }
  if (statusSocket_ != nullptr) statusSocket_->stop();
  for (std::thread* t : {&tcpThread_, &rtuThread_, &statusThread_}) {
    if (t->joinable()) t->join();
  }
}
