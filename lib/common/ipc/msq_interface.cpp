/*
 * Opens or creates (mode 0666) the message queue keyed by ftok of path and projId, keeping the key
 * and queue id in the object, then sets its byte limit; returns msgctl's result, or -1 without a
 * queue.
 */
#include "lib/common/ipc/msq_interface.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include "lib/log/channels.h"
#include "lib/log/ombrel.h"

namespace interface {

int msqInterface::initMSQ(const char* path, unsigned projId, unsigned qbytes) {
  prjId = projId;
  key = static_cast<int>(ftok(path, static_cast<int>(projId)));
  spdlog::ombrel::basicLog(zelor::log::kChannel15, __LINE__, __func__, zelor::log::kInfo, "msqPrjID = {} ,key = {}",
                           prjId, key);
  if (msq == -1) {
    msq = msgget(key, IPC_CREAT | 0666);
    spdlog::ombrel::basicLog(zelor::log::kChannel15, __LINE__, __func__, zelor::log::kInfo, "this->msq = {}", msq);
    if (msq == -1) {
      spdlog::ombrel::basicLog(zelor::log::kChannel15, __LINE__, __func__, zelor::log::kInfo, "this->msq == -1");
      return -1;
    }
  }
  // Reading the current settings first lets IPC_SET change only msg_qbytes and keep the owner and
  // mode.
  msqid_ds info{};
  msgctl(msq, IPC_STAT, &info);
  info.msg_qbytes = qbytes;
  ret = msgctl(msq, IPC_SET, &info);
  spdlog::ombrel::basicLog(zelor::log::kChannel15, __LINE__, __func__, zelor::log::kInfo, "ret = {}", ret);
  return ret;
}

}  // namespace interface
