#pragma once

// The HTTP statuses the controller's servers answer with.
namespace http_status {

inline constexpr int kOk = 200;
inline constexpr int kNoContent = 204;
inline constexpr int kInvalidRequest = 400;
inline constexpr int kBadMethod = 405;
inline constexpr int kInternalError = 500;
inline constexpr int kUnavailable = 503;

}  // namespace http_status
