// The level names and address presets of the image-address feature.
#include <gtest/gtest.h>

#include <string>

#include "drvcore/iatables.h"

namespace {

// Looks up level names, presets and counter widths by number, over the full valid range and just
// outside it, where a name or preset comes back null and a width comes back 0.
TEST(IATables, LevelNames) {
  const char* const names[] = {"Fixed", "Level 1", "Level 2", "Level 3"};
  for (int32_t level = 0; level < 4; ++level) EXPECT_STREQ(IALevelName(level), names[level]) << level;
  EXPECT_EQ(IALevelName(-1), nullptr);
  EXPECT_EQ(IALevelName(4), nullptr);
}

// A row's position in cases is its preset number, so the rows must stay in table order: row 2,
// "Level 3", is compared with IAAddressPreset(2).
TEST(IATables, PresetsWithTheirTemplatesAndCounterWidths) {
  struct Case {
    const char* name;
    const char* format;
    int32_t widest;
  } cases[] = {
      {"Custom", nullptr, 9},           {"Fixed", "Address", 9},          {"Level 3", "Address%3L%2L%1L", 6},
      {"Level 2", "Address%2L%1L", 9},  {"Level 1", "Address%1L", 9},     {"Level 3 Offset", "Address%3L%2L", 9},
      {"Level 2 Offset", "Address%2L", 9},
  };
  for (int32_t preset = 0; preset < 7; ++preset) {
    SCOPED_TRACE(preset);
    const IAAddressPresetC* entry = IAAddressPreset(preset);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, cases[preset].name);
    if (cases[preset].format)
      EXPECT_STREQ(entry->format, cases[preset].format);
    else
      EXPECT_EQ(entry->format, nullptr) << "Custom has no template";
    // Counters 1 to 3 share one limit within a preset: 6 for preset 2, 9 for the others.
    for (int32_t counter = 1; counter <= 3; ++counter)
      EXPECT_EQ(IAPresetCounterWidth(preset, counter), cases[preset].widest) << counter;
    // Slot 0 of widths holds 9, yet asking for counter 0 gives 0, so the lookup must reject that
    // counter instead of returning the stored slot.
    EXPECT_EQ(entry->widths[0], 9);
    EXPECT_EQ(IAPresetCounterWidth(preset, 0), 0);
    EXPECT_EQ(IAPresetCounterWidth(preset, 4), 0);
  }
  EXPECT_EQ(IAAddressPreset(7), nullptr);
  EXPECT_EQ(IAAddressPreset(-1), nullptr);
  EXPECT_EQ(IAPresetCounterWidth(7, 1), 0);
}

}  // namespace
