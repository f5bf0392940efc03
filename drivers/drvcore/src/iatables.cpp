// The level names and address presets of the image-address feature.
#include "drvcore/iatables.h"

namespace {

const char* const kIALevelNames[kIALevelNameCount] = {"Fixed", "Level 1", "Level 2", "Level 3"};

// A row's position is the preset number IAPreset stores and switches on, so reordering rows
// changes what a stored value applies. Row 0 has no format, and its null must not reach a string
// comparison.
const IAAddressPresetC kIAAddressPresets[kIAAddressPresetCount] = {
    {"Custom", nullptr, {9, 9, 9, 9}},
    {"Fixed", "Address", {9, 9, 9, 9}},
    {"Level 3", "Address%3L%2L%1L", {9, 6, 6, 6}},
    {"Level 2", "Address%2L%1L", {9, 9, 9, 9}},
    {"Level 1", "Address%1L", {9, 9, 9, 9}},
    {"Level 3 Offset", "Address%3L%2L", {9, 9, 9, 9}},
    {"Level 2 Offset", "Address%2L", {9, 9, 9, 9}},
};

}  // namespace

const char* IALevelName(int32_t level) {
  return level >= 0 && level < kIALevelNameCount ? kIALevelNames[level] : nullptr;
}

const IAAddressPresetC* IAAddressPreset(int32_t preset) {
  return preset >= 0 && preset < kIAAddressPresetCount ? &kIAAddressPresets[preset] : nullptr;
}

int32_t IAPresetCounterWidth(int32_t preset, int32_t counter) {
  const IAAddressPresetC* entry = IAAddressPreset(preset);
  if (!entry || counter < 1 || counter > 3) return 0;
  // Widths run from level 3 at index 1 to level 1 at index 3: preset 2, counter 1 reads widths[3],
  // which is 6.
  return entry->widths[4 - counter];
}
