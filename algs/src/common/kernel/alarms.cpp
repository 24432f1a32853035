/*
 * Keeps the system alarms as a bitmap of bytes for indices 0 to 255, sets, clears and tests single
 * bits, and on each check reports alarm bytes that changed against a backup copy.
 */
#include "algs/src/common/kernel/alarms.h"

#include "algs/src/common/kernel/core_interface.h"

std::uint8_t gAlarmSysState[kAlarmMapBytes] = {};
std::uint8_t gAlarmSysStateBK[kAlarmMapBytes] = {};

void AlarmSysSetBit(unsigned index, bool on) {
  if (index > 255) return;
  // E.g. index 19 is bit 3 of byte 2.
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (index & 7));
  if (on) {
    gAlarmSysState[index >> 3] |= bit;
    KernelLog("%s(index=%d,isOn=%d) executed \r\n", "AlarmSysSetBit", static_cast<int>(index), 1);
  } else {
    gAlarmSysState[index >> 3] &= static_cast<std::uint8_t>(~bit);
  }
}

bool AlarmIsSet(unsigned index) {
  return index <= 255 && (gAlarmSysState[index >> 3] & (1u << (index & 7))) != 0;
}

int AlarmSysCheck() {
  int any = 0;
  // Byte 0 is skipped: its alarms never make the check report.
  for (int i = 1; i < kAlarmMapBytes; ++i) {
    if (gAlarmSysState[i] != 0) {
      any = 1;
      if (gAlarmSysState[i] != gAlarmSysStateBK[i]) KernelLog("[ALARM]ID Occur:%d\r\n", i);
    }
    // The copy is refreshed every call, so each change is logged once.
    gAlarmSysStateBK[i] = gAlarmSysState[i];
  }
  return any;
}

void detectAlarm(int line) {
  for (int i = 0; i < kAlarmMapBytes; ++i) {
    if (gAlarmSysState[i] != 0) {
      // Only the first nonzero byte is logged, with the caller's line.
      KernelLog("[%s], alarmsState[%d] = 0x%x, line = %d\r\n", "detectAlarm", i, gAlarmSysState[i], line);
      return;
    }
  }
}

int IsMotiontypeBelongto(int type, int motionClass) {
  switch (motionClass) {
    case 0:
      return type == 1 || type == 4 || type == 6 || type == 8;
    case 1:
      return type == 2 || type == 7;
    default:
      return 0;
  }
}
