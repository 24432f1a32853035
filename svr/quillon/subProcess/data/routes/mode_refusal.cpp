/*
 * Builds the replies and log lines of routes that turn a request down because of the robot's mode
 * or a safety refusal. refusingModeText gives each mode a sentence saying why it refuses and how
 * to leave it. refusedByMode and failedByMode log that sentence and wrap it in a refusal body,
 * under an ok status or a failed one. refusedBySafety logs the owner's reason and writes it either
 * in the bool form through failureBody or as a JSON object whose status is the text "false".
 */
#include "svr/quillon/subProcess/data/routes/mode_refusal.h"

#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/http/reply_reason.h"

std::string_view refusingModeText(RefusingMode mode) {
  switch (mode) {
    case RefusingMode::kAutomatic:
      return "refused in automatic mode (EnableRobot() and a program's start select it); End() on 29999 (mode "
             "\"tcp\"), a program's stop or selecting the mode \"tp\" returns to manual mode";
    case RefusingMode::kSwitchNotEnabled:
      return "refused while the robot is not enabled through the enable switch; POST /settings/controlMode "
             "{\"controlMode\":\"enable\"} or EnableRobot() on 29999 enables it";
    case RefusingMode::kScriptPaused:
      return "refused while a paused program holds the queue; ContinueScript() on 29999 or POST /debugger/run "
             "resumes it, StopScript() or POST /debugger/stop ends it";
    case RefusingMode::kRemoteControl:
      return "refused under remote control: the remote-control mode is not \"tp\"; POST "
             "/settings/function/remoteControl {\"name\":\"\",\"mode\":\"tp\"} gives the pendant control";
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer.
  return "refused in the present mode";
}

RouteResult refusedByMode(std::string_view route, RefusingMode mode) {
  const std::string_view why = refusingModeText(mode);
  DATA_LOG(kWarn, "{} {}", route, why);
  // The refusal's own body, with the reason beside its status.
  return RouteResult::answered(failureBody(RouteResult::kOk, std::string(why)));
}

RouteResult refusedBySafety(std::string_view route, const char* why, StatusForm form) {
  DATA_LOG(kError, "{} refused: {}", route, why);
  if (form == StatusForm::kBool) return RouteResult::answered(failureBody(RouteResult::kOk, why));
  // The text form goes through rapidjson's Writer, so the reason is escaped as a JSON string: the
  // body is {"status":"false","reason":"..."}.
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  writer.StartObject();
  writer.Key("status");
  writer.String("false");
  writer.Key("reason");
  writer.String(why);
  writer.EndObject();
  return RouteResult::answered(std::string(out.GetString(), out.GetSize()));
}

RouteResult failedByMode(std::string_view route, RefusingMode mode) {
  const std::string_view why = refusingModeText(mode);
  DATA_LOG(kWarn, "{} {}", route, why);
  // Unlike refusedByMode, the result itself is failed, and the reason goes both into the result
  // and into the reply body built with kFailed.
  return RouteResult::failed(std::string(why)).withReply(failureBody(RouteResult::kFailed, std::string(why)));
}
