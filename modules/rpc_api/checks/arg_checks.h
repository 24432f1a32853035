#pragma once

// The shared argument checks of the remote command handlers. A check that
// fails carries its error id in its result; one that passes is ok and leaves
// the reply as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/rpc_api/checks/arg_count.h"
#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// Error ids of the checks.
inline constexpr long kCountErrorId = -20000;
inline constexpr long kTypeErrorBase = -30001;   // - position
inline constexpr long kOptionErrorBase = -30000;  // - position
inline constexpr long kRangeErrorBase = -40000;   // - position

// An optional "-", digits, at most one "." that is neither the first nor the
// last character.
bool isNumberStr(const std::string& text);

// The pieces a line reader with this delimiter reads: "" gives none, a
// trailing delimiter adds no empty piece.
std::vector<std::string> split(const std::string& text, char delimiter);

double getDouble(const std::string& text);
// strtol in base 10, held to the range of int.
int getInt(const std::string& text);

// The one number check of every argument: the whole text is a decimal
// number as strtod reads one, an optional sign, digits with at most one "."
// (at least one digit) and an optional exponent ("-0", "00", ".5", "1e2").
// Nothing else: no blanks, no hex ("0x1p8"), no "inf" or "nan", nothing after
// the number ("12abc"). A number past the double range reads as an infinity,
// which every range check refuses.
bool isNumberText(const std::string& text);

// An integer: an optional "-" and at least one digit, nothing else.
bool isIntegerText(const std::string& text);

// The checks in two forms. The result form is what the handlers use: a failed
// check carries its error id as the reply code ("<id>,{},") and the handler
// answers with it (CommandResult::answer). The bool form takes the reply last
// and writes it the same way: true when the check passed.

// Number rule (isNumberText) over the whole list. Error -(30001 + i) at the
// first failure at position i. An empty list fails keeping the reply.
CommandResult isDouble(const Args& args);
bool isDouble(const Args& args, std::string& reply);
// Positions first .. end - 1; each argument that passes is printed as
// "tmp:<text>". A position past the list is not a number; an empty range
// fails keeping the reply.
CommandResult isDouble(const Args& args, std::size_t first, std::size_t end);
bool isDouble(const Args& args, std::size_t first, std::size_t end, std::string& reply);

// Integer rule (isIntegerText), as isDouble; the range form prints nothing.
CommandResult isInteger(const Args& args);
bool isInteger(const Args& args, std::string& reply);
CommandResult isInteger(const Args& args, std::size_t first, std::size_t end);
bool isInteger(const Args& args, std::size_t first, std::size_t end, std::string& reply);

// The count against its rule. Error -20000.
CommandResult isParamsCountOk(const ArgCount& wanted, std::size_t count);
// ArgCount::between(min, max): min == max, count must equal it; min > max,
// always fails. The count is the whole list's: 256 arguments are no 0.
bool isParamsCountOk(std::uint8_t min, std::uint8_t max, std::size_t count, std::string& reply);

// min <= value <= max (NaN fails). Error -(40000 + position).
template <typename T>
CommandResult isParamsRangeOk(T value, T min, T max, std::size_t position);
template <typename T>
bool isParamsRangeOk(T value, T min, T max, std::size_t position, std::string& reply);

extern template CommandResult isParamsRangeOk<int>(int, int, int, std::size_t);
extern template CommandResult isParamsRangeOk<float>(float, float, float, std::size_t);
extern template CommandResult isParamsRangeOk<double>(double, double, double, std::size_t);
extern template CommandResult isParamsRangeOk<unsigned int>(unsigned int, unsigned int, unsigned int, std::size_t);
extern template CommandResult isParamsRangeOk<unsigned char>(unsigned char, unsigned char, unsigned char, std::size_t);
extern template bool isParamsRangeOk<int>(int, int, int, std::size_t, std::string&);
extern template bool isParamsRangeOk<float>(float, float, float, std::size_t, std::string&);
extern template bool isParamsRangeOk<double>(double, double, double, std::size_t, std::string&);
extern template bool isParamsRangeOk<unsigned int>(unsigned int, unsigned int, unsigned int, std::size_t, std::string&);
extern template bool isParamsRangeOk<unsigned char>(unsigned char, unsigned char, unsigned char, std::size_t,
                                                    std::string&);

// Every non-empty number-like piece of the text, left to right, each also
// printed in double quotes: "SpeedJ=50" gives 50, "x=1.5y=2" gives 1.5 and 2.
std::vector<std::string> getDigitsFromStr(const std::string& text);

}  // namespace zelor::modules::rpcExecuteApis
