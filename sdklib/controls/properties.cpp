// The properties text of a control's window text, and colour texts.
#include <cctype>
#include <cstring>
#include <string>

#include "sdklib/custctrl.h"

namespace {

// Goes through unsigned char because std::tolower is undefined for the negative values a plain
// char can hold for bytes above 127.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The first occurrence of what in text, without regard to case; null when none.
const char* FindNoCase(const char* text, const char* what) {
  // Tries every start position in turn and compares until a mismatch or the end of what, so the
  // cost is at most the product of both lengths.
  const size_t n = std::strlen(what);
  for (const char* p = text; *p; ++p) {
    // The test of p[i] stops the comparison at the terminator of text, so a partial match at the
    // very end never reads beyond it.
    size_t i = 0;
    while (i < n && p[i] && Lower(p[i]) == Lower(what[i])) ++i;
    if (i == n) return p;
  }
  return nullptr;
}

// Whether text begins with prefix, compared without regard to case over the
// prefix's length.
bool StartsNoCase(const char* text, const char* prefix) {
  // A text shorter than the prefix fails at its terminator: "0" does not start with "0x", while
  // "0X1f" does.
  for (; *prefix; ++prefix, ++text)
    if (!*text || Lower(*text) != Lower(*prefix)) return false;
  return true;
}

// A fixed set of four characters, independent of the C locale.
bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The longest name or value an attribute may have.
constexpr size_t kMaxPart = 1023;

}  // namespace

// Each entry is unlinked before it is deleted, so the list head is null at the end and a second
// call does nothing.
void SDKControlProperties::Clear() {
  while (SDKControlProperty* entry = m_pFirst) {
    m_pFirst = entry->next;
    delete entry;
  }
}

// The name may be just the beginning of a stored key: "wid" finds an entry "Width", but "widths"
// does not. With several candidates the earliest added wins, so list order matters. The entry
// stays owned by the list.
SDKControlProperty* SDKControlProperties::Find(const char* name) const {
  if (!name) return nullptr;
  for (SDKControlProperty* entry = m_pFirst; entry; entry = entry->next)
    if (StartsNoCase(entry->key.c_str(), name)) return entry;
  return nullptr;
}

void SDKControlProperties::Set(const std::string& key, const std::string& value) {
  if (SDKControlProperty* entry = Find(key.c_str())) {
    // Only the value is replaced; the entry keeps its place and the spelling of its key.
    entry->value = value;
    return;
  }
  // Walks the links themselves rather than the entries, so an empty list needs no special case: at
  // then still points to m_pFirst. Appending keeps the order on which Find depends.
  SDKControlProperty** at = &m_pFirst;
  while (*at) at = &(*at)->next;
  *at = new SDKControlProperty{key, value, nullptr};
}

// Adds to whatever the list already holds and does not clear it. Parsing stops silently at the
// first malformed attribute, and the attributes stored before it stay.
void SDKControlProperties::Parse(const char* text) {
  if (!text) return;
  const char* xml = FindNoCase(text, "<?xml");
  if (!xml) return;
  // The blank is part of the search text, so an element name followed directly by a tab or "/>" is
  // not found.
  const char* element = FindNoCase(xml, "<properties ");
  if (!element) return;
  // The element counts only when the last '/' from it on closes it.
  const char* slash = std::strrchr(element, '/');
  if (!slash || slash[1] != '>') return;
  const char* p = element + std::strlen("<properties ");
  for (;;) {
    while (Space(*p)) ++p;
    if (*p == '/' && p[1] == '>') return;
    // The name runs to a blank or '='.
    std::string name;
    while (*p && !Space(*p) && *p != '=') {
      // A quote, '>' or '/' cannot be part of a name, and neither can a 1024th character; each
      // ends the parse.
      if (*p == '"' || *p == '\'' || *p == '>' || *p == '/' || name.size() >= kMaxPart) return;
      name.push_back(*p++);
    }
    while (Space(*p)) ++p;
    if (name.empty() || *p != '=') return;
    ++p;
    while (Space(*p)) ++p;
    const char quote = *p;
    if (quote != '"' && quote != '\'') return;
    ++p;
    std::string value;
    // The value runs to the same kind of quote that opened it, so "it's" in double quotes keeps
    // its apostrophe. Characters are copied as they stand, with no entity decoding.
    while (*p && *p != quote) {
      if (value.size() >= kMaxPart) return;
      value.push_back(*p++);
    }
    // The text ended inside the value, so this attribute is dropped instead of being stored cut
    // off.
    if (*p != quote) return;
    ++p;
    Set(name, value);
  }
}

