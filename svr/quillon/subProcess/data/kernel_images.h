#pragma once

#include <cstdint>

class ISubProcess;
struct RobotParamBlock;

// The data server's typed calls into the motion kernel through the core's
// interCall. Every query leaves zeros (or null) without a core or before the
// kernel has its parameters. The calls without a core argument look the core
// up quietly, except the ones marked "logged", which report a missing core as
// every factory call does.
namespace kernel_images {

// Both digital images hold 1000 bytes, one per point; remote Modbus slave s
// starts at byte 100 + 100 s.
inline constexpr int kImageBytes = 1000;
inline constexpr int kLocalPoints = 64;
inline constexpr int kLocalWords = kLocalPoints / 4;
inline constexpr int kAlarmBytes = 32;
inline constexpr int kRunDataBytes = 960;

// The kernel's output image, or null.
std::uint8_t* outputImage();
std::uint8_t* outputImage(ISubProcess& core);
// The image holding the remote Modbus inputs, or null.
std::uint8_t* inputImage();
// The 64 local inputs.
void localInputs(std::uint8_t out[kLocalPoints]);
// Words the kernel does not answer (before its parameters) keep their values.
void localInputs(ISubProcess& core, std::uint32_t words[kLocalWords]);
// x, y, z, r, then joints 1-4.
void pose(float out[8]);
void pose(ISubProcess& core, float out[8]);
// The 32 alarm bytes.
void alarms(std::uint8_t out[kAlarmBytes]);
int armOrientation();
int armOrientation(ISubProcess& core);
std::uint8_t stepInEnable();
std::uint8_t stopStatus();
std::uint8_t stopStatus(ISubProcess& core);
// The kernel's run-data record.
void runData(ISubProcess& core, std::uint8_t out[kRunDataBytes]);
// Hands the kernel its parameters; it copies the block during the call.
void initParams(ISubProcess& core, RobotParamBlock& block);

// Logged: one kernel cycle over the axes-group record.
void loop(void* record);
// Logged: the kernel's digital outputs into words, the inputs from words.
void updateDO(void* words);
void updateDI(void* words);
// Logged: the remote Modbus outputs into bytes, the inputs from bytes.
void updateModbusDO(std::uint8_t* bytes);
void updateModbusDI(std::uint8_t* bytes);
// Logged: a vision point as text.
void sendVisionData(const char* text);
// Logged: major, minor, revision.
void version(int out[3]);

}  // namespace kernel_images
