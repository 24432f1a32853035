#pragma once

#include <string>

#include <rapidjson/document.h>

#include "svr/quillon/subProcess/data/routes/file_handler.h"

// The shape each function-settings file must have for its readers (the
// project reader, the remote control and the status-light duty) to use it:
// the members they read, of their types and within their ranges. A body is
// checked before it is written, so that a file the controller could not use
// is never stored.

// remoteControl.json: {"name": text, "mode": "tp" | "io" | "modbus" | "tcp"}.
std::string remoteControlShapeFault(const rapidjson::Value& doc);
// ioctrl.json: "in" and "out" objects of input and output numbers, an
// optional "triggermode".
std::string ioCtrlShapeFault(const rapidjson::Value& doc);
// modbusctrl.json: at least one of "hold" (the Modbus project selection),
// "coils" and "inBits" (remote-control indexes), an optional "triggermode".
std::string modbusCtrlShapeFault(const rapidjson::Value& doc);
// extEStop.json: an "in" object of the four safety input numbers.
std::string safeSignalShapeFault(const rapidjson::Value& doc);
