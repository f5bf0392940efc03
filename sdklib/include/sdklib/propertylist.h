// A property list: a flat array of id and value pairs divided into numbered
// sections, through which the driver reads its built-in settings table and
// the scanner's properties. SDKPropertyListC is a view on one section.
//
// A pair lives only inside the process and its value may be the address of
// a text, so the value is pointer-sized; the id stays 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>

// Ids with a meaning of their own.
inline constexpr int32_t SDK_PROP_END = 0;        // ends the array
inline constexpr int32_t SDK_PROP_SECTION = -1;   // opens the section named by the value
inline constexpr int32_t SDK_PROP_FREE = -2;      // a free pair
inline constexpr uint32_t SDK_PROP_TEXT = 0x80000000u;  // the value is a text

struct SDKPropertyPairC {
  int32_t id;
  intptr_t value;
};

// The id of a text property.
constexpr int32_t SDKTextProperty(int32_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id) | SDK_PROP_TEXT); }

// One entry of a driver's built-in table written as data: a number, or (with
// a text) a text property.
struct SDKPropertyEntryC {
  int32_t id;
  uint32_t number;
  const char* text;
};

// Fills pairs with one section of entries: {-1, section}, a pair for each
// entry in order (a text entry's id with the text bit and the text's
// address), then {0, 0}; pairs holds count + 2. Answers pairs.
SDKPropertyPairC* SDKFillPropertyTable(SDKPropertyPairC* pairs, int32_t section, const SDKPropertyEntryC* entries,
                                       size_t count);

class SDKPropertyListC {
 public:
  SDKPropertyListC(SDKPropertyPairC* pairs, int32_t section) : m_lSection(section), m_pPairs(pairs) {}
  SDKPropertyListC(const SDKPropertyPairC* pairs, int32_t section)
      : m_lSection(section), m_pPairs(const_cast<SDKPropertyPairC*>(pairs)) {}

  // The first pair with that id inside that section (pairs before the first
  // section pair belong to section -1). When there is none and reuse is
  // true, the first free pair of the section takes the id.
  SDKPropertyPairC* Find(int32_t section, int32_t id, bool reuse);
  // A text property of the view's section, or the default.
  const char* GetString(int32_t id, const char* fallback);
  // A long property of the view's section, or the default.
  int32_t GetLong(int32_t id, int32_t fallback);
  // Frees the long property's pair; answers 0.
  int32_t Remove(int32_t id);
  // Replaces a text property's text with a copy kept for the process (one
  // copy of each distinct text) and answers the previous one (null and
  // nothing stored when the property is absent).
  const char* SetString(int32_t id, const char* text);
  // Sets a long property (reusing a free pair of the section when asked);
  // answers value.
  int32_t SetLong(int32_t id, int32_t value, bool reuse);

  int32_t GetSection() const { return m_lSection; }
  void SetSection(int32_t section) { m_lSection = section; }

 private:
  int32_t m_lSection;
  SDKPropertyPairC* m_pPairs;
};
