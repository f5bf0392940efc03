// The hand-written answers of the digital-stamp tags: the stamp's offset and
// border thickness in the user's unit, the texts of its choices, the choice
// of graphic files, the specific date and time, and the parts the stamp tags
// play in their controls (the colour dialog, the date-time picker).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "drvcore/driver.h"
#include "drvcore/stampgraphics.h"
#include "drvcore/tokens.h"
#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "sdklib/choice.h"
#include "sdklib/debug.h"
#include "sdklib/stdtags.h"
#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/time.h"

namespace {

constexpr int32_t kDots = 1200;  // dots of the stamp's lengths per inch

// The unit of the user's lengths (Units): 0 dots, 1 inches, 2 centimetres;
// -4501 for any other.
int32_t LengthUnits(SDK_DRIVERC& d) {
  const int32_t units = d.m_Units.GetValue();
  if (units < 0 || units > 2) throw VYX_ERR_PARAM;
  return units;
}

}  // namespace

// --- Offset ------------------------------------------------------------------------------

// From 10 dots (0 on a scanner that cannot stamp) to half an inch short of
// the width of the selected page size.
SDKChoiceBaseC* SDK_DRIVERC::DigitalStampXOffsetPixelC::GetChoice() {
  SDKRatC width;
  m_pOwner->m_PageSize.GetDimensions(&width, nullptr, false);
  const SDKRatC most = (width - SDKRatC(1, 2)) * SDKRatC(kDots, 1);
  const int32_t least = m_pOwner->CanStamp() ? 10 : 0;
  return new SDKChoiceRangeC(least, 1, most.AsLong(), 1, 1, 1, 0, 1, 1, Restrictions());
}

// The offset in dots (DigitalStampXOffsetPixel) in the user's unit, with
// the unit's format localised; -4501 for another unit.
const char* SDK_DRIVERC::DigitalStampXOffsetInchC::GetValueText(int32_t element, uint32_t mask) {
  (void)element;
  (void)mask;
  static char text[64];
  LengthUnits(*m_pOwner);
  return m_pOwner->FormatOffsetText(text, sizeof text, m_pOwner->m_DigitalStampXOffsetPixel.GetValue());
}

// A typed length sets the offset in dots (within its range); the inch value
// then follows what the dots hold. Another unit reports -4501 and stores
// nothing.
void SDK_DRIVERC::DigitalStampXOffsetInchC::SetValueTextAt(int32_t element, const char* text, uint32_t mask) {
  (void)mask;
  SDKRatC inches;
  if (!m_pOwner->ParseOffsetText(text, m_pOwner->m_DigitalStampXOffsetPixel, &inches)) throw VYX_ERR_PARAM;
  SDKTagRatC::SetRational(element, inches.num, inches.den);
}

// --- Border thickness (hundredths of an inch) --------------------------------------------

namespace {

const char* ThicknessText(int32_t hundredths, int32_t units) {
  static char text[32];
  const double inches = hundredths / 100.0;
  if (units == 0)
    std::snprintf(text, sizeof text, "%0.2f pix", inches * kDots);
  else if (units == 1)
    std::snprintf(text, sizeof text, "%0.2f in", inches);
  else
    std::snprintf(text, sizeof text, "%0.2f cm", inches * 2.54);
  return text;
}

}  // namespace

const char* SDK_DRIVERC::StampBorderThicknessC::GetValueText(int32_t element, uint32_t mask) {
  (void)mask;
  const int32_t units = LengthUnits(*m_pOwner);
  return ThicknessText(GetLong(element), units);
}

// A thickness offered at a position of the choices reads as a value does.
// Decision: the text is the one of the choice's value at that position (so
// that a list of the choices shows each of them), in the value's form.
const char* SDK_DRIVERC::StampBorderThicknessC::GetChoiceText(int32_t position, uint32_t mask) {
  (void)mask;
  const int32_t units = LengthUnits(*m_pOwner);
  ChoiceSetOwner choices(GetChoice());
  if (!choices) throw VYX_ERR_PARAM;
  return ThicknessText(choices->GetLong(position), units);
}

