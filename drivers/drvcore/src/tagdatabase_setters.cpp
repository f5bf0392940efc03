// The setters of the tag database reply: the three tables that choose an
// item's setter, the keyword setters generated from tagdatabase.def, and the
// setters that do more than translate one keyword.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include "drvcore/driver.h"
#include "drvcore/tagdatabase.h"
#include "sdklib/choice.h"
#include "sdklib/tag.h"

namespace {

// Trace of the setters, to the debug-print entry that writes nothing.
void SetterListing(const char*) {}

// One row of a setter table. The setter must be a static member of DatabaseHandler, as its address
// is stored in a plain DatabaseSetter and called with the handler as an argument.
struct DbTerm {
  const char* term;
  DatabaseSetter setter;
};

const DbTerm kDbTextTerms[] = {
#define DB_TEXT_TERM(term, setter) {term, &DatabaseHandler::setter},
#include "drvcore/tagdatabase.def"
};
const DbTerm kDbRationalTerms[] = {
#define DB_RATIONAL_TERM(term, setter) {term, &DatabaseHandler::setter},
#include "drvcore/tagdatabase.def"
};
const DbTerm kDbLongTerms[] = {
#define DB_LONG_TERM(term, setter) {term, &DatabaseHandler::setter},
#include "drvcore/tagdatabase.def"
};

// Gives each keyword setter a constant with the same name as its function, so that rows of the
// shared keyword table can say whose they are. A keyword row that names an undeclared setter does
// not compile.
enum class DbKeywordSetter {
#define DB_KEYWORD_SETTER(setter, other) setter,
#include "drvcore/tagdatabase.def"
};

struct DbKeyword {
  DbKeywordSetter setter;
  const char* keyword;
  int32_t value;
};
// The rows of all keyword setters lie in this one table. The same keyword may appear for several
// setters with different values, since ApplyKeywordSetter compares the setter as well as the
// keyword.
const DbKeyword kDbKeywords[] = {
#define DB_KEYWORD(setter, keyword, value) {DbKeywordSetter::setter, keyword, value},
#include "drvcore/tagdatabase.def"
};

// What a keyword setter writes for a text outside its keywords.
enum class DbOther { Number, Default };

DatabaseSetter FindTermSetter(DatabaseHandler* handler, const DbTerm* terms, size_t count, int32_t key,
                              DatabaseSetter fallback) {
  // -1 stands for a text without a key. Without this test an item of that kind would match the
  // first term whose own key is -1, and so get a setter meant for something else instead of the
  // fallback.
  if (key == -1) return fallback;
  for (size_t i = 0; i < count; ++i)
    if (DatabaseHandler::KeyOfText(handler, terms[i].term) == key) return terms[i].setter;
  return fallback;
}

// The value of the text's keyword in the setter's table, or what the setter
// takes for another text, into element 0 of the item's tag.
int32_t ApplyKeywordSetter(DatabaseHandler* handler, ElementData* item, const char* text, DbKeywordSetter setter,
                           DbOther other, const char* name) {
  SetterListing(name);
  if (!item || !item->tag) return 0;
  const int32_t key = DatabaseHandler::KeyOfText(handler, text);
  bool found = false;
  int32_t value = 0;
  // Texts are compared by their dictionary keys, not letter by letter. The first row that fits
  // ends the search, so a second row with the same setter and keyword has no effect.
  if (key != -1) {
    for (const DbKeyword& entry : kDbKeywords) {
      if (entry.setter == setter && DatabaseHandler::KeyOfText(handler, entry.keyword) == key) {
        value = entry.value;
        found = true;
        break;
      }
    }
  }
  // With Number a text such as "7" is written as 7 and a word without leading digits as 0. With
  // Default the text is not read at all and the tag goes back to its own default. Either way the
  // tag is written.
  if (!found)
    value = other == DbOther::Default ? item->tag->GetLongDefault(0) : DatabaseHandler::DecimalNumber(text);
  item->tag->SetLong(0, value);
  return 0;
}

// The keyword of a text in a table of {keyword, ...} rows, or null.
template <class Row, size_t N>
const Row* FindKeywordRow(DatabaseHandler* handler, const Row (&rows)[N], const char* text) {
  // The row returned points into the caller's static table, so it stays valid and must not be
  // freed. Null covers both a text without a key and one that no row has; each caller decides what
  // that means.
  const int32_t key = DatabaseHandler::KeyOfText(handler, text);
  if (key == -1) return nullptr;
  for (const Row& row : rows)
    if (DatabaseHandler::KeyOfText(handler, row.keyword) == key) return &row;
  return nullptr;
}

// A page count and whether the keyword also speaks of a flatbed, in which case SetLong_MaxPages
// changes the scan type as well.
struct MaxPagesRow {
  const char* keyword;
  int32_t pages;
  bool flatbed;
};
const MaxPagesRow kMaxPagesRows[] = {
    {"elevator100", 100, false},       {"elevator250", 250, false},       {"elevator300", 300, false},
    {"elevator500", 500, false},       {"elevator750", 750, false},       {"elevator100flatbed", 100, true},
    {"elevator250flatbed", 250, true}, {"elevator300flatbed", 300, true}, {"elevator500flatbed", 500, true},
    {"elevator750flatbed", 750, true},
};

struct ImprinterFontRow {
  const char* keyword;
  const char* font;
  int32_t orientation;
};
// The orientation counts cine as 1 and comic as 2, and the 180 forms add 2 to that: "smallcomic"
// gives 2 and "smallcomic180" gives 4, both with the font "Normal".
const ImprinterFontRow kImprinterFontRows[] = {
    {"extraboldcine", "Large", 1},  {"extraboldcine180", "Large", 3}, {"extraboldcomic", "Large", 2},
    {"extraboldcomic180", "Large", 4}, {"largecine", "Bold", 1},       {"largecine180", "Bold", 3},
    {"largecomic", "Bold", 2},      {"largecomic180", "Bold", 4},     {"smallcine", "Normal", 1},
    {"smallcine180", "Normal", 3},  {"smallcomic", "Normal", 2},      {"smallcomic180", "Normal", 4},
};

// A keyword and a number: the bar-code tags, the character-set bits, the
// document types and the resolutions.
struct KeywordNameRow {
  const char* keyword;
  // The name of a driver tag, resolved with FindTagByName when the setter runs. A name the driver
  // does not know is passed over.
  const char* tag;
};
const KeywordNameRow kBarcodeRows[] = {
    {"codabar", "BarcodeCodabar"}, {"code128", "Barcode128"}, {"code3of9", "Barcode39"},
    {"ean13", "BarcodeEan13"},     {"ean8", "BarcodeEan8"},   {"interleaved2of5", "Barcode25"},
    {"pdf417", "BarcodePDF417"},   {"upca", "BarcodeUpcA"},   {"upce", "BarcodeUpcE"},
    {"qrcode", "BarcodeQR"},
};

struct KeywordValueRow {
  const char* keyword;
  int32_t value;
};
// Each value is a bit of its own, because SetLong_CharacterSet joins them with a bitwise or. A new
// row needs the next free power of two.
const KeywordValueRow kCharacterSetRows[] = {
    {"numbers", 1}, {"latin", 2}, {"chinese_japanese", 4}, {"korean", 8}, {"arabic", 16},
};
// These values are not written to the tag. SetText_ColorTable uses them to find the choice with
// the same value and writes that choice's text.
const KeywordValueRow kDocumentTypeRows[] = {
    {"text", 0}, {"textwithgraphics", 1}, {"textwithphoto", 2}, {"photo", 3},
};
const KeywordValueRow kResolutionRows[] = {
    {"50_dpi", 50},   {"75_dpi", 75},   {"100_dpi", 100}, {"150_dpi", 150}, {"200_dpi", 200},
    {"300_dpi", 300}, {"400_dpi", 400}, {"500_dpi", 500}, {"600_dpi", 600}, {"1200_dpi", 1200},
};

// Reads a number of the given base from a text: leading blanks, a sign,
// then digits (and for base 16 an optional "0x"); 0 without digits.
// Decision: a number past 32 bits wraps (hexadecimal colours) or stops at
// the largest long (decimal).
int32_t ReadDatabaseNumber(const char* text, int base) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  // Only one sign is taken. A second one is not a digit, so "--5" reads as 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  uint64_t value = 0;
  for (;; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
    else break;
    // Both branches keep the running value small enough for 64 bits however long the text is.
    // Hexadecimal keeps the low 32 bits, so "1FF804020" becomes FF804020. Decimal stays at
    // 0x80000000 once it gets there, one more than the largest long, which the last lines
    // recognise as too large.
    value = base == 16 ? (value * 16 + static_cast<uint64_t>(digit)) & 0xFFFFFFFFu
                       : std::min<uint64_t>(value * 10 + static_cast<uint64_t>(digit), 0x80000000u);
  }
  // The 32 bits are taken over as they are, so "FFFFFFFF" becomes -1. The minus is applied to the
  // unsigned value, where wrapping is defined.
  if (base == 16) {
    const uint32_t bits = static_cast<uint32_t>(value);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  // The limit is tested before the sign is applied, since 0x80000000 does not fit an int32_t.
  // "-2147483648" and anything below it give INT32_MIN, and "2147483648" gives INT32_MAX.
  if (negative) return value >= 0x80000000u ? INT32_MIN : -static_cast<int32_t>(value);
  return value >= 0x80000000u ? INT32_MAX : static_cast<int32_t>(value);
}

// Calls f(text) for every text of every camera value's list, cameras in
// ascending key order.
template <class F>
void ForEachCameraListText(const ElementData* item, F f) {
  // Visits the lists of all cameras, not just the one being applied. ApplyItem calls the setter
  // once for each camera with a list, so a setter using this must give the same result when it is
  // repeated.
  if (!item) return;
  for (const auto& [camera, value] : item->cameras)
    for (const std::string& text : value->list) f(text.c_str());
}

}  // namespace

