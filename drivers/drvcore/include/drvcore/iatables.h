// The constant tables of the image-address feature: the names of the address
// levels and the address presets with their format templates and counter
// widths. Both are constant data of the module, read by index.
#pragma once

#include <cstdint>

// One address preset: its name, its format template (null for "Custom",
// which keeps the format the user wrote) and the widths 0 to 3. Width 3
// bounds the first counter, width 2 the second, width 1 the third; width 0
// has no reader.
struct IAAddressPresetC {
  const char* name;
  const char* format;
  int32_t widths[4];
};

inline constexpr int32_t kIALevelNameCount = 4;
inline constexpr int32_t kIAAddressPresetCount = 7;

// "Fixed", "Level 1", "Level 2", "Level 3" for the level values 0 to 3; null
// for any other value.
const char* IALevelName(int32_t level);
// The preset of that value (0 "Custom" to 6 "Level 2 Offset"); null for any
// other value.
const IAAddressPresetC* IAAddressPreset(int32_t preset);
// The largest width the preset allows for counter 1, 2 or 3; 0 for another
// preset or counter.
int32_t IAPresetCounterWidth(int32_t preset, int32_t counter);
