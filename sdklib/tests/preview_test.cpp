// Preview pages of the simulation driver opened through the runtime: each
// window is pumped through the page-memory bridge module into a page of page
// memory, numbered as the preview window asks for it.
#include <gtest/gtest.h>

#include <vector>

#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "sdklib/driverbase.h"
#include "simdriver.h"
#include "win32/module.h"

namespace {

constexpr int32_t kWidth = 2552;  // whole bytes: no padding bits in a line
constexpr int32_t kLength = 600;  // two data messages of the test pattern

struct Page {
  int32_t window;
  int32_t page;
};

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA("sdksimdrv");
    ASSERT_NE(module, nullptr);
    control = reinterpret_cast<SDKSimDriverControlProc>(GetProcAddress(module, "SDKSimDriver"))();
    load = reinterpret_cast<SDKSimLoadPreviewProc>(GetProcAddress(module, "SDKSimLoadPreview"));
    list = reinterpret_cast<SDKSimPreviewPagesProc>(GetProcAddress(module, "SDKSimPreviewPages"));
    windowPage = reinterpret_cast<SDKSimWindowPageProc>(GetProcAddress(module, "SDKSimWindowPage"));
    ASSERT_TRUE(control && load && list && windowPage);
  }
  void TearDown() override {
    if (record.entry) VyxdCloseModule(&record);
    FreeLibrary(module);
  }
  // Opens the driver through the runtime with the test page's tags and the
  // preview layout; with a Window tag the scan keeps it up to date, without
  // one the chain does not answer it. The device scans no window ahead (the
  // scan waits at each window's end until the window is read), so the Window
  // tag read between two pages is the one the scan set when the previous
  // window was done.
  void Open(int32_t scanType, int32_t front, int32_t back, bool windowTag) {
    auto tags = SDKSimPageTags(1, 1, kWidth, kLength);
    tags[1300] = scanType;
    tags[1708] = front;
    tags[1707] = back;
    if (!windowTag) tags.erase(1690);
    control->reset(tags);
    ASSERT_EQ(VyxdLoadModule(nullptr, "SDKSIMDRV", &record, 0), 0);
    ASSERT_EQ(VyxdStartModule(&record, 0, 0), 0);
    ASSERT_NE(control->driver, nullptr);
    control->driver->m_lScanAheadPages = 1;
  }
  std::vector<Page> Pages() {
    int32_t windows[16] = {}, pages[16] = {};
    const int32_t n = list(windows, pages, 16);
    std::vector<Page> all;
    for (int32_t i = 0; i < n && i < 16; ++i) all.push_back({windows[i], pages[i]});
    return all;
  }
  // The driver delivers into no module once the preview has ended.
  bool NextModuleCleared() const {
    for (const VyxModuleEntry& entry : control->driver->m_Modules)
      if (entry.entry) return false;
    return true;
  }

  HMODULE module = nullptr;
  SDKSimDriverControl* control = nullptr;
  SDKSimLoadPreviewProc load = nullptr;
  SDKSimPreviewPagesProc list = nullptr;
  SDKSimWindowPageProc windowPage = nullptr;
  VyxModuleStruct record{};
};

int32_t PageTag(int32_t page, int32_t tag) {
  int32_t value = -1;
  return VyxpPageGet(page, tag, &value) < 0 ? -1 : value;
}

// The page's bits as page memory holds them, one padded line after another.
std::vector<unsigned char> PageBits(int32_t page) {
  const int32_t lineBytes = (kWidth + 7) / 8;
  std::vector<unsigned char> bits(static_cast<size_t>(lineBytes) * kLength);
  const RECT all{0, 0, kWidth, kLength};
  const int32_t lines = VyxpRenderBilevel(0, page, 0, 0, &all, bits.data(), lineBytes);
  EXPECT_EQ(lines, kLength);
  return bits;
}

