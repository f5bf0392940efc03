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
  // The devices the device layer finds, in order, and those whose inquiry
  // does not match.
  std::vector<std::string> devices;
  std::vector<std::string> refused;
  // Device operations and hooks in order: "Initialize", "SetTimeout:<ms>",
  // "IterateBegin", "RescanBus", "Open:<connection>",
  // "Match:<inquiry>/<length>", "LockDevice", "UnlockDevice",
  // "DiscardScanAhead", "Terminate", "Close", "~driver".
  std::vector<std::string> events;
  // The driver object while it exists.
  void* driver = nullptr;

  void reset() { *this = SDKStartDriverControl{}; }
};

typedef SDKStartDriverControl* (*SDKStartDriverControlProc)();

// The tags a start needs, by number where the start looks them up by
// number, by name otherwise.
struct SDKRequiredTag {
  const char* name;
  uint16_t id;
};
inline constexpr SDKRequiredTag kSDKRequiredTags[] = {
    {"Window", 1690},          {"SamplesPerPixel", 277}, {"BitsPerSample", 258},  {"Mode", 5100},
    {"Compression", 259},      {"PhotoMetric", 262},     {"XResolution", 282},    {"YResolution", 283},
    {"Units", 5101},           {"PageSize", 1294},       {"XPosition", 286},      {"YPosition", 287},
    {"ImageWidth", 256},       {"ImageLength", 257},     {"XPositionInch", 5102}, {"YPositionInch", 5103},
    {"ImageWidthInch", 5104},  {"ImageLengthInch", 5105}, {"Brightness", 1282},   {"BrightnessAuto", 5106},
    {"BrightnessManual", 5107}, {"Contrast", 1281},       {"ContrastAuto", 5108}, {"ContrastManual", 5109},
};
