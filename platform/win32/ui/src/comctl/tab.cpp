// The tab control: one row of tabs over a raised panel. Selecting a tab by
// click or arrow key asks the parent with TCN_SELCHANGING (a non-zero answer
// keeps the old tab) and then tells it TCN_SELCHANGE; TCM_SETCURSEL selects
// without notifications.
//
// Layout: tabs are 18 pixels high, from y = 2, side by side from x = 2,
// each as wide as its text plus 6 pixels on each side (at least 42); the
// selected tab is drawn 2 pixels larger on each side and over the panel's
// top edge. The panel starts at y = 20; the display area TCM_ADJUSTRECT
// answers lies 4 pixels inside the panel's sides and bottom and at y = 24.
#include <cstring>
#include <string>
#include <vector>

#include "comctl.h"

namespace win32::ui::comctl {
namespace {

// Keeps a list of tabs with one selected index and draws them over a raised panel. Messages reach
// tabProc, which edits the TabState of the window and invalidates it; paint later redraws the
// whole control from that state. Tab positions are not stored: itemRect measures the texts afresh,
// and drawing, hit testing and TCM_GETITEMRECT share it, so they agree with each other. Clicks,
// arrow keys and TCM_SETCURFOCUS go through userSelect, which lets the parent refuse the change,
// while TCM_SETCURSEL writes the selection directly.
constexpr int kTabLeft = 2;
constexpr int kTabTop = 2;
constexpr int kTabHeight = 18;
constexpr int kPanelTop = kTabTop + kTabHeight;
constexpr int kPadding = 6;
constexpr int kMinTabWidth = 42;
constexpr int kInset = 4;

// One tab as the program set it. The image index, param and state are stored and handed back by
// TCM_GETITEMA, but drawing uses just the text.
struct TabItem {
  std::string text;
  int image = -1;
  LPARAM param = 0;
  DWORD state = 0;
};

struct TabState : ControlState {
  std::vector<TabItem> items;
  // Index into items, or -1 when no tab is selected. Code that inserts or erases items must adjust
  // it, because paint indexes items with it unchecked.
  int cur = -1;
  int focus = -1;
  // Null means the stock DEFAULT_GUI_FONT. Measuring and drawing must pick the font in the same
  // way, or texts would not fit their tabs.
  HFONT font = nullptr;
};

// Measures on the screen DC, so it works outside WM_PAINT. The old font is selected back before
// the DC is released, since a shared DC must not keep the control's font.
int textWidth(const TabState& s, const std::string& text) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, s.font ? s.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  SIZE size{0, 0};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

// Adds up the widths of the tabs before this one. With texts 20 and 50 pixels wide, the first tab
// takes max(42, 32) = 42 and the second 62, so the second spans x = 44 to 106. The index must be
// in range. The rectangle is the unselected size; paint enlarges the selected tab itself.
RECT itemRect(const TabState& s, int index) {
  int x = kTabLeft;
  for (int i = 0; i < index; ++i) x += std::max(kMinTabWidth, textWidth(s, s.items[static_cast<size_t>(i)].text) + 2 * kPadding);
  int w = std::max(kMinTabWidth, textWidth(s, s.items[static_cast<size_t>(index)].text) + 2 * kPadding);
  return RECT{x, kTabTop, x + w, kTabTop + kTabHeight};
}

// PtInRect leaves out the right and bottom edges, so a point on the border of two neighbours
// belongs to the right one, and y = 20 is already the panel.
int hitTest(const TabState& s, POINT p) {
  for (int i = 0; i < static_cast<int>(s.items.size()); ++i) {
    RECT r = itemRect(s, i);
    if (PtInRect(&r, p)) return i;
  }
  return -1;
}

// Moves the selection as a user does: asks, then tells.
void userSelect(HWND h, TabState& s, int index) {
  // Arrow keys pass cur - 1 or cur + 1 unchecked and rely on this test to stop at either end.
  // Choosing the selected tab again sends no notification.
  if (index < 0 || index >= static_cast<int>(s.items.size()) || index == s.cur) return;
  NMHDR hdr{};
  if (notifyParent(h, TCN_SELCHANGING, &hdr)) return;
  // The new selection is stored before TCN_SELCHANGE goes out, so a parent that answers it with
  // TCM_GETCURSEL reads the new tab.
  s.cur = s.focus = index;
  InvalidateRect(h, nullptr, TRUE);
  NMHDR done{};
  notifyParent(h, TCN_SELCHANGE, &done);
}

// Cuts the text to fit and always terminates it: "General" into a buffer of 5 gives "Gene". A null
// buffer or a size of zero or less writes nothing.
void copyTabText(const std::string& text, LPSTR out, int size) {
  if (!out || size <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Copies the fields named in the mask and leaves the others alone, so TCM_SETITEMA can change one
// property. A null text with TCIF_TEXT empties the label.
void setItem(TabItem& item, const TCITEMA& in) {
  if (in.mask & TCIF_TEXT) item.text = in.pszText ? in.pszText : "";
  if (in.mask & TCIF_IMAGE) item.image = in.iImage;
  if (in.mask & TCIF_PARAM) item.param = in.lParam;
  // Bits outside dwStateMask survive: state 3 with mask 1 and new bits 0 becomes 2.
  if (in.mask & TCIF_STATE) item.state = (item.state & ~in.dwStateMask) | (in.dwState & in.dwStateMask);
}

void paint(HWND h, TabState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c = clientOf(h);
  // Covers the whole client area, which is why WM_ERASEBKGND can answer 1 without erasing.
  fillColor(dc, c, GetSysColor(COLOR_3DFACE));
  RECT panel{c.left, kPanelTop, c.right, c.bottom};
  DrawEdge(dc, &panel, EDGE_RAISED, BF_RECT);
  HGDIOBJ oldFont = SelectObject(dc, s.font ? s.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  int mode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColor = SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  // The selected tab last, over its neighbours and the panel's edge.
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(s.items.size()); ++i)
    if (i != s.cur) order.push_back(i);
  if (s.cur >= 0) order.push_back(s.cur);
  for (int i : order) {
    RECT r = itemRect(s, i);
    if (i == s.cur) {
      // A selected first tab grows from (2, 2) to start at (0, 0), and its bottom moves from 20 to
      // 22.
      InflateRect(&r, 2, 0);
      r.top -= 2;
      r.bottom += 2;  // hides the panel's edge under it
    }
    fillColor(dc, r, GetSysColor(COLOR_3DFACE));
    // The bottom side is left open so that the tab runs into the panel.
    DrawEdge(dc, &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    DrawTextA(dc, s.items[static_cast<size_t>(i)].text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (i == s.cur && GetFocus() == h) {
      RECT f = r;
      InflateRect(&f, -3, -3);
      DrawFocusRect(dc, &f);
    }
  }
  SetTextColor(dc, oldColor);
  SetBkMode(dc, mode);
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

LRESULT CALLBACK tabProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  TabState* s = stateOf<TabState>(h);
  if (!s) return 0;
  int count = static_cast<int>(s->items.size());
  // Read from wp for each message, but meaningful just for those that carry a tab index there.
  int index = static_cast<int>(wp);
  bool valid = index >= 0 && index < count;
  switch (msg) {
    case TCM_GETITEMCOUNT: return count;
    case TCM_INSERTITEMA: {
      auto* in = reinterpret_cast<const TCITEMA*>(lp);
      if (!in || index < 0) return -1;
      // An index past the end appends the tab; a negative one was refused above.
      index = std::min(index, count);
      TabItem item;
      setItem(item, *in);
      s->items.insert(s->items.begin() + index, item);
      // The first tab is selected; a tab put before the selection shifts it.
      if (s->cur < 0) s->cur = 0;
      else if (index <= s->cur) ++s->cur;
      InvalidateRect(h, nullptr, TRUE);
      return index;
    }
    case TCM_SETITEMA: {
      auto* in = reinterpret_cast<const TCITEMA*>(lp);
      if (!in || !valid) return FALSE;
      setItem(s->items[static_cast<size_t>(index)], *in);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TCM_GETITEMA: {
      auto* out = reinterpret_cast<TCITEMA*>(lp);
      if (!out || !valid) return FALSE;
      const TabItem& item = s->items[static_cast<size_t>(index)];
      if (out->mask & TCIF_TEXT) copyTabText(item.text, out->pszText, out->cchTextMax);
      if (out->mask & TCIF_IMAGE) out->iImage = item.image;
      if (out->mask & TCIF_PARAM) out->lParam = item.param;
      if (out->mask & TCIF_STATE) out->dwState = item.state & out->dwStateMask;
      return TRUE;
    }
    case TCM_DELETEITEM:
      if (!valid) return FALSE;
      s->items.erase(s->items.begin() + index);
      // Deleting the selected tab leaves none selected, and no neighbour takes over. Deleting one
      // before it shifts the index: with tab 2 selected, deleting tab 0 makes it 1.
      if (index == s->cur) s->cur = -1;
      else if (index < s->cur) --s->cur;
      s->focus = s->cur;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TCM_DELETEALLITEMS:
      s->items.clear();
      s->cur = s->focus = -1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TCM_GETITEMRECT:
      if (!valid || !lp) return FALSE;
      *reinterpret_cast<RECT*>(lp) = itemRect(*s, index);
      return TRUE;
    case TCM_GETCURSEL: return s->cur;
    case TCM_SETCURSEL: {
      if (!valid) return -1;
      int old = s->cur;
      s->cur = s->focus = index;
      if (old != index) InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case TCM_GETCURFOCUS: return s->focus;
    case TCM_SETCURFOCUS:
      if (valid) userSelect(h, *s, index);
      return 0;
    case TCM_GETROWCOUNT: return 1;
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TCHITTESTINFO*>(lp);
      if (!info) return -1;
      int at = hitTest(*s, info->pt);
      info->flags = at < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
      return at;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return 0;
      if (wp) {  // display area -> window rectangle
        r->left -= kInset;
        // For the display area, a window rectangle of (0, 0, 200, 100) becomes (4, 24, 196, 96);
        // this branch is the exact reverse.
        r->top -= kPanelTop + kInset;
        r->right += kInset;
        r->bottom += kInset;
      } else {  // window rectangle -> display area
        r->left += kInset;
        r->top += kPanelTop + kInset;
        r->right -= kInset;
        r->bottom -= kInset;
      }
      return 0;
    }
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wp);
      if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    // Without this a dialog would use the arrow keys to move between controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      int at = hitTest(*s, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      // The focus moves before the selection, so the parent sees the focus change ahead of
      // TCN_SELCHANGING.
      if (at >= 0 && !(styleOf(h) & TCS_FOCUSNEVER)) SetFocus(h);
      if (at >= 0) userSelect(h, *s, at);
      return 0;
    }
    case WM_KEYDOWN: {
      NMTCKEYDOWN kd{};
      kd.wVKey = static_cast<WORD>(wp);
      kd.flags = static_cast<UINT>(lp >> 16);
      notifyParent(h, TCN_KEYDOWN, &kd.hdr);
      // The parent hears of the key first. With nothing selected, cur is -1, so the right arrow
      // selects tab 0 and the left one does nothing.
      if (wp == VK_LEFT || wp == VK_RIGHT) userSelect(h, *s, s->cur + (wp == VK_LEFT ? -1 : 1));
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus rectangle on the selected tab appears or goes with the focus.
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_PAINT: paint(h, *s); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

}  // namespace

void registerTabClass() {
  // The redraw styles repaint the whole control on resize, as the panel's edges follow the client
  // size.
  registerSystemClass(WC_TABCONTROLA, kTabAtom, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, tabProc, 0,
                      LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

}  // namespace win32::ui::comctl
