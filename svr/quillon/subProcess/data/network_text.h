#pragma once

#include <string_view>

// Checks of texts that reach a root shell line or a network setting.
namespace network_text {

// Exactly a dotted-quad IPv4 address ("10.0.0.5"): nothing before or after
// it, no white space, no NUL.
bool isDottedQuad(std::string_view text);
// A dotted quad whose one bits run unbroken from the top.
bool isNetmaskQuad(std::string_view text);
// The text of a pid file that names one process: one positive decimal
// number without a leading zero, up to the largest pid, optionally followed
// by line ends (which the shell's command substitution drops).
bool isProcessIdText(std::string_view text);

}  // namespace network_text
