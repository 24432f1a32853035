// The project's vision cameras: open, trigger, send, receive and close.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "plugin/plugin_lua.h"
#include "plugin/script_functions.h"
#include "plugin/vision_cam.h"

namespace {

// Largest read from a camera in one call, including the byte kept for the terminating zero.
constexpr int kRecvBuffer = 10240;

// Open cameras by name.
std::map<std::string, std::unique_ptr<VisionCam>>& CamClassMap() {
  // Cameras stay open between script calls until plugin_destryCam erases them; the map owns each
  // one.
  static std::map<std::string, std::unique_ptr<VisionCam>> cameras;
  return cameras;
}

VisionCam* openCamera(const char* name) {
  auto found = CamClassMap().find(name);
  return found != CamClassMap().end() ? found->second.get() : nullptr;
}

// Raises the camera alarm; no result.
int raiseCameraAlarm(int code) {
  // Returning 0 leaves the Lua caller with no results.
  pluginLua::instance().SetScriptAlarm(code);
  return 0;
}

int pushCode(lua_State* L, int code) {
  lua_pushinteger(L, code);
  return 1;
}

// "RecvCam" results: code, number of points, the table of points.
struct Received {
  int code = 0;
  int count = 0;
};

// Frames of text: each before the next gap, searched from the end of the
// previous one; text after the last gap is no frame.
std::vector<std::string> framesOf(const std::string& text, const std::string& gap) {
  std::vector<std::string> frames;
  if (gap.empty()) return frames;
  std::size_t at = 0;
  for (std::size_t found = text.find(gap, at); found != std::string::npos; found = text.find(gap, at)) {
    frames.push_back(text.substr(at, found - at));
    at = found + gap.size();
  }
  return frames;
}

// Drops the head field and the tail field of a frame as the settings say.
std::string trimmed(std::string frame, const zelor::common::util::VisionCamParams& params) {
  // Head removal cuts through the first character of split, tail removal from the last match on.
  // "ID,1,2,END" with split "," becomes "1,2".
  if (params.head && !params.split.empty()) {
    const std::size_t first = frame.find(params.split);
    if (first != std::string::npos) frame.erase(0, first + 1);
  }
  if (params.tail && !params.split.empty()) {
    const std::size_t last = frame.rfind(params.split);
    if (last != std::string::npos) frame.erase(last);
  }
  return frame;
}

// Pushes one table with an inner table of dataLen fields per frame. Text mode needs exactly
// dataLen texts and number mode at least dataLen values. The first frame that falls short sets
// code 2 and stops the loop, keeping the frames already stored.
Received convertFrames(lua_State* L, VisionCam& camera, const std::string& text, bool strings, int code) {
  Received result{code, 0};
  const zelor::common::util::VisionCamParams& params = *camera.params();
  lua_newtable(L);
  for (const std::string& raw : framesOf(text, params.frameGap)) {
    const std::string frame = trimmed(raw, params);
    if (strings) {
      std::string texts[VisionCam::kMaxFields];
      if (camera.handleOneText(frame.c_str(), texts) != params.dataLen) {
        result.code = 2;
        break;
      }
      lua_createtable(L, params.dataLen, 0);
      for (int i = 0; i < params.dataLen; ++i) {
        lua_pushlstring(L, texts[i].data(), texts[i].size());
        lua_rawseti(L, -2, i + 1);
      }
    } else {
      float values[VisionCam::kMaxFields] = {};
      if (camera.handleOnePoint(frame.c_str(), values) < params.dataLen) {
        result.code = 2;
        break;
      }
      lua_createtable(L, params.dataLen, 0);
      for (int i = 0; i < params.dataLen; ++i) {
        lua_pushnumber(L, values[i]);
        lua_rawseti(L, -2, i + 1);
      }
    }
    // Moves the inner table to index 1, 2 and so on of the outer table, which is again on top.
    lua_rawseti(L, -2, ++result.count);
  }
  return result;
}

}  // namespace

// Pushes 0 when the camera is already open or opens now, and 1 when its dataLen is out of range or
// it fails to connect. The map owns the new camera while initCam runs.
int plugin_initCam(lua_State* L) {
  pluginLua& plugin = pluginLua::instance();
  plugin.relateQueueIndex(L, 0);
  if (lua_gettop(L) != 1) return raiseCameraAlarm(49425);
  if (lua_type(L, 1) != LUA_TSTRING) return raiseCameraAlarm(49426);
  const std::string name = lua_tostring(L, 1);
  if (openCamera(name.c_str()) != nullptr) {
    std::printf("finded cam named %s,do not need to init!\n", name.c_str());
    return pushCode(L, 0);
  }
  auto settings = pluginLua::visionCams.find(name);
  if (settings == pluginLua::visionCams.end() || settings->second == nullptr) return raiseCameraAlarm(49427);
  zelor::common::util::VisionCamParams* params = settings->second;
  // The scan buffers hold kMaxFields values.
  if (params->dataLen < 1 || params->dataLen > VisionCam::kMaxFields) {
    std::printf("[InitCam] %s: dataLen %d outside 1..%d\n", name.c_str(), params->dataLen, VisionCam::kMaxFields);
    return pushCode(L, 1);
  }
  auto camera = std::make_unique<VisionCam>();
  VisionCam* raw = camera.get();
  CamClassMap()[name] = std::move(camera);
  std::printf("new a VisionCam %s,%p\n", name.c_str(), static_cast<void*>(raw));
  if (raw->initCam(params) != 0) {
    // A camera that never connected is not kept: the next call tries again.
    CamClassMap().erase(name);
    return pushCode(L, 1);
  }
  return pushCode(L, 0);
}

