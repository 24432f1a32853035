#pragma once

// The pendant's modes as the data sub-process and its routes name them:
// three-position switch state, control type and drag mode.
struct DataModes {
  enum SwitchState { kSwitchUnknown = 0, kSwitchDisabled = 1, kSwitchEnabled = 2, kSwitchDrag = 3 };
  enum ControlType { kControlAuto = 1, kControlManual = 2 };
  enum DragMode { kDragOn = 1, kDragOff = 2 };
};