// Dots and centimetres are rounded to the nearest hundredth of an inch;
// inches typed are truncated to it. Another unit sets 0 and fails.
void SDK_DRIVERC::StampBorderThicknessC::SetValueTextAt(int32_t element, const char* text, uint32_t mask) {
  (void)mask;
  SDK_DRIVERC& d = *m_pOwner;
  SDKRatC length;
  int32_t value;
  switch (d.m_Units.GetValue()) {
    case 0:
      d.ParseLengthText(&length, text);
      value = static_cast<int32_t>(std::lround(static_cast<float>(length.AsDouble()) / kDots * 100));
      break;
    case 1:
      value = static_cast<int32_t>(std::atof(text ? text : "") * 100);
      break;
    case 2:
      d.ParseLengthText(&length, text);
      value = static_cast<int32_t>(std::lround(static_cast<float>(length.AsDouble()) / 2.54 * 100));
      break;
    default:
      SetLong(element, 0);
      throw VYX_ERR_PARAM;
  }
  SetLong(element, value);
}

// --- Graphic file -------------------------------------------------------------------------

// The graphics of the stamps folder, loaded on first use (and while the
// folder holds none); one empty choice while there are none.
SDKChoiceBaseC* SDK_DRIVERC::StampGraphicFilenameC::GetChoice() {
  StampGraphicManager* graphics = m_pOwner->m_pStampGraphics.get();
  if (!graphics) return new SDKChoiceOneAsciiC("");
  if (graphics->IsEmpty()) {
    const std::string folder = StampGraphicsFolder();
    SDKDebugTrace("StampGraphicFilename: Loading from %s", folder.c_str());
    if (!folder.empty()) graphics->Load(folder);
  }
  if (graphics->IsEmpty()) return new SDKChoiceOneAsciiC("");
  // One table for the process (as many entries as the folder scan lists at
  // most), refilled at every call; valid until the next.
  static SDKAsciiChoiceItemC table[255];
  const int32_t count = std::min<int32_t>(graphics->GetCount(), 255);
  for (int32_t i = 0; i < count; ++i)
    table[i] = SDKAsciiChoiceItemC(graphics->GetAt(i)->GetFileName().c_str(), i, 0);
  return new SDKChoiceListAsciiC(count, table, table[0], nullptr);
}

// "<none>" while there are no graphics. Decision: a position outside the
// list answers the empty text.
const char* SDK_DRIVERC::StampGraphicFilenameC::GetChoiceText(int32_t position, uint32_t mask) {
  (void)mask;
  StampGraphicManager* graphics = m_pOwner->m_pStampGraphics.get();
  if (!graphics || graphics->IsEmpty()) return "<none>";
  StampGraphicPtr graphic = graphics->GetAt(position);
  if (!graphic) return "";
  static std::string text;
  text = graphic->GetFileName();
  return text.c_str();
}

// --- Graphic previews in the owner-drawn list -------------------------------------------------

VyxToolsResources& SDK_DRIVERC::ToolsResources() {
  if (!m_pToolsResources) m_pToolsResources = std::make_shared<VyxToolsResources>();
  return *m_pToolsResources;
}

void SDK_DRIVERC::StampGraphicFilenameC::OnCreate(HWND, const CREATESTRUCTA*) {}

// The list goes: every preview page is freed and the resources given back.
void SDK_DRIVERC::StampGraphicFilenameC::OnDestroy() {
  VyxToolsResources& tools = m_pOwner->ToolsResources();
  if (!tools.IsInitialized()) return;
  if (StampGraphicManager* graphics = m_pOwner->m_pStampGraphics.get())
    for (int32_t i = 0; i < graphics->GetCount(); ++i) {
      StampGraphicPtr graphic = graphics->GetAt(i);
      if (graphic->GetPage()) VyxpPageFree(graphic->GetPage());
      graphic->SetPage(0);
    }
  tools.Release(0);
}

