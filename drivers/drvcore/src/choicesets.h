// What the hand-written choice builders share: lists built over values of
// their own, the display texts of a tag's choices, picked by value from a
// table of English texts and localised, and lengths in the user's unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/choice.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"

// A list of the values (copied into the set) with its default.
inline SDKChoiceBaseC* LongList(const std::vector<int32_t>& values, int32_t defaultValue,
                                CBaseChoiceManager* holder = nullptr) {
  return SDKNewLongList(static_cast<int32_t>(values.size()), values.data(), defaultValue, holder);
}
// The same over values written in place (no vector is made for them).
inline SDKChoiceBaseC* LongList(std::initializer_list<int32_t> values, int32_t defaultValue,
                                CBaseChoiceManager* holder = nullptr) {
  return SDKNewLongList(static_cast<int32_t>(values.size()), values.begin(), defaultValue, holder);
}

// The display text of the value at a position of the tag's own current
// choice set (through its gate), localised. text maps a value to its
// English text.
template <class TextOf>
inline const char* ChoiceText(SDKTagBaseC& tag, SDKDriverBaseC* driver, int32_t position, TextOf text) {
  ChoiceSetOwner set(tag.GetChoice());
  if (!set) throw VYX_ERR_PARAM;
  return SDKLocalisedText(text(set->GetLong(position)), driver);
}

// Millimetres per inch (254/10, held as 127/5).
inline const SDKRatC kMillimetresPerInch(254, 10);

// A length in the unit given (0 pixels, 1 inches, 2 centimetres) with the
// unit's localised format ("%ld pix", "%.2f in", "%g cm"), into buffer;
// -4501 for another unit before anything is written. A text that does not
// fit leaves the buffer empty.
char* WriteLength(char* buffer, int32_t capacity, int32_t units, int32_t pixels, double inches, double centimetres,
                  SDKDriverBaseC* driver);

// The entry of a text table whose first entry stands for the value first,
// or other for a value outside the table.
template <size_t N>
inline const char* TableText(const char* const (&table)[N], int32_t first, int32_t value, const char* other) {
  const int64_t i = static_cast<int64_t>(value) - first;
  return i >= 0 && i < static_cast<int64_t>(N) ? table[i] : other;
}
