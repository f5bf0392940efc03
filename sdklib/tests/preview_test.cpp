// Preview pages of the simulation driver opened through the runtime: each
// window is pumped through the page-memory bridge module into a page of page
// memory, numbered as the preview window asks for it.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "sdklib/driverbase.h"
#include "sdklib/tag.h"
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

// A preview scan shown in the preview window: the overview settings sent up
// the chain in their order, the scan made with them, every tag as before
// afterwards, and the paint callback given the page of the window chosen.
TEST_F(Preview, UpdatePreviewWindowScansWithTheOverviewSettings) {
  // A duplex device set to scan ahead, two windows a side, offering three
  // resolutions and three sizes.
  auto tags = SDKSimPageTags(1, 1, kWidth, kLength);
  tags[1300] = 4;
  tags[1708] = 2;
  tags[1707] = 2;
  tags[1293] = 1;
  tags[1404] = 0;
  tags[286] = 30;
  tags[287] = 40;
  tags[259] = 4;
  tags[282] = 300;
  tags[256] = 1000;
  tags[257] = 300;
  control->reset(tags);
  control->choices[282] = {150, 200, 300};
  control->choices[256] = {1000, 2000, kWidth};
  control->choices[257] = {300, 450, kLength};
  ASSERT_EQ(VyxdLoadModule(nullptr, "SDKSIMDRV", &record, 0), 0);
  ASSERT_EQ(VyxdStartModule(&record, 0, 0), 0);
  ASSERT_NE(control->driver, nullptr);
  // The device would let the scan thread run four windows ahead, with no
  // byte budget to hold it: the whole sheet before the first window is
  // read.
  control->driver->m_lScanAheadPages = 4;
  control->driver->m_lScanAheadBytes = 0;
  {
    SDKBypassScopeC bypass(control->driver);
    control->driver->FindTagByName("UIPreviewWindow")->SetLong(0, -2);
  }
  const auto update = reinterpret_cast<SDKSimUpdatePreviewProc>(GetProcAddress(module, "SDKSimUpdatePreview"));
  ASSERT_NE(update, nullptr);
  const int32_t notices = VyxdTestModuleNotices();
  ASSERT_EQ(update(), 0);

  // The settings in their order, each read before it is set.
  struct Sent {
    uint32_t code;
    intptr_t lParam1;
    int32_t value;
  };
  const Sent expected[] = {
      {VYX_TAG_SET_LONG, 1293, 0},
      {VYX_TAG_SET_LONG, 259, 1},
      {VYX_CHOICE_GET_RATIONAL, static_cast<int32_t>(282u | 0xFFFFu << 16), 0},
      {VYX_TAG_SET_RATIONAL, 282, 150},
      {VYX_TAG_SET_LONG, 286, 0},
      {VYX_TAG_SET_LONG, 287, 0},
      {VYX_CHOICE_GET_LONG, static_cast<int32_t>(256u | 0xFFFEu << 16), 0},
      {VYX_TAG_SET_LONG, 256, kWidth},
      {VYX_CHOICE_GET_LONG, static_cast<int32_t>(257u | 0xFFFEu << 16), 0},
      {VYX_TAG_SET_LONG, 257, kLength},
  };
  std::vector<SDKSimDriverControl::Received> received;
  {
    std::lock_guard<std::mutex> guard(control->lock);
    received = control->received;
  }
  ASSERT_EQ(received.size(), std::size(expected) + 1);
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(received[i].code, expected[i].code);
    EXPECT_EQ(received[i].lParam1, expected[i].lParam1);
    EXPECT_EQ(received[i].value, expected[i].value);
  }
  // Each of the four windows scanned with them, without scan-ahead: the
  // scan thread held after every window, so the Window tag read after each
  // window names the next one.
  std::vector<std::map<uint16_t, int32_t>> scanned;
  {
    std::lock_guard<std::mutex> guard(control->lock);
    scanned = control->scanned;
  }
  ASSERT_FALSE(scanned.empty());
  for (const auto& page : scanned) {
    EXPECT_EQ(page, (std::map<uint16_t, int32_t>{
                        {282, 150}, {286, 0}, {287, 0}, {256, kWidth}, {257, kLength}, {259, 1}, {1293, 0}}));
  }
  const std::vector<Page> pages = Pages();
  ASSERT_EQ(pages.size(), 4u);
  const int32_t windows[] = {1, 2, -1, -2};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(pages[i].window, windows[i]) << i;
  // Every tag as it was, and the device's scan-ahead for the next scan.
  for (const auto& [tag, value] : tags) EXPECT_EQ(control->tag(tag), value) << tag;
  EXPECT_EQ(control->driver->m_lScanAheadPages, 4);
  // The paint callback with the page of window -2.
  const SDKSimDriverControl::Received& paint = received.back();
  EXPECT_EQ(paint.code, VYX_DRV_SET_PAINT_CALLBACK);
  EXPECT_NE(paint.lParam1, 0);
  EXPECT_EQ(paint.lParam2, windowPage(-2));
  EXPECT_EQ(paint.lParam2, pages[3].page);
  EXPECT_EQ(VyxdTestModuleNotices(), notices);

  // Window 0 counts as 1.
  {
    SDKBypassScopeC bypass(control->driver);
    control->driver->FindTagByName("UIPreviewWindow")->SetLong(0, 0);
  }
  ASSERT_EQ(update(), 0);
  {
    std::lock_guard<std::mutex> guard(control->lock);
    received = control->received;
  }
  EXPECT_EQ(received.back().code, VYX_DRV_SET_PAINT_CALLBACK);
  EXPECT_EQ(received.back().lParam2, windowPage(1));
}

// A preview that cannot be scanned (no page-memory bridge): the pages freed,
// the paint callback cleared before and after the runtime's notice, and the
// tags as they were.
TEST_F(Preview, AFailedPreviewClearsThePaintCallback) {
  Open(3, 2, 0, true);
  const auto update = reinterpret_cast<SDKSimUpdatePreviewProc>(GetProcAddress(module, "SDKSimUpdatePreview"));
  ASSERT_NE(update, nullptr);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(Pages().size(), 2u);
  const int32_t page = Pages()[0].page;
  const int32_t notices = VyxdTestModuleNotices();
  {
    std::lock_guard<std::mutex> guard(control->lock);
    control->received.clear();
  }
  win32::hideModule("bridgeto");
  const int32_t result = update();
  win32::clearHidden();
  EXPECT_LT(result, 0);
  EXPECT_TRUE(Pages().empty());
  int32_t value = 0;
  EXPECT_EQ(VyxpPageGet(page, 256, &value), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxdTestModuleNotices(), notices + 1);
  std::vector<SDKSimDriverControl::Received> paints;
  {
    std::lock_guard<std::mutex> guard(control->lock);
    for (const auto& r : control->received)
      if (r.code == VYX_DRV_SET_PAINT_CALLBACK) paints.push_back(r);
  }
  ASSERT_EQ(paints.size(), 2u);
  for (const auto& p : paints) {
    EXPECT_EQ(p.lParam1, 0);
    EXPECT_EQ(p.lParam2, 0);
  }
  EXPECT_EQ(paints[0].notices, notices);
  EXPECT_EQ(paints[1].notices, notices + 1);
  EXPECT_EQ(control->tag(1708), 2);
  EXPECT_EQ(control->tag(259), 1);
  EXPECT_EQ(control->tag(282), 300);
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
