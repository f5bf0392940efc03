// Windows as pictures: frames, captions and scroll bars drawn by the system,
// a whole window tree painted on demand, and its pixels written as PNG.
#include <cairo.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "gdiobj.h"
#include "internal.h"
#include "win32/ui/picture.h"

namespace win32::ui {

// Called with whole true when a frame is drawn: the drawing then starts at 0,0 in the window's own
// top left corner, not the client area's.
HDC windowDC(HWND hwnd, bool whole);
void drawEdgeOn(Surface& s, RECT r, UINT kind, UINT flags);

namespace {

void fill(HDC dc, RECT r, int sysColor) { FillRect(dc, &r, GetSysColorBrush(sysColor)); }

}  // namespace

// A scroll bar: arrows at both ends, the track and the thumb.
void paintScrollBar(HDC dc, RECT r, bool vertical, const SCROLLINFO& si) {
  fill(dc, r, COLOR_SCROLLBAR);
  int arrow = vertical ? GetSystemMetrics(SM_CYVSCROLL) : GetSystemMetrics(SM_CXHSCROLL);
  int length = vertical ? r.bottom - r.top : r.right - r.left;
  // A short bar halves its length between the arrows so they cannot overlap: 20 pixels with arrows
  // of 16 gives two of 10.
  arrow = std::min(arrow, length / 2);
  RECT first = r, last = r;
  if (vertical) {
    first.bottom = r.top + arrow;
    last.top = r.bottom - arrow;
  } else {
    first.right = r.left + arrow;
    last.left = r.right - arrow;
  }
  DrawFrameControl(dc, &first, DFC_SCROLL, vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT);
  DrawFrameControl(dc, &last, DFC_SCROLL, vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT);
  // With an empty range the arrows and the track are the whole picture. This also keeps range
  // above 1 for the division below.
  if (si.nMax <= si.nMin) return;
  int track = vertical ? last.top - first.bottom : last.left - first.right;
  int range = si.nMax - si.nMin + 1;
  // The thumb takes the page's share of the track, but at least 8 pixels, or an arrow's length
  // when no page is set. Track 100, values 0 to 99 and page 20 give range 100 and thumb 20. The
  // 64-bit product keeps large ranges from overflowing.
  int thumb = si.nPage ? std::max(8, static_cast<int>(static_cast<int64_t>(track) * si.nPage / range)) : arrow;
  // A thumb that cannot move is not drawn; past this point track - thumb is positive, as the clamp
  // below needs.
  if (thumb >= track) return;
  // The last position that still shows a full page lies span above nMin. In the example span is
  // 80, so position 40 puts the thumb at 80 * 40 / 80 = 40, the middle of its way.
  int span = range - static_cast<int>(std::max<UINT>(si.nPage, 1));
  int at = span > 0 ? static_cast<int>(static_cast<int64_t>(track - thumb) * (si.nPos - si.nMin) / span) : 0;
  // A position outside the range still leaves the thumb between the arrows.
  at = std::clamp(at, 0, track - thumb);
  RECT t = vertical ? RECT{r.left, first.bottom + at, r.right, first.bottom + at + thumb}
                    : RECT{first.right + at, r.top, first.right + at + thumb, r.bottom};
  DrawEdge(dc, &t, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

namespace {

void scrollBar(HDC dc, HWND hwnd, RECT r, bool vertical) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(hwnd, vertical ? SB_VERT : SB_HORZ, &si);
  paintScrollBar(dc, r, vertical, si);
}

}  // namespace

// The parts of a window outside its client area.
void paintNonClient(HWND hwnd) {
  auto w = find(hwnd);
  if (!w) return;
  DWORD style = w->style, ex = w->exStyle;
  RECT client = clientInWindow(*w);
  int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  std::string caption = w->text;
  bool active = GetActiveWindow() == hwnd;
  HDC dc = windowDC(hwnd, true);
  // What is left of the window: each layer drawn below shrinks r, so the order frame, caption,
  // inner edges must stay.
  RECT r{0, 0, width, height};
  if (style & WS_THICKFRAME) {
    // BF_ADJUST moves r inside the two-pixel edge; two more one-pixel rings follow, so this frame
    // takes 4 pixels a side and the dialog frame below 3.
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    RECT in = r;
    FrameRect(dc, &in, GetSysColorBrush(COLOR_BTNFACE));
    InflateRect(&in, -1, -1);
    FrameRect(dc, &in, GetSysColorBrush(COLOR_BTNFACE));
    InflateRect(&r, -2, -2);
  } else if ((style & WS_DLGFRAME) || (ex & WS_EX_DLGMODALFRAME)) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    InflateRect(&r, -1, -1);
  } else if (style & WS_BORDER) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits are compared; a plain bit test
  // would give a caption to a window with only a border.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    int ch = GetSystemMetrics(SM_CYCAPTION);
    // The bar leaves the last row of the caption's height for a line in the button colour.
    RECT bar{r.left, r.top, r.right, r.top + ch - 1};
    fill(dc, bar, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    fill(dc, RECT{r.left, r.top + ch - 1, r.right, r.top + ch}, COLOR_BTNFACE);
    RECT text = bar;
    text.left += 4;
    // The window's own procedure answers this, so its code runs in the middle of the drawing. With
    // no icon the text keeps its margin of 4 pixels.
    HICON icon = (style & WS_SYSMENU) ? reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_SMALL2, 0))
                                      : nullptr;
    if (icon) {
      DrawIconEx(dc, bar.left + 2, bar.top + 1, icon, 16, 16, 0, nullptr, DI_NORMAL);
      text.left = bar.left + 21;
    }
    if (style & WS_SYSMENU) {
      // The close box is 16 wide and 14 high; the text ends 2 pixels before it, so a long caption
      // gets its ellipsis there.
      RECT box{bar.right - 18, bar.top + 2, bar.right - 2, bar.top + 16};
      DrawFrameControl(dc, &box, DFC_CAPTION, DFCS_CAPTIONCLOSE);
      text.right = box.left - 2;
    }
    LOGFONTA lf{};
    lf.lfHeight = -11;
    lf.lfWeight = FW_BOLD;
    std::strcpy(lf.lfFaceName, "MS Shell Dlg");
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    DrawTextA(dc, caption.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    // The old font goes back first: a font must not be deleted while a DC has it selected.
    SelectObject(dc, old);
    DeleteObject(font);
    r.top += ch;
  }
  if (ex & WS_EX_CLIENTEDGE) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  if (ex & WS_EX_STATICEDGE) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  int sb = GetSystemMetrics(SM_CXVSCROLL);
  // The bars to draw come from windowBarStyle alone; the two bits in the window's style are masked
  // out first.
  style = (style & ~(WS_VSCROLL | WS_HSCROLL)) | windowBarStyle(*w);
  // Both bars lie outside the client rectangle, against its right and bottom sides.
  if (style & WS_VSCROLL) scrollBar(dc, hwnd, RECT{client.right, client.top, client.right + sb, client.bottom}, true);
  if (style & WS_HSCROLL) scrollBar(dc, hwnd, RECT{client.left, client.bottom, client.right, client.bottom + sb}, false);
  if ((style & WS_VSCROLL) && (style & WS_HSCROLL))
    fill(dc, RECT{client.right, client.bottom, client.right + sb, client.bottom + sb}, COLOR_BTNFACE);
  ReleaseDC(hwnd, dc);
}

