#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A vision PC's answer "x;y;r[;further fields]" (the "&" already cut off).
struct VisionPose {
  double x = 0.0;
  double y = 0.0;
  double r = 0.0;
};

// The pose when each of its fields is a finite decimal number (blanks around
// a field allowed); fields left out at the end (an answer of x alone, or of x
// and y) read 0. Nothing for any other text: an empty or non-numeric field.
std::optional<VisionPose> parseVisionAnswer(std::string_view answer);

// The answer for a log line: at most `limit` bytes of it, unprintable bytes
// as \xHH, and "..." when it was longer.
std::string visionAnswerExcerpt(std::string_view answer, std::size_t limit = 80);