// --- Choosing the setter ------------------------------------------------------------

DatabaseSetter DatabaseHandler::TextSetterFor(int32_t key) {
  return FindTermSetter(this, kDbTextTerms, std::size(kDbTextTerms), key, &DatabaseHandler::SetAscii_Generic);
}

DatabaseSetter DatabaseHandler::RationalSetterFor(int32_t key) {
  return FindTermSetter(this, kDbRationalTerms, std::size(kDbRationalTerms), key,
                        &DatabaseHandler::SetRational_Generic);
}

DatabaseSetter DatabaseHandler::LongSetterFor(int32_t key) {
  return FindTermSetter(this, kDbLongTerms, std::size(kDbLongTerms), key, &DatabaseHandler::SetLong_Generic);
}

// Uses the handler's own lookup when there is one and the static dictionary otherwise. Both sides
// of a comparison must go through the same handler, or their keys need not agree. A null text
// gives -1, which the searches treat as no match.
int32_t DatabaseHandler::KeyOfText(DatabaseHandler* handler, const char* text) {
  if (!text) return -1;
  return handler ? handler->KeyOf(text) : CDictionary::GetKey(text);
}

int32_t DatabaseHandler::DecimalNumber(const char* text) { return ReadDatabaseNumber(text, 10); }
int32_t DatabaseHandler::HexNumber(const char* text) { return ReadDatabaseNumber(text, 16); }

