/*
 * Copies the text, then removes the first double quote twice and the first newline, each searched
 * from the start.
 */
#include "svr/quillon/subProcess/data/routes/vision/delete_additional_char.h"

namespace {

void eraseFirst(std::string& text, char c) {
  if (const std::size_t at = text.find(c); at != std::string::npos) text.erase(at, 1);
}

}  // namespace

std::string deleteAdditionalChar(std::string_view text) {
  std::string out(text);
  eraseFirst(out, '"');
  eraseFirst(out, '"');
  eraseFirst(out, '\n');
  return out;
}
