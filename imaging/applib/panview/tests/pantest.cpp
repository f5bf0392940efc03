/*
 * Each test gets a fresh pair of windows, a settings object and a pan record from SetUp, and
 * TearDown gives them back in an order that keeps the panview code loaded until its record is
 * released. In between, a test makes a page, names it as the source with useSource and opens the
 * pan; the pixel and size helpers read pan->window, so they need an open pan. The window procedure
 * is a plain callback and finds the running test through the static current pointer.
 */
#include "pantest.h"

namespace pantest {

std::vector<Heard> PanTest::heard;
PanTest* PanTest::current = nullptr;

namespace {

// Messages also arrive while the windows are created and destroyed, so the test pointer and its
// pan are checked before use.
LRESULT CALLBACK testWindowProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  PanTest* t = PanTest::current;
  if ((message == WM_HSCROLL || message == WM_VSCROLL) && t && t->pan) {
    // The low word of wp is the scroll code and the high word the thumb position, which therefore
    // has only 16 bits.
    Heard h{message, LOWORD(wp), HIWORD(wp), -1, 0, false};
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_TRACKPOS | SIF_RANGE;
    h.answer = t->api.scrollInfo(t->pan, message == WM_HSCROLL ? SB_HORZ : SB_VERT, &si);
    h.trackPosition = si.nTrackPos;
    // A quick update while the user drags leaves the rectangle alone.
    const RECT before = t->pan->viewRect;
    t->api.quickUpdate(t->pan);
    h.quickUpdateMoved = std::memcmp(&before, &t->pan->viewRect, sizeof before) != 0;
    PanTest::heard.push_back(h);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wp, lp);
}

}  // namespace

// Returns as soon as the queue is empty instead of waiting for another message.
void pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

void PanTest::loadPanview() {
  module = LoadLibraryA("panview");
  ASSERT_NE(module, nullptr);
  // A failed assertion in here leaves only the lambda, so the remaining exports are still bound
  // and each missing one is reported by name.
  auto bind = [&](auto& to, const char* name) {
    to = reinterpret_cast<std::remove_reference_t<decltype(to)>>(GetProcAddress(module, name));
    ASSERT_NE(to, nullptr) << name;
  };
  bind(api.initialize, "VyxPanInitialize");
  bind(api.make, "VyxPanNew");
  bind(api.release, "VyxPanFree");
  bind(api.open, "VyxPanOpen");
  bind(api.update, "VyxPanUpdate");
  bind(api.quickUpdate, "VyxPanQuickUpdate");
  bind(api.close, "VyxPanClose");
  bind(api.isVisible, "VyxPanIsVisible");
  bind(api.set, "VyxPanTagSet");
  bind(api.get, "VyxPanTagGet");
  bind(api.scrollInfo, "VyxPanGetScrollInfo");
  bind(api.windowProc, "PanWndProc");
  ASSERT_EQ(api.initialize(), 0);
}

// The record must go first because its release function lives in the module. Both pointers are
// cleared, so TearDown can call this again after a test has unloaded panview itself.
void PanTest::unloadPanview() {
  if (pan) api.release(pan);
  pan = nullptr;
  if (module) FreeLibrary(module);
  module = nullptr;
}