// An item is as wide as its picture and as long as it plus 6 pixels (at
// most 255); the picture is loaded the first time its item is measured.
int32_t SDK_DRIVERC::StampGraphicFilenameC::MeasureItem(HWND list, WPARAM, MEASUREITEMSTRUCT* item) {
  if (!item || !item->itemData) return 0;
  const char* name = reinterpret_cast<const char*>(item->itemData);
  RECT client{};
  GetClientRect(list, &client);
  StampGraphicManager* graphics = m_pOwner->m_pStampGraphics.get();
  VyxToolsResources& tools = m_pOwner->ToolsResources();
  if (!graphics || !tools.Initialize()) return 0;
  StampGraphicPtr graphic = graphics->Find(name);
  if (!graphic || !graphics->FileExists(name)) return 0;
  if (!graphic->GetPage()) graphic->SetPage(tools.LoadPage((graphics->GetFolder() + name).c_str()));
  const int32_t page = graphic->GetPage();
  int32_t width = 0, length = 0;
  if (page && VyxpPageGet(page, TAG_IMAGEWIDTH, &width) == 0) item->itemWidth = static_cast<UINT>(width);
  if (page && VyxpPageGet(page, TAG_IMAGELENGTH, &length) == 0)
    item->itemHeight = static_cast<UINT>(std::min(length + 6, 255));
  return width != 0 && length != 0 ? 1 : 0;
}

int32_t SDK_DRIVERC::StampGraphicFilenameC::DrawItem(HWND list, WPARAM, DRAWITEMSTRUCT* item) {
  if (!item) return 0;
  if (!(item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) return 0;  // the focus alone: nothing to draw
  if (item->itemAction & ODA_SELECT) m_lSelectedItem = static_cast<int32_t>(item->itemID);
  if (!IsApplicable() || !item->itemData) return 0;
  StampGraphicManager* graphics = m_pOwner->m_pStampGraphics.get();
  StampGraphicPtr graphic = graphics ? graphics->Find(reinterpret_cast<const char*>(item->itemData)) : nullptr;
  if (!graphic || !graphic->GetPage()) return 0;
  m_pOwner->ToolsResources().DrawItem(list, item, graphic->GetPage());
  return 1;
}

// --- Specific date and time ----------------------------------------------------------------

namespace {

std::string LocalTimeText() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return DateTimeToText(now);
}

// A DateTimeText with its eight numbers (one character of any kind between
// two) into time; false for any other text.
bool TimeOfText(const char* text, SYSTEMTIME* time) {
  static const std::regex kForm("^[0-9]+.[0-9]+.[0-9]+.[0-9]+.[0-9]+.[0-9]+.[0-9]+.[0-9]+");
  if (!text || !*text || !std::regex_search(text, kForm)) return false;
  DateTimeFromText(text, *time);
  return true;
}

}  // namespace

void SDK_DRIVERC::StampSpecificDateC::SetDefaultOne() { SetAscii(LocalTimeText().c_str()); }
void SDK_DRIVERC::StampSpecificTimeC::SetDefaultOne() { SetAscii(LocalTimeText().c_str()); }

bool SDK_DRIVERC::StampSpecificDateC::GetTime(SYSTEMTIME* time) { return TimeOfText(GetAscii(), time); }
bool SDK_DRIVERC::StampSpecificTimeC::GetTime(SYSTEMTIME* time) { return TimeOfText(GetAscii(), time); }

// The date picker keeps its own format; the time picker shows hours and
// minutes.
bool SDK_DRIVERC::StampSpecificDateC::GetFormat(char*, int32_t) { return false; }
bool SDK_DRIVERC::StampSpecificTimeC::GetFormat(char* buffer, int32_t capacity) {
  static const char kFormat[] = "HH:mm";
  if (!buffer || capacity < static_cast<int32_t>(sizeof kFormat)) return false;
  std::memcpy(buffer, kFormat, sizeof kFormat);
  return true;
}

