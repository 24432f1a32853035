#pragma once

// The controller's version text, as the settings routes report it.
inline constexpr const char* kControllerVersionText = "1.5.9.0-stable-9f5fce1e-2305311421";
