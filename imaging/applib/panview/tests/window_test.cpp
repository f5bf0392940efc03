// The pan record's options, closing, dragging the view rectangle through
// the test driver, the live resize and the keys the window passes on.
#include "pantest.h"
#include "win32/errors.h"
#include "win32/registry.h"

using namespace pantest;

namespace {

class PanWindow : public PanTest {};

TEST_F(PanWindow, OptionsAreStoredReadAndRefused) {
  struct OptionCase {
    int32_t option;
    intptr_t value;
    intptr_t readBack;
  } cases[] = {
      {2, 0x1234, 0x1234},     {6, -5, -5},          {8, 640, 640},        {11, 0xFF, 0xFF},
      {12, 0xFFFFFF, 0xFFFFFF}, {14, 3, 3},         {17, 99, 99},         {18, -1, -1},
      {28, 7, 7},              {29, 4, 4},           {30, 1, 1},           {32, 512, 512},
      {34, 9, 9},
      // 16-bit fields: option 10 sign-extended, option 31 zero-extended.
      {10, 0xFFFF, -1},        {31, 0xFFFF, 0xFFFF}, {31, 0x12345, 0x2345},
      // Pointer-sized values keep every bit.
      {13, static_cast<intptr_t>(0x123456789AB0), static_cast<intptr_t>(0x123456789AB0)},
      {26, static_cast<intptr_t>(0x7FFF00001000), static_cast<intptr_t>(0x7FFF00001000)},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.option);
    ASSERT_EQ(api.set(pan, c.option, c.value), 0);
    intptr_t out = 0x5555;
    ASSERT_EQ(api.get(pan, c.option, &out), 0);
    EXPECT_EQ(out, c.readBack);
  }
  ASSERT_EQ(api.set(pan, 13, 0), 0);
  ASSERT_EQ(api.set(pan, 26, 0), 0);
  // Refused options.
  for (int32_t option : {19, 25, 35, 0, -1, 1000}) {
    intptr_t out = 0;
    EXPECT_EQ(api.set(pan, option, 1), VYXPAN_ERR_OPTION) << option;
    EXPECT_EQ(api.get(pan, option, &out), VYXPAN_ERR_OPTION) << option;
  }
  // Option 22 also sets the page index; 5, 21 and 22 mark the palette.
  ASSERT_EQ(api.set(pan, 22, 7), 0);
  intptr_t index = 0;
  ASSERT_EQ(api.get(pan, 29, &index), 0);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(pan->paletteRebuild & 1, 1);
  // A null record answers 0.
  intptr_t out = 0;
  EXPECT_EQ(api.set(nullptr, 1, 0), 0);
  EXPECT_EQ(api.get(nullptr, 19, &out), 0);
  EXPECT_EQ(api.release(nullptr), 0);
  EXPECT_EQ(api.isVisible(nullptr), 0);
  EXPECT_EQ(api.close(nullptr), 0);
}

TEST_F(PanWindow, TheTitleAndTheOverlayBlockAreCopied) {
  char title[] = "Pan of page 1";
  ASSERT_EQ(api.set(pan, 1, reinterpret_cast<intptr_t>(title)), 0);
  title[0] = 'X';
  char back[32] = {0};
  ASSERT_EQ(api.get(pan, 1, reinterpret_cast<intptr_t*>(back)), 0);
  EXPECT_STREQ(back, "Pan of page 1");
  ASSERT_EQ(api.set(pan, 1, 0), 0);
  ASSERT_EQ(api.get(pan, 1, reinterpret_cast<intptr_t*>(back)), 0);
  EXPECT_STREQ(back, "");

  VyxPanOverlayBlock block{{1, 2, 3, 4}, static_cast<intptr_t>(0x7F0012345678), {5, 6, 7}};
  ASSERT_EQ(api.set(pan, 33, reinterpret_cast<intptr_t>(&block)), 0);
  block.words[0] = 99;
  VyxPanOverlayBlock out{};
  ASSERT_EQ(api.get(pan, 33, reinterpret_cast<intptr_t*>(&out)), 0);
  EXPECT_EQ(out.words[0], 1);
  EXPECT_EQ(out.words[3], 4);
  EXPECT_EQ(out.function, static_cast<intptr_t>(0x7F0012345678));
  EXPECT_EQ(out.more[2], 7);
}