// --- The keyword setters -------------------------------------------------------------

#define DB_KEYWORD_SETTER(setter, other)                                                                  \
  int32_t DatabaseHandler::setter(SDK_DRIVERC*, DatabaseHandler* handler, ElementData* item, const char* text) { \
    return ApplyKeywordSetter(handler, item, text, DbKeywordSetter::setter, DbOther::other, #setter);      \
  }
#include "drvcore/tagdatabase.def"

// --- The setters in code ---------------------------------------------------------------

int32_t DatabaseHandler::SetLong_MaxPages(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item,
                                          const char* text) {
  SetterListing("SetLong_MaxPages");
  if (!item || !item->tag) return 0;
  // "elevator250flatbed" writes 250 and then sets the scan type to 0; "elevator250" writes 250 and
  // leaves the scan type alone. A text outside the table is read as a number, so "120" writes 120.
  const MaxPagesRow* row = FindKeywordRow(handler, kMaxPagesRows, text);
  if (!row) {
    item->tag->SetLong(0, DecimalNumber(text));
    return 0;
  }
  item->tag->SetLong(0, row->pages);
  if (row->flatbed && driver) driver->m_ScanType = 0;
  return 0;
}

// The colour comes as hexadecimal digits, with or without "0x": "FF8000" is written as 16744448. A
// text without such digits writes 0.
int32_t DatabaseHandler::SetLong_StampColor(SDK_DRIVERC*, DatabaseHandler*, ElementData* item, const char* text) {
  SetterListing("SetLong_StampColor");
  if (item && item->tag) item->tag->SetLong(0, HexNumber(text));
  return 0;
}

int32_t DatabaseHandler::SetLong_Generic(SDK_DRIVERC*, DatabaseHandler*, ElementData* item, const char* text) {
  SetterListing("SetLong_Generic");
  if (!item || !item->tag) return 0;
  const std::string_view value = text ? text : "";
  // The position found tells the value: "true" and "on" start their text at 0 and give 1, while
  // "false" is found at 4 and "off" at 2, which give 0. A text in neither word pair, such as "12",
  // is read as a decimal number.
  size_t at = std::string_view("truefalse").find(value);
  if (at == std::string_view::npos) at = std::string_view("onoff").find(value);
  item->tag->SetLong(0, at == std::string_view::npos ? DecimalNumber(text) : at == 0 ? 1 : 0);
  return 0;
}

// Writes two tags of the driver, the font and the orientation, and not the tag the item is bound
// to. An unknown keyword changes neither; there is no reading as a number here.
int32_t DatabaseHandler::SetLong_ImprinterFont(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData*,
                                               const char* text) {
  SetterListing("SetLong_ImprinterFont");
  const ImprinterFontRow* row = FindKeywordRow(handler, kImprinterFontRows, text);
  if (!row || !driver) return 0;
  driver->m_ImprinterFont.SetAscii(row->font);
  driver->m_ImprinterOrientation = row->orientation;
  return 0;
}

int32_t DatabaseHandler::SetLong_BarcodeType(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item,
                                             const char*) {
  SetterListing("SetLong_BarcodeType");
  if (!driver) return 0;
  // This call has to come before the loop, which then sets the tag of each listed type to 1. With
  // "ean8" under one camera and "upca" under another, both tags are set, since the lists of all
  // cameras are read together.
  driver->m_BarCodeType.RemoveBarcodes();
  ForEachCameraListText(item, [&](const char* text) {
    const KeywordNameRow* row = FindKeywordRow(handler, kBarcodeRows, text);
    if (!row) return;
    if (SDKTagBaseC* tag = driver->FindTagByName(row->tag)) tag->SetLong(0, 1);
  });
  return 0;
}

int32_t DatabaseHandler::SetLong_CharacterSet(SDK_DRIVERC*, DatabaseHandler* handler, ElementData* item,
                                              const char*) {
  SetterListing("SetLong_CharacterSet");
  int32_t mask = 0;
  ForEachCameraListText(item, [&](const char* text) {
    // "numbers", "latin" and "korean" give 1 | 2 | 8 = 11. A set listed by several cameras counts
    // once, and an unknown keyword adds nothing. With no known keyword at all the mask written is
    // 0.
    if (const KeywordValueRow* row = FindKeywordRow(handler, kCharacterSetRows, text)) mask |= row->value;
  });
  // Decision: the mask is written to the item's tag (CharacterSet), so the
  // character sets chosen in the scanner's dialog are the ones the batch
  // set-up sends back.
  if (item && item->tag) item->tag->SetLong(0, mask);
  return 0;
}

// Goes from keyword to number to text, because the tag holds the text of one of its choices:
// "photo" is 3, and the text written is that of the first choice whose value is 3.
int32_t DatabaseHandler::SetText_ColorTable(SDK_DRIVERC*, DatabaseHandler* handler, ElementData* item,
                                            const char* text) {
  SetterListing("SetText_ColorTable");
  if (!item || !item->tag) return 0;
  std::string choice;
  const KeywordValueRow* row = FindKeywordRow(handler, kDocumentTypeRows, text);
  // Decision: a document type whose value no choice of the tag has sets the
  // empty text, as an unknown keyword does.
  if (!row || !ChoiceTextOfValue(item->tag, row->value, choice)) choice.clear();
  item->tag->SetAscii(choice.c_str());
  return 0;
}

int32_t DatabaseHandler::SetText_SoundFile(SDK_DRIVERC*, DatabaseHandler*, ElementData* item, const char* text) {
  SetterListing("SetText_SoundFile");
  if (item && item->tag) item->tag->SetAscii(text ? text : "");
  return 0;
}

int32_t DatabaseHandler::SetAscii_Generic(SDK_DRIVERC*, DatabaseHandler*, ElementData* item, const char* text) {
  SetterListing("SetAscii_Generic");
  if (item && item->tag) item->tag->SetAscii(text ? text : "");
  return 0;
}

int32_t DatabaseHandler::SetRational_Resolution(SDK_DRIVERC*, DatabaseHandler* handler, ElementData* item,
                                                const char* text) {
  SetterListing("SetRational_Resolution");
  if (!item || !item->tag) return 0;
  const KeywordValueRow* row = FindKeywordRow(handler, kResolutionRows, text);
  // Written as a fraction over 1: "300_dpi" gives 300/1 by the table, and a bare "240" gives 240/1
  // by its digits.
  item->tag->SetRational(0, row ? row->value : DecimalNumber(text), 1);
  return 0;
}

int32_t DatabaseHandler::SetRational_Generic(SDK_DRIVERC*, DatabaseHandler*, ElementData* item, const char* text) {
  SetterListing("SetRational_Generic");
  if (item && item->tag) item->tag->SetRational(0, DecimalNumber(text), 1);
  return 0;
}

// Finds the first choice whose value equals the one asked for. On false the caller's text is left
// unchanged, which is why SetText_ColorTable clears it itself.
bool DatabaseHandler::ChoiceTextOfValue(SDKTagBaseC* tag, int32_t value, std::string& text) {
  if (!tag) return false;
  // GetChoice hands over a set the caller owns, and this pointer deletes it on each way out.
  std::unique_ptr<SDKChoiceBaseC> choice(tag->GetChoice());
  if (!choice) return false;
  const int32_t count = choice->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const char* candidate = choice->GetAscii(i);
    if (!candidate) continue;
    intptr_t second = 0;
    // FindAscii turns the choice's text back into its value. The second result is required by the
    // call but not used here.
    if (choice->FindAscii(candidate, &second) == value) {
      // Copied into the caller's string, since the candidate belongs to the set, which is deleted
      // on return.
      text = candidate;
      return true;
    }
  }
  return false;
}
