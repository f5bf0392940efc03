// The list view: rows of items with subitems under columns, item state
// (selection, focus, state images), owner-drawn rows, hit testing, search,
// the selection mark, and the LVN_ / NM_ notifications.
//
// Layout: every view is laid out as rows (the report view; the icon, small
// icon and list views use the same rows without a header). The header, when
// shown (LVS_REPORT without LVS_NOCOLUMNHEADER), is the font height + 4
// pixels. A row is max(font height + 3, tallest image + 1) pixels high, or
// what the parent answers to WM_MEASUREITEM for LVS_OWNERDRAWFIXED. In the
// first column the state image comes first, then the small image, then the
// label; texts sit 6 pixels inside their cells, and LVSCW_AUTOSIZE makes a
// column the widest text plus 12 (plus the images in the first column).
//
// State changes ask the parent first (LVN_ITEMCHANGING; a non-zero answer
// refuses) and report after (LVN_ITEMCHANGED). One item at most has the
// focus; with LVS_SINGLESEL one item at most is selected, and selecting one
// deselects the others first.
#include <cstring>
#include <string>
#include <vector>

#include "comctl.h"

namespace win32::ui::comctl {
namespace {

constexpr int kTextPad = 6;
constexpr int kHeaderExtra = 4;
constexpr int kRowExtra = 3;
// Also the width listViewItemPoint assumes for a check box in a row that has no state image.
constexpr int kCheckSize = 16;

struct Column {
  std::string text;
  int width = 0;
  int fmt = LVCFMT_LEFT;
  // Index into Item::texts, independent of the column's position, so inserting or deleting a
  // column does not move the texts of the others.
  int subItem = 0;
};

struct Item {
  std::vector<std::string> texts;  // by subitem
  // LVIS_ bits, with the state image number in the bits of LVIS_STATEIMAGEMASK. That number counts
  // from 1, and 0 means no image.
  UINT state = 0;
  // Index into the small image list; paintRow draws no image for a negative one.
  int image = 0;
  LPARAM param = 0;
  // Counted in widths of the small image, not in pixels.
  int indent = 0;
};

// A notification can make the parent delete items or destroy the view while a method is still
// running. Code that goes on after one therefore fetches the state again with stateFor and checks
// the index again, instead of keeping pointers or references from before.
struct ListViewState : ControlState {
  std::vector<Column> columns;
  std::vector<Item> items;
  // Indexed by LVSIL_NORMAL, LVSIL_SMALL and LVSIL_STATE; layout and drawing use the last two.
  HIMAGELIST images[3] = {nullptr, nullptr, nullptr};
  HIMAGELIST ownChecks = nullptr;  // the state images made for LVS_EX_CHECKBOXES
  DWORD exStyle = 0;
  // Anchor of a Shift+click range, or -1 for none. Inserting and deleting items shift it so that
  // it stays on the same item.
  int mark = -1;
  // Index of the first row shown. updateScroll keeps it between 0 and the item count less one
  // page.
  int top = 0;
  // Set by WM_SETFONT and not deleted by the view; while it is null, fontOf supplies the stock GUI
  // font.
  HFONT font = nullptr;
  // CLR_DEFAULT is resolved by colorOr at each use, so such a color follows the system setting.
  COLORREF bk = CLR_DEFAULT, text = CLR_DEFAULT, textBk = CLR_DEFAULT;
  int measured = 0;  // row height answered by WM_MEASUREITEM
  bool focused = false;
  int pressed = -2;  // item under the left button down (-1 none, -2 no press)
  POINT pressPoint{};
};

ListViewState* stateFor(HWND h) { return stateOf<ListViewState>(h); }

bool report(HWND h) { return (styleOf(h) & LVS_TYPEMASK) == LVS_REPORT; }

COLORREF colorOr(COLORREF c, int sys) { return c == CLR_DEFAULT ? GetSysColor(sys) : c; }

HFONT fontOf(const ListViewState& s) { return s.font ? s.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// Measures on a memory DC, so it works outside painting. The old font goes back in before the DC
// is deleted, because a DC should not be deleted with a caller's font selected.
int fontHeight(const ListViewState& s) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, fontOf(s));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  return tm.tmHeight;
}

int textWidth(const ListViewState& s, const std::string& text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, fontOf(s));
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  return size.cx;
}

// A missing list measures 0 by 0, so its part of the row collapses and the parts after it move
// left.
void imageSize(HIMAGELIST l, int* cx, int* cy) {
  *cx = *cy = 0;
  if (l) imageListSize(l, cx, cy);
}

int headerHeight(HWND h, const ListViewState& s) {
  if (!report(h) || (styleOf(h) & LVS_NOCOLUMNHEADER)) return 0;
  return fontHeight(s) + kHeaderExtra;
}