TEST_F(PanWindow, ThePaletteOptionGoesThroughPageMemoryWhilePaletteHandlingIsOn) {
  // Without palette handling the value is stored as it is.
  ASSERT_EQ(api.set(pan, 27, 0x4321), 0);
  EXPECT_EQ(pan->palette, 0x4321);
  ASSERT_EQ(api.set(pan, 27, 0), 0);
  ASSERT_EQ(api.set(pan, 30, 1), 0);
  // The parent's palette is kept as a value.
  ASSERT_EQ(api.set(pan, 27, VYXP_DISPLAY_PARENT), 0);
  EXPECT_EQ(pan->palette, VYXP_DISPLAY_PARENT);
  // A page's display palette is copied into one of the record's own.
  const int32_t page = colourPage(4, 4, [](int x, int) { return x < 2 ? RGB(255, 0, 0) : RGB(0, 0, 255); });
  int32_t display = 0;
  ASSERT_EQ(VyxpPaletteForPage(nullptr, page, 1, &display), 0);
  ASSERT_EQ(api.set(pan, 27, display), 0);
  const int32_t own = pan->palette;
  EXPECT_NE(own & VYXP_DISPLAY_MASK, 0);
  EXPECT_NE(own & VYXP_DISPLAY_MASK, display & VYXP_DISPLAY_MASK);
  // Setting another value frees the record's palette first.
  ASSERT_EQ(api.set(pan, 27, VYXP_DISPLAY_PARENT), 0);
  EXPECT_EQ(VyxpPaletteRelease(own), VYXP_ERR_HANDLE);
  ASSERT_EQ(api.set(pan, 27, display), 0);
  EXPECT_EQ(VyxpPaletteRelease(display), 0);
  // Freeing the record frees its palette.
  const int32_t last = pan->palette;
  api.release(pan);
  pan = nullptr;
  EXPECT_EQ(VyxpPaletteRelease(last), VYXP_ERR_HANDLE);
}

int32_t closeAnswer = 0;
int closeCalls = 0;
int32_t askClose(VyxPan*) {
  ++closeCalls;
  return closeAnswer;
}

TEST_F(PanWindow, ACloseCallbackAnsweringZeroKeepsTheWindowOpen) {
  useSource(bilevelPage(200, 260, nullptr));
  ASSERT_EQ(api.set(pan, 13, reinterpret_cast<intptr_t>(&askClose)), 0);
  ASSERT_EQ(api.open(pan), 0);
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(pan->window));
  closeAnswer = 0;
  closeCalls = 0;
  ASSERT_EQ(api.close(pan), 0);
  EXPECT_EQ(closeCalls, 1);
  EXPECT_EQ(api.isVisible(pan), 1);
  EXPECT_TRUE(IsWindow(window));
  // The user's close box asks too; a nonzero answer lets it close.
  closeAnswer = 1;
  driver.close(win32::ui::Target::window(window));
  pump();
  EXPECT_EQ(closeCalls, 2);
  EXPECT_EQ(api.isVisible(pan), 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(pan->updatesOn, 0);
  EXPECT_EQ(api.update(pan), VYXPAN_ERR_SOURCE);
  // The record keeps its options and opens again.
  EXPECT_EQ(pan->pageImage, pages[0]);
  ASSERT_EQ(api.open(pan), 0);
  EXPECT_EQ(api.isVisible(pan), 1);
  // Freeing the record closes a window still open without asking.
  window = reinterpret_cast<HWND>(static_cast<uintptr_t>(pan->window));
  closeAnswer = 0;
  api.release(pan);
  pan = nullptr;
  EXPECT_FALSE(IsWindow(window));
}

