// vyx-unity: alone: built on its own, so that adding it leaves the other files of drvcore in the batches they compile in
// The image-address and patch-code tags: the modes IAEnable offers and what
// switching them does to the imprinter text and the address set-up; the
// format's levels; the address presets (IAPreset), the counter widths and
// the levels to follow they allow; the display texts of levels, presets
// and patch actions; the patch-code switch of the bar-code reader.
//
// The imprinter text is ImprinterStringTag, whose tokens %A to %D print the
// address fields and %E and %F the document and sheet numbers of document
// indexing.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "choicesets.h"
#include "drvcore/driver.h"
#include "drvcore/iatables.h"
#include "drvcore/iatags.h"
#include "sdklib/choice.h"

namespace {

// Sets a driver byte for a scope and puts its earlier value back at the end,
// also when a tag set throws.
class IAByteScopeC {
 public:
  IAByteScopeC(uint8_t& byte, uint8_t value) : m_Byte(byte), m_Saved(byte) { m_Byte = value; }
  ~IAByteScopeC() { m_Byte = m_Saved; }
  IAByteScopeC(const IAByteScopeC&) = delete;
  IAByteScopeC& operator=(const IAByteScopeC&) = delete;

 private:
  uint8_t& m_Byte;
  uint8_t m_Saved;
};

std::string IATagText(SDKTagAsciiC& tag) {
  const char* text = tag.GetValue();
  return text ? text : "";
}

// Whether a tag holds 0: its stored value, not the one its choices or its
// applicability make of it. A width the format needs reads at least 1, and
// the third width reads 0 while the second is 0; a preset fills in what is
// really stored.
bool IAStoredZero(SDKTagLongC& tag) { return tag.UserGetLong(0) == 0; }

void SetWhenZero(SDKTagLongC& tag, int32_t value) {
  if (IAStoredZero(tag)) tag.SetLongAllElements(value);
}

// "Reset" is the tag's default (a width's is 6).
void ResetWhenZero(SDKTagLongC& tag) {
  if (IAStoredZero(tag)) tag.SetDefault();
}

// Every width that holds 0 becomes 6. The third width applies only while
// the second is not 0, so the second is filled in first: set before it, the
// third would be dropped.
void FillZeroWidths(SDK_DRIVERC& d) {
  SetWhenZero(d.m_IACounterWidth2, 6);
  SetWhenZero(d.m_IACounterWidth1, 6);
  SetWhenZero(d.m_IACounterWidth3, 6);
}

// The imprinter text edited by fn (the current ImprinterIndex and level).
template <class Edit>
std::string EditImprinterText(SDK_DRIVERC& d, Edit fn) {
  const std::string text = fn(IATagText(d.m_ImprinterStringTag));
  d.m_ImprinterStringTag = text.c_str();
  return text;
}

// The lookup of a width's maximum asks IAPreset, which reads the widths
// again and so asks for their maxima: while a thread's lookup for one width
// runs, a nested request of the same width on that thread takes the largest
// width, 9. Each thread has its bytes, so a lookup on the scan thread never
// makes the dialog's thread take 9 instead of the preset's maximum.
thread_local uint8_t t_WidthLookup[3] = {};

SDKChoiceBaseC* CounterWidthChoice(SDK_DRIVERC& d, int32_t level, bool used, CBaseChoiceManager* holder) {
  uint8_t& busy = t_WidthLookup[level - 1];
  int32_t max = 9;
  if (!busy) {
    // A nested lookup answers 9: no value read meanwhile is kept or served
    // by the value cache.
    SDKTagContextC context;
    IAByteScopeC lookup(busy, 1);
    max = IAPresetCounterWidth(d.m_IAPreset.GetValue(), level);
  }
  return new SDKChoiceRangeC(used ? 1 : 0, 1, max, 1, 1, 1, 6, 1, 1, holder);
}

SDKChoiceBaseC* LevelToFollowChoice(SDK_DRIVERC& d, CBaseChoiceManager* holder) {
  std::vector<int32_t> levels{1};
  if (d.m_IACounterWidth2.GetValue() != 0 && d.m_IAFormat.UsesLevel2()) levels.push_back(2);
  if (d.m_IACounterWidth3.GetValue() != 0 && d.m_IAFormat.UsesLevel3()) levels.push_back(3);
  return LongList(levels, 1, holder);
}

const char* LevelToFollowText(int32_t value) { return value >= 1 && value <= 3 ? IALevelName(value) : ""; }

const char* FieldLevelText(int32_t value) {
  const char* name = IALevelName(value);
  return name ? name : "Invalid Value";
}

}  // namespace

