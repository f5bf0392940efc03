// The dialog-template reader of the docked panels.
#include "sdklib/dlgtemplate.h"

#include <cstring>
#include <strings.h>

#include "sdklib/handleblock.h"
#include "win32/resource.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/dialog.h"
#include "win32/ui/prsht.h"

namespace {

// Texts are kept when they fit a 1024-byte buffer; the face name 127 characters.
constexpr size_t kTextLimit = 1023, kFaceLimit = 127;
constexpr uint32_t kSetFont = 0x40;  // DS_SETFONT
// The caption's group box and the separator of a top or bottom panel.
constexpr uint32_t kGroupBoxStyle = 0x50000007, kGroupBoxClassicStyle = 0x50004007, kGroupBoxExStyle = 0x4000;
constexpr uint32_t kSeparatorStyle = 0x50000010;

// Puts the value together from single bytes, low byte first, so the position need not be aligned:
// 0x34 0x12 gives 0x1234. The caller checks that both bytes exist.
uint16_t Word(const uint8_t* data, size_t at) { return static_cast<uint16_t>(data[at] | (data[at + 1] << 8)); }
uint32_t Dword(const uint8_t* data, size_t at) {
  return static_cast<uint32_t>(Word(data, at)) | (static_cast<uint32_t>(Word(data, at + 2)) << 16);
}

bool Fits(const std::string& text, size_t limit) { return text.size() <= limit; }

std::string ClassName(const win32::ui::NameOrOrdinal& cls) {
  // A name over the limit is dropped as a whole, not cut, since a shortened class name would name
  // another class.
  if (!cls.isOrdinal) return Fits(cls.text, kTextLimit) ? cls.text : std::string();
  static const char* const kNames[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
  // The predefined window classes have the numbers 0x80 to 0x85, so 0x81 gives "EDIT". Other
  // numbers give an empty name.
  return cls.ordinal >= 0x80 && cls.ordinal <= 0x85 ? kNames[cls.ordinal - 0x80] : "";
}

// The whole title must match, in upper or lower case. PlaceItems uses such an item as the start of
// the right-aligned group.
bool IsMarker(const std::string& title) { return strcasecmp(title.c_str(), "SDK_RIGHTALIGN") == 0; }

std::unique_ptr<SDKDialogItem> MadeItem(const char* cls, const std::string& title, uint32_t style, uint32_t exStyle,
                                        int16_t x, int16_t y, int16_t cx, int16_t cy, int32_t placement,
                                        uint8_t extended) {
  auto item = std::make_unique<SDKDialogItem>();
  item->className = cls;
  item->title = title;
  item->style = style;
  item->exStyle = exStyle;
  item->x = x;
  item->y = y;
  item->cx = cx;
  item->cy = cy;
  item->id = -1;
  item->placement = placement;
  item->extended = extended;
  return item;
}

}  // namespace

// --- Items -----------------------------------------------------------------------------

bool SDKDialogItem::Read(const win32::ui::DialogItem& item) {
  extended = 0;
  helpId = 0;
  exStyle = item.exStyle;
  style = item.style;
  x = item.x;
  y = item.y;
  cx = item.cx;
  cy = item.cy;
  // Ids in a plain template have 16 bits and are taken without a sign: 0xFFFF becomes 65535, where
  // ReadEx would keep a 32-bit -1.
  id = static_cast<int32_t>(static_cast<uint16_t>(item.id));
  className = ClassName(item.cls);
  // A title given as a resource number has no text and becomes empty.
  title = item.title.isOrdinal || !Fits(item.title.text, kTextLimit) ? std::string() : item.title.text;
  return true;
}

bool SDKDialogItem::ReadEx(const win32::ui::DialogItem& item) {
  // Read must come first: it resets the extended mark and the help id and cuts the id to 16 bits,
  // which the lines below then replace.
  Read(item);
  extended = 1;
  helpId = item.helpId;
  id = item.id;
  return true;
}

void SDKDialogItem::MapRect(HWND window, int32_t dx, int32_t dy) {
  // Width and height stand in the right and bottom fields. MapDialogRect scales each field on its
  // own, so this works: with base units of 8 by 16, a cx of 80 becomes 160 pixels and a cy of 32
  // becomes 64. The offset is added to the position alone.
  RECT r{x, y, cx, cy};
  MapDialogRect(window, &r);
  px = r.left + dx;
  py = r.top + dy;
  pcx = r.right;
  pcy = r.bottom;
}

// --- Templates -------------------------------------------------------------------------

bool SDKDialogTemplate::ReadHeader(const uint8_t* data, size_t size) {
  if (!data || size < 4) return false;
  // In an extended template the second word is 0xFFFF; in a plain one it is the upper half of the
  // style.
  extended = Word(data, 2) == 0xFFFF ? 1 : 0;
  if (extended) {
    // The last word read starts at byte 24, so 26 bytes are needed; the plain form ends at 16 + 2
    // = 18.
    if (size < 26) return false;
    version = Word(data, 0);
    signature = Word(data, 2);
    helpId = Dword(data, 4);
    exStyle = Dword(data, 8);
    style = Dword(data, 12);
    itemCount = Word(data, 16);
    x = static_cast<int16_t>(Word(data, 18));
    y = static_cast<int16_t>(Word(data, 20));
    cx = static_cast<int16_t>(Word(data, 22));
    cy = static_cast<int16_t>(Word(data, 24));
  } else {
    if (size < 18) return false;
    style = Dword(data, 0);
    exStyle = Dword(data, 4);
    itemCount = Word(data, 8);
    x = static_cast<int16_t>(Word(data, 10));
    y = static_cast<int16_t>(Word(data, 12));
    cx = static_cast<int16_t>(Word(data, 14));
    cy = static_cast<int16_t>(Word(data, 16));
  }
  return true;
}

bool SDKDialogTemplate::Load(const char* name, const SDKPanelSideC& panel, bool headerOnly) {
  HRSRC found = name ? FindResourceA(m_hModule, name, RT_DIALOG) : nullptr;
  HGLOBAL loaded = found ? LoadResource(m_hModule, found) : nullptr;
  const auto* data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  if (!data) return false;
  const size_t size = SizeofResource(m_hModule, found);
  if (!ReadHeader(data, size)) return false;
  // Position, size, style and item count are known by now, without building the items.
  if (headerOnly) return true;
  return extended ? ReadEx(data, size, panel) : Read(data, size, panel);
}

bool SDKDialogTemplate::Read(const uint8_t* data, size_t size, const SDKPanelSideC& panel) {
  return ReadBody(data, size, panel, false);
}

bool SDKDialogTemplate::ReadEx(const uint8_t* data, size_t size, const SDKPanelSideC& panel) {
  return ReadBody(data, size, panel, true);
}

bool SDKDialogTemplate::ReadBody(const uint8_t* data, size_t size, const SDKPanelSideC& panel, bool ex) {
  items.clear();
  // The header is read again because Read and ReadEx can be called without Load. A template of the
  // other form is refused, with the item list already emptied.
  if (!ReadHeader(data, size) || (extended != 0) != ex) return false;
  const std::optional<win32::ui::DialogTemplate> t = win32::ui::readDialogTemplate(data, size);
  if (!t) return false;
  // A panel's template has no menu, class or caption.
  if (!t->menu.empty() || !t->cls.empty() || !t->title.empty()) return false;
  if (style & kSetFont) {
    pointSize = t->pointSize;
    face = Fits(t->face, kFaceLimit) ? t->face : std::string();
  }
  const uint8_t form = ex ? 1 : 0;
  if (!panel.caption.empty()) {
    char caption[1024];
    SDKLocalise(panel.caption.c_str(), caption, sizeof caption);
    items.push_back(MadeItem("BUTTON", caption, ex ? kGroupBoxStyle : kGroupBoxClassicStyle, kGroupBoxExStyle, 4, 0,
                             80, 32, SDK_PLACE_PANEL_BOX, form));
  }
  // 1 with a caption box in front, otherwise 0. With a caption and three template items, the own
  // ones are 1 to 3 and a separator would be item 4.
  m_lFirstOwn = items.size();
  for (const win32::ui::DialogItem& source : t->items) {
    auto item = std::make_unique<SDKDialogItem>();
    if (!(ex ? item->ReadEx(source) : item->Read(source))) return false;
    items.push_back(std::move(item));
  }
  m_lOwnCount = items.size() - m_lFirstOwn;
  if (panel.side == 0 || panel.side == 3)
    items.push_back(MadeItem("STATIC", "", kSeparatorStyle, 0, 0, static_cast<int16_t>(cy - 2), 300, 1,
                             SDK_PLACE_SHEET_WIDTH, form));
  return true;
}

void SDKDialogTemplate::PlaceItems(HWND window, int32_t dx, int32_t dy) {
  // Every item needs its pixel position first, because the right alignment below works with
  // pixels.
  for (auto& item : items) item->MapRect(window, dx, dy);
  // The last marker among the template's own items.
  size_t marker = SIZE_MAX;
  // The added caption box and separator lie outside this range and are never moved.
  for (size_t i = m_lFirstOwn; i < m_lFirstOwn + m_lOwnCount; ++i)
    if (IsMarker(items[i]->title)) marker = i;
  if (marker == SIZE_MAX) return;
  HWND tab = reinterpret_cast<HWND>(SendMessageA(window, PSM_GETTABCONTROL, 0, 0));
  if (!tab) return;
  RECT r{};
  GetWindowRect(tab, &r);
  // The rectangle is converted as two points, from screen to client coordinates, to match the
  // items' pixel positions.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  int32_t edge = r.right;
  // From the last own item back to the one after the marker: each ends at
  // the edge, which then moves left by the item's width and its former gap.
  for (size_t i = m_lFirstOwn + m_lOwnCount; i-- > marker + 1;) {
    SDKDialogItem& item = *items[i];
    const SDKDialogItem& before = *items[i - 1];
    const int32_t gap = item.px - (before.px + before.pcx);
    // With the edge at 400, a last item at 160, 40 wide, after one ending at 150, moves to 360 and
    // the edge to 350. Going backwards keeps the item before it at its old place while the gap is
    // measured.
    item.px = edge - item.pcx;
    edge = item.px - gap;
  }
}