// The scroll bars of the view window: range 0 to 999 with a page of 100
// (positions up to 900), both bars.
void viewScrollBars(HWND view) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = 999;
  si.nPage = 100;
  SetScrollInfo(view, SB_HORZ, &si, FALSE);
  SetScrollInfo(view, SB_VERT, &si, FALSE);
}

TEST_F(PanWindow, DraggingTheRectangleSendsThumbTrackPositions) {
  // A 155 x 200 pan of a 2560 x 3300 page; the view rectangle 24 x 18 at (0, 0).
  useSource(bilevelPage(2560, 3300, nullptr));
  setting(4096, 0x10001);
  const RECT area{0, 0, 400, 300};
  ASSERT_EQ(api.set(pan, 26, reinterpret_cast<intptr_t>(&area)), 0);
  openInClientArea(200, 150);
  ASSERT_EQ(pan->viewRect.right, 24);
  viewScrollBars(view);
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(pan->window));

  struct DragCase {
    const char* name;
    int32_t hMin, hMax, vMin, vMax;  // the overrides
    POINT to;
    std::vector<std::pair<int, int>> positions;  // (horizontal, vertical) per step
    RECT rectangle;
  } cases[] = {
      // Grabbed at (12, 9): free room 131 x 182. Half way (81, 9): 901 x 69 /
      // 131 = 474; the far right beyond the room answers the maximum 900.
      {"the view's bars, far right", 0, 0, 0, 0, {150, 9}, {{474, 0}, {900, 0}, {900, 0}}, {131, 0, 155, 18}},
      // Down to (143, 100) through (143, 54): 901 x 45 / 182 = 222 and
      // 901 x 91 / 182 = 450 vertically.
      {"the view's bars, down", 0, 0, 0, 0, {131 + 12, 100}, {{900, 222}, {900, 450}, {900, 450}},
       {131, 91, 155, 109}},
      // Overrides 10 to 500: 491 x 34 / 131 = 127 half way, 491 x 69 / 131 = 258
      // (the minimum is not added).
      {"overrides", 10, 500, 0, 0, {81, 9}, {{127, 0}, {258, 0}, {258, 0}}, {69, 0, 93, 18}},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(api.set(pan, 14, c.hMin), 0);
    ASSERT_EQ(api.set(pan, 15, c.hMax), 0);
    ASSERT_EQ(api.set(pan, 16, c.vMin), 0);
    ASSERT_EQ(api.set(pan, 17, c.vMax), 0);
    if (std::string(c.name) == "overrides") {
      // Start again from the top-left corner.
      setting(286, 0);
      setting(287, 0);
      ASSERT_EQ(api.quickUpdate(pan), 0);
    }
    heard.clear();
    const POINT from{pan->viewRect.left + 12, pan->viewRect.top + 9};
    driver.drag(win32::ui::Target::window(window), from, c.to);
    pump();
    ASSERT_EQ(heard.size(), 2 * c.positions.size());
    for (size_t i = 0; i < c.positions.size(); ++i) {
      const Heard& h = heard[2 * i];
      const Heard& v = heard[2 * i + 1];
      EXPECT_EQ(h.message, static_cast<UINT>(WM_HSCROLL));
      EXPECT_EQ(v.message, static_cast<UINT>(WM_VSCROLL));
      EXPECT_EQ(h.code, SB_THUMBTRACK);
      EXPECT_EQ(h.position, c.positions[i].first) << i;
      EXPECT_EQ(v.position, c.positions[i].second) << i;
      // While dragging, the scroll information answers the track position
      // and a quick update does nothing.
      EXPECT_EQ(h.trackPosition, c.positions[i].first);
      EXPECT_EQ(v.trackPosition, c.positions[i].second);
      EXPECT_EQ(h.answer, 1);
      EXPECT_FALSE(h.quickUpdateMoved);
      EXPECT_FALSE(v.quickUpdateMoved);
    }
    EXPECT_EQ(pan->viewRect.left, c.rectangle.left);
    EXPECT_EQ(pan->viewRect.top, c.rectangle.top);
    EXPECT_EQ(pan->viewRect.right, c.rectangle.right);
    EXPECT_EQ(pan->viewRect.bottom, c.rectangle.bottom);
    // After the release: updates on, no capture, no tracking.
    EXPECT_EQ(pan->updatesOn, 1);
    EXPECT_EQ(pan->tracking, 0);
    EXPECT_EQ(GetCapture(), nullptr);
  }
  // A press outside the rectangle does not drag.
  heard.clear();
  driver.drag(win32::ui::Target::window(window), POINT{5, 150}, POINT{50, 180});
  pump();
  EXPECT_TRUE(heard.empty());
  // Outside a drag the scroll information is the view window's.
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_TRACKPOS | SIF_RANGE;
  EXPECT_EQ(api.scrollInfo(pan, SB_HORZ, &si), 1);
  EXPECT_EQ(si.nMax, 999);
}

