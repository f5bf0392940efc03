// The reader of tag descriptions behind the tagtexts exports: one parse
// state, the text of the tag asked for read into the next of two buffers,
// its fields cut in place.
//
// A description: the constant name, the display name, the type word, the
// interpretation word, then pairs of a value (optional white space and sign,
// decimal digits; anything after the digits is ignored) and its name. Fields
// are separated by a newline or a tab.
#pragma once

#include <cstdint>

namespace tagtexts {

inline constexpr int kTextBufferSize = 2048;  // a text of at most 2047 characters
inline constexpr int kMaxPairs = 255;

struct TagPair {
  int32_t value;
  const char* name;
};

// Loads the text of a tag into buffer (size bytes, terminated); answers its
// length, 0 when there is none.
using TagTextLoader = int (*)(uint16_t number, char* buffer, int size);

struct TagInfoState {
  char buffers[2][kTextBufferSize] = {};
  int next = 0;           // the buffer the next description goes into
  uint16_t lastTag = 0;   // the tag read last (0 before any)
  const char* constName = nullptr;
  const char* displayName = nullptr;
  uint16_t type = 0;
  uint16_t interp = 0;
  int32_t count = 0;
  TagPair pairs[kMaxPairs] = {};
};

// Reads the description of the tag's low 16 bits unless that tag was read
// last (a first read of tag 0 therefore reads nothing).
void ReadTagInfo(TagInfoState& state, int32_t tag, TagTextLoader load);

// The parts of the reader, on their own.
// The field at text, cut in place at its separator; text moves to the next
// field (it stays on the terminator at the end, where every further field is
// empty).
char* CutTagField(char*& text);
// The pairs that follow at text, at most max of them; parsing stops at the
// first empty value field.
int32_t ParseTagPairs(char* text, TagPair* pairs, int32_t max);
// A value: optional white space, an optional sign, decimal digits, anything
// after them ignored; no digits read as 0; beyond 32 bits it saturates.
int32_t ParseTagValue(const char* field);
uint16_t TagTypeCode(const char* word);
uint16_t TagInterpCode(const char* word);

}  // namespace tagtexts
