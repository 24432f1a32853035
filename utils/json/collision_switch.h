#pragma once

#include <cstdint>

#include "lib/zelor_export.h"

namespace zelor::config {

// The collision-detection switch in force in this process. By default it is a
// byte of this library's own; a process that loads the motion library binds it
// to the kernel's switch once, at load, so there is only ever one switch.
ZELOR_EXPORT std::uint8_t* collisionSwitch();
ZELOR_EXPORT void bindCollisionSwitch(std::uint8_t* kernelSwitch);
// The kernel's cycle reads the switch while settings readers write it: one
// atomic byte either way.
ZELOR_EXPORT std::uint8_t collisionSwitchValue();
ZELOR_EXPORT void setCollisionSwitch(std::uint8_t on);

}  // namespace zelor::config