TEST_F(PanWindow, KeysGoToTheParent) {
  useSource(bilevelPage(200, 260, nullptr));
  ASSERT_EQ(api.open(pan), 0);
  static std::vector<UINT> parentHeard;
  parentHeard.clear();
  WNDPROC record = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP ||
        m == WM_SYSCHAR || m == WM_DEADCHAR)
      parentHeard.push_back(m);
    return DefWindowProcA(h, m, w, l);
  };
  SetWindowLongPtrA(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record));
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(pan->window));
  for (UINT m : {WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_DEADCHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR})
    SendMessageA(window, m, 'A', 0);
  EXPECT_EQ(parentHeard, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR}));
}

void setDragFullWindows(const char* value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "DragFullWindows", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>(std::strlen(value) + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(PanWindow, ALiveResizeKeepsTheAspectRatioAndNinetyPercentOfTheWorkArea) {
  setDragFullWindows("1");
  // A page of 3 : 4.
  useSource(bilevelPage(300, 400, nullptr));
  ASSERT_EQ(api.set(pan, 8, 150), 0);
  ASSERT_EQ(api.set(pan, 9, 200), 0);
  ASSERT_EQ(api.open(pan), 0);
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(pan->window));
  RECT start;
  GetWindowRect(window, &start);
  const int fx = 2 * GetSystemMetrics(SM_CXFRAME);
  const int fy = 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION);
  ASSERT_EQ(start.right - start.left, 150 + fx);
  ASSERT_EQ(start.bottom - start.top, 200 + fy);

  // The right frame grabbed and moved 60 pixels right: the width follows the
  // mouse, the height follows the width, the top-left corner stays.
  POINT grab{start.right - 2, (start.top + start.bottom) / 2};
  SetCursorPos(grab.x, grab.y);
  EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, SC_SIZE, 0), 0);
  EXPECT_EQ(GetCapture(), window);
  auto moveTo = [&](POINT screen) {
    POINT c = screen;
    ScreenToClient(window, &c);
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  };
  moveTo(POINT{grab.x + 60, grab.y});
  RECT now;
  GetWindowRect(window, &now);
  EXPECT_EQ(now.left, start.left);
  EXPECT_EQ(now.top, start.top);
  EXPECT_EQ(now.right - now.left, 210 + fx);
  EXPECT_EQ(now.bottom - now.top, 280 + fy);
  EXPECT_EQ(pan->width, 210);
  EXPECT_EQ(pan->height, 280);
  // Far beyond the screen: at most 90 % of the work area, the width following.
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  moveTo(POINT{grab.x + 3000, grab.y});
  GetWindowRect(window, &now);
  const int maxH = (work.bottom - work.top) * 9 / 10;
  EXPECT_EQ(now.bottom - now.top, maxH);
  EXPECT_EQ(pan->height, maxH - fy);
  EXPECT_EQ(pan->width, (pan->height * 3 + 2) / 4);
  EXPECT_LE(now.right - now.left, (work.right - work.left) * 9 / 10);
  SendMessageA(window, WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(GetCapture(), nullptr);

  // The bottom-left corner: the top-right corner stays, the cursor is put on
  // the adjusted corner.
  GetWindowRect(window, &start);
  grab = POINT{start.left + 1, start.bottom - 1};
  SetCursorPos(grab.x, grab.y);
  EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, SC_SIZE, 0), 0);
  moveTo(POINT{grab.x + 100, grab.y - 40});
  GetWindowRect(window, &now);
  EXPECT_EQ(now.right, start.right);
  EXPECT_EQ(now.top, start.top);
  EXPECT_NEAR(static_cast<double>(pan->width) / pan->height, 0.75, 0.01);
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, now.left + 1);
  EXPECT_EQ(cursor.y, now.bottom - 1);
  SendMessageA(window, WM_LBUTTONUP, 0, 0);

  // Without "DragFullWindows" the system resizes: no capture.
  setDragFullWindows("0");
  SendMessageA(window, WM_SYSCOMMAND, SC_SIZE, 0);
  EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace

