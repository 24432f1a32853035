/*
 * Drives one vision camera. initCam keeps the params pointer, builds the scan formats and opens
 * the connection for netMode: 0 is a TCP server, 1 a TCP client, 2 UDP on loopback and 3 UDP on
 * params->ip. TrigCam, sendMsg and readMsg choose their transport by the same netMode.
 * handleOnePoint and handleOneText scan received frames with the formats that initCam built.
 * initCam must run first, because every other method reads m_params.
 */
#include "plugin/vision_cam.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "plugin/functions/sys_do.h"

namespace {

// How long the trigger output is held low before it is raised again.
constexpr auto kTriggerEdge = std::chrono::milliseconds(50);

}  // namespace

VisionCam::VisionCam() { std::printf("[VisionCam::VisionCam] construct!!!\n"); }

VisionCam::~VisionCam() { std::printf("[VisionCam::~VisionCam] destruct!!!\n"); }

// For split "," and dataLen 3 this gives "%f,%f,%f" and "%[^,],%[^,],%[^,]". A dataLen of 0 or
// less leaves both formats empty.
void VisionCam::regularFormater(const std::string& split, int dataLen, std::string& numberFormat,
                                std::string& textFormat) {
  numberFormat.clear();
  textFormat.clear();
  for (int i = 0; i < dataLen; ++i) {
    numberFormat += "%f" + split;
    textFormat += "%[^" + split + "]" + split;
  }
  if (!numberFormat.empty()) numberFormat.pop_back();
  if (!textFormat.empty()) textFormat.pop_back();
}

int VisionCam::initCam(zelor::common::util::VisionCamParams* params) {
  m_params = params;
  std::printf("[VisionCam::initCam] init %s \n", params->name.c_str());
  // Any nonzero blockMode forces a block time of 1; otherwise params->blockTime is used unchanged.
  m_blockTime = params->blockMode != 0 ? 1 : params->blockTime;
  regularFormater(params->split, params->dataLen, m_numberFormat, m_textFormat);
  // The port is cut to 16 bits, so 65536 becomes 0.
  const auto port = static_cast<std::uint16_t>(params->port);
  switch (params->netMode) {
    case 0:
      return m_server.TCPServerStart(port, params->ip);
    case 1:
      return m_client.TCPClientStart(port, params->ip, static_cast<std::uint32_t>(params->netTimeout));
    case 2:
      return m_udp.udpStart(port, "127.0.0.1");
    case 3:
      return m_udp.udpStart(port, params->ip);
    default:
      return 0;
  }
}

int VisionCam::TrigCam() {
  if (m_params->triggerMode != 0) {
    // len 0 sends triggerForm up to its zero byte. Any non-negative send result is reported as 0.
    const int sent = sendMsg(m_params->triggerForm.c_str(), 0);
    return sent < 0 ? sent : 0;
  }
  // Low, wait, then high: the edge is always rising, whatever level the output had before.
  setSysDo(m_params->triggerIO, false);
  std::this_thread::sleep_for(kTriggerEdge);
  setSysDo(m_params->triggerIO, true);
  std::printf("DO[%d] create a raising edage for trigger cam\n", m_params->triggerIO);
  return 0;
}

int VisionCam::sendMsg(const char* text, int len) {
  const auto port = static_cast<std::uint16_t>(m_params->port);
  // A negative len is sent as 0. Mode 2 passes 0 as the length whatever len is, while mode 3
  // passes it on.
  const auto length = static_cast<std::uint32_t>(len < 0 ? 0 : len);
  int result = -1;
  switch (m_params->netMode) {
    case 0:
      result = m_server.sendData(text, length);
      break;
    case 1:
      result = m_client.sendData(text, length);
      break;
    case 2:
      result = m_udp.senddata(text, m_params->ip, port, 0, 0);
      break;
    case 3:
      result = m_udp.senddata(text, m_params->ip, port, length, 0);
      break;
    default:
      break;
  }
  // Every negative result, including an unknown netMode, becomes -1 after the name and text are
  // printed.
  if (result < 0) {
    std::printf("[VisionCam::sendMsg] %s send faild! %s\n", m_params->name.c_str(), text);
    return -1;
  }
  return result;
}

int VisionCam::readMsg(char* buffer, int size, int timeoutMs) {
  const auto bytes = static_cast<std::uint32_t>(size);
  // A negative time-out is passed on as 0. Both UDP modes read from the same udpService.
  const auto ms = static_cast<std::uint32_t>(timeoutMs < 0 ? 0 : timeoutMs);
  switch (m_params->netMode) {
    case 2:
    case 3:
      return m_udp.recvdata(buffer, bytes, ms);
    case 0:
      return m_server.recvData(buffer, bytes, ms);
    case 1:
      return m_client.recvData(buffer, bytes, ms);
    default:
      return -1;
  }
}

int VisionCam::handleOnePoint(const char* frame, float* values) {
  // Eight targets are always passed, so values must hold kMaxFields floats. Only the conversions
  // in the format are filled, and values past the count read are left unchanged.
  const int n = std::sscanf(frame, m_numberFormat.c_str(), &values[0], &values[1], &values[2], &values[3],
                            &values[4], &values[5], &values[6], &values[7]);
  // A short scan is only logged, and the count is still returned. An empty frame makes sscanf
  // return EOF, which is negative.
  if (n < m_params->dataLen) {
    std::printf("[VisionCam::handleOnePoint] falid to parse some frame to float expect params is %d,real is %d\n",
                m_params->dataLen, n);
    std::printf("[VisionCam::handleOnePoint] string :%s\n", frame);
  }
  return n;
}

int VisionCam::handleOneText(const char* frame, std::string* texts) {
  // Each field gets a buffer as long as the frame: no field can overrun it.
  const std::size_t size = std::strlen(frame) + 1;
  std::vector<std::vector<char>> fields(kMaxFields, std::vector<char>(size, '\0'));
  const int n = std::sscanf(frame, m_textFormat.c_str(), fields[0].data(), fields[1].data(), fields[2].data(),
                            fields[3].data(), fields[4].data(), fields[5].data(), fields[6].data(), fields[7].data());
  // All kMaxFields texts are assigned. Fields that were not scanned come out empty, and each text
  // is cut to kMaxTextField characters.
  for (int i = 0; i < kMaxFields; ++i) texts[i].assign(fields[static_cast<std::size_t>(i)].data(),
                                                        strnlen(fields[static_cast<std::size_t>(i)].data(),
                                                                kMaxTextField));
  // "%[^,]" matches no empty field, so with split "," and dataLen 3 the frame "ab,,cd" stops after
  // "ab" with n = 1 and is logged.
  if (n != m_params->dataLen) {
    std::printf("[VisionCam::handleOnePoint] falid to parse some frame to string expect params is %d,real is %d\n",
                m_params->dataLen, n);
    std::printf("[VisionCam::handleOnePoint] string :%s\n", frame);
  }
  return n;
}
