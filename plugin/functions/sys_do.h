#pragma once

// Sets a digital output at once (not queued) and drops the reply. Always 0.
int setSysDo(int address, bool level);