namespace {

void paintTree(HWND hwnd) {
  // A hidden window returns before its children are reached, so its whole subtree stays unpainted.
  if (!IsWindow(hwnd) || !(GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE)) return;
  // A wParam of 1 asks for the entire frame rather than a region of it.
  SendMessageA(hwnd, WM_NCPAINT, 1, 0);
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_NOCHILDREN);
  // UpdateWindow alone, without children: they paint next, bottom of the
  // z-order first so that the top ones end up in front.
  if (IsWindow(hwnd)) {
    RECT u;
    if (GetUpdateRect(hwnd, &u, FALSE)) {
      SendMessageA(hwnd, WM_PAINT, 0, 0);
      // A handler that never calls BeginPaint would leave the update region pending, so it is
      // cleared here. The handler may also have destroyed the window, hence the new check.
      if (IsWindow(hwnd)) ValidateRect(hwnd, nullptr);
    }
  }
  std::vector<HWND> kids = childrenOf(hwnd);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) paintTree(*it);
}

}  // namespace

// False only for a handle that is no window; a hidden one gives true though nothing is painted.
bool paintWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return false;
  paintTree(hwnd);
  return true;
}

// Copies pixels already drawn and paints nothing itself, so paintWindow goes first where a fresh
// picture is needed. Each of the three outputs may be null.
bool windowPixels(HWND hwnd, std::vector<uint32_t>* out, int* width, int* height) {
  if (!IsWindow(hwnd)) return false;
  // The picture belongs to the top-level window; a child's part is cut out of it by the distance
  // between the two screen rectangles.
  HWND root = GetAncestor(hwnd, GA_ROOT);
  RECT rr, wr;
  GetWindowRect(root, &rr);
  GetWindowRect(hwnd, &wr);
  int w = std::min<int>(wr.right - wr.left, kMaxPictureSide), h = std::min<int>(wr.bottom - wr.top, kMaxPictureSide);
  // Held until the copy is done, because p refers to the shared picture itself.
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  Pixels& p = windowPicture(root, rr.right - rr.left, rr.bottom - rr.top);
  if (width) *width = w;
  if (height) *height = h;
  if (out) {
    // Places that lie outside the root's picture keep this 0.
    out->assign(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A child at 130,90 in a root at 100,50 reads its pixel 0,0 from 30,40 of the picture.
        int px = wr.left - rr.left + x, py = wr.top - rr.top + y;
        if (px >= 0 && py >= 0 && px < p.w && py < p.h)
          (*out)[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = p.at(px, py) & 0xFFFFFF;
      }
  }
  return true;
}

bool saveWindowPicture(HWND hwnd, const std::string& path) {
  if (!paintWindow(hwnd)) return false;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!windowPixels(hwnd, &px, &w, &h) || w <= 0 || h <= 0) return false;
  // RGB24 keeps each pixel in 32 bits with the top byte unused, the layout windowPixels delivers,
  // so rows can be copied as they are.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // Row by row, since cairo's stride may be wider than w * 4 bytes.
  for (int y = 0; y < h; ++y)
    std::memcpy(data + static_cast<size_t>(y) * static_cast<size_t>(stride), &px[static_cast<size_t>(y * w)],
                static_cast<size_t>(w) * 4);
  // Cairo must be told of pixels written behind its back, as it had to be flushed before them.
  cairo_surface_mark_dirty(s);
  // The picture goes to a file of its own beside the target and is renamed
  // over it once whole: several processes may save the same window name at
  // once, and a reader never sees a file another writer has just truncated.
  static std::atomic<unsigned> saved{0};
  // The process id keeps processes apart, the atomic counter the calls within one.
  const std::string part = path + "." + std::to_string(getpid()) + "." + std::to_string(saved++) + ".part";
  cairo_status_t st = cairo_surface_write_to_png(s, part.c_str());
  cairo_surface_destroy(s);
  // On failure the part file is removed and an earlier picture at path stays as it was.
  if (st != CAIRO_STATUS_SUCCESS || std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  return true;
}

}  // namespace win32::ui
