#pragma once

#include <string>
#include <string_view>

// A styled JSON string value ("\"text\"\n") back to its bare text: removes the
// first two double quotes and the first newline, each searched from the start.
std::string deleteAdditionalChar(std::string_view text);