// --- Imprinter text tokens ----------------------------------------------------------------

std::string EditFormatTokens(std::string text, std::string_view letters, const FormatTokenAction& action) {
  for (char letter : letters) {
    const std::string token{'%', letter};
    action(text, token, text.find(token));
  }
  const size_t end = text.find_last_not_of(" \t\r\n");
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string RemoveFormatTokens(std::string text, std::string_view letters) {
  return EditFormatTokens(std::move(text), letters, [](std::string& t, const std::string& token, size_t at) {
    if (at == std::string::npos) return;
    t.erase(at, token.size());
    if (at < t.size() && t[at] == ' ') t.erase(at, 1);
  });
}

std::string AppendFormatTokens(std::string text, std::string_view letters) {
  bool appended = false;
  return EditFormatTokens(std::move(text), letters, [&appended](std::string& t, const std::string& token, size_t at) {
    if (at != std::string::npos) return;
    if (!appended && !t.empty()) t += ' ';
    t += token;
    appended = true;
  });
}

const char* MultifeedPatchActionName(int32_t value) {
  static const char* const kNames[] = {"Turn Off Multifeed - For One Sheet", "Turn Off Multifeed - Between Patches",
                                       "Stop Scanning"};
  return TableText(kNames, 1, value, "None");
}

// --- IAEnable -------------------------------------------------------------------------------

// None, then the indexing modes and the image address the scanner reports.
SDKChoiceBaseC* SDK_DRIVERC::IAEnableC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  std::vector<int32_t> modes{0};
  if (d.HasCapability(SDKCap::kIndexingSinglePage)) modes.push_back(1);
  if (d.HasCapability(SDKCap::kIndexingMultiplePage)) modes.push_back(2);
  if (d.HasCapability(SDKCap::kIndexingBatesStamp)) modes.push_back(3);
  if (d.HasCapability(SDKCap::kIndexingImageAddress)) modes.push_back(4);
  return LongList(modes, 0, Restrictions());
}

// The indexing flag: whether the value last read is one of the document
// indexing modes 1 to 3 (single-sheet, multiple-sheet, DCN/DLN/Bates).
// Rules ask it instead of reading IAEnable again.
int32_t SDK_DRIVERC::IAEnableC::GetLong(int32_t element) {
  const int32_t value = SDKTagLongC::GetLong(element);
  // Written only when it changes: threads that read the same mode at once
  // leave the byte alone.
  const uint8_t indexing = value >= 1 && value <= 3 ? 1 : 0;
  if (m_bIndexing != indexing) m_bIndexing = indexing;
  return value;
}

bool SDK_DRIVERC::IAEnableC::IsIndexingActive() { return m_bIndexing != 0; }

