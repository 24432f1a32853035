#pragma once

#include <string_view>

#include "svr/quillon/subProcess/data/http/route_result.h"

// The modes in which a route turns a request down.
enum class RefusingMode {
  kAutomatic,         // automatic mode: a program may run
  kSwitchNotEnabled,  // the enable switch is not in its enabled position
  kScriptPaused,      // a paused program holds the queue
  kRemoteControl,     // the remote-control mode is not the pendant's ("tp")
};

// What the refusal's reply and log line say of the mode.
std::string_view refusingModeText(RefusingMode mode);

// A request the present mode does not allow: HTTP 200 with the refusal
// {"status":false} and, beside it, a "reason" member naming the mode and how
// to leave it. The line logged names the route and the mode.
RouteResult refusedByMode(std::string_view route, RefusingMode mode);

// The same refusal for the routes that answer a refusal as a failure: HTTP
// 500 with {"status":false} and the reason beside it.
RouteResult failedByMode(std::string_view route, RefusingMode mode);

// How a route's reply writes its status: a JSON bool, or the text "false"
// of the routes that answer {"status":"true"}.
enum class StatusForm { kBool, kText };

// A start the safety owner refused (a stop holds, drag teaching is on, ...):
// HTTP 200 with the route's own refusal status and the owner's reason beside
// it; the line logged names the route and the reason.
RouteResult refusedBySafety(std::string_view route, const char* why, StatusForm form = StatusForm::kBool);
