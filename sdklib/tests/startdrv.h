// A driver module that starts through the kit's own start-up, on a fake
// device: what it does and saw, shared with the tests that drive it through
// VyxMain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDKStartDriverControl {
  // The required tag left out of the driver (empty: none).
  std::string leaveOut;
  // Device operations and hooks in order: "Initialize", "SetTimeout:<ms>",
  // "Open:<connection>", "Match:<inquiry>", "LockDevice", "UnlockDevice",
  // "DiscardScanAhead", "Terminate", "Close", "~driver".
  std::vector<std::string> events;
  // The driver object while it exists.
  void* driver = nullptr;

  void reset() { *this = SDKStartDriverControl{}; }
};

typedef SDKStartDriverControl* (*SDKStartDriverControlProc)();