// With a 13-pixel font and 16-pixel state images the row is max(13 + 3, 16 + 1) = 17 pixels. For
// owner-drawn rows the value is cached in measured, and setting measured back to 0 makes the next
// call ask the parent again.
int rowHeight(HWND h, ListViewState& s) {
  if ((styleOf(h) & LVS_OWNERDRAWFIXED) && s.measured > 0) return s.measured;
  int sx, sy, ix, iy;
  imageSize(s.images[LVSIL_STATE], &sx, &sy);
  imageSize(s.images[LVSIL_SMALL], &ix, &iy);
  int height = std::max(fontHeight(s) + kRowExtra, std::max(sy, iy) + 1);
  // measured is filled before the parent is asked, so a handler that sends the view a message
  // needing the row height gets the default instead of starting a second WM_MEASUREITEM.
  if ((styleOf(h) & LVS_OWNERDRAWFIXED) && s.measured == 0) {
    // The owner chooses the height once (again after a new font).
    s.measured = height;
    MEASUREITEMSTRUCT mis{ODT_LISTVIEW, static_cast<UINT>(GetDlgCtrlID(h)), 0, 0, static_cast<UINT>(height), 0};
    if (HWND parent = GetParent(h)) send(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    // An answer of 0 keeps the default height, which also keeps the divisions by the row height
    // valid.
    if (mis.itemHeight > 0) s.measured = static_cast<int>(mis.itemHeight);
    return s.measured;
  }
  return height;
}

// Without columns to add up, a row is as wide as the client area.
int totalWidth(HWND h, const ListViewState& s) {
  if (!report(h) || s.columns.empty()) return clientOf(h).right;
  int w = 0;
  for (auto& c : s.columns) w += c.width;
  return w;
}

// Counts whole rows: 200 pixels of client height, a 17-pixel header and 17-pixel rows give 183 /
// 17 = 10. The minimum of 1 covers a view too small for one row.
int perPage(HWND h, ListViewState& s) {
  RECT c = clientOf(h);
  return std::max(1, (c.bottom - headerHeight(h, s)) / rowHeight(h, s));
}

int count(const ListViewState& s) { return static_cast<int>(s.items.size()); }
bool validIndex(const ListViewState& s, int i) { return i >= 0 && i < count(s); }

// The x of a column's left edge and its width; the first column when there are none.
void columnSpan(HWND h, const ListViewState& s, int column, int* left, int* width) {
  *left = 0;
  if (!report(h) || s.columns.empty()) {
    *width = column == 0 ? clientOf(h).right : 0;
    return;
  }
  // Stops at the last column, so a column number past the end yields the right edge of the columns
  // and width 0.
  for (int i = 0; i < column && i < static_cast<int>(s.columns.size()); ++i) *left += s.columns[static_cast<size_t>(i)].width;
  *width = column < static_cast<int>(s.columns.size()) ? s.columns[static_cast<size_t>(column)].width : 0;
}

// A view without columns still asks for column 0, and the fallback then gives subitem 0, the
// item's own text.
int subItemOfColumn(const ListViewState& s, int column) {
  return column < static_cast<int>(s.columns.size()) ? s.columns[static_cast<size_t>(column)].subItem : column;
}

// An item stores texts just up to the highest subitem set so far, so a missing one reads as empty.
// The static string gives the returned reference something lasting to refer to.
const std::string& textOf(const Item& item, int sub) {
  static const std::string empty;
  return sub >= 0 && sub < static_cast<int>(item.texts.size()) ? item.texts[static_cast<size_t>(sub)] : empty;
}

// Parts of an item's row in client coordinates.
struct RowParts {
  RECT bounds, state, icon, label;
};

// Works by arithmetic for an index with no item too, which hitTest relies on. With a 17-pixel
// header, 17-pixel rows and top at 5, item 7 starts at y = 17 + 2 * 17 = 51. With 16-pixel state
// and small images and an indent of 1, the state image spans 16 to 32, the icon 32 to 48, and the
// label runs from 48 to the end of the first column.
RowParts partsOf(HWND h, ListViewState& s, int index) {
  int rh = rowHeight(h, s);
  int top = headerHeight(h, s) + (index - s.top) * rh;
  RowParts p{};
  p.bounds = RECT{0, top, totalWidth(h, s), top + rh};
  int sx, sy, ix, iy;
  imageSize(s.images[LVSIL_STATE], &sx, &sy);
  imageSize(s.images[LVSIL_SMALL], &ix, &iy);
  int left = validIndex(s, index) ? s.items[static_cast<size_t>(index)].indent * std::max(ix, 1) : 0;
  // The indent is measured in small images, so without that list it has no effect.
  if (!s.images[LVSIL_SMALL]) left = 0;
  int c0l, c0w;
  columnSpan(h, s, 0, &c0l, &c0w);
  p.state = RECT{left, top, left + sx, top + rh};
  p.icon = RECT{p.state.right, top, p.state.right + ix, top + rh};
  // The max keeps the label from getting a negative width when the images are wider than the first
  // column.
  p.label = RECT{p.icon.right, top, std::max(p.icon.right, c0l + c0w), top + rh};
  return p;
}

void updateScroll(HWND h, ListViewState& s) {
  int page = perPage(h, s);
  // With fewer items than a page the min goes negative and the max brings it back to 0. The page
  // must be computed first, as resizing or a new row height changes it.
  s.top = std::max(0, std::min(s.top, count(s) - page));
  // The range is inclusive and the page is taken off by the scroll bar: 30 items with a page of 10
  // give the range 0 to 29 and a last position of 20, the same limit as for top.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count(s) - 1), static_cast<UINT>(page), s.top, 0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
}

// To be called after a change to the number of items or to the layout, as it corrects top before
// the repaint.
void changed(HWND h, ListViewState& s) {
  updateScroll(h, s);
  InvalidateRect(h, nullptr, TRUE);
}

// Returns the parent's answer, which matters for LVN_ITEMCHANGING and LVN_DELETEALLITEMS; for the
// other codes sent through here it is ignored.
LRESULT tellItem(HWND h, UINT code, int item, UINT newState, UINT oldState, UINT what, LPARAM param) {
  NMLISTVIEW nm{};
  nm.iItem = item;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = what;
  nm.lParam = param;
  nm.ptAction = POINT{-1, -1};
  return notifyParent(h, code, &nm.hdr);
}

// setState and clearOthers call each other. The recursion ends after one level, because clearing
// bits newly sets neither the focus nor the selection.
bool setState(HWND h, int index, UINT state, UINT mask);

// Clears bits from every item but one, each with its notifications.
void clearOthers(HWND h, int except, UINT bits) {
  // The state and the count are read again in each round, since setState notifies the parent,
  // which may have removed items or the view.
  for (int i = 0;; ++i) {
    ListViewState* s = stateFor(h);
    if (!s || i >= count(*s)) break;
    if (i != except && (s->items[static_cast<size_t>(i)].state & bits)) setState(h, i, 0, bits);
  }
}

// True means the item now has the state, including when nothing had to change and nobody was told.
// False means a bad index, a refusal by the parent, or an item that was gone before the change
// could be stored.
bool setState(HWND h, int index, UINT state, UINT mask) {
  ListViewState* s = stateFor(h);
  if (!s || !validIndex(*s, index)) return false;
  Item& item = s->items[static_cast<size_t>(index)];
  UINT old = item.state;
  // Bits outside the mask stay: from selected and focused (3), state 0 with mask LVIS_SELECTED (2)
  // leaves focused (1).
  UINT now = (old & ~mask) | (state & mask);
  if (now == old) return true;
  if (tellItem(h, LVN_ITEMCHANGING, index, now, old, LVIF_STATE, item.param)) return false;
  // Taking the focus or the single selection takes it from the others first.
  if ((now & ~old & LVIS_FOCUSED)) clearOthers(h, index, LVIS_FOCUSED);
  if ((now & ~old & LVIS_SELECTED) && (styleOf(h) & LVS_SINGLESEL)) clearOthers(h, index, LVIS_SELECTED);
  // The notifications above may have moved or removed items, so the earlier reference must not be
  // used from here on.
  s = stateFor(h);
  if (!s || !validIndex(*s, index)) return false;
  Item& again = s->items[static_cast<size_t>(index)];
  old = again.state;
  // Merged again from the current bits, so that a change the parent made to other bits while it
  // was being asked is not overwritten.
  again.state = (old & ~mask) | (state & mask);
  LPARAM param = again.param;
  InvalidateRect(h, nullptr, FALSE);
  tellItem(h, LVN_ITEMCHANGED, index, again.state, old, LVIF_STATE, param);
  return true;
}

// Scrolls as little as possible: a row above the view becomes the first one shown, a row below it
// the last. With top 0 and a page of 10, item 12 gives top 3, which shows rows 3 to 12.
void ensureVisible(HWND h, ListViewState& s, int index) {
  if (!validIndex(s, index)) return;
  int page = perPage(h, s);
  if (index < s.top) s.top = index;
  else if (index >= s.top + page) s.top = index - page + 1;
  changed(h, s);
}

// Selects and focuses one item as a click or an arrow key does.
// The item taking the focus makes the others give up their focus first and
// their selection after, so that a deselection is seen on its own.
void selectOnly(HWND h, int index) {
  setState(h, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // Without LVS_SINGLESEL the call above leaves the other selections alone, so they are cleared
  // here. With that style they have been dealt with already.
  clearOthers(h, index, LVIS_SELECTED);
  if (ListViewState* s = stateFor(h)) {
    s->mark = index;
    ensureVisible(h, *s, index);
  }
}

// State image 1 is the empty box and 2 the ticked one. Whatever is not 2 becomes 2, so an item
// without a state image is ticked by the first toggle. Going through setState lets the parent
// refuse the change and hear about it.
void toggleCheck(HWND h, int index) {
  ListViewState* s = stateFor(h);
  if (!s || !validIndex(*s, index)) return;
  UINT image = (s->items[static_cast<size_t>(index)].state & LVIS_STATEIMAGEMASK) >> 12;
  setState(h, index, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

// Two 16-pixel images: an empty and a ticked check box.
HIMAGELIST makeCheckImages() {
  HIMAGELIST l = ImageList_Create(kCheckSize, kCheckSize, ILC_COLOR32 | ILC_MASK, 2, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  // One strip holds both images side by side; ImageList_AddMasked cuts it into pieces of the
  // list's image width.
  HBITMAP bmp = CreateBitmap(kCheckSize * 2, kCheckSize, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT all{0, 0, kCheckSize * 2, kCheckSize};
  // Magenta marks the background; ImageList_AddMasked turns the pixels of this color transparent,
  // so both places must use the same value.
  fillColor(dc, all, RGB(255, 0, 255));
  for (int i = 0; i < 2; ++i) {
    // The box is 13 pixels wide inside its 16-pixel cell: 2 to 15 for the first image and 18 to 31
    // for the second.
    RECT box{i * kCheckSize + 2, 2, i * kCheckSize + 15, 15};
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (i ? DFCS_CHECKED : 0));
  }
  // The bitmap has to leave the DC before the image list reads it, since a bitmap can be selected
  // into just one DC at a time.
  SelectObject(dc, old);
  DeleteDC(dc);
  ImageList_AddMasked(l, bmp, RGB(255, 0, 255));
  DeleteObject(bmp);
  return l;
}

void setExStyle(HWND h, ListViewState& s, DWORD mask, DWORD style) {
  // A mask of 0 stands for all bits, so the whole extended style is replaced.
  if (!mask) mask = 0xFFFFFFFFu;
  DWORD before = s.exStyle;
  s.exStyle = (s.exStyle & ~mask) | (style & mask);
  // Work is done just when the check box bit turns on or off; setting it again leaves the items
  // and lists as they are.
  if ((s.exStyle & ~before) & LVS_EX_CHECKBOXES) {
    // A state image list the parent has set is kept and used for the boxes; otherwise the view
    // makes its own and records it in ownChecks.
    if (!s.images[LVSIL_STATE]) s.images[LVSIL_STATE] = s.ownChecks = makeCheckImages();
    for (auto& item : s.items)
      if (!(item.state & LVIS_STATEIMAGEMASK)) item.state |= INDEXTOSTATEIMAGEMASK(1);
  } else if ((before & ~s.exStyle) & LVS_EX_CHECKBOXES) {
    // A list from the parent stays in place; the view's own is taken out before it is destroyed.
    // The items keep their state image numbers, so ticks return if check boxes are turned on
    // again.
    if (s.images[LVSIL_STATE] == s.ownChecks) s.images[LVSIL_STATE] = nullptr;
    ImageList_Destroy(s.ownChecks);
    s.ownChecks = nullptr;
  }
  changed(h, s);
}

// The initial state is stored directly, without LVN_ITEMCHANGING or LVN_ITEMCHANGED; the parent
// just gets LVN_INSERTITEM, after the item is in place. The result is the index used, or -1 for a
// subitem.
int insertItem(HWND h, ListViewState& s, const LVITEMA& in) {
  if (in.iSubItem != 0) return -1;
  // An index past the end appends: 99 in a view of 3 items becomes 3. A negative one inserts at
  // the front.
  int at = std::max(0, std::min(in.iItem, count(s)));
  Item item;
  // Even without a text the entry for subitem 0 is created.
  item.texts.push_back((in.mask & LVIF_TEXT) && in.pszText ? in.pszText : "");
  if (in.mask & LVIF_STATE) item.state = in.state & in.stateMask;
  if (in.mask & LVIF_IMAGE) item.image = in.iImage;
  if (in.mask & LVIF_PARAM) item.param = in.lParam;
  if (in.mask & LVIF_INDENT) item.indent = in.iIndent;
  if ((s.exStyle & LVS_EX_CHECKBOXES) && !(item.state & LVIS_STATEIMAGEMASK)) item.state |= INDEXTOSTATEIMAGEMASK(1);
  // A new item that comes focused (or singly selected) takes that from the others.
  for (auto& other : s.items) {
    if (item.state & LVIS_FOCUSED) other.state &= ~LVIS_FOCUSED;
    if ((item.state & LVIS_SELECTED) && (styleOf(h) & LVS_SINGLESEL)) other.state &= ~LVIS_SELECTED;
  }
  s.items.insert(s.items.begin() + at, std::move(item));
  // Keeps the mark on its item: with the mark at 2, inserting at 1 or 2 moves it to 3. A mark of
  // -1 stays, as the index is at least 0.
  if (s.mark >= at) ++s.mark;
  changed(h, s);
  tellItem(h, LVN_INSERTITEM, at, 0, 0, 0, in.mask & LVIF_PARAM ? in.lParam : 0);
  return at;
}

bool deleteItem(HWND h, int index) {
  ListViewState* s = stateFor(h);
  if (!s || !validIndex(*s, index)) return false;
  // Sent while the item still exists, so the parent can read it and release what its param refers
  // to.
  tellItem(h, LVN_DELETEITEM, index, 0, 0, 0, s->items[static_cast<size_t>(index)].param);
  s = stateFor(h);
  // The parent may have deleted items while handling the notification, so the index is checked
  // again before the erase.
  if (!s || !validIndex(*s, index)) return false;
  s->items.erase(s->items.begin() + index);
  // Losing the marked item clears the mark; losing one before it moves the mark down with its
  // item.
  if (s->mark == index) s->mark = -1;
  else if (s->mark > index) --s->mark;
  changed(h, *s);
  return true;
}

// The items stay in place during the notifications, so each index sent matches the item it names,
// and they are cleared together at the end. WM_DESTROY also comes through here, which gives the
// parent its chance to free data kept for the items.
void deleteAll(HWND h) {
  ListViewState* s = stateFor(h);
  if (!s) return;
  // A parent that answers non-zero does not want one notification per item.
  if (!s->items.empty() && !tellItem(h, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0)) {
    for (int i = 0;; ++i) {
      s = stateFor(h);
      if (!s || i >= count(*s)) break;
      tellItem(h, LVN_DELETEITEM, i, 0, 0, 0, s->items[static_cast<size_t>(i)].param);
    }
  }
  s = stateFor(h);
  if (!s) return;
  s->items.clear();
  s->mark = -1;
  s->top = 0;
  changed(h, *s);
}

// The capacity includes the terminating zero: "Report" into 4 bytes gives "Rep" and the result 3.
// With no buffer or no capacity nothing is written and the result is 0.
int copyText(const std::string& text, LPSTR out, int capacity) {
  if (!out || capacity <= 0) return 0;
  int n = std::min(static_cast<int>(text.size()), capacity - 1);
  std::memcpy(out, text.data(), static_cast<size_t>(n));
  out[n] = 0;
  return n;
}

// The subitem matters just for the text; state, image, param and indent come from the item as a
// whole. The mask chooses which fields of the caller's structure are written.
bool getItem(ListViewState& s, LVITEMA* it) {
  if (!it || !validIndex(s, it->iItem)) return false;
  const Item& item = s.items[static_cast<size_t>(it->iItem)];
  if (it->mask & LVIF_TEXT) copyText(textOf(item, it->iSubItem), it->pszText, it->cchTextMax);
  if (it->mask & LVIF_STATE) it->state = item.state & it->stateMask;
  if (it->mask & LVIF_IMAGE) it->iImage = item.image;
  if (it->mask & LVIF_PARAM) it->lParam = item.param;
  if (it->mask & LVIF_INDENT) it->iIndent = item.indent;
  return true;
}

// The caller has checked the index and that sub is not negative. Setting subitem 3 of an item with
// one text grows the list to four, with empty strings between; a null text is stored as empty.
void setText(ListViewState& s, int index, int sub, LPCSTR text) {
  Item& item = s.items[static_cast<size_t>(index)];
  if (sub >= static_cast<int>(item.texts.size())) item.texts.resize(static_cast<size_t>(sub) + 1);
  item.texts[static_cast<size_t>(sub)] = text ? text : "";
}

// Text, image, param and indent change together under one pair of notifications, then the state
// follows through setState with its own pair. If the parent refuses the first group, the state is
// not touched either.
bool setItem(HWND h, const LVITEMA* it) {
  ListViewState* s = stateFor(h);
  if (!s || !it || !validIndex(*s, it->iItem) || it->iSubItem < 0) return false;
  int index = it->iItem;
  // LVIF_STATE is left out on purpose here, as setState handles it at the end.
  UINT what = it->mask & (LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_INDENT);
  // A subitem has nothing but a text to set, and that change is not announced to the parent.
  if (it->iSubItem > 0) {
    if (it->mask & LVIF_TEXT) setText(*s, index, it->iSubItem, it->pszText);
    InvalidateRect(h, nullptr, FALSE);
    return true;
  }
  if (what) {
    Item& item = s->items[static_cast<size_t>(index)];
    if (tellItem(h, LVN_ITEMCHANGING, index, item.state, item.state, what, item.param)) return false;
    s = stateFor(h);
    if (!s || !validIndex(*s, index)) return false;
    Item& again = s->items[static_cast<size_t>(index)];
    // setText may reallocate the item's texts but not the items, so the reference held in again
    // stays valid.
    if (it->mask & LVIF_TEXT) setText(*s, index, 0, it->pszText);
    if (it->mask & LVIF_IMAGE) again.image = it->iImage;
    if (it->mask & LVIF_PARAM) again.param = it->lParam;
    if (it->mask & LVIF_INDENT) again.indent = it->iIndent;
    InvalidateRect(h, nullptr, FALSE);
    tellItem(h, LVN_ITEMCHANGED, index, again.state, again.state, what, again.param);
  }
  if (it->mask & LVIF_STATE) return setState(h, index, it->state, it->stateMask);
  return true;
}

// Flags ask for bits that must be present; with neither flag each item matches.
bool matchesState(const Item& item, UINT flags) {
  if ((flags & LVNI_SELECTED) && !(item.state & LVIS_SELECTED)) return false;
  if ((flags & LVNI_FOCUSED) && !(item.state & LVIS_FOCUSED)) return false;
  return true;
}

// The start item itself is not examined. From 3 the search goes on with 4, or with 2 under
// LVNI_ABOVE. A start of -1 covers the whole list going down and finds nothing going up.
int nextItem(const ListViewState& s, int start, UINT flags) {
  int n = count(s);
  if (flags & LVNI_ABOVE) {
    for (int i = std::min(start, n) - 1; i >= 0; --i)
      if (matchesState(s.items[static_cast<size_t>(i)], flags)) return i;
    return -1;
  }
  for (int i = std::max(start + 1, 0); i < n; ++i)
    if (matchesState(s.items[static_cast<size_t>(i)], flags)) return i;
  return -1;
}

int findItem(const ListViewState& s, int start, const LVFINDINFOA* f) {
  if (!f) return -1;
  int n = count(s);
  // Also prevents the remainder by n below from dividing by zero.
  if (n == 0) return -1;
  int from = start < 0 ? 0 : start + 1;
  // With 5 items and start 2, a plain search looks at 3 and 4, while a wrapping one takes 5 steps:
  // 3, 4, 0, 1 and last 2, the start item itself. A start at or past the last item gives 0 steps
  // without LVFI_WRAP.
  int steps = (f->flags & LVFI_WRAP) ? n : n - std::min(from, n);
  for (int k = 0; k < steps; ++k) {
    int i = (from + k) % n;
    const Item& item = s.items[static_cast<size_t>(i)];
    // A search by param takes precedence; string flags given with it are ignored.
    if (f->flags & LVFI_PARAM) {
      if (item.param == f->lParam) return i;
      continue;
    }
    // Without a string flag or a string no item can match, so the search ends with -1.
    if (!(f->flags & (LVFI_STRING | LVFI_PARTIAL)) || !f->psz) continue;
    const std::string& t = textOf(item, 0);
    size_t len = std::strlen(f->psz);
    // A partial search compares the beginning of the text, over the length of the search string,
    // and works without LVFI_STRING.
    if (f->flags & LVFI_PARTIAL) {
      if (t.size() >= len && equalsNoCase(t.substr(0, len), f->psz)) return i;
    } else if (equalsNoCase(t, f->psz)) {
      return i;
    }
  }
  return -1;
}

// Fills flags, iItem and iSubItem, and returns the same index as iItem, -1 for a miss. Points
// outside the client area combine flags, for example LVHT_ABOVE with LVHT_TOLEFT, and a point on
// the header counts as above.
int hitTest(HWND h, ListViewState& s, LVHITTESTINFO* info, bool subItems) {
  if (!info) return -1;
  info->flags = 0;
  info->iItem = -1;
  info->iSubItem = 0;
  POINT p = info->pt;
  RECT c = clientOf(h);
  int header = headerHeight(h, s);
  if (p.y < header) info->flags |= LVHT_ABOVE;
  if (p.y >= c.bottom) info->flags |= LVHT_BELOW;
  if (p.x < 0) info->flags |= LVHT_TOLEFT;
  if (p.x >= c.right) info->flags |= LVHT_TORIGHT;
  if (info->flags) return -1;
  // With a 17-pixel header, 17-pixel rows and top at 5, y = 60 gives 5 + 43 / 17 = 7. The header
  // test above ensures that the division gets no negative value.
  int index = s.top + (p.y - header) / rowHeight(h, s);
  RowParts parts = partsOf(h, s, index);
  bool fullRow = (s.exStyle & LVS_EX_FULLROWSELECT) != 0;
  // Below the last item, or to the right of the last column, there is nothing to hit, even with
  // full-row selection.
  if (!validIndex(s, index) || p.x >= parts.bounds.right) {
    info->flags = LVHT_NOWHERE;
    return -1;
  }
  // The images are tested before the label, so with full-row selection or subitem testing a point
  // on the check box is still reported as the state icon, and just the rest of the row counts as
  // label.
  if (PtInRect(&parts.state, p)) info->flags = LVHT_ONITEMSTATEICON;
  else if (PtInRect(&parts.icon, p)) info->flags = LVHT_ONITEMICON;
  else if (PtInRect(&parts.label, p) || fullRow || subItems) info->flags = LVHT_ONITEMLABEL;
  else info->flags = LVHT_NOWHERE;
  if (info->flags == LVHT_NOWHERE) return -1;
  info->iItem = index;
  if (subItems && report(h)) {
    // Walks the columns by their widths; iSubItem keeps its 0 when none contains the point, and a
    // column of width 0 cannot be hit.
    int left = 0;
    for (size_t i = 0; i < s.columns.size(); ++i) {
      if (p.x >= left && p.x < left + s.columns[i].width) info->iSubItem = s.columns[i].subItem;
      left += s.columns[i].width;
    }
  }
  return index;
}

int autoWidth(HWND h, ListViewState& s, int column, bool useHeader) {
  int sub = subItemOfColumn(s, column);
  int w = 0;
  for (auto& item : s.items) w = std::max(w, textWidth(s, textOf(item, sub)) + 2 * kTextPad);
  // The left edge of a label is where the images end. A widest text of 80 pixels needs 80 + 12 =
  // 92, and 108 when a 16-pixel icon stands before it.
  if (column == 0 && !s.items.empty()) w += partsOf(h, s, s.top).label.left;
  if (useHeader && column < static_cast<int>(s.columns.size())) {
    w = std::max(w, textWidth(s, s.columns[static_cast<size_t>(column)].text) + 2 * kTextPad);
    // The last column fills what the others leave of the client area.
    if (column == static_cast<int>(s.columns.size()) - 1) {
      int left, width;
      columnSpan(h, s, column, &left, &width);
      // In a client area 300 pixels wide, a last column starting at 220 becomes at least 80 wide.
      w = std::max(w, clientOf(h).right - left);
    }
  }
  return w;
}

// The caller sets the font, the text color and the background mode. A cell no wider than its two
// pads gets no text, and DT_NOPREFIX keeps an ampersand visible as a character.
void drawCellText(HDC dc, const std::string& text, RECT r, int fmt) {
  r.left += kTextPad;
  r.right -= kTextPad;
  if (r.right <= r.left) return;
  UINT align = fmt == LVCFMT_RIGHT ? DT_RIGHT : fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// Draws one row on a DC prepared by paint, which has selected the font and set the clipping. The
// index must be valid. An owner-drawn row is handed to the parent complete, with none of the
// view's own drawing.
void paintRow(HWND h, ListViewState& s, HDC dc, int index) {
  const Item& item = s.items[static_cast<size_t>(index)];
  RowParts parts = partsOf(h, s, index);
  // A selection without keyboard focus is hidden unless LVS_SHOWSELALWAYS is set.
  bool shown = (item.state & LVIS_SELECTED) && (s.focused || (styleOf(h) & LVS_SHOWSELALWAYS));
  if (styleOf(h) & LVS_OWNERDRAWFIXED) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_LISTVIEW;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    dis.itemID = static_cast<UINT>(index);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (shown ? ODS_SELECTED : 0) | ((item.state & LVIS_FOCUSED) && s.focused ? ODS_FOCUS : 0) |
                    (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = parts.bounds;
    dis.itemData = static_cast<ULONG_PTR>(item.param);
    if (HWND parent = GetParent(h)) send(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  // The highlight begins at the label, so the state image and the icon stay outside it even with
  // full-row selection.
  RECT lit = (s.exStyle & LVS_EX_FULLROWSELECT) ? RECT{parts.label.left, parts.bounds.top, parts.bounds.right,
                                                       parts.bounds.bottom}
                                                : parts.label;
  COLORREF fg = colorOr(s.text, COLOR_WINDOWTEXT);
  if (shown) {
    // Without the focus a selection that stays visible is drawn in the button face color instead
    // of the highlight color.
    fillColor(dc, lit, GetSysColor(s.focused ? COLOR_HIGHLIGHT : COLOR_3DFACE));
  } else if (s.textBk != CLR_DEFAULT && s.textBk != CLR_NONE) {
    fillColor(dc, parts.label, s.textBk);
  }
  // The shift brings the image number down from bits 12 and up; it counts from 1, hence the minus
  // 1 when the list is drawn.
  UINT stateImage = (item.state & LVIS_STATEIMAGEMASK) >> 12;
  if (stateImage && s.images[LVSIL_STATE]) {
    int cx, cy;
    imageSize(s.images[LVSIL_STATE], &cx, &cy);
    ImageList_Draw(s.images[LVSIL_STATE], static_cast<int>(stateImage) - 1, dc, parts.state.left,
                   parts.bounds.top + (parts.bounds.bottom - parts.bounds.top - cy) / 2, ILD_NORMAL);
  }
  if (s.images[LVSIL_SMALL] && item.image >= 0) {
    int cx, cy;
    imageSize(s.images[LVSIL_SMALL], &cx, &cy);
    ImageList_Draw(s.images[LVSIL_SMALL], item.image, dc, parts.icon.left,
                   parts.bounds.top + (parts.bounds.bottom - parts.bounds.top - cy) / 2, ILD_TRANSPARENT);
  }
  SetBkMode(dc, TRANSPARENT);
  // At least one pass, so that the item text appears in a report view that has no columns yet.
  size_t columns = report(h) ? std::max<size_t>(1, s.columns.size()) : 1;
  for (size_t c = 0; c < columns; ++c) {
    int left, width;
    columnSpan(h, s, static_cast<int>(c), &left, &width);
    // drawCellText adds a 6-pixel pad, so the first cell starts 4 pixels early: a label at 32
    // gives a cell at 28 and text at 34, 2 pixels after the images.
    RECT cell = c == 0 ? RECT{parts.label.left - kTextPad + 2, parts.bounds.top, left + width, parts.bounds.bottom}
                       : RECT{left, parts.bounds.top, left + width, parts.bounds.bottom};
    // Without full-row selection just the first column lies on the highlight, so the other texts
    // keep the normal color.
    bool inLit = shown && s.focused && (c == 0 || (s.exStyle & LVS_EX_FULLROWSELECT));
    SetTextColor(dc, inLit ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
    // The two low bits of the format hold the alignment; the mask drops the other LVCFMT_ flags,
    // which drawCellText does not expect.
    int fmt = c < s.columns.size() ? s.columns[c].fmt & 3 : LVCFMT_LEFT;
    drawCellText(dc, textOf(item, subItemOfColumn(s, static_cast<int>(c))), cell, c == 0 ? LVCFMT_LEFT : fmt);
  }
  if ((item.state & LVIS_FOCUSED) && s.focused) DrawFocusRect(dc, &lit);
}

void paint(HWND h, ListViewState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c = clientOf(h);
  // Fills the whole client area because WM_ERASEBKGND erases nothing; with CLR_NONE whatever is
  // there stays.
  if (s.bk != CLR_NONE) fillColor(dc, c, colorOr(s.bk, COLOR_WINDOW));
  HGDIOBJ oldFont = SelectObject(dc, fontOf(s));
  int header = headerHeight(h, s);
  if (header > 0) {
    RECT bar{0, 0, c.right, header};
    fillColor(dc, bar, GetSysColor(COLOR_3DFACE));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    int left = 0;
    for (auto& col : s.columns) {
      RECT r{left, 0, left + col.width, header};
      DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
      drawCellText(dc, col.text, r, col.fmt & 3);
      left += col.width;
    }
  }
  // Set after the header is drawn, so that rows cannot paint over it.
  IntersectClipRect(dc, 0, header, c.right, c.bottom);
  int rh = rowHeight(h, s);
  // Goes on until a row would start below the client area, so a row cut off at the bottom is drawn
  // too, though perPage does not count it.
  for (int i = s.top; i < count(s) && header + (i - s.top) * rh < c.bottom; ++i) paintRow(h, s, dc, i);
  // The view's font has to be out of the DC before EndPaint gives the DC back.
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

void scrollTo(HWND h, ListViewState& s, int top) {
  // Callers may pass values beyond either end: with 30 items and a page of 10, a request for 30
  // becomes 20.
  s.top = std::max(0, std::min(top, count(s) - perPage(h, s)));
  changed(h, s);
}

UINT keyFlags() {
  UINT f = 0;
  // GetKeyState sets the high bit while a key is down, which makes the result negative.
  if (GetKeyState(VK_CONTROL) < 0) f |= MK_CONTROL;
  if (GetKeyState(VK_SHIFT) < 0) f |= MK_SHIFT;
  return f;
}

// Expects a valid index or a negative one for empty space. Ctrl toggles one item, Shift selects a
// range from the mark, and a plain click selects one item alone; with LVS_SINGLESEL both modifiers
// act as a plain click.
void clickSelect(HWND h, int index, UINT flags) {
  ListViewState* s = stateFor(h);
  if (!s) return;
  bool multi = !(styleOf(h) & LVS_SINGLESEL);
  if (index < 0) {
    // No item has index -1, so none is spared. With Ctrl or Shift held, a click on empty space
    // leaves the selection alone.
    if (!(flags & (MK_CONTROL | MK_SHIFT))) clearOthers(h, -1, LVIS_SELECTED);
    return;
  }
  if (multi && (flags & MK_CONTROL)) {
    UINT sel = s->items[static_cast<size_t>(index)].state & LVIS_SELECTED;
    // The selection is flipped while the focus moves to the item in either case.
    setState(h, index, (sel ^ LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    if ((s = stateFor(h))) s->mark = index;
  } else if (multi && (flags & MK_SHIFT) && s->mark >= 0) {
    // The mark stays where it is, so further Shift+clicks use the same anchor: with the mark at 3,
    // item 6 selects 3 to 6, and then item 1 selects 1 to 3 and deselects the rest.
    int a = std::min(s->mark, index), b = std::max(s->mark, index);
    for (int i = 0; (s = stateFor(h)) && i < count(*s); ++i)
      setState(h, i, i >= a && i <= b ? LVIS_SELECTED : 0, LVIS_SELECTED);
    setState(h, index, LVIS_FOCUSED, LVIS_FOCUSED);
  } else {
    selectOnly(h, index);
  }
}

LRESULT tellClick(HWND h, UINT code, int item, POINT at, UINT flags) {
  NMITEMACTIVATE nm{};
  nm.iItem = item;
  nm.ptAction = at;
  nm.uKeyFlags = flags;
  // For a click on empty space, or an item deleted since the press, lParam stays 0.
  if (ListViewState* s = stateFor(h); s && validIndex(*s, item)) nm.lParam = s->items[static_cast<size_t>(item)].param;
  return notifyParent(h, code, &nm.hdr);
}

void keyDown(HWND h, ListViewState& s, WPARAM vk) {
  NMLVKEYDOWN nm{};
  nm.wVKey = static_cast<WORD>(vk);
  // The parent hears of the key before the view acts on it. Since it may change the items or
  // destroy the view, the state is fetched again and the reference passed in is not used.
  notifyParent(h, LVN_KEYDOWN, &nm.hdr);
  ListViewState* st = stateFor(h);
  if (!st || st->items.empty()) return;
  int n = count(*st);
  // Movement starts from the focused item, not from the mark; -1 means no item has the focus, and
  // a movement key then goes to an end of the list.
  int current = nextItem(*st, -1, LVNI_FOCUSED);
  int page = perPage(h, *st);
  int to;
  switch (vk) {
    case VK_DOWN: to = current < 0 ? 0 : current + 1; break;
    case VK_UP: to = current < 0 ? 0 : current - 1; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    // One row less than a page: with a page of 10, Page Down goes from item 0 to 9, the last row
    // in full view, and then to 18.
    case VK_NEXT: to = current < 0 ? 0 : current + page - 1; break;
    case VK_PRIOR: to = current < 0 ? 0 : current - page + 1; break;
    case VK_SPACE:
      if (current < 0) return;
      if (st->exStyle & LVS_EX_CHECKBOXES) toggleCheck(h, current);
      else setState(h, current, LVIS_SELECTED, LVIS_SELECTED);
      return;
    default: return;
  }
  (void)s;
  to = std::max(0, std::min(to, n - 1));
  // At either end of the list the key changes nothing, so a selection of several items survives
  // it.
  if (to == current) return;
  selectOnly(h, to);
}

// Handlers that notify the parent may return to find the view gone; those that still need s
// afterwards fetch it again. Without a state the message is answered with 0.
LRESULT CALLBACK listViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ListViewState* s = stateFor(h);
  if (!s) return 0;
  switch (msg) {
    case WM_CREATE: changed(h, *s); return 0;
    case LVM_GETITEMCOUNT: return count(*s);
    case LVM_INSERTITEMA:
      return lp ? insertItem(h, *s, *reinterpret_cast<const LVITEMA*>(lp)) : -1;
    case LVM_DELETEITEM: return deleteItem(h, static_cast<int>(wp));
    case LVM_DELETEALLITEMS: deleteAll(h); return TRUE;
    case LVM_GETITEMA: return getItem(*s, reinterpret_cast<LVITEMA*>(lp));
    case LVM_SETITEMA: return setItem(h, reinterpret_cast<const LVITEMA*>(lp));
    case LVM_GETITEMTEXTA: {
      auto* it = reinterpret_cast<LVITEMA*>(lp);
      int index = static_cast<int>(wp);
      if (!it || !validIndex(*s, index)) return 0;
      return copyText(textOf(s->items[static_cast<size_t>(index)], it->iSubItem), it->pszText, it->cchTextMax);
    }
    case LVM_SETITEMTEXTA: {
      auto* it = reinterpret_cast<LVITEMA*>(lp);
      if (!it) return FALSE;
      // A copy is changed, so the caller's structure keeps its own mask and item index.
      LVITEMA copy = *it;
      copy.mask = LVIF_TEXT;
      copy.iItem = static_cast<int>(wp);
      return setItem(h, &copy);
    }
    case LVM_SETITEMSTATE: {
      auto* it = reinterpret_cast<const LVITEMA*>(lp);
      if (!it) return FALSE;
      int index = static_cast<int>(wp);
      // An index of -1 addresses all items. The count is read again in each round because the
      // parent is notified in between.
      if (index == -1) {
        for (int i = 0; (s = stateFor(h)) && i < count(*s); ++i) setState(h, i, it->state, it->stateMask);
        return TRUE;
      }
      if (!validIndex(*s, index)) return FALSE;
      // The answer TRUE says that the index was valid, not that the parent allowed the change.
      setState(h, index, it->state, it->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE: {
      int index = static_cast<int>(wp);
      return validIndex(*s, index) ? static_cast<LRESULT>(s->items[static_cast<size_t>(index)].state & static_cast<UINT>(lp)) : 0;
    }
    case LVM_GETNEXTITEM: return nextItem(*s, static_cast<int>(wp), static_cast<UINT>(lp));
    case LVM_GETSELECTEDCOUNT: {
      int n = 0;
      for (auto& item : s->items) n += (item.state & LVIS_SELECTED) ? 1 : 0;
      return n;
    }
    case LVM_FINDITEMA: return findItem(*s, static_cast<int>(wp), reinterpret_cast<const LVFINDINFOA*>(lp));
    case LVM_HITTEST: return hitTest(h, *s, reinterpret_cast<LVHITTESTINFO*>(lp), false);
    case LVM_SUBITEMHITTEST: return hitTest(h, *s, reinterpret_cast<LVHITTESTINFO*>(lp), true);
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      int index = static_cast<int>(wp);
      if (!r || !validIndex(*s, index)) return FALSE;
      RowParts p = partsOf(h, *s, index);
      // On entry the rectangle carries the request: top holds the subitem and left an LVIR_ code.
      // Subitem 0 is treated like a plain item rectangle.
      if (msg == LVM_GETSUBITEMRECT && r->top > 0) {
        int column = -1;
        for (size_t i = 0; i < s->columns.size(); ++i)
          if (s->columns[i].subItem == r->top) column = static_cast<int>(i);
        if (column < 0) return FALSE;
        int left, width;
        columnSpan(h, *s, column, &left, &width);
        *r = RECT{left, p.bounds.top, left + width, p.bounds.bottom};
        return TRUE;
      }
      switch (r->left) {
        case LVIR_ICON: *r = p.icon; break;
        case LVIR_LABEL: *r = p.label; break;
        case LVIR_SELECTBOUNDS: *r = RECT{p.state.left, p.bounds.top, p.label.right, p.bounds.bottom}; break;
        default: *r = p.bounds; break;
      }
      return TRUE;
    }
    case LVM_ENSUREVISIBLE: ensureVisible(h, *s, static_cast<int>(wp)); return validIndex(*s, static_cast<int>(wp));
    case LVM_GETTOPINDEX: return s->top;
    case LVM_GETCOUNTPERPAGE: return perPage(h, *s);
    case LVM_REDRAWITEMS:
    case LVM_UPDATE: InvalidateRect(h, nullptr, TRUE); return TRUE;
    case LVM_GETSELECTIONMARK: return s->mark;
    case LVM_SETSELECTIONMARK: {
      int old = s->mark;
      // An index without an item clears the mark instead of being stored.
      s->mark = static_cast<int>(lp) >= -1 && static_cast<int>(lp) < count(*s) ? static_cast<int>(lp) : -1;
      return old;
    }
    case LVM_INSERTCOLUMNA: {
      auto* col = reinterpret_cast<const LVCOLUMNA*>(lp);
      if (!col) return -1;
      int at = std::max(0, std::min(static_cast<int>(wp), static_cast<int>(s->columns.size())));
      Column c;
      // Without LVCF_SUBITEM a column shows the subitem with the number of its own position.
      c.subItem = (col->mask & LVCF_SUBITEM) ? col->iSubItem : at;
      if (col->mask & LVCF_WIDTH) c.width = std::max(0, col->cx);
      if ((col->mask & LVCF_TEXT) && col->pszText) c.text = col->pszText;
      // The first column is always left-aligned.
      if (col->mask & LVCF_FMT) c.fmt = at == 0 ? LVCFMT_LEFT : col->fmt;
      s->columns.insert(s->columns.begin() + at, c);
      changed(h, *s);
      return at;
    }
    case LVM_GETCOLUMNA: {
      auto* col = reinterpret_cast<LVCOLUMNA*>(lp);
      size_t i = wp;
      if (!col || i >= s->columns.size()) return FALSE;
      if (col->mask & LVCF_WIDTH) col->cx = s->columns[i].width;
      if (col->mask & LVCF_FMT) col->fmt = s->columns[i].fmt;
      if (col->mask & LVCF_SUBITEM) col->iSubItem = s->columns[i].subItem;
      if (col->mask & LVCF_TEXT) copyText(s->columns[i].text, col->pszText, col->cchTextMax);
      return TRUE;
    }
    case LVM_SETCOLUMNA: {
      auto* col = reinterpret_cast<const LVCOLUMNA*>(lp);
      size_t i = wp;
      if (!col || i >= s->columns.size()) return FALSE;
      if (col->mask & LVCF_WIDTH) s->columns[i].width = std::max(0, col->cx);
      // An alignment for the first column is ignored, as on insertion.
      if ((col->mask & LVCF_FMT) && i > 0) s->columns[i].fmt = col->fmt;
      if (col->mask & LVCF_SUBITEM) s->columns[i].subItem = col->iSubItem;
      if (col->mask & LVCF_TEXT) s->columns[i].text = col->pszText ? col->pszText : "";
      changed(h, *s);
      return TRUE;
    }
    case LVM_DELETECOLUMN:
      if (wp >= s->columns.size()) return FALSE;
      // Just the column goes; the items keep its texts, and a later column with the same subitem
      // shows them again.
      s->columns.erase(s->columns.begin() + static_cast<ptrdiff_t>(wp));
      changed(h, *s);
      return TRUE;
    case LVM_GETCOLUMNWIDTH:
      if (!report(h)) return s->columns.empty() ? clientOf(h).right : s->columns[0].width;
      return wp < s->columns.size() ? s->columns[wp].width : 0;
    case LVM_SETCOLUMNWIDTH: {
      int column = static_cast<int>(wp);
      // Sign extension from the low word matters for the autosize codes: 0xFFFF has to become -1
      // to equal LVSCW_AUTOSIZE.
      int cx = static_cast<int>(static_cast<short>(LOWORD(lp)));
      if (column < 0 || column >= static_cast<int>(s->columns.size())) return FALSE;
      if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) cx = autoWidth(h, *s, column, cx == LVSCW_AUTOSIZE_USEHEADER);
      s->columns[static_cast<size_t>(column)].width = std::max(0, cx);
      changed(h, *s);
      return TRUE;
    }
    case LVM_GETSTRINGWIDTHA: return lp ? textWidth(*s, reinterpret_cast<LPCSTR>(lp)) : 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = s->exStyle;
      setExStyle(h, *s, static_cast<DWORD>(wp), static_cast<DWORD>(lp));
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->exStyle;
    case LVM_SETIMAGELIST: {
      if (wp > LVSIL_STATE) return 0;
      HIMAGELIST old = s->images[wp];
      s->images[wp] = reinterpret_cast<HIMAGELIST>(lp);
      // The view's own check images are not handed out as the previous list, because a caller
      // could destroy them; they stay in ownChecks until the view releases them.
      if (wp == LVSIL_STATE && old == s->ownChecks) old = nullptr;
      // Images take part in the default row height, so an owner is asked for its height again.
      s->measured = 0;
      changed(h, *s);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST: return wp <= LVSIL_STATE ? reinterpret_cast<LRESULT>(s->images[wp]) : 0;
    case LVM_GETBKCOLOR: return colorOr(s->bk, COLOR_WINDOW);
    case LVM_SETBKCOLOR: s->bk = static_cast<COLORREF>(lp); InvalidateRect(h, nullptr, TRUE); return TRUE;
    case LVM_GETTEXTCOLOR: return colorOr(s->text, COLOR_WINDOWTEXT);
    case LVM_SETTEXTCOLOR: s->text = static_cast<COLORREF>(lp); InvalidateRect(h, nullptr, TRUE); return TRUE;
    case LVM_GETTEXTBKCOLOR: return colorOr(s->textBk, COLOR_WINDOW);
    case LVM_SETTEXTBKCOLOR: s->textBk = static_cast<COLORREF>(lp); InvalidateRect(h, nullptr, TRUE); return TRUE;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wp);
      s->measured = 0;
      updateScroll(h, *s);
      if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE: updateScroll(h, *s); return 0;
    case WM_VSCROLL: {
      int page = perPage(h, *s);
      switch (LOWORD(wp)) {
        case SB_LINEUP: scrollTo(h, *s, s->top - 1); break;
        case SB_LINEDOWN: scrollTo(h, *s, s->top + 1); break;
        case SB_PAGEUP: scrollTo(h, *s, s->top - page); break;
        case SB_PAGEDOWN: scrollTo(h, *s, s->top + page); break;
        case SB_TOP: scrollTo(h, *s, 0); break;
        case SB_BOTTOM: scrollTo(h, *s, count(*s)); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: scrollTo(h, *s, static_cast<short>(HIWORD(wp))); break;
        default: break;
      }
      return 0;
    }
    // Makes a dialog leave the arrow keys and characters to the view instead of using them to move
    // between controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS: {
      s->focused = true;
      InvalidateRect(h, nullptr, FALSE);
      NMHDR nm{};
      notifyParent(h, NM_SETFOCUS, &nm);
      return 0;
    }
    case WM_KILLFOCUS: {
      s->focused = false;
      InvalidateRect(h, nullptr, FALSE);
      NMHDR nm{};
      notifyParent(h, NM_KILLFOCUS, &nm);
      return 0;
    }
    case WM_KEYDOWN: keyDown(h, *s, wp); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      // Taking the focus notifies the parent, which may destroy the view, hence the second look at
      // the state below.
      if (GetFocus() != h) SetFocus(h);
      if (!(s = stateFor(h))) return 0;
      LVHITTESTINFO hit{};
      hit.pt = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      int index = hitTest(h, *s, &hit, false);
      UINT flags = keyFlags();
      // A left click on the box toggles it and leaves selection and focus alone. A right click on
      // an item already selected changes nothing, so a selection of several items stays whole.
      bool onBox = (s->exStyle & LVS_EX_CHECKBOXES) && index >= 0 && (hit.flags & LVHT_ONITEMSTATEICON);
      if (onBox && msg != WM_RBUTTONDOWN) toggleCheck(h, index);
      else if (msg != WM_RBUTTONDOWN || index < 0 || !(s->items[static_cast<size_t>(index)].state & LVIS_SELECTED))
        clickSelect(h, index, flags);
      if (!(s = stateFor(h))) return 0;
      if (msg == WM_LBUTTONDBLCLK) {
        // Ends the press, so that the button-up after a double click does not report another
        // NM_CLICK.
        s->pressed = -2;
        tellClick(h, NM_DBLCLK, index, hit.pt, flags);
      } else {
        s->pressed = index;
        s->pressPoint = hit.pt;
        // With the capture the button-up reaches the view even when the cursor has left it by
        // then.
        if (msg == WM_LBUTTONDOWN) SetCapture(h);
      }
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      if (msg == WM_LBUTTONUP && GetCapture() == h) ReleaseCapture();
      // A button-up without a press in this view, or after a double click, is not a click.
      if (s->pressed == -2) return 0;
      int index = s->pressed;
      s->pressed = -2;
      // The click is told once the button is up, for the item it went down on.
      tellClick(h, msg == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK, index, s->pressPoint, keyFlags());
      return 0;
    }
    case WM_PAINT: paint(h, *s); return 0;
    // Claims the erasing is done, as paint fills the background itself; this avoids flicker.
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY:
      deleteAll(h);
      return 0;
    case WM_NCDESTROY:
      // The image lists go with the view unless they are shared.
      if (!(styleOf(h) & LVS_SHAREIMAGELISTS))
        for (HIMAGELIST& l : s->images)
          if (l != s->ownChecks) ImageList_Destroy(l);
      // Destroyed even with LVS_SHAREIMAGELISTS, since the view made this list itself. The loop
      // above skips it so that it is not destroyed twice.
      ImageList_Destroy(s->ownChecks);
      s->ownChecks = nullptr;
      for (HIMAGELIST& l : s->images) l = nullptr;
      return DefWindowProcA(h, msg, wp, lp);
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

}  // namespace

// Finds a point in client coordinates at which a click hits the item. It scrolls the item into
// view first, so calling it can change the scroll position. On failure the reason goes to why and
// the point is left alone; neither pointer may be null.
bool listViewItemPoint(HWND h, int index, bool onCheckBox, POINT* at, std::string* why) {
  ListViewState* s = stateFor(h);
  if (!s || !validIndex(*s, index)) {
    *why = "no item " + std::to_string(index);
    return false;
  }
  ensureVisible(h, *s, index);
  RowParts p = partsOf(h, *s, index);
  int y = (p.bounds.top + p.bounds.bottom) / 2;
  if (onCheckBox) {
    // The state image, or the box an owner draws at the left of its row.
    int x = p.state.right > p.state.left ? (p.state.left + p.state.right) / 2 : p.bounds.left + kCheckSize / 2;
    *at = POINT{x, y};
  } else {
    // Limited to the client area, because the middle of a wide label may lie outside it: a label
    // from 32 to 500 in a client area 300 wide gives x = (32 + 300) / 2 = 166.
    int right = std::min(p.label.right, clientOf(h).right);
    *at = POINT{(p.label.left + std::max(p.label.left + 1, right)) / 2, y};
  }
  return true;
}

void registerListViewClass() {
  // CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive; without it a double click would come as
  // two single presses.
  registerSystemClass(WC_LISTVIEWA, kListViewAtom, CS_DBLCLKS, listViewProc, 0, LoadCursorA(nullptr, IDC_ARROW),
                      nullptr);
}

}  // namespace win32::ui::comctl
