#pragma once

// The data port's answers to a request the robot's mode does not allow, as a
// client reads them: the refusal with the reason that names the mode.
namespace zelor::test {

inline constexpr const char* kRefusedInAuto =
    R"({"status":false,"reason":"refused in automatic mode (EnableRobot() and a program's start select it); )"
    R"(End() on 29999 (mode \"tcp\"), a program's stop or selecting the mode \"tp\" returns to manual mode"})";
inline constexpr const char* kRefusedNotEnabled =
    R"({"status":false,"reason":"refused while the robot is not enabled through the enable switch; )"
    R"(POST /settings/controlMode {\"controlMode\":\"enable\"} or EnableRobot() on 29999 enables it"})";
inline constexpr const char* kRefusedWhilePaused =
    R"({"status":false,"reason":"refused while a paused program holds the queue; ContinueScript() on 29999 or )"
    R"(POST /debugger/run resumes it, StopScript() or POST /debugger/stop ends it"})";

inline constexpr const char* kRefusedUnderRemoteControl =
    R"({"status":false,"reason":"refused under remote control: the remote-control mode is not \"tp\"; )"
    R"(POST /settings/function/remoteControl {\"name\":\"\",\"mode\":\"tp\"} gives the pendant control"})";

}  // namespace zelor::test
