// The panel registry and the driver operations that fill it.
#include "sdklib/panelregistry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "kitshared.h"

// Keeps one process-wide list of panels, each with an id that encodes its side, and builds the
// saved text of their open states. AddPanelButton fills a record and passes it through
// SendPanelRequest, while AddPanel parses one comma-separated text and registers directly; both
// end in Register, which appends a copy to the shared list. The driver operations answer 0 until
// the driver has started. The status text relies on the low byte of an id to find a panel's entry.
SDKPanelRegistryC& SDKPanelRegistryC::Instance() {
  static SDKPanelRegistryC registry;
  return registry;
}

int32_t SDKPanelRegistryC::Register(SDKPanelRecordC* record) {
  if (!record) return 0;
  const int32_t side = record->kind & 3;
  // The id is also written back into the caller's record. With three panels already on side 2 the
  // next one gets 3 + 20 + 11 = 34.
  record->id = m_lCounts[side] + side * 10 + 11;
  auto* entry = new SDKPanelEntryC;
  entry->record = *record;
  entry->name = record->name;
  entry->caption = record->caption;
  entry->controlText = record->controlText;
  entry->kind = record->kind;
  entry->id = record->id;
  ++m_lCounts[side];
  ++m_lTotal;
  // Walking to the end keeps the list in order of registration.
  SDKPanelEntryC** at = &m_pFirst;
  while (*at) at = &(*at)->next;
  *at = entry;
  return record->id;
}

void SDKPanelRegistryC::Clear() {
  while (SDKPanelEntryC* entry = m_pFirst) {
    m_pFirst = entry->next;
    delete entry;
  }
  // With the counts at zero the ids start over, at 11 for side 0.
  std::memset(m_lCounts, 0, sizeof m_lCounts);
  m_lTotal = 0;
}

// --- Saved state ---------------------------------------------------------------------

namespace {

using sdkkit::kStatusLimit;
}  // namespace

// Each entry holds the panel id in its low byte and the open flag in bit 8. Opening panel 11 gives
// 256 + 11 = 267, so "11:268:" becomes "267:268:"; a panel without an entry is added at the end.
std::string SDKPanelStatusValue(const char* value, int32_t panelId, bool open) {
  const int32_t own = (open ? 1 << 8 : 0) | (panelId & 0xFF);
  std::vector<int32_t> entries;
  bool found = false;
  for (const char* p = value ? value : ""; *p;) {
    char* end = nullptr;
    const long number = std::strtol(p, &end, 10);
    // Text that is no number ends the reading; the entries before it are kept.
    if (end == p) break;
    int32_t n = static_cast<int32_t>(number) & 0xFFFF;
    if ((n & 0xFF) == (panelId & 0xFF)) {
      n = own;
      found = true;
    }
    entries.push_back(n);
    p = *end == ':' ? end + 1 : end;
    if (*end != ':') break;
  }
  if (!found) entries.push_back(own);
  auto text = [](int32_t n) { return std::to_string(n) + ":"; };
  size_t length = 0;
  for (int32_t n : entries) length += text(n).size();
  // Older entries give way, first to last, until the value fits; the
  // panel's own entry stays.
  std::string result;
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool mine = (entries[i] & 0xFF) == (panelId & 0xFF);
    // The length counts the colons too and shrinks with each dropped entry, so dropping stops as
    // soon as the rest fits.
    if (!mine && length > kStatusLimit) {
      length -= text(entries[i]).size();
      continue;
    }
    result += text(entries[i]);
  }
  return result;
}

// --- Driver operations -----------------------------------------------------------------

namespace {

// Copies text into a field, leaving it empty when it does not fit.
template <size_t N>
void Field(char (&field)[N], const char* text) {
  field[0] = 0;
  if (text && std::strlen(text) < N) std::strcpy(field, text);
}

}  // namespace

int32_t SDKDriverBaseC::SendPanelRequest(SDKPanelRecordC* record) {
  if (!m_bStarted) return 0;
  return SDKPanelRegistryC::Instance().Register(record);
}

int32_t SDKDriverBaseC::AddPanelButton(const char* name, int32_t kind, const char* caption) {
  if (!m_bStarted) return 0;
  SDKPanelRecordC record;
  Field(record.name, name);
  Field(record.caption, caption);
  record.kind = kind;
  Field(record.openText, "Open Panel");
  Field(record.closeText, "Close Panel");
  return SendPanelRequest(&record);
}

// "Scan,Left,Main,Tools" registers control text "Scan", name "Main" and caption "Tools" on side 1.
// The caption may be missing, but fewer than three pieces throw; text after a fourth comma is
// dropped.
int32_t SDKDriverBaseC::AddPanel(const char* text) {
  if (!m_bStarted) return 0;
  // Pieces between commas: control text, side word, name, caption.
  std::string pieces[4];
  int32_t count = 0;
  for (const char* p = text ? text : ""; count < 4;) {
    const char* comma = std::strchr(p, ',');
    pieces[count++] = comma ? std::string(p, comma) : std::string(p);
    if (!comma) break;
    p = comma + 1;
  }
  if (count < 3) throw VYX_ERR_SOFTWARE;
  std::string side = pieces[1].size() <= 31 ? pieces[1] : std::string();
  for (char& c : side) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The position in this table is the side number that Register builds the id from; an unknown or
  // overlong word leaves 0, the top.
  static const char* const kSides[4] = {"top", "left", "right", "bottom"};
  int32_t kind = 0;
  for (int32_t i = 0; i < 4; ++i)
    if (side == kSides[i]) kind = i;
  SDKPanelRecordC record;
  Field(record.controlText, pieces[0].c_str());
  Field(record.name, pieces[2].c_str());
  if (count > 3) Field(record.caption, pieces[3].c_str());
  record.kind = kind;
  return SDKPanelRegistryC::Instance().Register(&record);
}
