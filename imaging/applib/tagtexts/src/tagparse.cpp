// The reader of tag descriptions.
#include "tagtexts/tagparse.h"

#include <cstring>

namespace tagtexts {

namespace {

bool IsTagSeparator(char c) { return c == '\n' || c == '\t'; }

// The four fields every description starts with.
void CutTagHead(char*& text, const char** fields) {
  // With fields null the four cuts still happen, which moves text past the head to the first pair.
  for (int i = 0; i < 4; ++i) {
    const char* field = CutTagField(text);
    if (fields) fields[i] = field;
  }
}

}  // namespace

char* CutTagField(char*& text) {
  char* field = text;
  while (*text && !IsTagSeparator(*text)) ++text;
  // The separator becomes the terminator, so "A\tB" turns into two strings in the same buffer and
  // nothing is copied.
  if (*text) *text++ = 0;
  return field;
}

int32_t ParseTagValue(const char* field) {
  // Tab and newline are not skipped here because they have already ended the field.
  const char* p = field;
  while (*p == ' ' || *p == '\f' || *p == '\r' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  // The negative side reaches one further, 2147483648 against 2147483647. Clamping after each
  // digit keeps value * 10 + 9 far inside 64 bits, however many digits follow.
  const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

int32_t ParseTagPairs(char* text, TagPair* pairs, int32_t max) {
  int32_t count = 0;
  while (count < max) {
    const char* value = CutTagField(text);
    // An empty name does not end the list, only an empty value: a final "7" gives the pair 7 with
    // the name "".
    if (!*value) break;
    pairs[count].value = ParseTagValue(value);
    pairs[count].name = CutTagField(text);
    ++count;
  }
  return count;
}

uint16_t TagTypeCode(const char* word) {
  if (std::strcmp(word, "LONG") == 0) return 4;
  if (std::strcmp(word, "ASCII") == 0) return 2;
  if (std::strcmp(word, "RATIONAL") == 0) return 5;
  return 0;
}

uint16_t TagInterpCode(const char* word) {
  if (std::strcmp(word, "ENUM") == 0) return 1;
  if (std::strcmp(word, "MOUSESTATE") == 0) return 5120;
  if (std::strcmp(word, "BOOL") == 0) return 5121;
  return 0;
}

void ReadTagInfo(TagInfoState& state, int32_t tag, TagTextLoader load) {
  const auto number = static_cast<uint16_t>(tag);
  if (number == state.lastTag) return;
  // Set before the load, so a tag without a text is remembered too and not loaded again.
  state.lastTag = number;
  const int current = state.next;
  // The former description stays in the other buffer, unless the interpretation's text below is
  // loaded over it.
  state.next ^= 1;
  char* text = state.buffers[current];
  if (load(number, text, kTextBufferSize) <= 0) text[0] = 0;
  // The field cutter stops only at a separator or a terminator, so one is forced whatever the
  // loader did.
  text[kTextBufferSize - 1] = 0;
  const char* head[4];
  CutTagHead(text, head);
  state.constName = head[0];
  state.displayName = head[1];
  state.type = TagTypeCode(head[2]);
  state.interp = TagInterpCode(head[3]);
  // Mouse states and switches take their value names from the description
  // of their interpretation, read into the other buffer.
  if (state.interp == 5120 || state.interp == 5121) {
    // The tag's own names point into the current buffer and must not be overwritten here.
    text = state.buffers[current ^ 1];
    if (load(state.interp, text, kTextBufferSize) <= 0) text[0] = 0;
    text[kTextBufferSize - 1] = 0;
    CutTagHead(text, nullptr);
  }
  state.count = ParseTagPairs(text, state.pairs, kMaxPairs);
}

}  // namespace tagtexts
