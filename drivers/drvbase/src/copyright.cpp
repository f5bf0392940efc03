// The CopyrightInfo tag of drvbase: its reads (the value read and the value
// text) give the stored notice normalised: every four-digit year followed by
// a space and the maker's name becomes the build year, and unless the
// user-interface language is one of the East Asian languages below, the
// space inside the maker's name becomes a non-breaking space (U+00A0,
// written in UTF-8). The text is made once per module, at the first read;
// every later read answers the same text.
#include <regex.h>

#include <cstring>
#include <string>

#include "drvbase/driver.h"
#include "sdklib/choice.h"
#include "sdklib/handleblock.h"

namespace {

// The maker's two-word name, as the kit's notice spells it.
constexpr char kMaker[] = "VARNU Imaging";
constexpr char kMakerNoBreak[] = "VARNU\u00A0Imaging";

// The languages that keep a plain space: Chinese (Taiwan), Japanese,
// Korean, Chinese (PRC), Chinese (Hong Kong), Chinese (Singapore) and
// Chinese (Macao).
bool KeepsPlainSpace(uint16_t language) {
  for (uint16_t l : {1028, 1041, 1042, 2052, 3076, 4100, 5124})
    if (language == l) return true;
  return false;
}

// The year of the build, from the compiler's date ("Mmm dd yyyy").
std::string BuildYear() { return std::string(__DATE__ + 7, 4); }

std::string g_Notice;
bool g_bNoticeMade = false;

}  // namespace

// The notice normalised: the build year in front of the maker's name, and
// the maker's name with a non-breaking space unless the language keeps a
// plain one.
std::string NormaliseNotice(const char* notice, uint16_t language) {
  std::string text = notice ? notice : "";
  regex_t year;
  if (regcomp(&year, (std::string("[0-9]{4} ") + kMaker).c_str(), REG_EXTENDED) == 0) {
    const std::string replacement = BuildYear() + " " + kMaker;
    regmatch_t match;
    for (size_t from = 0; from < text.size() && regexec(&year, text.c_str() + from, 1, &match, 0) == 0;) {
      text.replace(from + static_cast<size_t>(match.rm_so), static_cast<size_t>(match.rm_eo - match.rm_so),
                   replacement);
      from += static_cast<size_t>(match.rm_so) + replacement.size();
    }
    regfree(&year);
  }
  if (!KeepsPlainSpace(language)) {
    for (size_t at = text.find(kMaker); at != std::string::npos; at = text.find(kMaker, at))
      text.replace(at, sizeof kMaker - 1, kMakerNoBreak);
  }
  return text;
}

// The stored notice is the kit's notice normalised (the default of the
// choice below); reads normalise it once more, which changes nothing then.
// An empty notice (none stored yet) is not kept.
const char* SDK_DRIVERC::CopyrightInfoC::GetAscii() {
  if (!g_bNoticeMade) {
    g_Notice = NormaliseNotice(SDKTagCopyrightInfoC::GetAscii(), SDKLocaleLanguage());
    g_bNoticeMade = !g_Notice.empty();
  }
  return g_Notice.c_str();
}

const char* SDK_DRIVERC::CopyrightInfoC::GetValueText(int32_t element, uint32_t mask) {
  (void)element, (void)mask;
  return GetAscii();
}

// The kit's one notice, normalised: the value the checked reads keep.
SDKChoiceBaseC* SDK_DRIVERC::CopyrightInfoC::GetChoice() {
  SDKChoiceBaseC* kit = SDKTagCopyrightInfoC::GetChoice();
  static SDKAsciiChoiceItemC item;
  item = SDKAsciiChoiceItemC(NormaliseNotice(kit->GetAsciiDefault(), SDKLocaleLanguage()).c_str());
  delete kit;
  return new SDKChoiceListAsciiC(1, &item, item, Restrictions());
}