LRESULT SDK_DRIVERC::StampSpecificDateC::OnDateTimeChange(NMDATETIMECHANGE* change) {
  if (change) SetAscii(DateTimeToText(change->st).c_str());
  return 0;
}
LRESULT SDK_DRIVERC::StampSpecificTimeC::OnDateTimeChange(NMDATETIMECHANGE* change) {
  if (change) SetAscii(DateTimeToText(change->st).c_str());
  return 0;
}

// The date picker offers no date before 1 January 1970 (a Thursday), the
// first day the time values of the stamp's dates reach.
LRESULT SDK_DRIVERC::StampSpecificDateC::OnDropDown(NMHDR* header) {
  if (!header) return 0;
  SYSTEMTIME range[2] = {};
  range[0].wYear = 1970;
  range[0].wMonth = 1;
  range[0].wDayOfWeek = 4;
  range[0].wDay = 1;
  SendMessageA(header->hwndFrom, DTM_SETRANGE, GDTR_MIN, reinterpret_cast<LPARAM>(range));
  return 0;
}
LRESULT SDK_DRIVERC::StampSpecificTimeC::OnDropDown(NMHDR*) { return 0; }

LRESULT SDK_DRIVERC::StampSpecificDateC::OnCloseUp(NMHDR*) { return 0; }
LRESULT SDK_DRIVERC::StampSpecificTimeC::OnCloseUp(NMHDR*) { return 0; }

// --- Colours --------------------------------------------------------------------------------

// The colour dialog's 16 custom colours are kept per user in the registry;
// the dialog opens full, with them. They are written back only when the
// user changed them.
namespace {

constexpr const char* kColorsKey = "Software\\Quellon\\Qorb\\drivers\\Corvel";
constexpr const char* kColorsValue = "CustomColors";
constexpr DWORD kColorsBytes = 64;
// The custom colours as last read: what the dialog's are compared with.
uint8_t g_CustomColors[kColorsBytes];

void ReadCustomColors(CHOOSECOLORA* record) {
  if (!record) return;
  record->Flags |= CC_FULLOPEN;
  if (!record->lpCustColors) return;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kColorsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    uint8_t colours[kColorsBytes];
    DWORD type = 0, size = kColorsBytes;
    // A value of another type, or longer than 64 bytes, leaves the dialog's
    // colours as they are; a shorter one gives the first colours.
    if (RegQueryValueExA(key, kColorsValue, nullptr, &type, colours, &size) == ERROR_SUCCESS &&
        type == REG_BINARY && size <= kColorsBytes)
      std::memcpy(record->lpCustColors, colours, size);
    RegCloseKey(key);
  }
  std::memcpy(g_CustomColors, record->lpCustColors, kColorsBytes);
}

void WriteCustomColors(const CHOOSECOLORA* record) {
  if (!record || !record->lpCustColors) return;
  if (std::memcmp(record->lpCustColors, g_CustomColors, kColorsBytes) == 0) return;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kColorsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, kColorsValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(record->lpCustColors), kColorsBytes);
  RegCloseKey(key);
}

}  // namespace

void SDK_DRIVERC::StampTextColorC::BeforeChoose(CHOOSECOLORA* record) { ReadCustomColors(record); }
void SDK_DRIVERC::StampTextColorC::OnChosen(CHOOSECOLORA* record) { WriteCustomColors(record); }
void SDK_DRIVERC::StampTextColorC::OnCancelled(CHOOSECOLORA*) {}
void SDK_DRIVERC::StampBorderColorC::BeforeChoose(CHOOSECOLORA* record) { ReadCustomColors(record); }
void SDK_DRIVERC::StampBorderColorC::OnChosen(CHOOSECOLORA* record) { WriteCustomColors(record); }
void SDK_DRIVERC::StampBorderColorC::OnCancelled(CHOOSECOLORA*) {}