int plugin_triggerCam(lua_State* L) {
  pluginLua::instance().relateQueueIndex(L, 0);
  if (lua_gettop(L) != 1) return raiseCameraAlarm(49441);
  if (lua_type(L, 1) != LUA_TSTRING) return raiseCameraAlarm(49442);
  const char* name = lua_tostring(L, 1);
  VisionCam* camera = openCamera(name);
  if (camera == nullptr) return raiseCameraAlarm(49443);
  std::printf("[%s]:#%d,camName = %s\n", __func__, __LINE__, name);
  // Pushes 1 when TrigCam returns non-zero, else 0.
  return pushCode(L, camera->TrigCam() != 0 ? 1 : 0);
}

// An unknown camera gives 1 without an alarm. The Lua length is passed, so text holding zero bytes
// is sent whole.
int plugin_sendCam(lua_State* L) {
  pluginLua::instance().relateQueueIndex(L, 0);
  if (lua_gettop(L) != 2) return raiseCameraAlarm(49427);
  if (lua_type(L, 1) != LUA_TSTRING) return raiseCameraAlarm(49458);
  if (lua_type(L, 2) != LUA_TSTRING) return raiseCameraAlarm(49459);
  VisionCam* camera = openCamera(lua_tostring(L, 1));
  if (camera == nullptr) return pushCode(L, 1);
  std::size_t length = 0;
  const char* text = lua_tolstring(L, 2, &length);
  return pushCode(L, camera->sendMsg(text, static_cast<int>(length)) < 0 ? 1 : 0);
}

// Returns code, count and a table of frames. A second argument equal to "string" asks for text
// fields, and any other string asks for numbers. An unknown camera, or no data within blockTime,
// gives 1, 0 and an empty table.
int plugin_recvCam(lua_State* L) {
  pluginLua::instance().relateQueueIndex(L, 0);
  const int argc = lua_gettop(L);
  if (argc != 1 && argc != 2) return raiseCameraAlarm(49473);
  if (lua_type(L, 1) != LUA_TSTRING) return raiseCameraAlarm(49474);
  if (argc == 2 && lua_type(L, 2) != LUA_TSTRING) return raiseCameraAlarm(49475);
  const bool strings = argc == 2 && std::strcmp(lua_tostring(L, 2), "string") == 0;
  VisionCam* camera = openCamera(lua_tostring(L, 1));
  if (camera == nullptr) {
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 0);
    lua_newtable(L);
    return 3;
  }
  // One byte stays for the terminating zero.
  std::vector<char> buffer(kRecvBuffer, '\0');
  const int n = camera->readMsg(buffer.data(), kRecvBuffer - 1, camera->blockTime());
  int code = 0;
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      lua_pushinteger(L, 1);
      lua_pushinteger(L, 0);
      lua_newtable(L);
      return 3;
    }
    // A read error or a closed connection (n == 0) gives code 3 with no frames.
    code = 3;
  } else if (n == 0) {
    code = 3;
  }
  // The placeholders lie below the table. After convertFrames the stack is 0, 0, table. The code
  // replaces index -4 and the count replaces index -3, leaving code, count, table.
  lua_pushinteger(L, 0);  // the code, set below
  lua_pushinteger(L, 0);  // the count, set below
  // The text ends at the first zero byte, so bytes after one are never parsed.
  const Received received = convertFrames(L, *camera, std::string(buffer.data()), strings, code);
  std::printf("err = %d,len = %d\n", received.code, received.count);
  lua_pushinteger(L, received.code);
  lua_replace(L, -4);
  lua_pushinteger(L, received.count);
  lua_replace(L, -3);
  return 3;
}

// Erasing destroys the camera. An unknown name still returns 0.
int plugin_destryCam(lua_State* L) {
  pluginLua::instance().relateQueueIndex(L, 0);
  if (lua_gettop(L) != 1) return raiseCameraAlarm(49489);
  if (lua_type(L, 1) != LUA_TSTRING) return raiseCameraAlarm(49490);
  CamClassMap().erase(lua_tostring(L, 1));
  return pushCode(L, 0);
}
