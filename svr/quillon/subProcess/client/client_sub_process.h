#pragma once

#include <sys/types.h>

#include <atomic>

#include <QString>

#include "common/ipc/semlib_shm.h"
#include "subProcess/activity.h"
#include "subProcess/i_sub_process.h"

// Production and service road: starts the two service programs, answers UDP
// discovery questions, and serves their command packets over the script
// request memory (its own semaphore pair 2/3), running the factory self-tests
// itself and handing every other packet to the core.
class ClientSubProcess : public ISubProcess {
 public:
  static constexpr int kFactoryTestId = 222;
  static constexpr int kReplyWaitMs = 2000;

  ClientSubProcess(int port, QString question, QString answer);
  ~ClientSubProcess() override;

  void start() override;
  void stop() override;
  const void* getParam() const override { return &port_; }

  // One factory test run on frame's packet; reply gets 10 bytes.
  static void processTestItems(const semlib_frame* frame, char* reply, int* replyLen);

 private:
  static constexpr int kLockSem = 2;
  static constexpr int kRequestSem = 3;

  void broadcastProcess();
  void semDataProcess();
  // One request answered; false when none waited.
  bool serveRequest();
  // Takes semaphore n within the reply wait while the service runs.
  bool takeReplySlot(int n);
  void emptyAndRelease(int take, int give);
  pid_t startService(const char* program);

  int port_;
  QString question_;
  QString answer_;
  int semId_ = -1;
  semlib_shm* shm_ = nullptr;
  zelor::common::ipc::SemlibChannelTable slots_ = zelor::common::ipc::kSemlibChannels;
  pid_t pelmarPid_ = -1;
  pid_t sarnexPid_ = -1;
  std::atomic<bool> serviceRun_{false};
  std::atomic<bool> broadcastRun_{false};
  semlib_frame frame_{};
  Activity<ClientSubProcess> broadcast_{this, &ClientSubProcess::broadcastProcess};
  Activity<ClientSubProcess> service_{this, &ClientSubProcess::semDataProcess};
};
