// Tables that turn a tag value into the keyword a scanner setting takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keydict/keywordnames.h"

struct KeywordC {
  int32_t value;
  uint32_t keyword;
};

// The keyword of the value, or 0 for a value the table lacks (the caller
// then leaves its field as it is).
template <size_t N>
uint32_t KeywordOf(const KeywordC (&table)[N], int32_t value) {
  for (const KeywordC& k : table)
    if (k.value == value) return k.keyword;
  return 0;
}

// The keyword of a switch: "true" or "false".
inline uint32_t KeywordOfBool(bool on) { return on ? KW_TRUE : KW_FALSE; }

// The keywords of the levels 1 to 3 (the image address's levels, the
// imprinter's level).
inline constexpr KeywordC kLevelKeywords[] = {{1, KW_LEVEL1}, {2, KW_LEVEL2}, {3, KW_LEVEL3}};

// The printing settings that the imprinter and the digital stamp both send:
// the date, its delimiter, the time, the counter's leading zeroes and the
// counter's increment and reset. Each table is complete; a value it lacks is
// not sent, except that the date format and the delimiter fall back to
// mmddyyyy and none (their first entries, value 0).
struct PrintKeywordsC {
  static constexpr KeywordC kDateFormat[] = {
      {0, KW_MMDDYYYY}, {1, KW_MMDDYY}, {2, KW_DDMMYYYY}, {3, KW_DDMMYY}, {4, KW_YYYYMMDD},
      {5, KW_YYMMDD},   {6, KW_DDD},    {7, KW_YYYYDDD},  {8, KW_YYDDD}};
  static constexpr KeywordC kDateDelimiter[] = {
      {0, KW_NONE}, {1, KW_FORWARDSLASH}, {2, KW_HYPHEN}, {3, KW_PERIOD}, {4, KW_BLANK}};
  static constexpr KeywordC kTimeFormat[] = {
      {0, KW_HHMM24}, {1, KW_HHMMSS24}, {2, KW_HHMMSSXX24}, {3, KW_HHMM12},     {4, KW_HHMMSS12},
      {5, KW_HHMMSSXX12}, {6, KW_HHMMTT}, {7, KW_HHMMSSTT}, {8, KW_HHMMSSXXTT}};
  static constexpr KeywordC kIndexFormat[] = {
      {0, KW_SUPPRESSLEADINGZEROS}, {1, KW_DISPLAYLEADINGZEROS}, {2, KW_COMPRESSLEADINGZEROS}};
  static constexpr KeywordC kIndexIncrement[] = {{0, KW_EVERYSHEET}, {1, KW_PATCHTRANSFER}, {2, KW_PATCHTYPE1},
                                                 {3, KW_PATCHTYPE2}, {4, KW_PATCHTYPE3},    {5, KW_PATCHTYPE6}};
  static constexpr KeywordC kIndexReset[] = {{0, KW_NEVER},      {1, KW_PATCHTRANSFER}, {2, KW_PATCHTYPE1},
                                             {3, KW_PATCHTYPE2}, {4, KW_PATCHTYPE3},    {5, KW_PATCHTYPE6}};

  // The date format and delimiter keywords with their fallbacks.
  static uint32_t DateFormat(int32_t value) { return Or(KeywordOf(kDateFormat, value), KW_MMDDYYYY); }
  static uint32_t DateDelimiter(int32_t value) { return Or(KeywordOf(kDateDelimiter, value), KW_NONE); }

 private:
  static uint32_t Or(uint32_t keyword, uint32_t otherwise) { return keyword ? keyword : otherwise; }
};