TEST_F(Preview, OnePagePerWindowNumberedForThePreview) {
  // The first page is window 1, or -1 when only the back is scanned; a later
  // one takes the Window tag as the scan left it, or when that is 0 (the
  // scan hands window 1 on as 0) or missing the number after the previous.
  struct Case {
    const char* what;
    int32_t scanType, front, back;
    bool windowTag;
    std::vector<int32_t> windows;
  } cases[] = {
      {"simplex, two front windows, no Window tag", 3, 2, 1, false, {1, 2}},
      {"simplex, three front windows, Window tag", 3, 3, 1, true, {1, 2, 3}},
      {"back side only, no Window tag", 6, 1, 2, false, {-1, -2}},
      {"back side only, Window tag", 6, 1, 2, true, {-1, -2}},
      {"duplex, Window tag", 4, 1, 1, true, {1, -1}},
      {"duplex from the back, no Window tag", 5, 2, 1, false, {1, 2, 3}},
      {"no front window", 3, 0, 1, true, {}},
  };
  const std::vector<unsigned char> pattern = SDKSimPattern(1, 1, kWidth, kLength);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.scanType, c.front, c.back, c.windowTag);
    EXPECT_EQ(load(), 0);
    const std::vector<Page> pages = Pages();
    ASSERT_EQ(pages.size(), c.windows.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].window, c.windows[i]) << "page " << i;
      ASSERT_GT(pages[i].page, 0) << "page " << i;
      EXPECT_EQ(PageTag(pages[i].page, 256), kWidth) << "page " << i;
      EXPECT_EQ(PageTag(pages[i].page, 257), kLength) << "page " << i;
      EXPECT_TRUE(PageBits(pages[i].page) == pattern) << "page " << i;
      // The last page of a window number is the one kept for it.
      int32_t last = 0;
      for (const Page& p : pages)
        if (p.window == pages[i].window) last = p.page;
      EXPECT_EQ(windowPage(pages[i].window), last) << "page " << i;
    }
    EXPECT_EQ(windowPage(99), 0);
    EXPECT_TRUE(NextModuleCleared());
    VyxdCloseModule(&record);
    record = {};
  }
}

TEST_F(Preview, ANewPreviewFreesThePagesOfTheLastOne) {
  Open(3, 2, 0, true);
  ASSERT_EQ(load(), 0);
  const std::vector<Page> before = Pages();
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(load(), 0);
  const std::vector<Page> after = Pages();
  ASSERT_EQ(after.size(), 2u);
  for (const Page& old : before) {
    bool reused = false;
    for (const Page& now : after) reused = reused || now.page == old.page;
    if (reused) continue;
    int32_t value = 0;
    EXPECT_EQ(VyxpPageGet(old.page, 256, &value), VYXP_ERR_HANDLE) << old.page;
  }
  for (const Page& now : after) EXPECT_EQ(PageTag(now.page, 257), kLength);
  // Closing the driver frees the pages it keeps.
  VyxdCloseModule(&record);
  record = {};
  for (const Page& now : after) {
    int32_t value = 0;
    EXPECT_EQ(VyxpPageGet(now.page, 256, &value), VYXP_ERR_HANDLE) << now.page;
  }
}

TEST_F(Preview, TheFirstErrorEndsThePreview) {
  struct Case {
    const char* what;
    int32_t sheets;
    size_t pages, whole;
  } cases[] = {
      {"no paper at all", 0, 1, 0},
      {"paper for the first window only", 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(3, 3, 0, true);
    control->sheets = c.sheets;
    EXPECT_EQ(VyxPlainError(load()), VYX_ERR_NOPAGE);
    const std::vector<Page> pages = Pages();
    ASSERT_EQ(pages.size(), c.pages);
    for (size_t i = 0; i < c.whole; ++i) EXPECT_EQ(PageTag(pages[i].page, 257), kLength);
    EXPECT_TRUE(NextModuleCleared());
    // With paper again the driver previews as before.
    control->sheets = -1;
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(Pages().size(), 3u);
    VyxdCloseModule(&record);
    record = {};
  }
}

// The list itself, on a driver object outside any chain.
struct PlainDriver : SDKDriverBaseC {};

TEST(WindowVyxmPages, TheLastPageOfAWindowNumberIsTheOneKept) {
  PlainDriver driver;
  const int32_t windows[] = {1, -1, 1};
  for (int32_t window : windows) {
    driver.m_WindowPages.push_back(std::make_unique<WindowVyxmPage>());
    ASSERT_EQ(driver.m_WindowPages.back()->Error(), 0);
    ASSERT_GT(driver.m_WindowPages.back()->m_hPage, 0);
    driver.m_WindowPages.back()->m_lWindow = window;
  }
  EXPECT_EQ(driver.GetWindowVyxmPage(1), driver.m_WindowPages[2]->m_hPage);
  EXPECT_EQ(driver.GetWindowVyxmPage(-1), driver.m_WindowPages[1]->m_hPage);
  EXPECT_EQ(driver.GetWindowVyxmPage(2), 0);
  // Destroying an entry frees its page.
  const int32_t page = driver.m_WindowPages[0]->m_hPage;
  driver.m_WindowPages.erase(driver.m_WindowPages.begin());
  int32_t value = 0;
  EXPECT_EQ(VyxpPageGet(page, 256, &value), VYXP_ERR_HANDLE);
  // Without the runtime's send callback there is no chain to preview from;
  // the old pages are gone all the same.
  EXPECT_EQ(driver.LoadPreviewPages(driver.m_WindowPages), VYX_ERR_SOFTWARE);
  EXPECT_TRUE(driver.m_WindowPages.empty());
  EXPECT_EQ(driver.GetWindowVyxmPage(1), 0);
}

}  // namespace