// A mode switch rewrites the imprinter text at the first printer (the
// address fields or the document numbers the mode prints), switches the
// imprinter on or off with it, and with document indexing or image address
// sets the format and the patch codes the mode needs. ImprinterIndex is put
// back at the end.
void SDK_DRIVERC::IAEnableC::SetLong(int32_t element, int32_t mode) {
  SDK_DRIVERC& d = *m_pOwner;
  const int32_t old = IAEnableC::GetLong(element);
  SDKTagLongC::SetLong(element, mode);
  const int32_t index = d.m_ImprinterIndex.GetValue();
  switch (mode) {
    case 1:
    case 2:
    case 3:
      m_bIndexing = 1;
      d.m_UIAFormat = "";
      if (mode != 1) {
        d.m_PagePatch6 = 1;
        d.m_PagePatch3 = d.m_PagePatch6.GetValue();
        d.m_PagePatch1 = d.m_PagePatch3.GetValue();
      }
      d.m_ImprinterIndex = 0;
      d.m_ImprinterEnable = 1;
      // Multiple-sheet documents print the sheet number (%F) too.
      EditImprinterText(d, [mode](std::string text) {
        return mode == 2 ? AppendFormatTokens(RemoveFormatTokens(std::move(text), "ABCD"), "EF")
                         : AppendFormatTokens(RemoveFormatTokens(std::move(text), "ABCDF"), "E");
      });
      break;
    case 4:
      if (IATagText(d.m_UIAFormat).empty()) {
        // The three-level address of preset 2, with patch codes 2 and 3 (bar-code
        // types 9 and 10) to advance its levels.
        IAByteScopeC shown(d.m_bImageAddressPageActive, 0);
        IAByteScopeC guard(d.m_bPresetApplyGuard, 1);
        d.m_UIAFormat = IAAddressPreset(2)->format;
        FillZeroWidths(d);
        d.m_BarCodeType.Add(9);
        d.m_BarCodeType.Add(10);
      }
      if (mode != old) {
        d.m_ImprinterIndex = 0;
        d.m_ImprinterEnable = 1;
        if (EditImprinterText(d, [](std::string text) { return RemoveFormatTokens(std::move(text), "EF"); })
                .empty())
          d.m_ImprinterEnable = 0;
        if (!d.IsDialogActive()) d.m_IAFormat = IATagText(d.m_UIAFormat).c_str();
      }
      m_bIndexing = 0;
      break;
    default:
      if (mode == 0) {
        d.m_ImprinterIndex = 0;
        if (EditImprinterText(d, [](std::string text) { return RemoveFormatTokens(std::move(text), "EF"); })
                .empty())
          d.m_ImprinterEnable = 0;
      }
      // None (and a value that is no mode): the imprinter's switch passes
      // through on, with the indexing flag cleared, and keeps its value.
      d.m_ImprinterIndex = 0;
      {
        const int32_t enable = d.m_ImprinterEnable.GetValue();
        d.m_ImprinterEnable = 1;
        m_bIndexing = 0;
        d.m_ImprinterEnable = enable;
      }
      break;
  }
  d.m_ImprinterIndex = index;
}

// --- The format ------------------------------------------------------------------------------

// From the first '%', the character after each three-character token
// ("%3L") names a level; the scan stops at the end of the text.
void SDK_DRIVERC::IAFormatC::ScanLevels(const char* text) {
  m_bLevel1Used = m_bLevel2Used = m_bLevel3Used = false;
  const char* percent = text ? std::strchr(text, '%') : nullptr;
  if (!percent) return;
  const size_t length = std::strlen(text);
  for (size_t at = static_cast<size_t>(percent - text) + 1; at < length; at += 3) {
    switch (text[at]) {
      case '1':
        m_bLevel1Used = true;
        break;
      case '2':
        m_bLevel2Used = true;
        break;
      case '3':
        m_bLevel3Used = true;
        break;
      default:
        break;
    }
  }
}

const char* SDK_DRIVERC::IAFormatC::GetAscii() {
  const char* text = SDKTagAsciiC::GetAscii();
  ScanLevels(text);
  return text;
}

// A format written by hand is no preset; outside a dialog it also switches
// the image address on (a text) or off (the empty text).
void SDK_DRIVERC::IAFormatC::SetAscii(const char* text) {
  SDK_DRIVERC& d = *m_pOwner;
  // The text may live in a tag that the switch below rewrites.
  const std::string value = text ? text : "";
  if (!d.m_bPresetApplyGuard) d.m_IAPreset = 0;
  if (!d.IsDialogActive()) d.m_IAEnable = value.empty() ? 0 : 4;
  ScanLevels(value.c_str());
  SDKTagAsciiC::SetAscii(text ? value.c_str() : nullptr);
}

// The dialog's format: written by hand it is no preset; in a dialog it is
// the address format too.
void SDK_DRIVERC::UIAFormatC::SetAscii(const char* text) {
  SDK_DRIVERC& d = *m_pOwner;
  const std::string value = text ? text : "";
  if (!d.m_bPresetApplyGuard) d.m_IAPreset = 0;
  SDKTagAsciiC::SetAscii(text ? value.c_str() : nullptr);
  if (d.IsDialogActive()) d.m_IAFormat = value.c_str();
}