// --- Colour texts ------------------------------------------------------------------------

COLORREF SDKCustCtrlC::ParseColor(const char* text) {
  // COLORREF holds blue in the high byte and red in the low one, 0x00BBGGRR, hence red is 0x0000FF
  // and teal, green plus blue, is 0x808000. Order matters because abbreviations match: "gr" gives
  // green, which stands before gray.
  static const struct {
    const char* name;
    COLORREF colour;
  } kNames[] = {{"red", 0x0000FF},    {"green", 0x00FF00},     {"blue", 0xFF0000},     {"black", 0x000000},
                {"white", 0xFFFFFF},  {"gray", 0x808080},      {"lightgray", 0xC0C0C0}, {"darkgray", 0x404040},
                {"teal", 0x808000},   {"yellow", 0x00FFFF}};
  // Where one name begins another, the shorter stands first, so that "COLOR_WINDOW" yields 5 and
  // not the 6 of COLOR_WINDOWFRAME. Keep that order when adding names.
  static const struct {
    const char* name;
    int index;
  } kSystem[] = {{"COLOR_3DDKSHADOW", 21},      {"COLOR_3DFACE", 15},          {"COLOR_BTNFACE", 15},
                 {"COLOR_3DHILIGHT", 20},       {"COLOR_3DHIGHLIGHT", 20},     {"COLOR_BTNHILIGHT", 20},
                 {"COLOR_BTNHIGHLIGHT", 20},    {"COLOR_3DLIGHT", 22},         {"COLOR_3DSHADOW", 16},
                 {"COLOR_BTNSHADOW", 16},       {"COLOR_ACTIVEBORDER", 10},    {"COLOR_ACTIVECAPTION", 2},
                 {"COLOR_APPWORKSPACE", 12},    {"COLOR_BACKGROUND", 1},       {"COLOR_DESKTOP", 1},
                 {"COLOR_BTNTEXT", 18},         {"COLOR_CAPTIONTEXT", 9},      {"COLOR_GRAYTEXT", 17},
                 {"COLOR_HIGHLIGHT", 13},       {"COLOR_HIGHLIGHTTEXT", 14},   {"COLOR_INACTIVEBORDER", 11},
                 {"COLOR_INACTIVECAPTION", 3},  {"COLOR_INACTIVECAPTIONTEXT", 19}, {"COLOR_INFOBK", 24},
                 {"COLOR_INFOTEXT", 23},        {"COLOR_MENU", 4},             {"COLOR_MENUTEXT", 7},
                 {"COLOR_SCROLLBAR", 0},        {"COLOR_WINDOW", 5},           {"COLOR_WINDOWFRAME", 6},
                 {"COLOR_WINDOWTEXT", 8}};
  if (!text) text = "";
  // The text is a prefix of the name (compared over the text's length).
  for (const auto& n : kNames)
    if (StartsNoCase(n.name, text)) return n.colour;
  for (const auto& s : kSystem)
    if (StartsNoCase(s.name, text)) return GetSysColor(s.index);
  if (StartsNoCase(text, "0x")) {
    // Reads up to the first character that is no hex digit: "0x1F" gives 1 * 16 + 15 = 31. More
    // than eight digits keep the low 32 bits.
    uint32_t value = 0;
    for (const char* p = text + 2; std::isxdigit(static_cast<unsigned char>(*p)); ++p)
      value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : Lower(*p) - 'a' + 10);
    return value;
  }
  uint32_t value = 0;
  const char* p = text;
  // Unsigned arithmetic makes a minus sign wrap instead of overflow: "-1" becomes 0xFFFFFFFF. Text
  // without leading digits gives 0.
  const bool negative = *p == '-';
  if (negative) ++p;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) value = value * 10 + static_cast<uint32_t>(*p - '0');
  return negative ? 0u - value : value;
}