namespace {

TEST_F(PanWindow, TheClassCaptionPositionAndPaletteMessages) {
  WNDCLASSA wc{};
  ASSERT_TRUE(GetClassInfoA(module, "PanWindow", &wc));
  EXPECT_NE(wc.hIcon, nullptr);
  EXPECT_EQ(wc.hbrBackground, nullptr);
  EXPECT_EQ(wc.cbWndExtra, static_cast<int>(sizeof(void*)));
  EXPECT_EQ(wc.style & (CS_HREDRAW | CS_VREDRAW), static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));

  const int32_t page = colourPage(200, 260, [](int x, int) { return x < 100 ? RGB(255, 0, 0) : RGB(0, 0, 255); });
  useSource(page);
  char title[] = "Overview";
  ASSERT_EQ(api.set(pan, 1, reinterpret_cast<intptr_t>(title)), 0);
  ASSERT_EQ(api.set(pan, 6, 40), 0);
  ASSERT_EQ(api.set(pan, 7, 30), 0);
  ASSERT_EQ(api.open(pan), 0);
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(pan->window));
  char caption[32] = {0};
  GetWindowTextA(window, caption, sizeof caption);
  EXPECT_STREQ(caption, "Overview");
  // Moving the window keeps x and y current: the client origin less the
  // frame (and the caption, plus one).
  MoveWindow(window, 100, 120, 300, 400, FALSE);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  EXPECT_EQ(pan->x, origin.x - GetSystemMetrics(SM_CXFRAME));
  EXPECT_EQ(pan->y, origin.y - GetSystemMetrics(SM_CYFRAME) - GetSystemMetrics(SM_CYCAPTION) + 1);

  // Palette messages realise only with palette handling on.
  EXPECT_EQ(SendMessageA(window, WM_QUERYNEWPALETTE, 0, 0), 0);
  ASSERT_EQ(api.set(pan, 30, 1), 0);
  int32_t display = 0;
  ASSERT_EQ(VyxpPaletteForPage(window, page, 1, &display), 0);
  ASSERT_EQ(api.set(pan, 27, display), 0);
  EXPECT_EQ(VyxpPaletteRelease(display), 0);
  EXPECT_EQ(SendMessageA(window, WM_QUERYNEWPALETTE, 0, 0), 1);
  EXPECT_TRUE(GetUpdateRect(window, nullptr, FALSE));  // repainted
  UpdateWindow(window);
  EXPECT_EQ(SendMessageA(window, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(parent), 0), 1);
  EXPECT_EQ(SendMessageA(window, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(window), 0), 0);
  // The parent's palette: the parent takes the focus to realise it.
  ASSERT_EQ(api.set(pan, 27, VYXP_DISPLAY_PARENT), 0);
  SetFocus(window);
  EXPECT_EQ(SendMessageA(window, WM_QUERYNEWPALETTE, 0, 0), 1);
  EXPECT_EQ(GetFocus(), parent);
}

}  // namespace
