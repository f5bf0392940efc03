/*
 * Draws with GDI calls into memory bitmaps, DIB sections and a few windows, and compares single
 * pixels, raw bytes and measured sizes with values worked out by hand. Canvas serves tests that
 * read through GetPixel, while DibCanvas and the tests' own DIB sections are read straight from
 * memory. Most tests select an object, draw, check, and select the former object back before
 * deleting theirs, because a selected object is still in use. Rectangles leave out their right and
 * bottom edges, so many checks come in pairs: the last pixel inside and the first one outside.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "dibcanvas.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/system.h"
#include "win32/ui/all.h"

namespace {

// A 32-bit memory DC of a given size, white, with its bitmap.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  // The bitmap the DC held at first. It has to go back before bmp can be deleted.
  HGDIOBJ old = nullptr;
  Canvas(int w, int h) {
    // The bitmap is made from the screen DC, since a new memory DC holds a one-bit bitmap and a
    // bitmap compatible with that would be monochrome.
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bmp = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bmp);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // The order matters: take the bitmap out of the DC, delete it, then delete the DC.
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  // Gives CLR_INVALID for a point outside the clip region or the bitmap, which a clipping test
  // uses.
  COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
  // The box of pixels darker than mid grey, or an empty box.
  RECT darkBox(RECT area) const {
    // Starts inside out, so the first dark pixel sets all four sides. With no dark pixel, right
    // stays at or below left, which callers read as empty.
    RECT box{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) {
        COLORREF c = GetPixel(dc, x, y);
        // The sum of the channels is compared with 384. Pure red sums to 255 and so counts as dark
        // too, which is why callers measure ink on a white ground.
        if (c == CLR_INVALID || GetRValue(c) + GetGValue(c) + GetBValue(c) >= 3 * 128) continue;
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        // One past the pixel, so right minus left is the width of the ink.
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
    return box;
  }
};

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kRed = RGB(255, 0, 0);

TEST(Gdi, LinesLeaveOutTheirLastPointAndXorLinesUndoThemselves) {
  Canvas c(40, 30);
  // The cases share one canvas at separate places. "on" points must have the pen's colour and
  // "off" points must still be white; the end point of a line is among the latter.
  struct Case {
    const char* what;
    int style, width, rop;
    POINT from, to;
    std::vector<POINT> on, off;
  } cases[] = {
      {"horizontal", PS_SOLID, 1, R2_COPYPEN, {5, 5}, {15, 5}, {{5, 5}, {14, 5}}, {{15, 5}, {4, 5}, {10, 4}}},
      {"vertical upwards", PS_SOLID, 1, R2_COPYPEN, {20, 20}, {20, 10}, {{20, 20}, {20, 11}}, {{20, 10}}},
      {"diagonal", PS_SOLID, 1, R2_COPYPEN, {0, 10}, {8, 18}, {{0, 10}, {4, 14}, {7, 17}}, {{8, 18}, {1, 10}}},
      {"three wide", PS_SOLID, 3, R2_COPYPEN, {25, 25}, {35, 25}, {{25, 24}, {30, 26}, {34, 25}}, {{30, 27}}},
      {"dotted", PS_DOT, 1, R2_COPYPEN, {0, 28}, {12, 28}, {{0, 28}, {2, 28}, {6, 28}}, {{3, 28}, {5, 28}, {9, 28}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HPEN pen = CreatePen(k.style, k.width, kRed);
    // The old pen is kept and selected back, because the case's pen must be out of the DC before
    // it is deleted.
    HGDIOBJ old = SelectObject(c.dc, pen);
    SetROP2(c.dc, k.rop);
    MoveToEx(c.dc, k.from.x, k.from.y, nullptr);
    EXPECT_TRUE(LineTo(c.dc, k.to.x, k.to.y));
    for (POINT p : k.on) EXPECT_EQ(c.at(p.x, p.y), kRed) << p.x << "," << p.y;
    for (POINT p : k.off) EXPECT_EQ(c.at(p.x, p.y), kWhite) << p.x << "," << p.y;
    POINT now;
    // MoveToEx hands back the previous position. LineTo must have moved it to the end point,
    // although that pixel is not drawn.
    MoveToEx(c.dc, 0, 0, &now);
    EXPECT_EQ(now.x, k.to.x);
    SelectObject(c.dc, old);
    DeleteObject(pen);
  }
  // A XOR pen turns white into the pen's complement and back.
  HPEN white = CreatePen(PS_SOLID, 1, kWhite);
  HGDIOBJ old = SelectObject(c.dc, white);
  // The answer is the mode set before, which the loop above left at R2_COPYPEN.
  EXPECT_EQ(SetROP2(c.dc, R2_XORPEN), R2_COPYPEN);
  // White XOR white is black, and black XOR white is white again, so the second pass restores the
  // line. Row 3 shows that the neighbouring row is untouched.
  for (int pass = 0; pass < 2; ++pass) {
    MoveToEx(c.dc, 0, 2, nullptr);
    LineTo(c.dc, 40, 2);
    EXPECT_EQ(c.at(7, 2), pass == 0 ? kBlack : kWhite);
    EXPECT_EQ(c.at(7, 3), kWhite);
  }
  SelectObject(c.dc, old);
  DeleteObject(white);
}

TEST(Gdi, RectanglesFillsFramesAndInversions) {
  Canvas c(50, 40);
  HBRUSH red = CreateSolidBrush(kRed);
  HGDIOBJ oldBrush = SelectObject(c.dc, red);
  // Covers columns 2 to 11 and rows 2 to 9, so (11, 9) is the frame's last corner and (12, 9) lies
  // outside.
  EXPECT_TRUE(Rectangle(c.dc, 2, 2, 12, 10));  // black pen, red inside, right and bottom left out
  EXPECT_EQ(c.at(2, 2), kBlack);
  EXPECT_EQ(c.at(11, 9), kBlack);
  EXPECT_EQ(c.at(12, 9), kWhite);
  EXPECT_EQ(c.at(5, 5), kRed);
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  // The right edge 25 is left out and the missing pen takes one more, so the fill ends at column
  // 23.
  EXPECT_TRUE(Rectangle(c.dc, 20, 2, 25, 6));  // without a pen: one smaller
  EXPECT_EQ(c.at(23, 4), kRed);
  EXPECT_EQ(c.at(24, 4), kWhite);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, oldBrush);

  RECT r{30, 2, 40, 8};
  EXPECT_EQ(FillRect(c.dc, &r, red), 1);
  EXPECT_EQ(c.at(30, 2), kRed);
  EXPECT_EQ(c.at(40, 2), kWhite);
  RECT f{2, 20, 10, 30};
  // The frame is one pixel wide and made with the brush; the inside keeps its white.
  EXPECT_EQ(FrameRect(c.dc, &f, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  EXPECT_EQ(c.at(2, 25), kBlack);
  EXPECT_EQ(c.at(9, 29), kBlack);
  EXPECT_EQ(c.at(5, 25), kWhite);
  // A system colour index + 1 stands for its brush.
  RECT s{12, 20, 14, 22};
  // The pointer value is the index plus one, not a real handle. Without the one added, index 0
  // would look like a null brush.
  FillRect(c.dc, &s, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHT + 1)));
  EXPECT_EQ(c.at(12, 20), GetSysColor(COLOR_HIGHLIGHT));
  // Rows 0 and 1 were white and turn black. Rows 2 and 3 overlap the red rectangle filled above
  // and turn cyan.
  RECT inv{30, 0, 35, 4};
  EXPECT_TRUE(InvertRect(c.dc, &inv));
  EXPECT_EQ(c.at(31, 1), kBlack);
  EXPECT_EQ(c.at(31, 3), RGB(0, 255, 255));  // red inverted
  // The focus rectangle is dotted and drawing it twice takes it away.
  RECT focus{20, 20, 30, 30};
  DrawFocusRect(c.dc, &focus);
  EXPECT_EQ(c.at(20, 20), kBlack);
  EXPECT_EQ(c.at(21, 20), kWhite);
  // Drawing the same rectangle again inverts the same dots, so it must have the same bounds to
  // vanish.
  DrawFocusRect(c.dc, &focus);
  EXPECT_EQ(c.at(20, 20), kWhite);
  // PatBlt with the selected brush; DSTINVERT inverts.
  SelectObject(c.dc, red);
  EXPECT_TRUE(PatBlt(c.dc, 0, 35, 5, 5, PATCOPY));
  EXPECT_EQ(c.at(4, 39), kRed);
  // Inverts just the top left 2 x 2 of the red patch: red (255, 0, 0) becomes (0, 255, 255).
  EXPECT_TRUE(PatBlt(c.dc, 0, 35, 2, 2, DSTINVERT));
  EXPECT_EQ(c.at(0, 35), RGB(0, 255, 255));
  SelectObject(c.dc, oldBrush);
  DeleteObject(red);
  // Edges: a sunken edge is dark on the top left, light on the bottom right.
  RECT e{40, 20, 50, 30};
  // BF_ADJUST moves the rectangle in by the edge's two pixels on each side: left goes from 40 to
  // 42 and bottom from 30 to 28.
  EXPECT_TRUE(DrawEdge(c.dc, &e, EDGE_SUNKEN, BF_RECT | BF_ADJUST));
  EXPECT_EQ(c.at(40, 20), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(c.at(49, 29), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(e.left, 42);
  EXPECT_EQ(e.bottom, 28);
}

TEST(Gdi, FrameControlsShowTheirStates) {
  Canvas c(40, 40);
  // System colours are asked for rather than written out, so the checks hold for other colour
  // values too.
  const COLORREF light = GetSysColor(COLOR_3DLIGHT), dark = GetSysColor(COLOR_3DDKSHADOW);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), frame = GetSysColor(COLOR_WINDOWFRAME);
  struct Case {
    const char* what;
    UINT type, state;
    // Together the corners tell the relief: light over dark is raised, shadow on both is pushed,
    // the frame colour on both is flat.
    COLORREF topLeft, bottomRight, middle;  // middle: the glyph's colour, or the face
  } cases[] = {
      {"push button", DFC_BUTTON, DFCS_BUTTONPUSH, light, dark, GetSysColor(COLOR_BTNFACE)},
      {"pushed", DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED, shadow, shadow, GetSysColor(COLOR_BTNFACE)},
      {"flat", DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_FLAT, frame, frame, GetSysColor(COLOR_BTNFACE)},
      {"combo arrow", DFC_SCROLL, DFCS_SCROLLCOMBOBOX, light, dark, GetSysColor(COLOR_BTNTEXT)},
      {"inactive arrow", DFC_SCROLL, DFCS_SCROLLCOMBOBOX | DFCS_INACTIVE, light, dark, GetSysColor(COLOR_GRAYTEXT)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The box covers pixels 3 to 19, which makes 19 the last corner and 11 the middle.
    RECT r{3, 3, 20, 20};  // the arrow's middle row lands on (11, 11)
    ASSERT_TRUE(DrawFrameControl(c.dc, &r, k.type, k.state));
    EXPECT_EQ(c.at(3, 3), k.topLeft);
    EXPECT_EQ(c.at(19, 19), k.bottomRight);
    EXPECT_EQ(c.at(11, 11), k.middle);
  }
  RECT r{0, 0, 13, 13};
  // The same box is drawn without and then with the tick, so the middle shows the window colour
  // first and (5, 7) the text colour afterwards.
  DrawFrameControl(c.dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK);
  EXPECT_EQ(c.at(6, 6), GetSysColor(COLOR_WINDOW));
  DrawFrameControl(c.dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  EXPECT_EQ(c.at(5, 7), GetSysColor(COLOR_BTNTEXT));  // in the tick
}

TEST(Gdi, ClipRegionsLimitDrawing) {
  Canvas c(30, 30);
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(20, 20, 30, 30);
  // CombineRgn writes into a region that must already exist, so an empty one is made as its
  // target.
  HRGN both = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(both, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(SelectClipRgn(c.dc, both), COMPLEXREGION);
  RECT box;
  // The box is the bound of both squares, 0 to 30, although the area between them is clipped away.
  EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 30);
  RECT all{0, 0, 30, 30};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.at(5, 5), kBlack);
  EXPECT_EQ(c.at(25, 25), kBlack);
  // Reading is clipped as well. After the clip is removed below, the same pixel reads white, which
  // shows that FillRect left it alone.
  EXPECT_EQ(c.at(15, 15), CLR_INVALID);  // outside the clip
  SelectClipRgn(c.dc, nullptr);
  EXPECT_EQ(c.at(15, 15), kWhite);
  // The two squares do not touch, so their intersection is empty.
  EXPECT_EQ(CombineRgn(both, a, b, RGN_AND), NULLREGION);
  // Taking the upper 15 rows from the 30 x 30 surface leaves one plain rectangle that starts at
  // row 15.
  EXPECT_EQ(ExcludeClipRect(c.dc, 0, 0, 30, 15), SIMPLEREGION);
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.top, 15);
  // SelectClipRgn works with a copy of the region, so the originals are the test's to delete.
  for (HRGN r : {a, b, both}) DeleteObject(r);
}

// The window origin is the logical point drawn at the viewport origin: a
// band of a larger picture drawn into a bitmap of the band's size lands at
// its place in the band. Pixels are read from the section's memory.
TEST(Gdi, TheWindowOriginMovesWhatIsDrawnAndTheExtentIsKept) {
  DibCanvas c(20, 10, RGB(255, 255, 255));
  auto black = [&](int x, int y) { return c.at(x, y) == RGB(0, 0, 0); };
  POINT org{};
  SIZE ext{};
  EXPECT_TRUE(GetWindowOrgEx(c.dc, &org));
  EXPECT_TRUE(GetWindowExtEx(c.dc, &ext));
  EXPECT_EQ(org.x, 0);
  EXPECT_EQ(ext.cx, 1);
  EXPECT_EQ(ext.cy, 1);
  // The former origin comes back through the pointer; from here on the logical point (100, 40) is
  // drawn at pixel (0, 0).
  EXPECT_TRUE(SetWindowOrgEx(c.dc, 100, 40, &org));
  EXPECT_EQ(org.y, 0);
  // The extent is stored and answered, but does not scale in the default mapping mode: the
  // four-unit rectangle below still covers four pixels.
  EXPECT_TRUE(SetWindowExtEx(c.dc, 20, 10, &ext));
  EXPECT_EQ(ext.cx, 1);
  // The refused call must leave the former extent, 20 by 10, in place.
  EXPECT_FALSE(SetWindowExtEx(c.dc, 0, 10, nullptr));  // a zero extent is refused
  EXPECT_TRUE(GetWindowExtEx(c.dc, &ext));
  EXPECT_EQ(ext.cx, 20);
  EXPECT_EQ(ext.cy, 10);
  // A rectangle of the picture at (102, 42) to (106, 46): its frame at (2, 2).
  HGDIOBJ oldBrush = SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  // Logical 102 less the origin 100 is pixel 2, and 42 less 40 is 2. The right and bottom edges
  // are left out, so the frame ends at pixel 5.
  EXPECT_TRUE(Rectangle(c.dc, 102, 42, 106, 46));
  SelectObject(c.dc, oldBrush);
  for (int x = 2; x < 6; ++x) EXPECT_TRUE(black(x, 2) && black(x, 5)) << x;
  EXPECT_TRUE(black(2, 3) && black(5, 3));
  EXPECT_FALSE(black(3, 3));
  EXPECT_FALSE(black(6, 2));
  // Points, lines and the pixel read-back take logical coordinates too.
  EXPECT_EQ(SetPixel(c.dc, 110, 48, RGB(0, 0, 0)), RGB(0, 0, 0));
  EXPECT_TRUE(black(10, 8));
  EXPECT_EQ(GetPixel(c.dc, 110, 48), RGB(0, 0, 0));
  EXPECT_TRUE(MoveToEx(c.dc, 112, 41, nullptr));
  // Pixels 12 to 15 of row 1 are drawn; 16, the end point, is not.
  EXPECT_TRUE(LineTo(c.dc, 116, 41));
  for (int x = 12; x < 16; ++x) EXPECT_TRUE(black(x, 1)) << x;
  EXPECT_FALSE(black(16, 1));
  // Clipping rectangles are logical; with the viewport origin both add up.
  EXPECT_EQ(IntersectClipRect(c.dc, 100, 40, 118, 50), SIMPLEREGION);
  RECT box{};
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  // The clip box comes back in logical coordinates, 100 to 118, not as pixels 0 to 18.
  EXPECT_EQ(box.left, 100);
  EXPECT_EQ(box.right, 118);
  SelectClipRgn(c.dc, nullptr);
  // The viewport origin is added after the window origin is taken off: (100, 40) becomes (0, 0)
  // and then (1, 1).
  EXPECT_TRUE(SetViewportOrgEx(c.dc, 1, 1, nullptr));
  EXPECT_EQ(SetPixel(c.dc, 100, 40, RGB(0, 0, 0)), RGB(0, 0, 0));
  EXPECT_TRUE(black(1, 1));
  EXPECT_FALSE(black(0, 0));
  // SaveDC and RestoreDC keep and bring back the window origin.
  const int saved = SaveDC(c.dc);
  // Changes the origin after the state was saved, so that RestoreDC has something to bring back.
  EXPECT_TRUE(SetWindowOrgEx(c.dc, 0, 0, nullptr));
  EXPECT_TRUE(RestoreDC(c.dc, saved));
  EXPECT_TRUE(GetWindowOrgEx(c.dc, &org));
  EXPECT_EQ(org.x, 100);
  EXPECT_EQ(org.y, 40);
  // Without a DC the call fails.
  EXPECT_FALSE(SetWindowOrgEx(nullptr, 0, 0, nullptr));
}

TEST(Gdi, TextExtentsComeFromFixedMetrics) {
  Canvas c(10, 10);
  EXPECT_NE(win32::ui::fontFileFor(LOGFONTA{}).find("DejaVuSans"), std::string::npos);
  struct Case {
    const char* face;
    // A negative height is the character height without internal leading; a positive one is the
    // whole cell. The checks below differ by this sign.
    int height;
  } cases[] = {{"Arial", -13}, {"MS Sans Serif", -11}, {"MS Shell Dlg", 16}, {"Courier New", -12}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.face);
    HFONT f = CreateFontA(k.height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, k.face);
    HGDIOBJ old = SelectObject(c.dc, f);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(c.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    if (k.height < 0) EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -k.height);
    else EXPECT_EQ(tm.tmHeight, k.height);
    SIZE ab, a, b, empty;
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc, "ab", 2, &ab));
    GetTextExtentPoint32A(c.dc, "a", 1, &a);
    GetTextExtentPoint32A(c.dc, "b", 1, &b);
    GetTextExtentPoint32A(c.dc, "", 0, &empty);
    // Layout code can add up the widths of single characters only if there is no kerning and no
    // fraction in the advances.
    EXPECT_EQ(ab.cx, a.cx + b.cx);  // whole-pixel advances add up
    EXPECT_EQ(ab.cy, tm.tmHeight);
    EXPECT_EQ(empty.cx, 0);
    SIZE ii, ww;
    GetTextExtentPoint32A(c.dc, "iiii", 4, &ii);
    GetTextExtentPoint32A(c.dc, "WWWW", 4, &ww);
    // The i and W runs must be equally wide for the fixed-pitch face and differ for the others.
    bool fixed = std::string(k.face) == "Courier New";
    EXPECT_EQ(ii.cx == ww.cx, fixed);
    EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, fixed);  // the bit means variable pitch
    RECT calc{0, 0, 0, 0};
    // DT_CALCRECT draws nothing. It fills in the rectangle and returns the text height.
    EXPECT_EQ(DrawTextA(c.dc, "ab", -1, &calc, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
    EXPECT_EQ(calc.right, ab.cx);
    RECT two{0, 0, 0, 0};
    // The line break gives two cells of height, and the width is that of the longer line, "ab".
    EXPECT_EQ(DrawTextA(c.dc, "a\nab", -1, &two, DT_CALCRECT), 2 * tm.tmHeight);
    EXPECT_EQ(two.right, ab.cx);
    SelectObject(c.dc, old);
    DeleteObject(f);
  }
  // A wider font and a bolder one measure wider; a prefix '&' takes no room.
  HFONT normal = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  // The second number asks for an average character width of 20; the normal font leaves the width
  // to the height.
  HFONT wide = CreateFontA(-20, 20, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  HFONT bold = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  SIZE sn, sw, sb;
  SelectObject(c.dc, normal);
  GetTextExtentPoint32A(c.dc, "scanner", 7, &sn);
  RECT pre{0, 0, 0, 0};
  // DrawTextA takes '&' as the mark of a mnemonic unless told otherwise, so the width must equal
  // that of "scanner".
  DrawTextA(c.dc, "sc&anner", -1, &pre, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(pre.right, sn.cx);
  SelectObject(c.dc, wide);
  GetTextExtentPoint32A(c.dc, "scanner", 7, &sw);
  SelectObject(c.dc, bold);
  GetTextExtentPoint32A(c.dc, "scanner", 7, &sb);
  EXPECT_GT(sw.cx, sn.cx);
  EXPECT_GT(sb.cx, sn.cx);
  // Selects a stock font so that none of the three fonts is still in the DC when they are deleted.
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  for (HFONT f : {normal, wide, bold}) DeleteObject(f);
}

TEST(Gdi, TextLandsInItsCellAndRotatesWithTheEscapement) {
  Canvas c(200, 200);
  // Constants with constant values can be read in a lambda without capturing them, which lets the
  // lambdas below convert to plain function pointers.
  const int x = 100, y = 100;
  struct Case {
    int escapement;
    // The cell of width w and height h around (x, y) as the rotation puts it.
    RECT (*cell)(int w, int h);
  } cases[] = {
      {0, [](int w, int h) { return RECT{x, y, x + w, y + h}; }},
      {900, [](int w, int h) { return RECT{x, y - w, x + h, y}; }},
      {1800, [](int w, int h) { return RECT{x - w, y - h, x, y}; }},
      {2700, [](int w, int h) { return RECT{x - h, y, x, y + w}; }},
  };
  // Escapement counts tenths of a degree, anticlockwise. At 900 the text runs upwards from (100,
  // 100): its width goes to y - w and its height to the right.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.escapement);
    RECT all{0, 0, 200, 200};
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HFONT f = CreateFontA(-24, 0, k.escapement, k.escapement, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0x20, "Arial");
    HGDIOBJ old = SelectObject(c.dc, f);
    SIZE ext;
    GetTextExtentPoint32A(c.dc, "MMMM", 4, &ext);
    // Without a background fill the dark box measures the ink of the letters alone.
    SetBkMode(c.dc, TRANSPARENT);
    SetTextColor(c.dc, kBlack);
    EXPECT_TRUE(TextOutA(c.dc, x, y, "MMMM", 4));
    RECT want = k.cell(ext.cx, ext.cy);
    RECT got = c.darkBox(all);
    // One pixel of slack on each side allows for rounding in the rotated glyphs.
    EXPECT_GE(got.left, want.left - 1);
    EXPECT_GE(got.top, want.top - 1);
    EXPECT_LE(got.right, want.right + 1);
    EXPECT_LE(got.bottom, want.bottom + 1);
    // The ink covers most of the run's length along the rotated baseline.
    bool vertical = k.escapement % 1800 != 0;
    // 900 and 2700 leave 900 after division by 1800, so their run is measured down the page; 0 and
    // 1800 are measured across.
    int along = vertical ? got.bottom - got.top : got.right - got.left;
    // Guards against text that stays inside the cell but is missing or shrunken, which the bounds
    // above would accept.
    EXPECT_GT(along, ext.cx * 8 / 10);
    SelectObject(c.dc, old);
    DeleteObject(f);
  }
  // Opaque text fills its cell with the background colour.
  RECT all{0, 0, 200, 200};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, kRed);
  SelectObject(c.dc, GetStockObject(ANSI_VAR_FONT));
  SIZE ext;
  // Dots have their ink near the baseline, so the upper row of the cell shows the background
  // colour.
  GetTextExtentPoint32A(c.dc, "..", 2, &ext);
  TextOutA(c.dc, 10, 10, "..", 2);
  EXPECT_EQ(c.at(10, 10), kRed);
  EXPECT_EQ(c.at(10 + ext.cx - 1, 10), kRed);
  // The cell ends before 10 + ext.cx and 10 + ext.cy, so these pixels keep the white of the page.
  EXPECT_EQ(c.at(10 + ext.cx, 10), kWhite);
  EXPECT_EQ(c.at(10, 10 + ext.cy), kWhite);
  // Underlined text has a line under the baseline; "M" has no ink there.
  for (int underline : {0, 1}) {
    SCOPED_TRACE(underline);
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HFONT f = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, static_cast<DWORD>(underline), 0, 0, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = SelectObject(c.dc, f);
    SetBkMode(c.dc, TRANSPARENT);
    TEXTMETRICA tm;
    GetTextMetricsA(c.dc, &tm);
    SIZE e;
    GetTextExtentPoint32A(c.dc, "MMMM", 4, &e);
    TextOutA(c.dc, 10, 150, "MMMM", 4);
    // Looks from one row below the baseline to the end of the cell, where just the underline can
    // leave ink.
    RECT below = c.darkBox(RECT{0, 150 + tm.tmAscent + 1, 200, 150 + tm.tmHeight});
    if (underline) {
      // The line must span nearly the whole run; a tenth is allowed for the ends.
      EXPECT_GE(below.right - below.left, e.cx * 9 / 10);
    } else {
      EXPECT_LE(below.right, below.left);  // nothing
    }
    SelectObject(c.dc, old);
    DeleteObject(f);
  }
  // DrawText centres a single line in its rectangle.
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(c.dc, TRANSPARENT);
  RECT box{0, 50, 200, 150};
  // Vertical centring works for a single line only, so DT_SINGLELINE belongs with DT_VCENTER.
  DrawTextA(c.dc, "MM", -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  RECT ink = c.darkBox(all);
  int mid = (ink.left + ink.right) / 2, midY = (ink.top + ink.bottom) / 2;
  EXPECT_NEAR(mid, 100, 2);
  // The vertical tolerance is wider because the cell is centred, not the ink: capitals leave the
  // part below the baseline empty.
  EXPECT_NEAR(midY, 100, 4);
}

TEST(Gdi, DibSectionsAreDrawnIntoAndReadBackByteExact) {
  // 8 bits, four colours, 5 x 3 from the bottom up (rows padded to 8 bytes).
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 4 * sizeof(RGBQUAD));
  // BITMAPINFO has room for one colour, so header and table are laid out in a larger byte buffer.
  auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
  bi->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 5, 3, 1, 8, BI_RGB, 0, 0, 0, 4, 0};
  // RGBQUAD holds blue, green, red in that order, so entry 2 is red and entry 3 is blue.
  RGBQUAD colors[4] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}};
  std::memcpy(bi->bmiColors, colors, sizeof colors);
  void* bits = nullptr;
  // The pixel memory belongs to the bitmap; bits is valid until the bitmap is deleted.
  HBITMAP dib = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  ASSERT_NE(bits, nullptr);
  DIBSECTION ds;
  ASSERT_EQ(GetObjectA(dib, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  // Five one-byte pixels are padded to a multiple of four, so a row takes 8 bytes and three rows
  // take 24.
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
  EXPECT_EQ(ds.dsBmih.biSizeImage, 24u);
  auto* b = static_cast<uint8_t*>(bits);
  // The caller writes the bits; drawing sees them: the first row in memory is the bottom one.
  b[0] = 2;   // (0, 2) red
  // Byte 16 starts the third row in memory, which is the top row of a bottom-up picture.
  b[16] = 3;  // (0, 0) blue
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  EXPECT_EQ(GetPixel(dc, 0, 2), kRed);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 4, 1), kBlack);
  // Drawing lands in the bits as the nearest colour's index, padding untouched.
  RECT r{1, 1, 4, 2};
  // Fills pixels 1 to 3 of the middle row, bytes 9 to 11, with index 1 for white.
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // (250, 10, 5) is not in the table; red is nearest, so index 2 goes into byte 16 + 4 = 20.
  SetPixel(dc, 4, 0, RGB(250, 10, 5));
  const uint8_t want[24] = {2, 0, 0, 0, 0, 0, 0, 0,  // bottom row
                            0, 1, 1, 1, 0, 0, 0, 0,  // middle row
                            3, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(b, b + 24), std::vector<uint8_t>(want, want + 24));
  // GetDIBits answers the same bytes and colour table.
  std::vector<uint8_t> info2(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* bi2 = reinterpret_cast<BITMAPINFO*>(info2.data());
  bi2->bmiHeader = bi->bmiHeader;
  // Zero stands for the full table of an 8-bit picture, which is why info2 has room for 256
  // entries.
  bi2->bmiHeader.biClrUsed = 0;
  std::vector<uint8_t> out(24);
  // GetDIBits wants the bitmap out of every DC, so the old one goes back first.
  SelectObject(dc, old);
  EXPECT_EQ(GetDIBits(dc, dib, 0, 3, out.data(), bi2, DIB_RGB_COLORS), 3);
  EXPECT_EQ(out, std::vector<uint8_t>(want, want + 24));
  // Compares the four colours that were set; the rest of the table is not looked at.
  EXPECT_EQ(std::memcmp(bi2->bmiColors, colors, sizeof colors), 0);
  // A 24-bit top-down section: rows from the top, three bytes a pixel, BGR.
  BITMAPINFO top{};
  // The negative height makes the first row in memory the top one. Three pixels of three bytes are
  // 9, padded to 12 a row.
  top.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, -2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* tbits = nullptr;
  HBITMAP tdib = CreateDIBSection(nullptr, &top, DIB_RGB_COLORS, &tbits, nullptr, 0);
  ASSERT_NE(tdib, nullptr);
  old = SelectObject(dc, tdib);
  SetPixel(dc, 0, 0, RGB(1, 2, 3));
  SetPixel(dc, 2, 1, RGB(200, 100, 50));
  auto* t = static_cast<uint8_t*>(tbits);
  EXPECT_EQ((std::vector<uint8_t>{t[0], t[1], t[2]}), (std::vector<uint8_t>{3, 2, 1}));
  // Row 1 starts at byte 12 and pixel 2 lies 6 bytes further; its bytes stand as blue, green, red.
  EXPECT_EQ((std::vector<uint8_t>{t[12 + 6], t[12 + 7], t[12 + 8]}), (std::vector<uint8_t>{50, 100, 200}));
  SelectObject(dc, old);
  // A bitmap in a DC cannot be deleted; bad headers make nothing.
  SelectObject(dc, dib);
  // The refusal must leave the bitmap usable: the same call succeeds once it is out of the DC.
  EXPECT_FALSE(DeleteObject(dib));
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(dib));
  EXPECT_TRUE(DeleteObject(tdib));
  BITMAPINFO bad{};
  // Seven bits a pixel is not a valid depth.
  bad.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, 4, 1, 7, BI_RGB, 0, 0, 0, 0, 0};
  EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  // bits still held the address of the deleted section; a failed call has to clear it.
  EXPECT_EQ(bits, nullptr);
  DeleteDC(dc);
}

TEST(Gdi, DibsAreBlittedAndSetLineByLine) {
  Canvas c(20, 20);
  // A 32-bit 4 x 4 source with a colour per row.
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP src = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* px = static_cast<uint32_t*>(bits);
  // Scan s has blue 0x30 * (s + 1), so 0x30 at the bottom and 0xC0 at the top, and column 0 has
  // full red as well. That tells rows and columns apart after a copy.
  for (int scan = 0; scan < 4; ++scan)  // scan 0 is the bottom row
    for (int x = 0; x < 4; ++x) px[scan * 4 + x] = 0x30u * static_cast<uint32_t>(scan + 1) + (x == 0 ? 0x00FF0000u : 0);
  HDC sdc = CreateCompatibleDC(c.dc);
  HGDIOBJ old = SelectObject(sdc, src);
  // The source is addressed from its top left although its memory is bottom-up, so the target row
  // 3 shows scan 3 and row 6 shows scan 0.
  EXPECT_TRUE(BitBlt(c.dc, 2, 3, 4, 4, sdc, 0, 0, SRCCOPY));
  EXPECT_EQ(c.at(2, 3), RGB(255, 0, 0xC0));  // the top row is the last scan
  EXPECT_EQ(c.at(3, 3), RGB(0, 0, 0xC0));
  EXPECT_EQ(c.at(3, 6), RGB(0, 0, 0x30));  // the bottom row, scan 0
  EXPECT_EQ(c.at(6, 3), kWhite);
  // A monochrome source takes the destination's text and background colours.
  HBITMAP mono = CreateBitmap(8, 1, 1, 1, "\xF0\x00");
  // Puts the monochrome bitmap in place of src. Its byte 0xF0 sets the first four pixels and
  // clears the last four.
  SelectObject(sdc, mono);
  // These colours are set on the destination DC, since that is the one used to turn the one-bit
  // source into colour.
  SetTextColor(c.dc, RGB(0, 0, 255));
  SetBkColor(c.dc, RGB(0, 255, 0));
  BitBlt(c.dc, 0, 10, 8, 1, sdc, 0, 0, SRCCOPY);
  EXPECT_EQ(c.at(0, 10), RGB(0, 255, 0));  // 1 bits: background colour
  EXPECT_EQ(c.at(7, 10), RGB(0, 0, 255));  // 0 bits: text colour
  // SetBitmapBits takes rows padded to 16 bits and gives GetBitmapBits's form
  // back; bytes beyond the size given leave their pixels.
  const uint8_t rows[4] = {0x0F, 0xFF, 0x81, 0x00};
  // 0x0F swaps the two halves, so the copy below gives the text colour at pixel 0 and the
  // background colour at pixel 4.
  EXPECT_EQ(SetBitmapBits(mono, 2, rows), 2);  // only the first row's word
  uint8_t back[2] = {0, 0};
  EXPECT_EQ(GetBitmapBits(mono, 2, back), 2);
  EXPECT_EQ(back[0], 0x0F);
  BitBlt(c.dc, 0, 11, 8, 1, sdc, 0, 0, SRCCOPY);
  EXPECT_EQ(c.at(0, 11), RGB(0, 0, 255));
  EXPECT_EQ(c.at(4, 11), RGB(0, 255, 0));
  HBITMAP two = CreateBitmap(9, 2, 1, 1, nullptr);
  // Nine pixels need two bytes a row, so two rows hold 4 bytes; the answer is 4 although 8 were
  // offered.
  EXPECT_EQ(SetBitmapBits(two, 8, rows), 4);
  uint8_t twoBack[4] = {0, 0, 0, 0};
  EXPECT_EQ(GetBitmapBits(two, 4, twoBack), 4);
  EXPECT_EQ(twoBack[0], 0x0F);
  // The second byte was written as 0xFF, but its first bit is the only one that belongs to a
  // pixel.
  EXPECT_EQ(twoBack[1], 0x80);  // the ninth pixel only; the padding is not kept
  EXPECT_EQ(twoBack[2], 0x81);
  EXPECT_EQ(SetBitmapBits(nullptr, 4, rows), 0);
  DeleteObject(two);
  // Takes the monochrome bitmap out of the DC so that it can be deleted.
  SelectObject(sdc, old);
  DeleteObject(mono);
  // SetDIBitsToDevice: one bottom-up line at a time, as page images arrive.
  BITMAPINFO line{};
  // Describes a single row: three pixels of three bytes, padded to the 12 bytes that data has.
  line.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  for (int row = 0; row < 3; ++row) {
    uint8_t data[12] = {0};
    for (int x = 0; x < 3; ++x) data[3 * x + 2] = static_cast<uint8_t>(100 + row);  // red
    // Each call sets one scan line and answers 1. The target row moves down while the one-line
    // source stays the same shape.
    EXPECT_EQ(SetDIBitsToDevice(c.dc, 10, 12 + row, 3, 1, 0, 0, 0, 1, data, &line, DIB_RGB_COLORS), 1);
  }
  EXPECT_EQ(c.at(10, 12), RGB(100, 0, 0));
  EXPECT_EQ(c.at(12, 14), RGB(102, 0, 0));
  EXPECT_EQ(c.at(13, 14), kWhite);
  // A whole bottom-up DIB: its first row in memory lands at the bottom.
  EXPECT_EQ(SetDIBitsToDevice(c.dc, 15, 0, 4, 4, 0, 0, 0, 4, bits, &bi, DIB_RGB_COLORS), 4);
  // x 16 is the source's column 1, which has no red. Row 3 shows scan 0 and row 0 shows scan 3.
  EXPECT_EQ(c.at(16, 3), RGB(0, 0, 0x30));
  EXPECT_EQ(c.at(16, 0), RGB(0, 0, 0xC0));
  SelectObject(sdc, old);
  DeleteObject(src);
  DeleteDC(sdc);
}

TEST(Gdi, AlphaBlendWithAConstantAlpha) {
  Canvas dst(10, 10), src(10, 10);
  RECT all{0, 0, 10, 10};
  FillRect(src.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // The alpha format is 0, so per-pixel alpha is ignored and the constant 128 of 255 applies to
  // the whole source.
  BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
  EXPECT_TRUE(AlphaBlend(dst.dc, 0, 0, 5, 5, src.dc, 0, 0, 5, 5, half));
  COLORREF c = dst.at(2, 2);
  // Black over white leaves 255 * (255 - 128) / 255 = 127.
  EXPECT_EQ(GetRValue(c), 127);
  EXPECT_EQ(GetGValue(c), 127);
  EXPECT_EQ(dst.at(5, 5), kWhite);
  BLENDFUNCTION opaque{AC_SRC_OVER, 0, 255, 0};
  EXPECT_TRUE(AlphaBlend(dst.dc, 5, 5, 5, 5, src.dc, 0, 0, 5, 5, opaque));
  EXPECT_EQ(dst.at(7, 7), kBlack);
  // With alpha 0 the call succeeds and changes nothing.
  BLENDFUNCTION none{AC_SRC_OVER, 0, 0, 0};
  EXPECT_TRUE(AlphaBlend(dst.dc, 0, 5, 5, 5, src.dc, 0, 0, 5, 5, none));
  EXPECT_EQ(dst.at(2, 7), kWhite);
  // A source rectangle outside the source is refused.
  EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 5, 5, src.dc, 8, 8, 5, 5, half));
  // The module of the system that exports it by name.
  HMODULE msimg = LoadLibraryA("Msimg32.dll");
  ASSERT_NE(msimg, nullptr);
  using Blend = BOOL (*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
  auto blend = reinterpret_cast<Blend>(GetProcAddress(msimg, "AlphaBlend"));
  ASSERT_NE(blend, nullptr);
  // The exported function must draw like the direct call: opaque black replaces the half grey left
  // at (0, 0).
  EXPECT_TRUE(blend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, opaque));
  EXPECT_EQ(dst.at(0, 0), kBlack);
  FreeLibrary(msimg);
}

TEST(Gdi, ObjectsAnswerTheirRecordsAndPalettesTheirEntries) {
  // Compared again at the end, so an object that this test or the calls in it leave behind shows
  // up.
  size_t before = win32::ui::liveGdiObjects();
  HPEN pen = CreatePen(PS_DOT, 0, RGB(1, 2, 3));
  LOGPEN lp;
  ASSERT_EQ(GetObjectA(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DOT));
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
  LOGBRUSH lb;
  ASSERT_EQ(GetObjectA(brush, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, RGB(4, 5, 6));
  EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
  EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
  // A palette, and the window that realises it tells every top-level window.
  std::vector<uint8_t> raw(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
  // LOGPALETTE already contains one entry, so room for two more makes three.
  auto* lpal = reinterpret_cast<LOGPALETTE*>(raw.data());
  lpal->palVersion = 0x300;
  lpal->palNumEntries = 3;
  lpal->palPalEntry[0] = PALETTEENTRY{255, 0, 0, 0};
  lpal->palPalEntry[1] = PALETTEENTRY{0, 255, 0, 0};
  lpal->palPalEntry[2] = PALETTEENTRY{0, 0, 255, 0};
  HPALETTE pal = CreatePalette(lpal);
  ASSERT_NE(pal, nullptr);
  PALETTEENTRY e[3];
  // Asks for five entries from index 1 of a palette of three; two remain, and e has room for them.
  EXPECT_EQ(GetPaletteEntries(pal, 1, 5, e), 2u);
  EXPECT_EQ(e[0].peGreen, 255);
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(10, 10, 240)), 2u);
  // Static because the window procedure is a lambda without captures, as a plain function pointer
  // must be.
  static std::vector<std::pair<HWND, WPARAM>> heard;
  static std::vector<std::pair<HWND, UINT>> activation;
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // The wParam names the window that realised its palette, which lets a window recognise its own
    // change.
    if (m == WM_PALETTECHANGED) heard.emplace_back(h, w);
    if (m == WM_QUERYNEWPALETTE || m == WM_NCACTIVATE) activation.emplace_back(h, m);
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "PaletteWatcher";
  RegisterClassA(&wc);
  HWND a = CreateWindowExA(0, "PaletteWatcher", "a", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExA(0, "PaletteWatcher", "b", WS_POPUP | WS_VISIBLE, 60, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  HDC dc = GetDC(a);
  HPALETTE oldPal = SelectPalette(dc, pal, FALSE);
  EXPECT_NE(oldPal, nullptr);
  // Drops what arrived while the windows were created, so the count covers this call alone.
  heard.clear();
  EXPECT_EQ(RealizePalette(dc), 3u);
  // Both windows hear of it, also the one that caused it.
  EXPECT_EQ(heard.size(), 2u);
  for (auto& [h, w] : heard) EXPECT_EQ(reinterpret_cast<HWND>(w), a);
  // The window being activated is asked to realise its palette before its frame turns active.
  ASSERT_EQ(GetActiveWindow(), b);
  activation.clear();
  SetActiveWindow(a);
  EXPECT_EQ(activation, (std::vector<std::pair<HWND, UINT>>{
                            {b, WM_NCACTIVATE}, {a, WM_QUERYNEWPALETTE}, {a, WM_NCACTIVATE}}));
  // Takes the palette out of the DC before the DC is released and the palette deleted.
  SelectPalette(dc, oldPal, FALSE);
  ReleaseDC(a, dc);
  DestroyWindow(a);
  DestroyWindow(b);
  for (HGDIOBJ o : {pen, brush, pal}) EXPECT_TRUE(DeleteObject(o));
  EXPECT_EQ(win32::ui::liveGdiObjects(), before);
}

TEST(Gdi, FontFamiliesAreListedAndMemoryDcsWorkOnAnyThread) {
  HDC screen = GetDC(nullptr);
  LOGFONTA want{};
  want.lfCharSet = DEFAULT_CHARSET;
  std::vector<std::string> faces;
  // The lParam carries the address of the list into the callback. Returning 1 goes on with the
  // next family.
  EnumFontFamiliesExA(screen, &want, [](const LOGFONTA* f, const TEXTMETRICA*, DWORD, LPARAM l) -> int {
    reinterpret_cast<std::vector<std::string>*>(l)->push_back(f->lfFaceName);
    return 1;
  }, reinterpret_cast<LPARAM>(&faces), 0);
  EXPECT_EQ(faces, (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}));
  // Asked for in lower case, the face is answered as "Arial", a name that the list of families
  // above does not have.
  std::strcpy(want.lfFaceName, "arial");
  faces.clear();
  EXPECT_EQ(EnumFontFamiliesExA(screen, &want, [](const LOGFONTA* f, const TEXTMETRICA*, DWORD, LPARAM l) -> int {
    reinterpret_cast<std::vector<std::string>*>(l)->push_back(f->lfFaceName);
    // The call returns what the callback returned last, so 7 shows that the value is passed
    // through.
    return 7;
  }, reinterpret_cast<LPARAM>(&faces), 0), 7);
  EXPECT_EQ(faces, (std::vector<std::string>{"Arial"}));
  ReleaseDC(nullptr, screen);
  // Text drawn on worker threads, each into its own DIB section.
  std::vector<std::thread> workers;
  // One slot per worker, so the threads write to different elements and need no lock.
  std::vector<int> ink(4);
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([i, &ink] {
      BITMAPINFO bi{};
      // A row of 120 pixels takes 360 bytes, already a multiple of four, so the picture is 120 * 3
      // * 40 bytes without padding.
      bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 120, -40, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
      void* bits = nullptr;
      HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
      std::memset(bits, 0xFF, 120 * 3 * 40);
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, dib);
      // The four workers draw at 0, 90, 180 and 270 degrees.
      HFONT f = CreateFontA(-14, 0, i * 900, i * 900, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0x20, "Arial");
      SelectObject(dc, f);
      SetBkMode(dc, TRANSPARENT);
      // The rectangle is empty and serves as a starting point in the middle; without DT_NOCLIP the
      // text would be cut away.
      RECT r{60, 20, 60, 20};
      for (int k = 0; k < 10; ++k) DrawTextA(dc, "Imprint", -1, &r, DT_SINGLELINE | DT_NOCLIP);
      const uint8_t* p = static_cast<const uint8_t*>(bits);
      // Counts dark colour bytes, not pixels: one black pixel adds 3, so more than 30 means more
      // than ten black pixels' worth.
      for (int k = 0; k < 120 * 3 * 40; ++k) ink[static_cast<size_t>(i)] += p[k] < 128;
      SelectObject(dc, old);
      DeleteObject(f);
      DeleteObject(dib);
      DeleteDC(dc);
    });
  // The counts may be read only after all workers have ended.
  for (auto& t : workers) t.join();
  for (int n : ink) EXPECT_GT(n, 30);
}

TEST(Gdi, SizesTooLargeOrNegativeAreRefusedNotAllocated) {
  struct Case {
    // 2^20 by 2^20 pixels at 32 bits are 2^42 bytes, which does not fit 32-bit arithmetic. The
    // wide case goes past it through the row length, and the negative one has no meaning as a
    // width.
    const char* what;
    int width, height;
  } cases[] = {{"huge", 1 << 20, 1 << 20}, {"wide", INT32_MAX, 2}, {"negative", -5, 5}};
  HDC screen = GetDC(nullptr);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(CreateBitmap(k.width, k.height, 1, 32, nullptr), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(screen, k.width, k.height), nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), k.width, k.height, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    // Starts as a non-null value, so the check shows that the failed call cleared it.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
  }
  ReleaseDC(nullptr, screen);
  // A window far larger than the screen paints into a picture cut to size.
  HWND big = CreateWindowExA(0, "Static", "big", WS_POPUP | WS_VISIBLE, 0, 0, 1000000, 1000000, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(big, nullptr);
  HDC dc = GetDC(big);
  RECT all{0, 0, 1000000, 1000000};
  // The fill covers the window's full size, yet it must succeed on the smaller picture kept for
  // it.
  EXPECT_EQ(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0));
  ReleaseDC(big, dc);
  int w = 0, h = 0;
  // Asks for the size of the kept picture; its width must be at most 8192, not the window's
  // 1000000.
  EXPECT_TRUE(win32::ui::windowPixels(big, nullptr, &w, &h));
  EXPECT_LE(w, 8192);
  DestroyWindow(big);
}

}  // namespace
