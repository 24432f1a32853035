#pragma once

// A vision camera of the project: its connection (TCP server, TCP client or
// UDP), its trigger and the scan formats of its result frames.

#include <string>

#include "lib/common/network/tcp_client.h"
#include "lib/common/network/tcp_server.h"
#include "lib/common/network/udp_service.h"
#include "lib/common/util/vision_cam_params.h"

class VisionCam {
 public:
  // Most numbers or texts one frame holds.
  static constexpr int kMaxFields = 8;
  // Longest text field of a frame.
  static constexpr int kMaxTextField = 19;

  VisionCam();
  ~VisionCam();
  VisionCam(const VisionCam&) = delete;
  VisionCam& operator=(const VisionCam&) = delete;

  // Opens the connection of params' netMode: 0 on success (or for an unknown
  // mode, which opens nothing). params must outlive the camera.
  int initCam(zelor::common::util::VisionCamParams* params);
  // Triggers a picture: by the trigger text, or by a rising edge on the
  // trigger output. 0, or the failed send's negative result.
  int TrigCam();
  // len 0: the text up to its zero byte. The send's result, -1 on failure.
  int sendMsg(const char* text, int len);
  // One receive of at most size bytes; the time-out in milliseconds.
  int readMsg(char* buffer, int size, int timeoutMs);
  // Scans one frame with the number format: the count of numbers read.
  int handleOnePoint(const char* frame, float* values);
  // Scans one frame with the text format into texts of at most kMaxTextField
  // characters: the count of texts read.
  int handleOneText(const char* frame, std::string* texts);

  // The scan formats: per field "%f" + split and "%[^" + split + "]" + split,
  // then the last character of each removed.
  static void regularFormater(const std::string& split, int dataLen, std::string& numberFormat,
                              std::string& textFormat);

  int blockTime() const { return m_blockTime; }
  const zelor::common::util::VisionCamParams* params() const { return m_params; }

 private:
  zelor::common::network::udpService m_udp;
  zelor::common::network::TCPServer m_server;
  zelor::common::network::TCPClient m_client;
  zelor::common::util::VisionCamParams* m_params = nullptr;
  int m_blockTime = 0;
  std::string m_numberFormat;
  std::string m_textFormat;
};
