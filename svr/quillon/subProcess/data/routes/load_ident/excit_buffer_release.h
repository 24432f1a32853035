#pragma once

#include "lib/common/protocol/excit_record.h"

// Takes the identification buffer back from the motion library (pointer
// null, size 0) and frees it once no kernel cycle that may still write into
// it runs. A cycle that has not ended in time keeps the buffer: it is left
// allocated rather than freed under a writer. true when it was freed.
bool releaseExcitBuffer(tagExcit6Pos* buffer);
