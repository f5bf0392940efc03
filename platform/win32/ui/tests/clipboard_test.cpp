/*
 * Drives the clipboard through three exchanges: text, a packed bitmap, and a format that its owner
 * promises and delivers later. Small helpers build the global blocks handed over and read text
 * blocks back. Where an owner is needed, a window is created whose procedure logs the clipboard
 * messages in one shared record, so the last test resets that record before it starts. Data goes
 * on in the order open, empty, set, because emptying is what makes the opening window the owner.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "win32/errors.h"
#include "win32/memory.h"
#include "win32/ui/all.h"

namespace {

// The extra byte carries the terminating zero that textOf relies on. Once SetClipboardData
// succeeds the clipboard owns the block, so callers do not free it.
HGLOBAL text(const char* s) {
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, std::strlen(s) + 1);
  std::memcpy(GlobalLock(g), s, std::strlen(s) + 1);
  GlobalUnlock(g);
  return g;
}

// A null handle turns into a visible "(null)", so a failed read fails the comparison instead of
// reaching GlobalLock. The text is copied out before the unlock because the block still belongs to
// the clipboard.
std::string textOf(HANDLE h) {
  if (!h) return "(null)";
  std::string s(static_cast<const char*>(GlobalLock(h)));
  GlobalUnlock(h);
  return s;
}

// A packed 24-bit DIB of 3 x 2 pixels.
std::vector<uint8_t> smallDib() {
  // Each row is 3 pixels of 3 bytes, 9 in all, rounded up to a multiple of four: 12.
  std::vector<uint8_t> d(40 + 2 * 12);
  BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 24, 0, 0, 0, 0};
  std::memcpy(d.data(), &h, sizeof h);
  // The values run from 0 to 230 without repeating, so swapped rows or channels would show. The
  // row padding is filled too.
  for (int i = 0; i < 24; ++i) d[40 + static_cast<size_t>(i)] = static_cast<uint8_t>(i * 10);
  return d;
}

struct Owner {
  std::vector<UINT> heard;
  HWND hwnd = nullptr;
};
Owner g_owner;

LRESULT ownerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    // Whoever asked for the data already has the clipboard open, so the owner sets the format
    // without opening it.
    case WM_RENDERFORMAT:
      g_owner.heard.push_back(m);
      SetClipboardData(static_cast<UINT>(w), text("rendered late"));
      return 0;
    // Here the owner must open and close the clipboard itself.
    case WM_RENDERALLFORMATS:
      g_owner.heard.push_back(m);
      if (OpenClipboard(h)) {
        SetClipboardData(CF_TEXT, text("rendered at the end"));
        CloseClipboard();
      }
      return 0;
    case WM_DESTROYCLIPBOARD:
      g_owner.heard.push_back(m);
      return 0;
    default:
      return DefWindowProcA(h, m, w, l);
  }
}

HWND makeOwner() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ownerProc;
  wc.lpszClassName = "ClipOwner";
  // A second call in the same process finds the name already registered; its result is ignored and
  // the existing class serves.
  RegisterClassA(&wc);
  return CreateWindowExA(0, "ClipOwner", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST(Clipboard, TextRoundTripsAndConvertsToUnicode) {
  HWND owner = makeOwner();
  ASSERT_TRUE(OpenClipboard(owner));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), owner);
  // The literal is split because "\x9f" would otherwise swallow the "e" as one more hex digit.
  HGLOBAL mine = text("Gr\xc3\xbc\xc3\x9f" "e");
  EXPECT_EQ(SetClipboardData(CF_TEXT, mine), mine);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  // Reading needs the clipboard open.
  SetLastError(0);
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_EQ(GetLastError(), 1418u);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(textOf(GetClipboardData(CF_TEXT)), "Gr\xc3\xbc\xc3\x9f" "e");
  HANDLE wide = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), u"Gr\u00fc\u00dfe");
  GlobalUnlock(wide);
  EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_TEXT));
  EXPECT_EQ(GetClipboardData(CF_PALETTE), nullptr);
  // Another thread cannot open it meanwhile.
  bool other = true;
  std::thread([&] { other = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(other);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(RegisterClipboardFormatA("Vyx Tags"), RegisterClipboardFormatA("vyx tags"));
  EXPECT_GE(RegisterClipboardFormatA("Vyx Tags"), 0xC000u);
  DestroyWindow(owner);
}

TEST(Clipboard, ADibRoundTripsByteExactAndBecomesABitmap) {
  std::vector<uint8_t> dib = smallDib();
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, dib.size());
  std::memcpy(GlobalLock(g), dib.data(), dib.size());
  GlobalUnlock(g);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  EXPECT_EQ(SetClipboardData(CF_DIB, g), g);
  CloseClipboard();
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE back = GetClipboardData(CF_DIB);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(GlobalSize(back), dib.size());
  EXPECT_EQ(std::memcmp(GlobalLock(back), dib.data(), dib.size()), 0);
  GlobalUnlock(back);
  HBITMAP bmp = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  ASSERT_NE(bmp, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  // The first row in memory is the bottom one: bytes 0, 10, 20 are B, G, R.
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(20, 10, 0));
  // The top row is second in memory: 12 + 2 * 3 = 18, so the bytes are 180, 190, 200.
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(200, 190, 180));
  SelectObject(dc, old);
  DeleteDC(dc);
  // A bitmap put on the clipboard is offered as a DIB too.
  HDC screen = GetDC(nullptr);
  HBITMAP two = CreateCompatibleBitmap(screen, 2, 2);
  ReleaseDC(nullptr, screen);
  EmptyClipboard();
  SetClipboardData(CF_BITMAP, two);
  HANDLE made = GetClipboardData(CF_DIB);
  ASSERT_NE(made, nullptr);
  auto* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(made));
  EXPECT_EQ(h->biWidth, 2);
  EXPECT_EQ(h->biBitCount, 24);
  GlobalUnlock(made);
  EmptyClipboard();  // the clipboard frees what it holds
  EXPECT_EQ(GetObjectType(two), 0u);
  CloseClipboard();
}

TEST(Clipboard, DelayedFormatsAreRenderedByTheOwner) {
  g_owner = Owner();
  HWND owner = makeOwner();
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  // Null data is a promise, so the null answer is no failure here.
  EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);  // rendered when asked
  CloseClipboard();
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(textOf(GetClipboardData(CF_TEXT)), "rendered late");
  EXPECT_EQ(g_owner.heard, std::vector<UINT>{WM_RENDERFORMAT});
  EXPECT_EQ(textOf(GetClipboardData(CF_TEXT)), "rendered late");  // once
  EXPECT_EQ(g_owner.heard.size(), 1u);
  CloseClipboard();
  // A promise still open when the owner goes is kept before WM_DESTROY.
  g_owner.heard.clear();
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, nullptr);
  CloseClipboard();
  // Emptying tells the previous owner, which is this same window.
  EXPECT_EQ(g_owner.heard, std::vector<UINT>{WM_DESTROYCLIPBOARD});
  DestroyWindow(owner);
  EXPECT_EQ(g_owner.heard, (std::vector<UINT>{WM_DESTROYCLIPBOARD, WM_RENDERALLFORMATS}));
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(textOf(GetClipboardData(CF_TEXT)), "rendered at the end");
  EmptyClipboard();
  CloseClipboard();
}

}  // namespace
