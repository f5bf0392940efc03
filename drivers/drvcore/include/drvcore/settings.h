// The driver's built-in table of default device properties (section 150).
#pragma once

#include <cstdint>

// One pair of the table. The value is pointer-sized: a text entry holds the
// text's address.
struct DrvcorePropertyC {
  int32_t id;
  uintptr_t value;
};

// The table, shared by every driver object of the process.
DrvcorePropertyC* DrvcoreSettingsTable();
// The pair of id in a section (ignoring the text bit), or null.
const DrvcorePropertyC* DrvcoreFindSetting(int32_t section, int32_t id);
// A number or a text of section 150, or the fallback when the id is absent
// or of the other kind.
int32_t DrvcoreSettingNumber(int32_t id, int32_t fallback);
const char* DrvcoreSettingText(int32_t id, const char* fallback);