// --- Presets --------------------------------------------------------------------------------

// The preset whose format the dialog's format is, with the widths in use
// that its levels need; 0 (custom) when none is.
int32_t SDK_DRIVERC::IAPresetC::GetLong(int32_t) {
  SDK_DRIVERC& d = *m_pOwner;
  const std::string format = IATagText(d.m_UIAFormat);
  const bool w3 = d.m_IACounterWidth3.GetValue() != 0;
  const bool w2 = d.m_IACounterWidth2.GetValue() != 0;
  const bool w1 = d.m_IACounterWidth1.GetValue() != 0;
  auto is = [&format](int32_t preset) { return format == IAAddressPreset(preset)->format; };
  if (!w3 && !w2 && !w1 && is(1)) return 1;
  if (w3 && w2 && w1 && is(2)) return 2;
  if (w2 && w1 && is(3)) return 3;
  if (w1 && is(4)) return 4;
  if (w3 && w2 && !w1 && is(5)) return 5;
  if (w2 && !w1 && is(6)) return 6;
  return 0;
}

// Applies a preset: its format, and the widths (and starting values) its
// levels need. A value that is no preset (an application's tag message or
// a preset file may send one) is stored and, like 0, applies nothing.
void SDK_DRIVERC::IAPresetC::SetLong(int32_t element, int32_t preset) {
  SDKTagLongC::SetLong(element, preset);
  const IAAddressPresetC* row = IAAddressPreset(preset);
  if (preset == 0 || !row) return;
  SDK_DRIVERC& d = *m_pOwner;
  IAByteScopeC guard(d.m_bPresetApplyGuard, 1);
  d.m_UIAFormat = row->format;
  switch (preset) {
    case 1:
      d.m_IACounterWidth3 = 0;
      d.m_IACounterWidth2 = 0;
      d.m_IACounterWidth1 = 0;
      break;
    case 2:
      FillZeroWidths(d);
      break;
    case 3:
      d.m_IACounterWidth3 = 0;
      ResetWhenZero(d.m_IACounterWidth2);
      ResetWhenZero(d.m_IACounterWidth1);
      SetWhenZero(d.m_IACounterLevel2, 1);
      break;
    case 4:
      d.m_IACounterWidth3 = 0;
      d.m_IACounterWidth2 = 0;
      ResetWhenZero(d.m_IACounterWidth1);
      SetWhenZero(d.m_IACounterLevel1, 1);
      break;
    case 5:
      ResetWhenZero(d.m_IACounterWidth3);
      ResetWhenZero(d.m_IACounterWidth2);
      d.m_IACounterLevel2 = 0;
      d.m_IACounterWidth2 = 6;
      d.m_IACounterWidth1 = 0;
      break;
    case 6:
      ResetWhenZero(d.m_IACounterWidth2);
      SetWhenZero(d.m_IACounterLevel2, 1);
      d.m_IACounterWidth3 = 0;
      d.m_IACounterWidth1 = 0;
      break;
    default:
      break;
  }
  // The guard clears here: the preset is applied.
}

// The preset's name, localised; no text for a value that is no preset.
const char* SDK_DRIVERC::IAPresetC::GetChoiceText(int32_t position, uint32_t) {
  ChoiceSetOwner set(GetChoice());
  if (!set) throw VYX_ERR_PARAM;
  const IAAddressPresetC* row = IAAddressPreset(set->GetLong(position));
  return row && row->name ? SDKLocalisedText(row->name, m_pDriver) : nullptr;
}

// --- Widths and levels to follow ------------------------------------------------------------