void PanTest::SetUp() {
  current = this;
  // The list is static and would otherwise carry messages over from the previous test.
  heard.clear();
  WNDCLASSA wc{};
  wc.lpfnWndProc = testWindowProc;
  wc.lpszClassName = "PanTestWindow";
  RegisterClassA(&wc);
  parent = CreateWindowExA(0, "PanTestWindow", "Viewer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                           nullptr, nullptr, nullptr);
  view = CreateWindowExA(0, "PanTestWindow", "", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0, 0, 417, 317,
                         parent, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent && view);
  ASSERT_EQ(VyxpViewNew(&memory, 1), 0);
  loadPanview();
  ASSERT_EQ(api.make(&pan), 0);
}

void PanTest::TearDown() {
  unloadPanview();
  for (int32_t page : pages) VyxpPageFree(page);
  VyxpViewFree(memory);
  // Destroying the parent destroys the child view too, and the class can be unregistered only once
  // no window uses it.
  DestroyWindow(parent);
  UnregisterClassA("PanTestWindow", nullptr);
  current = nullptr;
}

int32_t PanTest::bilevelPage(int32_t width, int32_t height, const std::function<bool(int, int)>& black, bool complete,
                             int32_t linesGiven) {
  int32_t page = 0;
  EXPECT_EQ(VyxpPageNew(&page), 0);
  // TIFF tag numbers: one bit and one sample per pixel, uncompressed.
  const int32_t tags[][2] = {{256, width}, {257, height}, {258, 1}, {277, 1}, {262, 0}, {259, 1}};
  for (const auto& t : tags) {
    EXPECT_EQ(VyxpPageSet(page, t[0], t[1]), 0);
  }
  // Rows start on a whole byte: 1000 pixels take 125 bytes. Pixel 10 is bit 0x20 of byte 1, as the
  // leftmost pixel is the highest bit.
  const int32_t stride = (width + 7) / 8;
  const int32_t lines = linesGiven < 0 ? height : linesGiven;
  std::vector<uint8_t> data(static_cast<size_t>(stride) * static_cast<size_t>(lines), 0);
  // An empty function leaves all bits clear, a white page; calling it would throw.
  for (int y = 0; black && y < lines; ++y)
    for (int x = 0; x < width; ++x)
      if (black(x, y)) data[static_cast<size_t>(y * stride + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
  if (!data.empty()) {
    EXPECT_EQ(VyxpPageAppend(page, data.data(), static_cast<int32_t>(data.size())), 0);
  }
  if (complete) {
    EXPECT_EQ(VyxpPageEnd(page), 0);
  }
  pages.push_back(page);
  return page;
}

int32_t PanTest::colourPage(int32_t width, int32_t height, const std::function<COLORREF(int, int)>& colour) {
  int32_t page = 0;
  EXPECT_EQ(VyxpPageNew(&page), 0);
  const int32_t tags[][2] = {{256, width}, {257, height}, {258, 8}, {277, 3}, {262, 2}, {259, 1}};
  for (const auto& t : tags) {
    EXPECT_EQ(VyxpPageSet(page, t[0], t[1]), 0);
  }
  std::vector<uint8_t> data;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = colour(x, y);
      // COLORREF keeps red in its lowest byte, so the channels are taken out one by one to give R,
      // G, B order without row padding.
      data.push_back(GetRValue(c));
      data.push_back(GetGValue(c));
      data.push_back(GetBValue(c));
    }
  EXPECT_EQ(VyxpPageAppend(page, data.data(), static_cast<int32_t>(data.size())), 0);
  EXPECT_EQ(VyxpPageEnd(page), 0);
  pages.push_back(page);
  return page;
}

void PanTest::useSource(int32_t page) {
  ASSERT_EQ(api.set(pan, 2, static_cast<intptr_t>(reinterpret_cast<uintptr_t>(parent))), 0);
  ASSERT_EQ(api.set(pan, 3, static_cast<intptr_t>(reinterpret_cast<uintptr_t>(view))), 0);
  ASSERT_EQ(api.set(pan, 4, memory), 0);
  ASSERT_EQ(api.set(pan, 5, page), 0);
}

void PanTest::openInClientArea(int32_t width, int32_t height) {
  // Opening may answer a positive value here; the size is set afterwards, so the update has to
  // apply it.
  ASSERT_GE(api.open(pan), 0);
  ASSERT_EQ(api.set(pan, 8, width), 0);
  ASSERT_EQ(api.set(pan, 9, height), 0);
  ASSERT_EQ(api.update(pan), 0);
}

void PanTest::setting(int32_t tag, int32_t value) { ASSERT_EQ(VyxpViewSet(memory, tag, 0, 1, value), 0); }

std::vector<uint32_t> PanTest::clientPixels(int* width, int* height) {
  std::vector<uint32_t> all;
  int w = 0, h = 0;
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(pan->window));
  EXPECT_TRUE(win32::ui::windowPixels(window, &all, &w, &h));
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  // The picture covers the whole window, frame and caption included. With dx 4 and dy 23, client
  // pixel (10, 5) comes from column 14 of row 28, counted in rows of the full window width w.
  const int dx = origin.x - outer.left, dy = origin.y - outer.top;
  std::vector<uint32_t> out(static_cast<size_t>(client.right) * static_cast<size_t>(client.bottom));
  for (int y = 0; y < client.bottom; ++y)
    for (int x = 0; x < client.right; ++x)
      out[static_cast<size_t>(y * client.right + x)] = all[static_cast<size_t>((y + dy) * w + x + dx)];
  *width = client.right;
  *height = client.bottom;
  return out;
}

// Fetches the whole window for each call, and (x, y) must lie inside the client area.
COLORREF PanTest::clientPixel(int x, int y) {
  int w = 0, h = 0;
  const std::vector<uint32_t> px = clientPixels(&w, &h);
  return rgbOf(px[static_cast<size_t>(y * w + x)]);
}

SIZE PanTest::clientSize() {
  RECT r{0, 0, 0, 0};
  GetClientRect(reinterpret_cast<HWND>(static_cast<uintptr_t>(pan->window)), &r);
  return SIZE{r.right, r.bottom};
}

}  // namespace pantest
