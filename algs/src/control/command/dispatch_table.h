#pragma once

#include <span>

#include "algs/src/control/command/command_handler.h"

// The command table: rows in their fixed order, searched from the first.
extern const std::span<const CommandRow> gProtocolHandlerLUT;