// 1 to the preset's maximum for a level the format uses, else from 0; 6 by
// default.
SDKChoiceBaseC* SDK_DRIVERC::IACounterWidth1C::GetChoice() {
  return CounterWidthChoice(*m_pOwner, 1, m_pOwner->m_IAFormat.UsesLevel1(), Restrictions());
}
SDKChoiceBaseC* SDK_DRIVERC::IACounterWidth2C::GetChoice() {
  return CounterWidthChoice(*m_pOwner, 2, m_pOwner->m_IAFormat.UsesLevel2(), Restrictions());
}
SDKChoiceBaseC* SDK_DRIVERC::IACounterWidth3C::GetChoice() {
  return CounterWidthChoice(*m_pOwner, 3, m_pOwner->m_IAFormat.UsesLevel3(), Restrictions());
}

// Level 1, and 2 and 3 while their counters are in use in the format.
SDKChoiceBaseC* SDK_DRIVERC::IALevelToFollow1C::GetChoice() { return LevelToFollowChoice(*m_pOwner, Restrictions()); }
SDKChoiceBaseC* SDK_DRIVERC::IALevelToFollow2C::GetChoice() { return LevelToFollowChoice(*m_pOwner, Restrictions()); }
SDKChoiceBaseC* SDK_DRIVERC::IALevelToFollow3C::GetChoice() { return LevelToFollowChoice(*m_pOwner, Restrictions()); }

const char* SDK_DRIVERC::IALevelToFollow1C::GetChoiceText(int32_t position, uint32_t) {
  return ChoiceText(*this, m_pDriver, position, LevelToFollowText);
}
const char* SDK_DRIVERC::IALevelToFollow2C::GetChoiceText(int32_t position, uint32_t) {
  return ChoiceText(*this, m_pDriver, position, LevelToFollowText);
}
const char* SDK_DRIVERC::IALevelToFollow3C::GetChoiceText(int32_t position, uint32_t) {
  return ChoiceText(*this, m_pDriver, position, LevelToFollowText);
}

const char* SDK_DRIVERC::IAFieldALevelC::GetChoiceText(int32_t position, uint32_t) {
  return ChoiceText(*this, m_pDriver, position, FieldLevelText);
}
const char* SDK_DRIVERC::IAFieldBLevelC::GetChoiceText(int32_t position, uint32_t) {
  return ChoiceText(*this, m_pDriver, position, FieldLevelText);
}
const char* SDK_DRIVERC::IAFieldCLevelC::GetChoiceText(int32_t position, uint32_t) {
  return ChoiceText(*this, m_pDriver, position, FieldLevelText);
}
const char* SDK_DRIVERC::IAFieldDLevelC::GetChoiceText(int32_t position, uint32_t) {
  return ChoiceText(*this, m_pDriver, position, FieldLevelText);
}

// --- The example ----------------------------------------------------------------------------

// Red while the example's format does not expand; otherwise the control's
// own colour.
uint32_t SDK_DRIVERC::ImageAddressExampleC::GetTextColor() { return m_dwError ? 255u : 0xff010101u; }

// --- Patch codes ----------------------------------------------------------------------------

#define DRVCORE_PATCH_ACTION_TEXT(Tag)                                             \
  const char* SDK_DRIVERC::Tag##C::GetChoiceText(int32_t position, uint32_t) {     \
    return ChoiceText(*this, m_pDriver, position, MultifeedPatchActionName);       \
  }
DRVCORE_PATCH_ACTION_TEXT(Patch10)
DRVCORE_PATCH_ACTION_TEXT(Patch11)
DRVCORE_PATCH_ACTION_TEXT(Patch12)
DRVCORE_PATCH_ACTION_TEXT(Patch13)
DRVCORE_PATCH_ACTION_TEXT(Patch14)
DRVCORE_PATCH_ACTION_TEXT(Patch15)
#undef DRVCORE_PATCH_ACTION_TEXT

// Whether the bar-code reader looks for a patch code.
int32_t SDK_DRIVERC::UIPatchCodeC::GetLong(int32_t) { return m_pOwner->m_BarCodeType.HasPatchCode() ? 1 : 0; }

// Switched on in a dialog, bar-code reading goes on with patch code 2
// (bar-code type 9).
void SDK_DRIVERC::UIPatchCodeC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (!d.IsDialogActive() || value == 0) return;
  d.m_BarcodeEnabled = 1;
  d.m_BarCodeType.Add(9);
}
