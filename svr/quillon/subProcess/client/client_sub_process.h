#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "lib/common/ipc/semlib_shm.h"
#include "svr/quillon/subProcess/activity.h"
#include "svr/quillon/subProcess/i_sub_process.h"

// Production and service road: starts the two service programs, answers UDP
// discovery questions, and serves their command packets over the script
// request memory (its own semaphore pair 2/3), running the factory self-tests
// itself and handing every other packet that matches its frame to the core.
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

  // What runs a factory test (test number, argument; its result bits): the
  // board's tests, unless a test has set a runner of its own (null sets them
  // back). Process-wide.
  using TestRunner = int (*)(int test, int argument);
  static void SetTestRunner(TestRunner runner);

  // The bytes to send back for a discovery datagram: the answer with its
  // ending zero when the question is in the datagram's first 100 bytes,
  // else none.
  std::string_view discoveryAnswer(std::string_view datagram) const;

  // Serves one request frame as the service does once it has taken it from
  // the request memory: the first sizeof(semlib_frame) bytes (missing ones
  // zero), a factory test run or the packet handed to the core, the reply
  // written to the client's area once the client frees it (within the reply
  // wait, until stop()). False when the frame or its reply was dropped.
  bool serveFrame(const void* bytes, std::size_t size);

 private:
  static constexpr int kLockSem = 2;
  static constexpr int kRequestSem = 3;

  void broadcastProcess();
  void semDataProcess();
  // One request taken and served; false when none waited.
  bool serveRequest();
  // Takes semaphore n within the reply wait unless stop() has run.
  bool takeReplySlot(int n);
  void emptyAndRelease(int take, int give);
  pid_t startService(const char* program);

  int port_;
  QString question_;
  QString answer_;
  QByteArray question8_;
  QByteArray answer8_;
  int semId_ = -1;
  semlib_shm* shm_ = nullptr;
  zelor::common::ipc::SemlibChannelTable slots_ = zelor::common::ipc::kSemlibChannels;
  pid_t pelmarPid_ = -1;
  pid_t sarnexPid_ = -1;
  std::atomic<bool> serviceRun_{false};
  std::atomic<bool> broadcastRun_{false};
  std::atomic<bool> stopping_{false};
  Activity<ClientSubProcess> broadcast_{this, &ClientSubProcess::broadcastProcess};
  Activity<ClientSubProcess> service_{this, &ClientSubProcess::semDataProcess};
};
