// The standard controls: Button, Static, Edit, ListBox, ComboBox, ScrollBar,
// and the scroll bars of any window.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "internal.h"
#include "win32/errors.h"
#include "win32/utf.h"

namespace win32::ui {

namespace {

// Gives a window's control state and creates it on first use, so WM_CREATE need not allocate it.
// The window procedures, their helpers, and userSelect and userScroll reach a control's data this
// way. The first call fixes the type and later calls cast without a check, so T has to match the
// window's class: ButtonState for Button, ComboState for ComboBox. Null comes back when find does
// not know the window.
template <class T>
T* stateOf(HWND h) {
  auto w = find(h);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_unique<T>();
  return static_cast<T*>(w->control.get());
}

DWORD styleOf(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)); }

void notify(HWND h, int code) { notifyParent(h, code); }

// Asks the parent for the colours of a control, as painting does: the
// brush to fill with, and the DC's text and background colours.
HBRUSH ctlColor(HWND h, UINT msg, HDC dc) {
  HWND parent = GetParent(h);
  LRESULT r = parent ? send(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)) : 0;
  // A parent that answers 0 has no brush to offer; the default procedure then supplies one, as it
  // does for a control without a parent.
  if (r) return reinterpret_cast<HBRUSH>(r);
  return reinterpret_cast<HBRUSH>(DefWindowProcA(h, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
}

// The font a control draws with: its own, else the system font.
HFONT fontOr(HFONT f) { return f ? f : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

RECT clientOf(HWND h) {
  RECT c;
  GetClientRect(h, &c);
  return c;
}

// Text of a control in a rectangle, grey when the control is disabled.
void controlText(HWND h, HDC dc, HFONT font, const std::string& text, RECT r, UINT format) {
  // What is changed in the DC here is put back at the end, because callers go on drawing with the
  // same DC.
  HGDIOBJ old = SelectObject(dc, fontOr(font));
  int mode = SetBkMode(dc, TRANSPARENT);
  COLORREF was = 0;
  bool grey = !IsWindowEnabled(h);
  if (grey) was = SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  DrawTextA(dc, text.c_str(), -1, &r, format);
  if (grey) SetTextColor(dc, was);
  SetBkMode(dc, mode);
  SelectObject(dc, old);
}

std::string windowText(HWND h) {
  auto w = find(h);
  return w ? w->text : std::string();
}

// A bitmap drawn at a point of a DC.
void drawBitmap(HDC dc, HBITMAP bmp, int x, int y) {
  BITMAP bm;
  // GetObjectA returns the number of bytes it wrote; fewer than a whole BITMAP means the handle is
  // no usable bitmap, and nothing is drawn.
  if (!bmp || GetObjectA(bmp, sizeof bm, &bm) < static_cast<int>(sizeof bm)) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
  // The memory DC gets its own bitmap back before it is deleted, which leaves bmp free to be
  // selected elsewhere.
  SelectObject(mem, old);
  DeleteDC(mem);
}

SIZE imageSize(HANDLE image, bool icon) {
  // Stays 0 by 0 when the handle gives no details; callers that centre the image then put its
  // corner at the middle.
  SIZE s{0, 0};
  if (icon) {
    win32::ui::IconDetails d;
    if (win32::ui::iconDetails(static_cast<HICON>(image), &d)) s = SIZE{d.width, d.height};
  } else {
    BITMAP bm;
    if (image && GetObjectA(static_cast<HGDIOBJ>(image), sizeof bm, &bm) >= static_cast<int>(sizeof bm))
      s = SIZE{bm.bmWidth, bm.bmHeight};
  }
  return s;
}

// Has the parent draw an owner-drawn button, static or list item. The structure lives on this
// stack frame, so it is valid only during the send, and ODA_DRAWENTIRE asks for the whole item
// whatever changed. Without a parent nothing is drawn.
void drawItem(HWND h, UINT type, UINT item, UINT state, ULONG_PTR data, HDC dc, RECT rc) {
  HWND parent = GetParent(h);
  if (!parent) return;
  DRAWITEMSTRUCT dis{};
  dis.CtlType = type;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
  dis.itemID = item;
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = state;
  dis.hwndItem = h;
  dis.hDC = dc;
  dis.rcItem = rc;
  dis.itemData = data;
  send(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// ---- Button ----

struct ButtonState : ControlState {
  int check = BST_UNCHECKED;
  // Set while the mouse or the space bar holds the button down. A release counts as a click only
  // if this is still set, and losing the focus or the capture clears it.
  bool pushed = false;
  bool focus = false;
  HFONT font = nullptr;
  // Indexed by IMAGE_BITMAP (0) and IMAGE_ICON (1), which is why BM_SETIMAGE and BM_GETIMAGE turn
  // down anything above IMAGE_ICON.
  HANDLE image[2] = {nullptr, nullptr};
};

bool isCheckType(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_3STATE ||
         type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
}

// Stores the mark of a check box or radio button and ignores other types. A value too high for the
// type is capped: BST_INDETERMINATE (2) on a two-state box becomes BST_CHECKED (1). No notice is
// sent here, so BM_SETCHECK stays silent and only buttonClicked reports to the parent.
void setCheck(HWND h, int value) {
  DWORD type = styleOf(h) & BS_TYPEMASK;
  if (!isCheckType(type)) return;
  int max = (type == BS_3STATE || type == BS_AUTO3STATE) ? BST_INDETERMINATE : BST_CHECKED;
  if (value > max) value = max;
  ButtonState* s = stateOf<ButtonState>(h);
  if (s->check != value) InvalidateRect(h, nullptr, FALSE);
  s->check = value;
  // A radio button is a tab stop only while it is checked.
  if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
    auto w = find(h);
    if (value) w->style |= WS_TABSTOP; else w->style &= ~WS_TABSTOP;
  }
}

// A completed click, whether by mouse, space bar or BM_CLICK, ends here. The automatic types
// change their own mark first and BN_CLICKED goes out last, so a handler that asks for the check
// state gets the new one. The other types send the notice and leave the mark to the parent.
void buttonClicked(HWND h) {
  DWORD type = styleOf(h) & BS_TYPEMASK;
  ButtonState* s = stateOf<ButtonState>(h);
  switch (type) {
    case BS_AUTOCHECKBOX: setCheck(h, s->check ? BST_UNCHECKED : BST_CHECKED); break;
    // Cycles through unchecked, checked and indeterminate: 0 to 1, 1 to 2, and 2 back to 0.
    case BS_AUTO3STATE: setCheck(h, (s->check + 1) % 3); break;
    case BS_AUTORADIOBUTTON: {
      // The other automatic radio buttons of the group are cleared.
      HWND parent = GetParent(h);
      HWND dlg = parent;
      HWND first = h;
      // Walks back until first carries WS_GROUP or has no sibling before it. The flag is tested on
      // first before stepping on, so a button that opens its own group remains the start.
      while (HWND prev = GetWindow(first, GW_HWNDPREV)) {
        if (styleOf(first) & WS_GROUP) break;
        first = prev;
      }
      for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
        // The next WS_GROUP opens another group and ends the walk. The flag on first itself is
        // passed over, or the walk would stop before it began.
        if (c != first && (styleOf(c) & WS_GROUP)) break;
        auto cw = find(c);
        // A group may hold other kinds of controls; only automatic radio buttons other than the
        // clicked one are cleared.
        if (c != h && cw && equalsNoCase(cw->cls->name, "Button") && (cw->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
          setCheck(c, BST_UNCHECKED);
      }
      (void)dlg;
      setCheck(h, BST_CHECKED);
      break;
    }
    default: break;
  }
  notify(h, BN_CLICKED);
}

void paintButton(HWND h, ButtonState* s, HDC dc, DWORD style) {
  DWORD type = style & BS_TYPEMASK;
  RECT c = clientOf(h);
  std::string text = windowText(h);
  // BS_PUSHLIKE gives a check box or radio button the face of a push button, which is then drawn
  // pressed while the check is set.
  bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || (style & BS_PUSHLIKE);
  HBRUSH brush = ctlColor(h, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC, dc);
  if (type == BS_GROUPBOX) {
    // An etched frame from the middle of the text line, the text over it.
    HGDIOBJ old = SelectObject(dc, fontOr(s->font));
    SIZE ext{0, 0};
    GetTextExtentPoint32A(dc, "M", 1, &ext);
    SelectObject(dc, old);
    RECT frame{c.left, c.top + ext.cy / 2, c.right, c.bottom};
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (!text.empty()) {
      RECT t{c.left + 8, c.top, c.right - 8, c.top + ext.cy};
      RECT calc = t;
      HGDIOBJ f = SelectObject(dc, fontOr(s->font));
      DrawTextA(dc, text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
      SelectObject(dc, f);
      // The caption is measured first so that the filled patch covers just the text and 2 pixels
      // on either side, and the etched line breaks only where the caption stands. The minimum
      // keeps a long caption inside the frame.
      t.right = std::min(t.right, calc.right + 2);
      t.left -= 2;
      FillRect(dc, &t, brush);
      t.left += 2;
      controlText(h, dc, s->font, text, t, DT_SINGLELINE | DT_LEFT);
    }
    return;
  }
  FillRect(dc, &c, brush);
  HANDLE image = (style & BS_BITMAP) ? s->image[IMAGE_BITMAP] : (style & BS_ICON) ? s->image[IMAGE_ICON] : nullptr;
  if (push) {
    RECT r = c;
    if (type == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      // The black frame marks the default button; the face shrinks by a pixel on each side so that
      // it does not paint over the frame.
      InflateRect(&r, -1, -1);
    }
    bool down = s->pushed || ((style & BS_PUSHLIKE) && s->check == BST_CHECKED);
    DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (down ? DFCS_PUSHED : 0u));
    RECT t = r;
    // Text or image moves one pixel right and down with the pressed face.
    if (down) OffsetRect(&t, 1, 1);
    if (image) {
      SIZE sz = imageSize(image, (style & BS_ICON) != 0);
      int x = t.left + (t.right - t.left - sz.cx) / 2, y = t.top + (t.bottom - t.top - sz.cy) / 2;
      if (style & BS_ICON)
        DrawIconEx(dc, x, y, static_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL);
      else
        drawBitmap(dc, static_cast<HBITMAP>(image), x, y);
    } else {
      controlText(h, dc, s->font, text, t, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
    if (s->focus) {
      RECT f = r;
      InflateRect(&f, -3, -3);
      DrawFocusRect(dc, &f);
    }
    return;
  }
  // Check boxes and radio buttons: the mark, then the text beside it.
  bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  bool left = (style & BS_LEFTTEXT) != 0;
  // The mark takes 13 pixels at one side and the text starts 17 pixels in, which leaves a gap of
  // 4. BS_LEFTTEXT mirrors both.
  RECT box{left ? c.right - 13 : c.left, c.top, left ? c.right : c.left + 13, c.bottom};
  UINT state = radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
  if (s->check == BST_CHECKED) state |= DFCS_CHECKED;
  if (s->check == BST_INDETERMINATE) state |= DFCS_CHECKED | DFCS_BUTTON3STATE;
  if (s->pushed) state |= DFCS_PUSHED;
  if (!IsWindowEnabled(h)) state |= DFCS_INACTIVE;
  DrawFrameControl(dc, &box, DFC_BUTTON, state);
  RECT t{left ? c.left : c.left + 17, c.top, left ? c.right - 17 : c.right, c.bottom};
  controlText(h, dc, s->font, text, t, DT_SINGLELINE | DT_VCENTER | (left ? DT_RIGHT : DT_LEFT));
  if (s->focus && !text.empty()) {
    RECT calc = t;
    HGDIOBJ f = SelectObject(dc, fontOr(s->font));
    DrawTextA(dc, text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    SelectObject(dc, f);
    int h2 = calc.bottom - calc.top;
    // The text was drawn with DT_VCENTER, so its frame centres the measured height in the same
    // way, one pixel larger all round: text 14 high in a control 20 high is framed from 2 to 18.
    RECT fr{t.left - 1, t.top + (t.bottom - t.top - h2) / 2 - 1, t.left + (calc.right - calc.left) + 1,
            t.top + (t.bottom - t.top - h2) / 2 + h2 + 1};
    DrawFocusRect(dc, &fr);
  }
}

LRESULT buttonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ButtonState* s = stateOf<ButtonState>(h);
  if (!s) return 0;
  DWORD style = styleOf(h);
  DWORD type = style & BS_TYPEMASK;
  switch (msg) {
    case WM_GETDLGCODE:
      // The dialog manager uses these codes to see which push button is the default and which
      // could become it; a group box answers like a label.
      switch (type) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON: case BS_OWNERDRAW: case BS_USERBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
      }
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(wp); if (lp) InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_NCHITTEST:
      // Lets the mouse through to the controls that stand inside the frame.
      if (type == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcA(h, msg, wp, lp);
    case WM_LBUTTONDBLCLK:
      // CS_DBLCLKS turns the second of two quick presses into this message. Types that do not
      // report double clicks treat it as an ordinary press, so fast clicking on a check box
      // toggles it every time.
      if ((style & BS_NOTIFY) || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON || type == BS_OWNERDRAW) {
        notify(h, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (type == BS_GROUPBOX) return 0;
      SetFocus(h);
      SetCapture(h);
      s->pushed = true;
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      // Read before ReleaseCapture, because the WM_CAPTURECHANGED that follows clears pushed. The
      // button must still be held and the pointer inside it, so dragging off before the release
      // calls the click off.
      bool was = s->pushed && GetCapture() == h;
      s->pushed = false;
      if (GetCapture() == h) ReleaseCapture();
      RECT c;
      GetClientRect(h, &c);
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (was && PtInRect(&c, p)) buttonClicked(h);
      return 0;
    }
    case WM_KEYDOWN:
      // The space bar only presses the button here; the click comes when the key is released, so a
      // focus change in between cancels it.
      if (wp == VK_SPACE && type != BS_GROUPBOX) s->pushed = true;
      return DefWindowProcA(h, msg, wp, lp);
    case WM_KEYUP:
      if (wp == VK_SPACE && s->pushed) {
        s->pushed = false;
        buttonClicked(h);
      }
      return 0;
    case WM_SETFOCUS:
      s->focus = true;
      InvalidateRect(h, nullptr, FALSE);
      if (style & BS_NOTIFY) notify(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      if (GetCapture() == h) ReleaseCapture();
      s->pushed = false;
      InvalidateRect(h, nullptr, FALSE);
      if (style & BS_NOTIFY) notify(h, BN_KILLFOCUS);
      return 0;
    case WM_CAPTURECHANGED:
      s->pushed = false;
      return 0;
    case BM_CLICK: {
      // A click as the mouse makes it, in the middle of the button.
      RECT c;
      GetClientRect(h, &c);
      LPARAM at = MAKELPARAM(c.right / 2, c.bottom / 2);
      // Runs through the same two messages as the mouse, so focus, capture and notices follow as
      // usual. The press sets pushed and the capture, and the middle of the button passes the hit
      // test of the release.
      send(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
      send(h, WM_LBUTTONUP, 0, at);
      return 0;
    }
    case BM_GETCHECK: return isCheckType(type) ? s->check : 0;
    case BM_SETCHECK: setCheck(h, static_cast<int>(wp)); return 0;
    case BM_GETSTATE:
      // The check state takes the two lowest bits and the pushed and focus flags lie above them,
      // so a checked button with the focus gives 1 | 8 = 9.
      return (isCheckType(type) ? s->check : 0) | (s->pushed ? BST_PUSHED : 0) | (s->focus ? BST_FOCUS : 0);
    case BM_SETSTATE:
      s->pushed = wp != 0;
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case BM_SETSTYLE: {
      auto w = find(h);
      // Only the low 16 bits, which hold the button's own styles, are replaced; window styles such
      // as WS_CHILD and WS_VISIBLE in the high half stay.
      w->style = (w->style & 0xFFFF0000u) | (static_cast<DWORD>(wp) & 0xFFFFu);
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case BM_GETIMAGE: return wp <= IMAGE_ICON ? reinterpret_cast<LRESULT>(s->image[wp]) : 0;
    case BM_SETIMAGE: {
      if (wp > IMAGE_ICON) return 0;
      HANDLE old = s->image[wp];
      s->image[wp] = reinterpret_cast<HANDLE>(lp);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case BCM_SETSHIELD: return 1;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (type == BS_OWNERDRAW) {
        RECT c;
        GetClientRect(h, &c);
        UINT st = (s->pushed ? ODS_SELECTED : 0) | (s->focus ? ODS_FOCUS : 0) |
                  (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
        drawItem(h, ODT_BUTTON, 0, st, 0, dc, c);
      } else {
        paintButton(h, s, dc, style);
      }
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

// ---- Static ----

struct StaticState : ControlState {
  HFONT font = nullptr;
  // The image last set by either STM_SETIMAGE or STM_SETICON. An SS_BITMAP control draws this one,
  // an SS_ICON control draws icon.
  HANDLE image = nullptr;
  HICON icon = nullptr;
};

void paintStatic(HWND h, StaticState* s, HDC dc, DWORD style) {
  DWORD type = style & SS_TYPEMASK;
  RECT c = clientOf(h);
  HBRUSH brush = ctlColor(h, WM_CTLCOLORSTATIC, dc);
  // Lines, rectangles and frames are finished after one call and return at once; only the text and
  // image types go on to fill the background with the brush from ctlColor.
  switch (type) {
    case SS_ETCHEDHORZ: {
      RECT r{c.left, c.top, c.right, c.top + 2};
      DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP);
      return;
    }
    case SS_ETCHEDVERT: {
      RECT r{c.left, c.top, c.left + 2, c.bottom};
      DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT);
      return;
    }
    case SS_ETCHEDFRAME: DrawEdge(dc, &c, EDGE_ETCHED, BF_RECT); return;
    case SS_BLACKRECT: FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYRECT: FillRect(dc, &c, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW)); return;
    case SS_BLACKFRAME: FrameRect(dc, &c, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYFRAME: FrameRect(dc, &c, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &c, GetSysColorBrush(COLOR_WINDOW)); return;
    default: break;
  }
  FillRect(dc, &c, brush);
  if (type == SS_ICON || type == SS_BITMAP) {
    bool icon = type == SS_ICON;
    HANDLE image = icon ? static_cast<HANDLE>(s->icon) : s->image;
    if (!image) return;
    SIZE sz = imageSize(image, icon);
    int x = 0, y = 0;
    if (style & SS_CENTERIMAGE) {
      // An image 32 wide in a control 100 wide starts at 34. One wider than the control gets a
      // negative start and loses the same amount on both sides.
      x = (c.right - sz.cx) / 2;
      y = (c.bottom - sz.cy) / 2;
    }
    if (icon)
      DrawIconEx(dc, x, y, static_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL);
    else
      drawBitmap(dc, static_cast<HBITMAP>(image), x, y);
    return;
  }
  UINT format = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0u;
  switch (type) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_SIMPLE: case SS_LEFTNOWORDWRAP: format |= DT_SINGLELINE; break;
    default: format |= DT_WORDBREAK; break;
  }
  // DT_VCENTER works for a single line only, so word wrap has to be taken out along with it.
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  controlText(h, dc, s->font, windowText(h), c, format);
}

LRESULT staticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  StaticState* s = stateOf<StaticState>(h);
  if (!s) return 0;
  DWORD style = styleOf(h);
  DWORD type = style & SS_TYPEMASK;
  switch (msg) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(wp); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    // Without SS_NOTIFY a static is transparent to the mouse, so a label does not catch clicks
    // meant for the window beneath it.
    case WM_NCHITTEST: return (style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
      if (style & SS_NOTIFY) notify(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (style & SS_NOTIFY) notify(h, STN_DBLCLK);
      return 0;
    case WM_ENABLE:
      if (style & SS_NOTIFY) notify(h, wp ? STN_ENABLE : STN_DISABLE);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcA(h, msg, wp, lp);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case STM_SETIMAGE: {
      HANDLE old = s->image;
      s->image = reinterpret_cast<HANDLE>(lp);
      // An icon or cursor goes into both fields, so STM_GETICON and STM_GETIMAGE give the same
      // handle afterwards.
      if (wp == IMAGE_ICON || wp == IMAGE_CURSOR) s->icon = reinterpret_cast<HICON>(lp);
      // A bitmap control takes the size of its bitmap unless it centres it.
      BITMAP bm;
      if (wp == IMAGE_BITMAP && type == SS_BITMAP && !(style & SS_CENTERIMAGE) && lp &&
          GetObjectA(reinterpret_cast<HGDIOBJ>(lp), sizeof bm, &bm) == sizeof bm)
        SetWindowPos(h, nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
    case STM_SETICON: {
      HICON old = s->icon;
      s->icon = reinterpret_cast<HICON>(wp);
      s->image = s->icon;
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON: return reinterpret_cast<LRESULT>(s->icon);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (type == SS_OWNERDRAW) {
        RECT c;
        GetClientRect(h, &c);
        drawItem(h, ODT_STATIC, 0, IsWindowEnabled(h) ? 0 : ODS_DISABLED, 0, dc, c);
      } else {
        paintStatic(h, s, dc, style);
      }
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

// ---- Edit ----

// Positions in an edit control count UTF-16 units.
struct EditState : ControlState {
  // The text the control works on. The window's own UTF-8 text is a copy written by editSync, so a
  // change made here needs that call after it, or windowText would still give the old text.
  std::u16string text;
  // Either may be the larger one, since EM_SETSEL stores them as given; code that needs a range
  // takes the minimum and maximum first. Equal values are a bare caret.
  int selStart = 0, selEnd = 0;
  // Bounds what editReplace puts in. WM_CREATE and WM_SETTEXT store their text without looking at
  // it.
  int limit = 30000;
  bool modified = false;
  HFONT font = nullptr;
  bool settingText = false;
};

// Copies the control's text into the window as UTF-8, under the window lock because that text is
// shared with the rest of the window code.
void editSync(HWND h, EditState* s) {
  auto w = find(h);
  std::lock_guard<std::recursive_mutex> g(lock());
  w->text = toUtf8(s->text);
}

// Follows a successful editReplace. The window's text is brought up to date before the parent is
// told, so a handler of EN_UPDATE or EN_CHANGE already reads the new text.
void editChanged(HWND h, EditState* s) {
  s->modified = true;
  editSync(h, s);
  InvalidateRect(h, nullptr, TRUE);
  notify(h, EN_UPDATE);
  notify(h, EN_CHANGE);
}

// Replaces the selection; false when the limit refused everything.
bool editReplace(HWND h, EditState* s, std::u16string with) {
  int a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
  // The selection is about to go, so its units count as free. With limit 10, 8 units of text and 3
  // of them selected, room is 10 - (8 - 3) = 5, and an insertion of 7 is cut to 5.
  int room = s->limit - (static_cast<int>(s->text.size()) - (b - a));
  if (room < static_cast<int>(with.size())) {
    with.resize(static_cast<size_t>(std::max(room, 0)));
    notify(h, EN_MAXTEXT);
    // With a selection the call goes on even when nothing fits, because removing the selection
    // still changes the text.
    if (with.empty() && a == b) return false;
  }
  s->text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), with);
  // Leaves a bare caret just behind the inserted text.
  s->selStart = s->selEnd = a + static_cast<int>(with.size());
  return true;
}

void paintEdit(HWND h, EditState* s, HDC dc, DWORD style, HBRUSH brush) {
  RECT c = clientOf(h);
  FillRect(dc, &c, brush);
  std::u16string shown = s->text;
  // One star replaces each UTF-16 unit, so the selection's indexes fit the masked text as well as
  // the real one.
  if (style & ES_PASSWORD)
    for (auto& ch : shown) ch = u'*';
  std::string text = toUtf8(shown);
  RECT r{c.left + 1, c.top, c.right - 1, c.bottom};
  UINT format = DT_NOPREFIX | ((style & ES_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE);
  if (style & ES_CENTER) format |= DT_CENTER;
  else if (style & ES_RIGHT) format |= DT_RIGHT;
  controlText(h, dc, s->font, text, r, format);
  // The selection of a focused single-line edit, in the highlight colours.
  int a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
  // The place of the selection is found by measuring the text in front of it from the left edge,
  // which holds only for a single left-aligned line.
  if (GetFocus() == h && a < b && !(style & ES_MULTILINE) && !(format & (DT_CENTER | DT_RIGHT))) {
    HGDIOBJ old = SelectObject(dc, fontOr(s->font));
    // Cut from the masked string and not from s->text, so that the measured widths of a password
    // are those of the stars on screen.
    std::string before = toUtf8(shown.substr(0, static_cast<size_t>(a)));
    std::string part = toUtf8(shown.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
    SIZE pre{0, 0}, sel{0, 0};
    GetTextExtentPoint32A(dc, before.c_str(), static_cast<int>(before.size()), &pre);
    GetTextExtentPoint32A(dc, part.c_str(), static_cast<int>(part.size()), &sel);
    RECT hr{r.left + pre.cx, r.top, r.left + pre.cx + sel.cx, r.top + sel.cy};
    FillRect(dc, &hr, GetSysColorBrush(COLOR_HIGHLIGHT));
    COLORREF was = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    int mode = SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, part.c_str(), -1, &hr, DT_NOPREFIX | DT_SINGLELINE);
    SetBkMode(dc, mode);
    SetTextColor(dc, was);
    SelectObject(dc, old);
  }
}

LRESULT editProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  EditState* s = stateOf<EditState>(h);
  if (!s) return 0;
  DWORD style = styleOf(h);
  int len = static_cast<int>(s->text.size());
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
      // Raises the starting limit of 30000 to the largest one that EM_LIMITTEXT can set.
      if (style & ES_MULTILINE) s->limit = 0x7FFFFFFE;
      s->text = toUtf16(cs && cs->lpszName ? cs->lpszName : "");
      editSync(h, s);
      return 0;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      if (style & ES_MULTILINE) code |= DLGC_WANTALLKEYS;
      // A multi-line edit leaves Escape to the dialog, and Enter too without ES_WANTRETURN.
      auto* m = reinterpret_cast<const MSG*>(lp);
      // lp, when given, is the message the dialog is asking about. Dropping DLGC_WANTALLKEYS for
      // that one key hands it back to the dialog, while other keys stay with the edit.
      if ((style & ES_MULTILINE) && m && m->message == WM_KEYDOWN &&
          (m->wParam == VK_ESCAPE || (m->wParam == VK_RETURN && !(style & ES_WANTRETURN))))
        code &= ~DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(wp); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
      s->text = toUtf16(lp ? reinterpret_cast<const char*>(lp) : "");
      s->selStart = s->selEnd = 0;
      // Text set by a program does not count as an edit by the user, so this case sends its own
      // notices and does not go through editChanged, which would set the flag.
      s->modified = false;
      editSync(h, s);
      InvalidateRect(h, nullptr, TRUE);
      // A single-line edit tells its parent of the new text.
      if (!(style & ES_MULTILINE)) {
        notify(h, EN_UPDATE);
        notify(h, EN_CHANGE);
      }
      return TRUE;
    }
    case WM_CHAR: {
      char32_t ch = static_cast<char32_t>(wp);
      if (style & ES_READONLY) return 0;
      if (ch == 8) {
        // Without a selection Backspace first selects the unit before the caret, so both cases
        // then delete a selection. At the start of the text nothing gets selected and no notice
        // goes out.
        if (s->selStart == s->selEnd && s->selStart > 0) s->selStart--;
        if (s->selStart != s->selEnd) {
          editReplace(h, s, u"");
          editChanged(h, s);
        }
        return 0;
      }
      if (ch == '\r' || ch == '\n') {
        if (!(style & ES_MULTILINE)) return 0;
        // Either character puts in the CR LF pair, so a line break takes two units of the limit.
        if (editReplace(h, s, u"\r\n")) editChanged(h, s);
        return 0;
      }
      if (ch == '\t' && !(style & ES_MULTILINE)) return 0;
      if (ch < 32 && ch != '\t') return 0;
      if ((style & ES_NUMBER) && (ch < '0' || ch > '9')) {
        MessageBeep(0);
        return 0;
      }
      // Only ASCII letters change case; other characters go in as typed.
      if (style & ES_UPPERCASE && ch < 128) ch = static_cast<char32_t>(std::toupper(static_cast<int>(ch)));
      if (style & ES_LOWERCASE && ch < 128) ch = static_cast<char32_t>(std::tolower(static_cast<int>(ch)));
      std::u16string one;
      if (ch >= 0x10000) {
        // A character above 0xFFFF becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
        // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
        one += static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10));
        one += static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
      } else {
        one += static_cast<char16_t>(ch);
      }
      if (editReplace(h, s, one)) editChanged(h, s);
      return 0;
    }
    case WM_KEYDOWN:
      switch (wp) {
        case VK_DELETE:
          if (style & ES_READONLY) return 0;
          // The mirror of Backspace: without a selection Delete takes the unit after the caret,
          // and at the end of the text it does nothing.
          if (s->selStart == s->selEnd && s->selEnd < len) s->selEnd++;
          if (s->selStart != s->selEnd) {
            editReplace(h, s, u"");
            editChanged(h, s);
          }
          return 0;
        case VK_HOME: s->selStart = s->selEnd = 0; return 0;
        case VK_END: s->selStart = s->selEnd = len; return 0;
        // With a selection the key only collapses it to the near edge; a bare caret moves by one.
        // From a selection of 2 to 5, Left goes to 2 and Right to 5; from a caret at 0, Left stays
        // at 0.
        case VK_LEFT: s->selStart = s->selEnd = std::max(0, std::min(s->selStart, s->selEnd) - (s->selStart == s->selEnd ? 1 : 0)); return 0;
        case VK_RIGHT: s->selStart = s->selEnd = std::min(len, std::max(s->selStart, s->selEnd) + (s->selStart == s->selEnd ? 1 : 0)); return 0;
        default: return DefWindowProcA(h, msg, wp, lp);
      }
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    case WM_SETFOCUS: InvalidateRect(h, nullptr, FALSE); notify(h, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: InvalidateRect(h, nullptr, FALSE); notify(h, EN_KILLFOCUS); return 0;
    case EM_SETSEL: {
      int a = static_cast<int>(wp), b = static_cast<int>(lp);
      if (a == -1) {
        s->selStart = s->selEnd;  // no selection, the caret stays
        return 0;
      }
      // A negative or too large position means the end of the text, so 0 and -1 select everything.
      // The start cannot be -1 here, as that case has returned above.
      if (a < 0 || a > len) a = len;
      if (b < 0 || b > len) b = len;
      s->selStart = a;
      s->selEnd = b;
      return 0;
    }
    case EM_GETSEL: {
      DWORD a = static_cast<DWORD>(std::min(s->selStart, s->selEnd));
      DWORD b = static_cast<DWORD>(std::max(s->selStart, s->selEnd));
      if (wp) *reinterpret_cast<DWORD*>(wp) = a;
      if (lp) *reinterpret_cast<DWORD*>(lp) = b;
      // The result has only 16 bits for each position and sticks at 65535; the full values go out
      // through the pointers.
      return MAKELONG(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF));
    }
    case EM_REPLACESEL:
      if (editReplace(h, s, toUtf16(lp ? reinterpret_cast<const char*>(lp) : ""))) editChanged(h, s);
      return 0;
    case EM_LIMITTEXT:
      // A limit of 0 asks for the largest one.
      s->limit = wp ? static_cast<int>(std::min<WPARAM>(wp, 0x7FFFFFFE)) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT: return s->limit;
    case EM_GETMODIFY: return s->modified;
    case EM_SETMODIFY: s->modified = wp != 0; return 0;
    case EM_SETREADONLY: {
      auto w = find(h);
      // The style is read from the window at the start of each message, so the change counts from
      // the next message on.
      if (wp) w->style |= ES_READONLY; else w->style &= ~ES_READONLY;
      return TRUE;
    }
    case EM_GETLINECOUNT: {
      if (!(style & ES_MULTILINE)) return 1;
      return 1 + static_cast<LRESULT>(std::count(s->text.begin(), s->text.end(), u'\n'));
    }
    case WM_CLEAR:
      if (!(style & ES_READONLY) && s->selStart != s->selEnd) {
        editReplace(h, s, u"");
        editChanged(h, s);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      HBRUSH brush =
          ctlColor(h, (style & ES_READONLY) || !IsWindowEnabled(h) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, dc);
      paintEdit(h, s, dc, style, brush);
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

// ---- the item list of list boxes and combo boxes ----

struct Item {
  std::string text;
  // The owner's value for the item. In a list without strings this is the item itself, handed over
  // where a text pointer would otherwise be.
  ULONG_PTR data = 0;
  bool selected = false;
};

// The items and flags that ListBox and ComboBox have in common, so that listMessage, listInsert
// and listFind serve both. The two procedures read the flags from their own style bits at
// WM_CREATE.
struct ListState : ControlState {
  std::vector<Item> items;
  int cur = -1;    // selection of a single-selection list, caret of a multiple one
  int anchor = -1;
  int top = 0;
  // Also the divisor that turns a mouse position into an item, so it must not become 0:
  // LB_SETITEMHEIGHT takes 1 to 255, and a 0 from WM_MEASUREITEM is ignored.
  int itemHeight = 13;
  HFONT font = nullptr;
  // False for an owner-drawn list without the style that asks for strings. The messages that
  // normally carry a text pointer then carry the item's data.
  bool hasStrings = true;
  bool sorted = false;
  bool multi = false;
  UINT odType = ODT_LISTBOX;
  bool ownerDraw = false;
};

// The order of sorted lists. The casts to unsigned char are needed because tolower is undefined
// for negative values, which bytes above 127 can be in a plain char.
bool lessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

bool prefixNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Tells the parent that an item is going, so it can release what the data refers to. It reads the
// data from the list, so it has to run before the item is erased. Items with data 0 are passed
// over.
void deleteItemNotice(HWND h, ListState* s, int index) {
  ULONG_PTR data = s->items[static_cast<size_t>(index)].data;
  HWND parent = GetParent(h);
  if (!data || !parent) return;
  DELETEITEMSTRUCT d{};
  d.CtlType = s->odType;
  d.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
  d.itemID = static_cast<UINT>(index);
  d.hwndItem = h;
  d.itemData = data;
  send(parent, WM_DELETEITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
}

// Inserts an item and returns its index. An index of -1 appends, one past the end is refused with
// LB_ERR before anything changes, and a sorted list with strings picks the place itself.
int listInsert(HWND h, ListState* s, int index, LPARAM lp) {
  Item item;
  if (s->hasStrings)
    item.text = lp ? reinterpret_cast<const char*>(lp) : "";
  else
    item.data = static_cast<ULONG_PTR>(lp);
  int count = static_cast<int>(s->items.size());
  if (index < 0 || index > count) {
    if (index != -1 && index > count) return LB_ERR;
    index = count;
  }
  if (s->sorted && s->hasStrings) {
    // The new item goes in front of the first one that sorts after it, so equal texts keep the
    // order in which they came: b added to A, B, c lands at index 2.
    index = 0;
    while (index < count && !lessNoCase(item.text, s->items[static_cast<size_t>(index)].text)) ++index;
  }
  s->items.insert(s->items.begin() + index, item);
  // A selection at or behind the new item moves along, so the same item stays selected.
  if (!s->multi && s->cur >= index) s->cur++;
  InvalidateRect(h, nullptr, TRUE);
  return index;
}

// Searches from the item after start, wraps round and looks at start itself last, so a repeated
// search that passes the last hit goes on to the next one. A start of -1 or out of range begins at
// item 0.
int listFind(ListState* s, int start, LPARAM lp, bool exact) {
  int n = static_cast<int>(s->items.size());
  if (n == 0) return LB_ERR;
  if (start < -1 || start >= n) start = -1;
  for (int k = 1; k <= n; ++k) {
    // With 5 items and start 3 the order is 4, 0, 1, 2, 3; with start -1 it is 0 to 4.
    int i = (start + k) % n;
    const Item& it = s->items[static_cast<size_t>(i)];
    if (!s->hasStrings) {
      if (it.data == static_cast<ULONG_PTR>(lp)) return i;
      continue;
    }
    std::string want = lp ? reinterpret_cast<const char*>(lp) : "";
    if (exact ? equalsNoCase(it.text, want) : prefixNoCase(it.text, want)) return i;
  }
  return LB_ERR;
}

int copyText(const Item& it, bool hasStrings, LPARAM out) {
  if (!hasStrings) {
    // memcpy puts no alignment demand on the caller's buffer.
    if (out) std::memcpy(reinterpret_cast<void*>(out), &it.data, sizeof it.data);
    return static_cast<int>(sizeof it.data);
  }
  // The buffer must have room for the text and its null, while the returned length leaves the null
  // out. A caller can ask for the length with LB_GETTEXTLEN first.
  if (out) std::memcpy(reinterpret_cast<char*>(out), it.text.c_str(), it.text.size() + 1);
  return static_cast<int>(it.text.size());
}

// The list messages shared by list boxes and combo boxes (LB_ numbers).
bool listMessage(HWND h, ListState* s, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
  int n = static_cast<int>(s->items.size());
  // The cast makes a WPARAM of -1 negative, so it is refused like any other index outside the
  // list.
  auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < n; };
  // A true result means the message was handled and *r holds the answer. On false *r has not been
  // written, so the caller must not read it.
  switch (msg) {
    case LB_ADDSTRING: *r = listInsert(h, s, -1, lp); return true;
    case LB_INSERTSTRING: {
      bool wasSorted = s->sorted;
      // Sorting is off for this one insert, so the position the caller names wins even in a sorted
      // list.
      s->sorted = false;
      *r = listInsert(h, s, static_cast<int>(wp), lp);
      s->sorted = wasSorted;
      return true;
    }
    case LB_DELETESTRING:
      if (!valid(wp)) { *r = LB_ERR; return true; }
      // Sent before the erase, while the index still names the item that goes.
      deleteItemNotice(h, s, static_cast<int>(wp));
      s->items.erase(s->items.begin() + static_cast<std::ptrdiff_t>(wp));
      // Removing the selected item leaves no selection; removing an earlier one shifts the index,
      // so cur 5 becomes 4 when item 2 goes.
      if (s->cur == static_cast<int>(wp)) s->cur = -1;
      else if (s->cur > static_cast<int>(wp)) s->cur--;
      InvalidateRect(h, nullptr, TRUE);
      *r = static_cast<LRESULT>(s->items.size());
      return true;
    case LB_RESETCONTENT:
      // The owner hears of the items one by one before the list is emptied, since it may have to
      // release their data.
      for (int i = 0; i < n; ++i) deleteItemNotice(h, s, i);
      s->items.clear();
      s->cur = -1;
      s->top = 0;
      InvalidateRect(h, nullptr, TRUE);
      *r = 0;
      return true;
    case LB_GETCOUNT: *r = n; return true;
    case LB_GETTEXT:
      *r = valid(wp) ? copyText(s->items[wp], s->hasStrings, lp) : LB_ERR;
      return true;
    case LB_GETTEXTLEN:
      *r = valid(wp) ? (s->hasStrings ? static_cast<LRESULT>(s->items[wp].text.size()) : sizeof(ULONG_PTR)) : LB_ERR;
      return true;
    case LB_GETITEMDATA: *r = valid(wp) ? static_cast<LRESULT>(s->items[wp].data) : LB_ERR; return true;
    case LB_SETITEMDATA:
      if (!valid(wp)) { *r = LB_ERR; return true; }
      s->items[wp].data = static_cast<ULONG_PTR>(lp);
      *r = TRUE;
      return true;
    case LB_FINDSTRING: *r = listFind(s, static_cast<int>(wp), lp, false); return true;
    case LB_FINDSTRINGEXACT: *r = listFind(s, static_cast<int>(wp), lp, true); return true;
    case LB_GETITEMHEIGHT: *r = s->itemHeight; return true;
    case LB_SETITEMHEIGHT:
      if (LOWORD(lp) == 0 || LOWORD(lp) > 255) { *r = LB_ERR; return true; }
      s->itemHeight = LOWORD(lp);
      *r = 0;
      return true;
    default: return false;
  }
}

// ---- ListBox ----

struct ListBoxState : ListState {};

// Turns the style bits into flags once, at WM_CREATE. An owner-drawn list then asks its parent for
// the item height, which has to happen before the first click or paint uses it.
void listBoxInit(HWND h, ListState* s, DWORD style) {
  s->ownerDraw = (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
  s->hasStrings = !s->ownerDraw || (style & LBS_HASSTRINGS);
  s->sorted = (style & LBS_SORT) != 0;
  s->multi = (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  if (s->ownerDraw && GetParent(h)) {
    // The owner says how high the items are.
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_LISTBOX;
    mis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    // The present height goes in with the question, so a parent that does not answer leaves it as
    // it is.
    mis.itemHeight = static_cast<UINT>(s->itemHeight);
    send(GetParent(h), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    if (mis.itemHeight) s->itemHeight = static_cast<int>(mis.itemHeight);
  }
}

// A user's selection of item index; the parent hears of a change.
void listBoxUserSelect(HWND h, ListState* s, int index, bool toggle) {
  DWORD style = styleOf(h);
  bool changed;
  if (s->multi) {
    // Only an extended list clicked without Ctrl drops the rest of its selection. In an
    // LBS_MULTIPLESEL list a click changes one item and leaves the others.
    if (!toggle && (style & LBS_EXTENDEDSEL))
      for (auto& it : s->items) it.selected = false;
    Item& it = s->items[static_cast<size_t>(index)];
    // Reads as (multiple or toggle) ? flipped : true, so a plain click in an extended list selects
    // the item even if it was selected before.
    it.selected = (style & LBS_MULTIPLESEL) || toggle ? !it.selected : true;
    changed = true;
    s->cur = index;
  } else {
    changed = s->cur != index;
    s->cur = index;
  }
  InvalidateRect(h, nullptr, TRUE);
  // LB_SETCURSEL and LB_SETSEL do not come through here, so a program that sets the selection gets
  // no notice of its own change.
  if (changed && (style & LBS_NOTIFY)) notify(h, LBN_SELCHANGE);
}

void paintListItems(HWND h, ListState* s, HDC dc, HBRUSH brush) {
  RECT c = clientOf(h);
  FillRect(dc, &c, brush);
  int n = static_cast<int>(s->items.size());
  HGDIOBJ old = SelectObject(dc, fontOr(s->font));
  int mode = SetBkMode(dc, TRANSPARENT);
  // Goes from the top item to the last one that starts inside the client area, so a partly visible
  // item is still drawn: with height 13 and 30 pixels of room, items are drawn at 0, 13 and 26.
  for (int i = s->top; i < n && (i - s->top) * s->itemHeight < c.bottom; ++i) {
    const Item& it = s->items[static_cast<size_t>(i)];
    bool sel = s->multi ? it.selected : i == s->cur;
    int y = (i - s->top) * s->itemHeight;
    RECT r{0, y, c.right, y + s->itemHeight};
    COLORREF was = 0;
    if (sel) {
      FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      was = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    RECT t{r.left + 2, r.top, r.right, r.bottom};
    if (s->hasStrings) DrawTextA(dc, it.text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (sel) SetTextColor(dc, was);
    // In a multiple-selection list cur is the caret, so the focus frame can stand on an item that
    // is not selected.
    if (i == s->cur && GetFocus() == h) DrawFocusRect(dc, &r);
  }
  SetBkMode(dc, mode);
  SelectObject(dc, old);
}

LRESULT listBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ListBoxState* s = stateOf<ListBoxState>(h);
  if (!s) return 0;
  DWORD style = styleOf(h);
  int n = static_cast<int>(s->items.size());
  LRESULT r;
  // The shared messages go first. One that changes the item count returns here, so n still holds
  // for the cases below.
  if (listMessage(h, s, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_CREATE: listBoxInit(h, s, style); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(wp); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case LB_SETCURSEL:
      if (s->multi) return LB_ERR;
      if (static_cast<int>(wp) < -1 || static_cast<int>(wp) >= n) return LB_ERR;
      s->cur = static_cast<int>(wp);
      InvalidateRect(h, nullptr, TRUE);
      // Clearing the selection with -1 succeeds and yet answers LB_ERR, as Win32 does, so a caller
      // cannot take that answer alone for a failure.
      return s->cur == -1 ? LB_ERR : s->cur;
    case LB_GETCURSEL: return s->cur >= 0 && s->cur < n ? s->cur : LB_ERR;
    case LB_SETSEL: {
      if (!s->multi) return LB_ERR;
      int i = static_cast<int>(lp);
      if (i < -1 || i >= n) return LB_ERR;
      // An lp of -1 applies wp to all the items; another index changes that item alone and moves
      // the caret to it.
      for (int k = 0; k < n; ++k)
        if (i == -1 || k == i) s->items[static_cast<size_t>(k)].selected = wp != 0;
      if (i >= 0) s->cur = i;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case LB_GETSEL:
      if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return LB_ERR;
      return s->multi ? (s->items[wp].selected ? 1 : 0) : (s->cur == static_cast<int>(wp) ? 1 : 0);
    case LB_GETSELCOUNT: {
      if (!s->multi) return LB_ERR;
      return static_cast<LRESULT>(std::count_if(s->items.begin(), s->items.end(), [](const Item& i) { return i.selected; }));
    }
    case LB_GETSELITEMS: {
      if (!s->multi) return LB_ERR;
      int* out = reinterpret_cast<int*>(lp);
      int max = static_cast<int>(wp), k = 0;
      // wp is the room in the caller's array, so copying stops there even if more items are
      // selected.
      for (int i = 0; i < n && k < max; ++i)
        if (s->items[static_cast<size_t>(i)].selected) out[k++] = i;
      return k;
    }
    case LB_SELITEMRANGE: {
      if (!s->multi) return LB_ERR;
      int a = LOWORD(lp), b = HIWORD(lp);
      // The two ends may come in either order, and a range that runs past the list is cut at the
      // last item.
      for (int i = std::min(a, b); i <= std::max(a, b) && i < n; ++i) s->items[static_cast<size_t>(i)].selected = wp != 0;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case LB_SELECTSTRING: {
      if (s->multi) return LB_ERR;
      int i = listFind(s, static_cast<int>(wp), lp, false);
      if (i >= 0) s->cur = i;
      return i;
    }
    case LB_GETTOPINDEX: return s->top;
    case LB_SETTOPINDEX:
      if (static_cast<int>(wp) < 0 || (n && static_cast<int>(wp) >= n)) return LB_ERR;
      s->top = static_cast<int>(wp);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case LB_SETCARETINDEX:
      if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return LB_ERR;
      if (s->multi) s->cur = static_cast<int>(wp);
      return 0;
    case LB_GETCARETINDEX: return s->cur >= 0 ? s->cur : 0;
    case LB_GETITEMRECT: {
      // max(n, 1) lets item 0 be measured in an empty list too.
      if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= std::max(n, 1)) return LB_ERR;
      RECT c;
      GetClientRect(h, &c);
      // Counted from the top item, so items above the view get a negative y: with top 3 and height
      // 13, item 5 is at 26 and item 2 at -13.
      int y = (static_cast<int>(wp) - s->top) * s->itemHeight;
      *reinterpret_cast<RECT*>(lp) = RECT{0, y, c.right, y + s->itemHeight};
      return 1;
    }
    case LB_ITEMFROMPOINT: {
      int y = GET_Y_LPARAM(lp);
      // With top 2 and height 13, y = 30 falls on item 2 + 2 = 4. In a list of 4 items that is
      // outside, so the answer is the last item, 3, with the high word set to 1. An empty list
      // answers item 0, outside.
      int i = s->top + (y >= 0 ? y / s->itemHeight : -1);
      bool outside = y < 0 || i >= n;
      i = std::max(0, std::min(i, n - 1));
      return MAKELONG(static_cast<WORD>(i), outside ? 1 : 0);
    }
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      int i = s->top + GET_Y_LPARAM(lp) / s->itemHeight;
      // A click below the last item gives an index of n or more and selects nothing. The Ctrl
      // state decides whether the click toggles the item.
      if (i >= 0 && i < n && !(style & LBS_NOSEL)) listBoxUserSelect(h, s, i, (wp & MK_CONTROL) != 0);
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      if (style & LBS_NOTIFY) notify(h, LBN_DBLCLK);
      return 0;
    case WM_KEYDOWN: {
      if ((style & LBS_WANTKEYBOARDINPUT) && GetParent(h)) {
        LRESULT a = send(GetParent(h), WM_VKEYTOITEM, MAKEWPARAM(wp, s->cur), reinterpret_cast<LPARAM>(h));
        // -2 says that the owner has dealt with the key itself; after any other answer the
        // built-in handling goes on.
        if (a == -2) return 0;
      }
      if (n == 0) return 0;
      int i = s->cur;
      switch (wp) {
        // With no selection cur is -1, and both Up and Down then arrive at item 0.
        case VK_UP: i = std::max(0, i - 1); break;
        case VK_DOWN: i = std::min(n - 1, i + 1); break;
        case VK_HOME: i = 0; break;
        case VK_END: i = n - 1; break;
        default: return 0;
      }
      if (i != s->cur || s->multi) listBoxUserSelect(h, s, i, false);
      return 0;
    }
    case WM_SETFOCUS: notify(h, LBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notify(h, LBN_KILLFOCUS); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      HBRUSH brush = ctlColor(h, WM_CTLCOLORLISTBOX, dc);
      if (!s->ownerDraw) {
        paintListItems(h, s, dc, brush);
      } else {
        RECT c;
        GetClientRect(h, &c);
        for (int i = s->top; i < n && (i - s->top) * s->itemHeight < c.bottom; ++i) {
          bool sel = s->multi ? s->items[static_cast<size_t>(i)].selected : i == s->cur;
          UINT st = (sel ? ODS_SELECTED : 0) | (i == s->cur && GetFocus() == h ? ODS_FOCUS : 0);
          int y = (i - s->top) * s->itemHeight;
          drawItem(h, ODT_LISTBOX, static_cast<UINT>(i), st, s->items[static_cast<size_t>(i)].data, dc,
                   RECT{0, y, c.right, y + s->itemHeight});
        }
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_DESTROY:
      // The items go with the window, so the owner gets the same notices as for LB_RESETCONTENT.
      for (int i = 0; i < n; ++i) deleteItemNotice(h, s, i);
      s->items.clear();
      return 0;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

// ---- ComboBox ----

constexpr int kComboEditId = 1001;

struct ComboState : ListState {
  // The inner edit field, or null for CBS_DROPDOWNLIST, which has none. Where it exists, the text,
  // the text selection and the keyboard focus belong to it, and the combo box passes the messages
  // on.
  HWND edit = nullptr;
  bool dropped = false;
  // The focus of the box as a whole, inner edit included, so that focus moving between the two
  // windows does not look to the parent like leaving the control.
  bool hasFocus = false;
  // The height with the list open. It is kept apart because the window itself has only the closed
  // height.
  int droppedHeight = 0;
};

// The two low style bits hold the kind as a number, not as flags: CBS_DROPDOWNLIST is 3, which
// contains the bits of both CBS_SIMPLE (1) and CBS_DROPDOWN (2), so both bits have to be compared.
bool isDropList(DWORD style) { return (style & 3) == CBS_DROPDOWNLIST; }

// Shows the current item's text, or an empty text without a selection, after cur has changed. With
// an inner edit it goes into the edit's state, all of it selected; otherwise it becomes the
// window's own text. No notice is sent on either way.
void comboShowText(HWND h, ComboState* s) {
  std::string text = s->cur >= 0 && s->cur < static_cast<int>(s->items.size()) && s->hasStrings
                         ? s->items[static_cast<size_t>(s->cur)].text
                         : "";
  if (s->edit) {
    // Quietly: setting the edit's text is not the user's typing.
    auto ew = find(s->edit);
    if (ew && ew->control) {
      // The cast holds because the inner window was created with the Edit class, whose procedure
      // keeps an EditState. Writing to it directly avoids the EN_CHANGE that WM_SETTEXT would
      // send.
      auto* es = static_cast<EditState*>(ew->control.get());
      es->text = toUtf16(text);
      es->selStart = 0;
      es->selEnd = static_cast<int>(es->text.size());
      editSync(s->edit, es);
    }
  } else {
    auto w = find(h);
    std::lock_guard<std::recursive_mutex> g(lock());
    w->text = text;
  }
  InvalidateRect(h, nullptr, TRUE);
}

// Opens or closes the list as far as state and notices go; repeating the present state does
// nothing. CBN_DROPDOWN is sent before the flag changes and CBN_CLOSEUP after it, so a handler
// that asks for the dropped state reads closed both times.
void comboDrop(HWND h, ComboState* s, bool drop) {
  if (s->dropped == drop) return;
  if (drop) notify(h, CBN_DROPDOWN);
  s->dropped = drop;
  if (!drop) notify(h, CBN_CLOSEUP);
}

// Tracks the focus of the whole box and reports only real changes. An open list is closed first
// when the focus leaves, so the parent gets CBN_CLOSEUP before CBN_KILLFOCUS.
void comboFocus(HWND h, ComboState* s, bool on) {
  if (s->hasFocus == on) return;
  s->hasFocus = on;
  if (!on) comboDrop(h, s, false);
  notify(h, on ? CBN_SETFOCUS : CBN_KILLFOCUS);
}

LRESULT comboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ComboState* s = stateOf<ComboState>(h);
  if (!s) return 0;
  DWORD style = styleOf(h);
  int n = static_cast<int>(s->items.size());
  // CB_ messages map onto the list's LB_ messages.
  static const std::pair<UINT, UINT> kMap[] = {
      {CB_ADDSTRING, LB_ADDSTRING},       {CB_INSERTSTRING, LB_INSERTSTRING}, {CB_DELETESTRING, LB_DELETESTRING},
      {CB_RESETCONTENT, LB_RESETCONTENT}, {CB_GETCOUNT, LB_GETCOUNT},         {CB_GETLBTEXT, LB_GETTEXT},
      {CB_GETLBTEXTLEN, LB_GETTEXTLEN},   {CB_GETITEMDATA, LB_GETITEMDATA},   {CB_SETITEMDATA, LB_SETITEMDATA},
      {CB_FINDSTRING, LB_FINDSTRING},     {CB_FINDSTRINGEXACT, LB_FINDSTRINGEXACT},
      {CB_GETITEMHEIGHT, LB_GETITEMHEIGHT}, {CB_SETITEMHEIGHT, LB_SETITEMHEIGHT}};
  for (auto& [cb, lb] : kMap) {
    if (msg != cb) continue;
    int before = s->cur;
    LRESULT r;
    // The result needs no check: listMessage handles each LB_ message named in kMap, so r is set.
    listMessage(h, s, lb, wp, lp, &r);
    // When the selected item is gone or its index has shifted, the displayed text is brought into
    // line with cur.
    if ((msg == CB_RESETCONTENT || msg == CB_DELETESTRING) && before != s->cur) comboShowText(h, s);
    return r;
  }
  switch (msg) {
    case WM_CREATE: {
      s->odType = ODT_COMBOBOX;
      s->ownerDraw = (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
      s->hasStrings = !s->ownerDraw || (style & CBS_HASSTRINGS);
      s->sorted = (style & CBS_SORT) != 0;
      RECT r;
      GetClientRect(h, &r);
      // Taken before the window is cut down to its closed height below: the height given at
      // creation is that of the box with its list open.
      s->droppedHeight = r.bottom;
      if ((style & 3) != CBS_SIMPLE) {
        // A closed drop-down box is as high as its edit field.
        auto w = find(h);
        w->rect.bottom = w->rect.top + 21;
      }
      if (!isDropList(style)) {
        RECT c;
        GetClientRect(h, &c);
        DWORD es = WS_CHILD | WS_VISIBLE | ES_LEFT | ((style & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0);
        s->edit = CreateWindowExA(0, "Edit", "", es, 1, 1, std::max(0, c.right - 20), 19, h,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kComboEditId)), nullptr, nullptr);
      }
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wp);
      if (s->edit) send(s->edit, WM_SETFONT, wp, lp);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT:
      if (s->edit) return send(s->edit, WM_SETTEXT, wp, lp);
      if (isDropList(style)) {
        // A drop-down list holds no free text, so setting the text selects the item that equals
        // it, and a text that matches none is refused.
        int i = listFind(s, -1, lp, true);
        if (i < 0) return CB_ERR;
        s->cur = i;
        comboShowText(h, s);
        return TRUE;
      }
      return DefWindowProcA(h, msg, wp, lp);
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      if (s->edit) return send(s->edit, msg, wp, lp);
      return DefWindowProcA(h, msg, wp, lp);
    case CB_GETCURSEL: return s->cur >= 0 && s->cur < n ? s->cur : CB_ERR;
    case CB_SETCURSEL:
      if (static_cast<int>(wp) < -1 || static_cast<int>(wp) >= n) {
        // An index outside the list clears the selection just as -1 does, and both answer CB_ERR.
        s->cur = -1;
        comboShowText(h, s);
        return CB_ERR;
      }
      s->cur = static_cast<int>(wp);
      comboShowText(h, s);
      return s->cur == -1 ? CB_ERR : s->cur;
    case CB_SELECTSTRING: {
      int i = listFind(s, static_cast<int>(wp), lp, false);
      if (i >= 0) {
        s->cur = i;
        comboShowText(h, s);
      }
      return i;
    }
    case CB_SHOWDROPDOWN: comboDrop(h, s, wp != 0); return TRUE;
    case CB_GETDROPPEDCONTROLRECT: {
      if (!lp) return CB_ERR;
      RECT r;
      GetWindowRect(h, &r);
      // The open list extends the window downward: a box with its top at 50 and an open height of
      // 150 ends at 200. The maximum keeps the result from being smaller than the closed box.
      if ((style & 3) != CBS_SIMPLE) r.bottom = r.top + std::max(s->droppedHeight, static_cast<int>(r.bottom - r.top));
      *reinterpret_cast<RECT*>(lp) = r;
      return TRUE;
    }
    case WM_WINDOWPOSCHANGING: {
      // A drop-down box keeps the height of its edit field: a new height is
      // the height of the box with its list dropped down.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      if ((style & 3) != CBS_SIMPLE && pos && !(pos->flags & SWP_NOSIZE)) {
        RECT r;
        GetWindowRect(h, &r);
        const int closed = r.bottom - r.top;
        // With a closed height of 21, a request for 150 stores 150 as the open height and resizes
        // the window to 21. A request for 21 leaves the stored height alone.
        if (pos->cy != closed) s->droppedHeight = pos->cy;
        pos->cy = closed;
      }
      return DefWindowProcA(h, msg, wp, lp);
    }
    case CB_GETDROPPEDSTATE: return s->dropped;
    case CB_LIMITTEXT: return s->edit ? send(s->edit, EM_LIMITTEXT, wp, 0) : CB_ERR;
    case CB_GETEDITSEL: return s->edit ? send(s->edit, EM_GETSEL, wp, lp) : CB_ERR;
    case CB_SETEDITSEL:
      if (!s->edit) return CB_ERR;
      // The casts to short keep a word of 0xFFFF as -1 instead of 65535, so EM_SETSEL still sees
      // its special values.
      send(s->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lp))),
           static_cast<LPARAM>(static_cast<short>(HIWORD(lp))));
      return TRUE;
    case WM_COMMAND:
      // The inner edit's notices become the combo box's.
      if (reinterpret_cast<HWND>(lp) == s->edit && s->edit) {
        switch (HIWORD(wp)) {
          case EN_SETFOCUS: comboFocus(h, s, true); break;
          // Focus that goes to the combo box itself comes back to the edit through WM_SETFOCUS, so
          // it does not count as leaving.
          case EN_KILLFOCUS: if (GetFocus() != h) comboFocus(h, s, false); break;
          // A change counts as the user's typing only while the edit has the focus; text set from
          // outside at other times is not reported.
          case EN_CHANGE: if (GetFocus() == s->edit) notify(h, CBN_EDITCHANGE); break;
          case EN_UPDATE: if (GetFocus() == s->edit) notify(h, CBN_EDITUPDATE); break;
          default: break;
        }
      }
      return 0;
    case WM_SETFOCUS:
      if (s->edit) {
        // comboFocus is not called here: the edit answers with EN_SETFOCUS, and the WM_COMMAND
        // case above records the focus.
        SetFocus(s->edit);
        send(s->edit, EM_SETSEL, 0, -1);
      } else {
        comboFocus(h, s, true);
      }
      return 0;
    case WM_KILLFOCUS: {
      HWND to = reinterpret_cast<HWND>(wp);
      if (to != s->edit) comboFocus(h, s, false);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(h);
      comboDrop(h, s, !s->dropped);
      return 0;
    case WM_KEYDOWN: {
      if (wp == VK_F4) {
        comboDrop(h, s, !s->dropped);
        return 0;
      }
      if (n == 0 || (wp != VK_UP && wp != VK_DOWN)) return 0;
      // With no selection either key picks item 0; otherwise the index moves by one and stops at
      // the ends.
      int i = s->cur < 0 ? 0 : std::max(0, std::min(n - 1, s->cur + (wp == VK_DOWN ? 1 : -1)));
      if (i != s->cur) {
        s->cur = i;
        // The text is updated before CBN_SELCHANGE, so a handler reads the new item both as index
        // and as text.
        comboShowText(h, s);
        notify(h, CBN_SELCHANGE);
      }
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      HBRUSH brush = ctlColor(h, s->edit ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC, dc);
      // A sunken box with the drop-down button on the right; without an
      // edit the box shows the current item.
      RECT c = clientOf(h);
      // BF_ADJUST shrinks c to the inside of the sunken edge, so the fill and the button below do
      // not paint over the edge.
      DrawEdge(dc, &c, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      FillRect(dc, &c, s->edit ? brush : GetSysColorBrush(COLOR_WINDOW));
      if ((style & 3) != CBS_SIMPLE) {
        int bw = GetSystemMetrics(SM_CXVSCROLL);
        RECT b{c.right - bw, c.top, c.right, c.bottom};
        DrawFrameControl(dc, &b, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (s->dropped ? DFCS_PUSHED | DFCS_FLAT : 0u));
        // What remains to the left of the button is the room for the item.
        c.right = b.left;
      }
      if (s->ownerDraw && s->cur >= 0) {
        drawItem(h, ODT_COMBOBOX, static_cast<UINT>(s->cur), s->hasFocus ? ODS_FOCUS : 0,
                 s->items[static_cast<size_t>(s->cur)].data, dc, c);
      } else if (!s->edit && s->cur >= 0 && static_cast<size_t>(s->cur) < s->items.size()) {
        RECT t = c;
        InflateRect(&t, -1, -1);
        COLORREF was = 0;
        if (s->hasFocus) {
          FillRect(dc, &t, GetSysColorBrush(COLOR_HIGHLIGHT));
          was = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        RECT tt{t.left + 2, t.top, t.right, t.bottom};
        controlText(h, dc, s->font, s->items[static_cast<size_t>(s->cur)].text, tt,
                    DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (s->hasFocus) {
          SetTextColor(dc, was);
          DrawFocusRect(dc, &t);
        }
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_DESTROY:
      for (int i = 0; i < n; ++i) deleteItemNotice(h, s, i);
      s->items.clear();
      return 0;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

// ---- ScrollBar and window scroll bars ----

struct ScrollState : ControlState {
  ScrollBarState bar;
};

// The highest position the bar can take. A page covers several positions, so the last page starts
// earlier: with max 99 and page 20 the limit is 99 - 19 = 80. It does not fall below min, even for
// a page larger than the range.
int maxPos(const ScrollBarState& b) {
  int m = b.max - (b.page ? static_cast<int>(b.page) - 1 : 0);
  return std::max(b.min, m);
}

// Takes over the fields named in fMask and returns the position that results. The range has to
// come first, then the page, which is capped by the size of the range, and the position last,
// because its limit depends on both. With range 0 to 99 and page 20, a request for 95 gives 80.
int applyInfo(ScrollBarState& b, const SCROLLINFO& si) {
  if (si.fMask & SIF_RANGE) {
    b.min = si.nMin;
    b.max = std::max(si.nMin, si.nMax);
  }
  if (si.fMask & SIF_PAGE) b.page = std::min<UINT>(si.nPage, static_cast<UINT>(b.max - b.min + 1));
  if (si.fMask & SIF_POS) b.pos = si.nPos;
  // Done even without SIF_POS, as a new range or page alone can leave the old position out of
  // bounds.
  b.pos = std::max(b.min, std::min(b.pos, maxPos(b)));
  return b.pos;
}

// Writes only the fields the caller asked for in fMask; the others keep what they held.
void readInfo(const ScrollBarState& b, SCROLLINFO& si) {
  if (si.fMask & SIF_RANGE) {
    si.nMin = b.min;
    si.nMax = b.max;
  }
  if (si.fMask & SIF_PAGE) si.nPage = b.page;
  if (si.fMask & SIF_POS) si.nPos = b.pos;
  if (si.fMask & SIF_TRACKPOS) si.nTrackPos = b.trackPos;
}

LRESULT scrollProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ScrollState* s = stateOf<ScrollState>(h);
  if (!s) return 0;
  ScrollBarState& b = s->bar;
  bool vert = (styleOf(h) & SBS_VERT) != 0;
  switch (msg) {
    case WM_CREATE: b.min = 0; b.max = 100; b.pos = 0; return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case SBM_SETPOS: {
      int old = b.pos;
      // Held between min and maxPos, so a caller may pass a position past the end to reach the
      // last page.
      b.pos = std::max(b.min, std::min(static_cast<int>(wp), maxPos(b)));
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case SBM_GETPOS: return b.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      int old = b.pos;
      b.min = static_cast<int>(wp);
      // A maximum below the minimum is raised to it, so the range has at least one position and
      // the clamping has ordered limits.
      b.max = std::max(b.min, static_cast<int>(lp));
      b.pos = std::max(b.min, std::min(b.pos, maxPos(b)));
      return old;
    }
    case SBM_GETRANGE:
      if (wp) *reinterpret_cast<int*>(wp) = b.min;
      if (lp) *reinterpret_cast<int*>(lp) = b.max;
      return 0;
    case SBM_SETSCROLLINFO: {
      auto* si = reinterpret_cast<const SCROLLINFO*>(lp);
      if (!si) return 0;
      int pos = applyInfo(b, *si);
      if (wp) InvalidateRect(h, nullptr, TRUE);
      return pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lp);
      if (!si) return FALSE;
      readInfo(b, *si);
      return TRUE;
    }
    case SBM_ENABLE_ARROWS: {
      bool changed = b.disabledArrows != static_cast<UINT>(wp);
      b.disabledArrows = static_cast<UINT>(wp);
      return changed;
    }
    case WM_KEYDOWN: {
      int code;
      switch (wp) {
        // One table serves both directions, because SB_LINELEFT and SB_LINERIGHT have the same
        // values as SB_LINEUP and SB_LINEDOWN, and likewise for the page and end codes.
        case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return 0;
      }
      HWND parent = GetParent(h);
      if (parent) {
        // The bar does not move its own position for a key: it tells the parent, which answers by
        // setting a new one.
        send(parent, vert ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(h));
        send(parent, vert ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(h));
      }
      return 0;
    }
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      ctlColor(h, WM_CTLCOLORSCROLLBAR, dc);
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_ALL;
      si.nMin = b.min;
      si.nMax = b.max;
      si.nPage = b.page;
      si.nPos = b.pos;
      // Both scroll bar controls and their state end up in a SCROLLINFO here, so paintScrollBar
      // needs no access to ScrollBarState.
      paintScrollBar(dc, clientOf(h), vert, si);
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

bool isScrollControl(HWND h) {
  auto w = find(h);
  return w && equalsNoCase(w->cls->name, "ScrollBar");
}

ScrollBarState* windowBar(HWND h, int bar) {
  auto w = find(h);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  // SB_HORZ (0) and SB_VERT (1) serve as the index. SB_CTL and SB_BOTH name no single bar of the
  // window and give null above.
  return &w->bars[bar];
}

}  // namespace

// Registers the six standard classes under the atoms that dialog templates use for them, 0x0080
// for Button to 0x0085 for ComboBox. CS_DBLCLKS is needed for the double-click cases in the
// procedures, since without it Windows sends two plain presses.
void registerControlClasses() {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HCURSOR beam = LoadCursorA(nullptr, IDC_IBEAM);
  registerSystemClass("Button", 0x0080, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, buttonProc, 0, arrow, nullptr);
  registerSystemClass("Edit", 0x0081, CS_DBLCLKS | CS_PARENTDC, editProc, 0, beam, nullptr);
  registerSystemClass("Static", 0x0082, CS_DBLCLKS | CS_PARENTDC, staticProc, 0, arrow, nullptr);
  registerSystemClass("ListBox", 0x0083, CS_DBLCLKS | CS_PARENTDC, listBoxProc, 0, arrow, nullptr);
  registerSystemClass("ScrollBar", 0x0084, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, scrollProc, 0, arrow, nullptr);
  registerSystemClass("ComboBox", 0x0085, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, comboProc, 0, arrow, nullptr);
}

// Carries out a user's choice of an item, with the focus change and notices that come with it. A
// disabled or unknown window, another class or an index outside the list gives false before
// anything has changed.
bool userSelect(HWND h, int index) {
  auto w = find(h);
  if (!w || !IsWindowEnabled(h)) return false;
  if (equalsNoCase(w->cls->name, "ListBox")) {
    // The class name was checked just above, which is what makes this state type the right one for
    // the window.
    auto* s = stateOf<ListBoxState>(h);
    if (index < 0 || index >= static_cast<int>(s->items.size())) return false;
    SetFocus(h);
    listBoxUserSelect(h, s, index, false);
    return true;
  }
  if (equalsNoCase(w->cls->name, "ComboBox")) {
    auto* s = stateOf<ComboState>(h);
    if (index < 0 || index >= static_cast<int>(s->items.size())) return false;
    SetFocus(h);
    // As a user does it: open the list, pick the item, the list closes.
    comboDrop(h, s, true);
    bool changed = s->cur != index;
    s->cur = index;
    comboShowText(h, s);
    // CBN_SELCHANGE goes out only for a different item, CBN_SELENDOK for any pick, and CBN_CLOSEUP
    // follows when the list closes.
    if (changed) notify(h, CBN_SELCHANGE);
    notify(h, CBN_SELENDOK);
    comboDrop(h, s, false);
    return true;
  }
  return false;
}

// Index of the item with exactly this text, case ignored, or a negative value if there is none.
// The start of -1 makes the search begin at item 0.
int findItemExact(HWND h, const std::string& text) {
  auto w = find(h);
  if (!w) return -1;
  if (equalsNoCase(w->cls->name, "ListBox"))
    return static_cast<int>(send(h, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())));
  if (equalsNoCase(w->cls->name, "ComboBox"))
    return static_cast<int>(send(h, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())));
  return -1;
}

// A user's use of a scroll bar: the owner hears the scroll codes.
bool userScroll(HWND h, int bar, int code, int pos) {
  HWND target = h;
  LPARAM from = 0;
  bool vert = bar == SB_VERT;
  ScrollBarState* b = nullptr;
  if (bar == SB_CTL) {
    if (!isScrollControl(h)) return false;
    b = &stateOf<ScrollState>(h)->bar;
    vert = (styleOf(h) & SBS_VERT) != 0;
    // A scroll bar control reports to its parent and names itself in lParam. A bar that belongs to
    // a window reports to that window with an lParam of 0.
    target = GetParent(h);
    from = reinterpret_cast<LPARAM>(h);
  } else {
    b = windowBar(h, bar);
  }
  if (!b || !target) return false;
  UINT msg = vert ? WM_VSCROLL : WM_HSCROLL;
  if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) {
    // The message has only 16 bits for the position. trackPos keeps all 32, so an owner with a
    // larger range can read the value with SIF_TRACKPOS while it handles the message.
    b->trackPos = pos;
    send(target, msg, MAKEWPARAM(SB_THUMBTRACK, pos), from);
    send(target, msg, MAKEWPARAM(SB_THUMBPOSITION, pos), from);
  } else {
    send(target, msg, MAKEWPARAM(code, 0), from);
  }
  // Closes the action for any code. The bar's own pos is not touched here; the owner sets it in
  // answer to the messages.
  send(target, msg, MAKEWPARAM(SB_ENDSCROLL, 0), from);
  return true;
}

}  // namespace win32::ui

using namespace win32::ui;

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
  if (!info) return 0;
  if (bar == SB_CTL) return static_cast<int>(SendMessageA(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
  ScrollBarState* b = windowBar(hwnd, bar);
  if (!b) return 0;
  int pos = applyInfo(*b, *info);
  // A window's scroll bar shows while there is something to scroll.
  if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
    // With a page the bar is needed while the range holds more positions than one page: 0 to 99
    // with page 100 fits and needs none, with page 99 it does. Without a page any range longer
    // than one position needs it.
    bool needed = b->page ? (b->max - b->min + 1 > static_cast<int>(b->page)) : (b->max > b->min);
    // SIF_DISABLENOSCROLL asks for the bar to stay when there is nothing to scroll, so only the
    // hiding is left out.
    if (needed || !(info->fMask & SIF_DISABLENOSCROLL)) ShowScrollBar(hwnd, bar, needed);
  }
  return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
  if (!info) return FALSE;
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageA(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
  ScrollBarState* b = windowBar(hwnd, bar);
  if (!b) return FALSE;
  readInfo(*b, *info);
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  if (bar == SB_CTL) return static_cast<int>(SendMessageA(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
  ScrollBarState* b = windowBar(hwnd, bar);
  if (!b) return 0;
  int old = b->pos;
  // The same clamping as in applyInfo, so the stored position stays within what the range and page
  // allow.
  b->pos = std::max(b->min, std::min(pos, maxPos(*b)));
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  if (bar == SB_CTL) return static_cast<int>(SendMessageA(hwnd, SBM_GETPOS, 0, 0));
  ScrollBarState* b = windowBar(hwnd, bar);
  return b ? b->pos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
  SCROLLINFO si{sizeof si, SIF_RANGE, min, max, 0, 0, 0};
  if (bar == SB_CTL) return SendMessageA(hwnd, SBM_SETRANGE, static_cast<WPARAM>(min), max) >= 0 || TRUE;
  if (!windowBar(hwnd, bar)) return FALSE;
  // Goes through SetScrollInfo so that the position is clamped to the new range and the bar is
  // shown or hidden to suit it.
  SetScrollInfo(hwnd, bar, &si, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, LPINT min, LPINT max) {
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  // SIF_RANGE in the mask limits the answer to the two fields needed, and either output pointer
  // may be null.
  if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
  if (min) *min = si.nMin;
  if (max) *max = si.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (bar == SB_CTL) {
    ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    return TRUE;
  }
  auto w = check(hwnd);
  if (!w) return FALSE;
  DWORD bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : 0;
  if (!bits) return FALSE;
  // Remembered so that the frame is recalculated only when a style bit really changed; showing a
  // bar that is already there costs no size messages.
  DWORD before = w->style;
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    if (show) w->style |= bits; else w->style &= ~bits;
  }
  // The client area changes with the bar: the window hears its new size.
  if (before != w->style)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageA(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
  bool changed = false;
  for (int b : {SB_HORZ, SB_VERT}) {
    if (bar != SB_BOTH && static_cast<int>(bar) != b) continue;
    ScrollBarState* s = windowBar(hwnd, b);
    if (!s) return FALSE;
    // Gathers over both bars, so SB_BOTH reports a change in either one. Setting the same arrows
    // again returns FALSE.
    changed = changed || s->disabledArrows != arrows;
    s->disabledArrows = arrows;
  }
  return changed;
}
