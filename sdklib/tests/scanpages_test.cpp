// Pages of the simulation driver scanned end to end through VyxMain, as the
// runtime scans them: start page, forward, data until the end of the zone,
// the end messages, scan-ahead and its clearing, the no-page time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <unistd.h>

#include <zint.h>

#include "ipengine/ipengine.h"
#include "patchcode/patchcode.h"
#include "qorb/rtdispatch.h"
#include "sdklib/driverbase.h"
#include "sdklib/ipmanager.h"
#include "sdklib/simulate.h"
#include "sdklib/tag.h"
#include "simdriver.h"
#include "vyxtest/oracles.h"
#include "win32/folders.h"
#include "win32/module.h"
#include "win32/time.h"

namespace {

using Bytes = std::vector<unsigned char>;

int32_t SendCallback(intptr_t, uint32_t, intptr_t, intptr_t) { return 0; }

// What the driver passed on to the module linked behind it: the last value
// of each long and rational tag.
struct Forwarded {
  std::map<uint16_t, int32_t> longs;
  std::map<uint16_t, std::pair<int32_t, int32_t>> rats;
} g_forwarded;

int32_t CaptureEntry(intptr_t, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  switch (VyxMessageCode(message)) {
    case VYX_TAG_SET_LONG:
      g_forwarded.longs[VyxLow16(lParam1)] = VyxLong(lParam2);
      break;
    case VYX_TAG_SET_RATIONAL: {
      const auto* pair = reinterpret_cast<const int32_t*>(lParam2);
      g_forwarded.rats[VyxLow16(lParam1)] = {pair[0], pair[1]};
      break;
    }
    default:
      break;
  }
  return 0;
}

std::atomic<ULONGLONG> g_ticks{5000000};
ULONGLONG VirtualTicks() { return g_ticks.load(); }

class SimScan : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA("sdksimdrv");
    ASSERT_NE(module, nullptr);
    main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
    ASSERT_NE(main, nullptr);
    control = reinterpret_cast<SDKSimDriverControlProc>(GetProcAddress(module, "SDKSimDriver"))();
    ASSERT_NE(control, nullptr);
  }
  void TearDown() override {
    if (block) Send(VYX_DRV_EDRIVER);
    if (previousTicks != reinterpret_cast<win32::TickSource>(-1)) win32::setTickSource(previousTicks);
    FreeLibrary(module);
  }
  void Open(std::map<uint16_t, int32_t> tags) {
    control->reset(std::move(tags));
    record = VyxModuleStruct{&SendCallback, 0x5151};
    ASSERT_EQ(main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    block = reinterpret_cast<VyxHandleBlock*>(record.value);
    ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  }
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    const int32_t answer = main(block, message, lParam1, lParam2);
    if (VyxMessageCode(message) == VYX_DRV_EDRIVER) block = nullptr;
    return VyxPlainError(answer);
  }
  // Data requests of up to size bytes until one answers an error; the bytes
  // and that error.
  Bytes ReadZone(int32_t& end, uint16_t size = 0xFFFF) {
    Bytes all;
    std::vector<unsigned char> buffer(size);
    for (;;) {
      const int32_t n = Send(VYX_DRV_DATA, size, reinterpret_cast<intptr_t>(buffer.data()));
      if (n < 0) {
        end = n;
        return all;
      }
      EXPECT_GT(n, 0);
      EXPECT_LE(n, size);
      all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    }
  }
  SDKDriverBaseC* driver() const { return block->driver; }
  // Waits until the scan thread has queued all it will queue.
  bool WaitScanEnd() {
    for (int i = 0; i < 2000; i++) {
      if (!driver()->m_bScanning) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void UseVirtualClock() { previousTicks = win32::setTickSource(&VirtualTicks); }

  HMODULE module = nullptr;
  VyxMainProc main = nullptr;
  SDKSimDriverControl* control = nullptr;
  VyxModuleStruct record{};
  VyxHandleBlock* block = nullptr;
  win32::TickSource previousTicks = reinterpret_cast<win32::TickSource>(-1);
};

TEST_F(SimScan, PagesArriveWhole) {
  struct Case {
    const char* what;
    int32_t bits, samples, width, length;
    size_t bytes;
  } cases[] = {
      {"1-bit 2550 x 3300", 1, 1, 2550, 3300, 319u * 3300},
      {"8-bit grey 1275 x 1650", 8, 1, 1275, 1650, 1275u * 1650},
      {"24-bit 850 x 1100", 8, 3, 850, 1100, 850u * 3 * 1100},
  };
  for (auto& c : cases) {
    Open(SDKSimPageTags(c.bits, c.samples, c.width, c.length));
    ASSERT_EQ(Send(VYX_DRV_SPAGE), 0) << c.what;
    EXPECT_EQ(driver()->m_iScanState, 2) << c.what;
    // No rotation and no image processing: no main filter.
    EXPECT_EQ(driver()->m_hMainFilterThread, nullptr) << c.what;
    EXPECT_EQ(driver()->m_FilterManager.GetFilterCount(), 0) << c.what;
    ASSERT_EQ(Send(VYX_DRV_FORWARD), 0) << c.what;
    EXPECT_EQ(driver()->m_iScanState, 3) << c.what;
    int32_t end = 0;
    const Bytes data = ReadZone(end);
    EXPECT_EQ(end, VYX_ERR_ENDZONE) << c.what;
    ASSERT_EQ(data.size(), c.bytes) << c.what;
    EXPECT_TRUE(data == SDKSimPattern(c.bits, c.samples, c.width, c.length)) << c.what;
    // The zone has ended: the next request answers the end at once.
    unsigned char one[16];
    EXPECT_EQ(Send(VYX_DRV_DATA, sizeof one, reinterpret_cast<intptr_t>(one)), VYX_ERR_ENDZONE) << c.what;
    EXPECT_EQ(driver()->m_iScanState, 1) << c.what;
    EXPECT_EQ(Send(VYX_DRV_EZONE), 0);
    EXPECT_EQ(Send(VYX_DRV_EPAGE), 0);
    EXPECT_EQ(Send(VYX_DRV_ESTACK), 0);
    // The single page ended the scan: idle again, and the thread is gone.
    EXPECT_EQ(driver()->m_iScanState, 0) << c.what;
    EXPECT_EQ(driver()->m_hScanThread, nullptr) << c.what;
    EXPECT_EQ(control->batchStarts, 1) << c.what;
    // The window was left at its first value by the end of the stack.
    EXPECT_EQ(control->tag(1690), 0) << c.what;
    EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
  }
}

TEST_F(SimScan, SmallRequestsAndZeroRequests) {
  Open(SDKSimPageTags(8, 1, 100, 30));
  ASSERT_EQ(Send(VYX_DRV_SPAGE), 0);
  // A data request runs the forward itself.
  unsigned char none[1];
  EXPECT_EQ(Send(VYX_DRV_DATA, 0, reinterpret_cast<intptr_t>(none)), 0);
  EXPECT_EQ(driver()->m_iScanState, 3);
  // A request without a buffer is refused and takes nothing.
  EXPECT_EQ(Send(VYX_DRV_DATA, 100, 0), VYX_ERR_PARAM);
  EXPECT_EQ(driver()->m_iScanState, 3);
  int32_t end = 0;
  const Bytes data = ReadZone(end, 7);
  EXPECT_EQ(end, VYX_ERR_ENDZONE);
  EXPECT_TRUE(data == SDKSimPattern(8, 1, 100, 30));
}

TEST_F(SimScan, EmptyPage) {
  Open(SDKSimPageTags(1, 1, 2550, 0));
  ASSERT_EQ(Send(VYX_DRV_SPAGE), 0);
  // The window ends before any data: the forward leaves the window quietly.
  ASSERT_EQ(Send(VYX_DRV_FORWARD), 0);
  EXPECT_EQ(driver()->m_iScanState, 1);
  unsigned char buffer[64];
  EXPECT_EQ(Send(VYX_DRV_DATA, sizeof buffer, reinterpret_cast<intptr_t>(buffer)), VYX_ERR_ENDZONE);
  EXPECT_EQ(Send(VYX_DRV_DATA, sizeof buffer, reinterpret_cast<intptr_t>(buffer)), VYX_ERR_ENDZONE);
  EXPECT_EQ(control->notified, (std::vector<int32_t>{VYX_ERR_ENDZONE, VYX_ERR_ENDZONE}));
  EXPECT_EQ(Send(VYX_DRV_ESTACK), 0);
  EXPECT_EQ(driver()->m_iScanState, 0);
}

TEST_F(SimScan, SequenceErrors) {
  Open(SDKSimPageTags(1, 1, 80, 10));
  unsigned char buffer[64];
  // Nothing started: forward and data are out of sequence.
  EXPECT_EQ(Send(VYX_DRV_FORWARD), VYX_ERR_SOFTWARE);
  EXPECT_EQ(Send(VYX_DRV_DATA, sizeof buffer, reinterpret_cast<intptr_t>(buffer)), VYX_ERR_SOFTWARE);
  // A second start page in the same window changes nothing.
  ASSERT_EQ(Send(VYX_DRV_SPAGE), 0);
  ASSERT_EQ(Send(VYX_DRV_SPAGE), 0);
  EXPECT_EQ(driver()->m_iScanState, 2);
  EXPECT_EQ(control->batchStarts, 1);
}

TEST_F(SimScan, ScanAheadPagesAndTheirClearing) {
  struct Case {
    const char* what;
    bool endStackFirst;
  } cases[] = {{"clear", false}, {"premature end of stack, then clear", true}};
  for (auto& c : cases) {
    auto tags = SDKSimPageTags(1, 1, 80, 40);
    tags[1293] = 1;  // ScanAhead
    tags[1404] = 3;  // ScanAheadMaxPages
    Open(tags);
    ASSERT_EQ(Send(VYX_DRV_SPAGE), 0) << c.what;
    EXPECT_EQ(driver()->dwPagesToScan, 3) << c.what;
    ASSERT_TRUE(WaitScanEnd()) << c.what;
    EXPECT_EQ(control->pageStarts, 3) << c.what;
    if (c.endStackFirst) {
      // The end of the stack in the middle of a window drops the scan.
      EXPECT_EQ(Send(VYX_DRV_ESTACK), 0) << c.what;
      EXPECT_EQ(driver()->m_iScanState, 0) << c.what;
      EXPECT_EQ(Send(VYX_DRV_SCANAHEADCLEAR), 3) << c.what;
    } else {
      // The count answered is that of the clear before.
      EXPECT_EQ(Send(VYX_DRV_SCANAHEADCLEAR), 0) << c.what;
      EXPECT_EQ(driver()->m_iScanState, 0) << c.what;
      EXPECT_EQ(Send(VYX_DRV_SCANAHEADCLEAR), 3) << c.what;
    }
    EXPECT_EQ(Send(VYX_DRV_SCANAHEADCLEAR), 0) << c.what;
    EXPECT_EQ(driver()->m_hScanThread, nullptr) << c.what;
    // A new scan starts cleanly afterwards.
    ASSERT_EQ(Send(VYX_DRV_SPAGE), 0) << c.what;
    EXPECT_EQ(Send(VYX_DRV_SCANAHEADCLEAR), 0) << c.what;
    EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
  }
}

TEST_F(SimScan, ExtraAndPostThreadsPassPagesUnchanged) {
  struct Case {
    const char* what;
    bool extra, post;
    int32_t bits, samples;
  } cases[] = {
      {"extra, 1-bit", true, false, 1, 1},     {"post, 8-bit grey", false, true, 8, 1},
      {"both, 24-bit", true, true, 8, 3},      {"both, 1-bit", true, true, 1, 1},
  };
  for (auto& c : cases) {
    Open(SDKSimPageTags(c.bits, c.samples, 300, 200));
    driver()->m_bAdditionalFilter = c.extra;
    driver()->m_bPostFilter = c.post;
    ASSERT_EQ(Send(VYX_DRV_SPAGE), 0) << c.what;
    EXPECT_EQ(driver()->m_hExtraFilterThread != nullptr, c.extra) << c.what;
    EXPECT_EQ(driver()->m_hPostFilterThread != nullptr, c.post) << c.what;
    ASSERT_EQ(Send(VYX_DRV_FORWARD), 0) << c.what;
    int32_t end = 0;
    const Bytes data = ReadZone(end);
    EXPECT_EQ(end, VYX_ERR_ENDZONE) << c.what;
    EXPECT_TRUE(data == SDKSimPattern(c.bits, c.samples, 300, 200)) << c.what;
    EXPECT_EQ(Send(VYX_DRV_EZONE), 0) << c.what;
    EXPECT_EQ(Send(VYX_DRV_EPAGE), 0) << c.what;
    EXPECT_EQ(Send(VYX_DRV_ESTACK), 0) << c.what;
    // While filter threads run the scan thread announces a next page; the
    // clear then reads the scan's end, which went through the threads, and
    // nothing was left over.
    EXPECT_EQ(driver()->m_iScanState, 1) << c.what;
    EXPECT_EQ(Send(VYX_DRV_SCANAHEADCLEAR), 0) << c.what;
    EXPECT_EQ(driver()->m_iScanState, 0) << c.what;
    EXPECT_EQ(Send(VYX_DRV_SCANAHEADCLEAR), 0) << c.what;
    EXPECT_EQ(driver()->m_hExtraFilterThread, nullptr) << c.what;
    EXPECT_EQ(driver()->m_hPostFilterThread, nullptr) << c.what;
    EXPECT_FALSE(driver()->m_bExtraRunning) << c.what;
    EXPECT_FALSE(driver()->m_bPostRunning) << c.what;
    EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
  }
}

// The extra and post thread bodies run on the test's thread over queues of
// the test: what they pass on, and how they end.
TEST_F(SimScan, FilterThreadsPassOnAndEnd) {
  auto data = [](unsigned char fill) {
    auto* message = new SDKMsgDataC<4>;
    std::memset(message->GetData(), fill, 4);
    return message;
  };
  struct Case {
    const char* what;
    std::vector<SDKMsgC*> in;
    // Kinds passed on, and the error code of a final SDK_MSG_ERROR.
    std::vector<int32_t> out;
    int32_t error;
  };
  std::vector<Case> cases;
  cases.push_back({"a page, next page, scan done",
                   {new SDKMsgWindowStartC(1), new SDKMsgTagLongC(256, 300), new SDKMsgTagRatC(282, 300, 1),
                    data(1), data(2), new SDKMsgWindowDoneC, new SDKMsgTagAsciiC(1735, "x"), new SDKMsgNextPageC,
                    new SDKMsgWindowStartC(1), new SDKMsgTagLongC(256, 300), data(3), new SDKMsgWindowDoneC,
                    new SDKMsgScanDoneC},
                   {SDK_MSG_WINDOW_START, SDK_MSG_TAG_LONG, SDK_MSG_TAG_RAT, SDK_MSG_DATA, SDK_MSG_DATA,
                    SDK_MSG_WINDOW_DONE, SDK_MSG_TAG_ASCII, SDK_MSG_NEXTPAGE, SDK_MSG_WINDOW_START,
                    SDK_MSG_TAG_LONG, SDK_MSG_DATA, SDK_MSG_WINDOW_DONE, SDK_MSG_SCAN_DONE},
                   0});
  cases.push_back({"an error in the data ends the thread with it",
                   {new SDKMsgWindowStartC(1), data(1), new SDKMsgErrorC(VYX_ERR_PAPERJAM), data(2)},
                   {SDK_MSG_WINDOW_START, SDK_MSG_DATA, SDK_MSG_ERROR},
                   VYX_ERR_PAPERJAM});
  cases.push_back({"a batch separator passes and the next sheet follows",
                   {new SDKMsgWindowStartC(1), new SDKMsgErrorC(VYX_ERR_BATCHSEP), new SDKMsgWindowStartC(1), data(1),
                    new SDKMsgWindowDoneC, new SDKMsgScanDoneC},
                   {SDK_MSG_WINDOW_START, SDK_MSG_ERROR, SDK_MSG_WINDOW_START, SDK_MSG_DATA, SDK_MSG_WINDOW_DONE,
                    SDK_MSG_SCAN_DONE},
                   0});
  cases.push_back({"unexpected window done at the start",
                   {new SDKMsgWindowDoneC, new SDKMsgScanDoneC},
                   {SDK_MSG_ERROR},
                   VYX_ERR_SOFTWARE});
  cases.push_back({"unexpected scan done among the tags",
                   {new SDKMsgWindowStartC(1), new SDKMsgTagLongC(256, 300), new SDKMsgScanDoneC},
                   {SDK_MSG_WINDOW_START, SDK_MSG_TAG_LONG, SDK_MSG_ERROR},
                   VYX_ERR_SOFTWARE});
  cases.push_back({"unexpected tag in the data",
                   {new SDKMsgWindowStartC(1), data(1), new SDKMsgTagLongC(256, 300), new SDKMsgWindowDoneC,
                    new SDKMsgScanDoneC},
                   {SDK_MSG_WINDOW_START, SDK_MSG_DATA, SDK_MSG_ERROR},
                   VYX_ERR_SOFTWARE});
  Open(SDKSimPageTags(1, 1, 80, 40));
  for (bool post : {false, true}) {
    for (size_t k = 0; k < cases.size(); k++) {
      Case& c = cases[k];
      SDKQueueC input, output;
      for (SDKMsgC* m : c.in) input.PutBuffer(m->Clone(), 1);
      if (post) {
        driver()->m_pPostGetQ = &input;
        driver()->m_pPostPutQ = &output;
        driver()->PostFilterPages();
        EXPECT_FALSE(driver()->m_bPostRunning);
      } else {
        driver()->m_pExtraGetQ = &input;
        driver()->m_pExtraPutQ = &output;
        driver()->CustomFilterPages();
        EXPECT_FALSE(driver()->m_bExtraRunning);
      }
      std::vector<int32_t> kinds;
      int32_t error = 0;
      unsigned char fills[3] = {};
      size_t dataSeen = 0;
      while (!output.IsEmpty()) {
        SDKMsgC* m = output.GetBuffer(-1, nullptr, 0);
        kinds.push_back(m->GetType());
        if (m->GetType() == SDK_MSG_ERROR) error = static_cast<SDKMsgErrorC*>(m)->m_lError;
        if (m->GetType() == SDK_MSG_DATA && dataSeen < 3) fills[dataSeen++] = static_cast<SDKMsgDataBaseC*>(m)->GetData()[0];
        delete m;
      }
      while (!input.IsEmpty()) delete input.GetBuffer(-1, nullptr, 0);
      EXPECT_EQ(kinds, c.out) << c.what << (post ? " (post)" : " (extra)");
      if (kinds.back() == SDK_MSG_ERROR) {
        EXPECT_EQ(error, c.error) << c.what;
      }
      if (k == 0) {
        EXPECT_EQ(fills[0] * 100 + fills[1] * 10 + fills[2], 123) << "data in order";
      }
    }
  }
  driver()->m_pExtraGetQ = driver()->m_pPostGetQ = nullptr;
  driver()->m_pExtraPutQ = &driver()->m_ExtraQ;
  driver()->m_pPostPutQ = &driver()->m_PostQ;
  for (Case& c : cases)
    for (SDKMsgC* m : c.in) delete m;
}

// A page of a kind whose bytes all differ from their neighbours', so that a
// page turned the wrong way, or not at all, is seen at once.
Bytes DrawnPage(int32_t bits, int32_t samples, int32_t width, int32_t length) {
  const size_t line = bits == 1 ? static_cast<size_t>(width + 7) / 8 : static_cast<size_t>(width) * samples;
  Bytes page(line * static_cast<size_t>(length));
  uint32_t x = 2463534242u;
  for (unsigned char& b : page) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x >> 11);
  }
  return page;
}

// A page turned by a quarter, clockwise or not: its width becomes its length.
Bytes TurnedPage(const Bytes& page, int32_t bits, int32_t samples, int32_t width, int32_t length, bool clockwise) {
  const size_t pixel = bits == 1 ? 0 : static_cast<size_t>(samples);
  auto lineOf = [&](int32_t w) { return bits == 1 ? static_cast<size_t>(w + 7) / 8 : static_cast<size_t>(w) * pixel; };
  Bytes out(lineOf(length) * static_cast<size_t>(width), 0);
  for (int32_t y = 0; y < width; ++y)
    for (int32_t x = 0; x < length; ++x) {
      // Output (x, y) on a page `length` wide comes from the input pixel:
      const int32_t ix = clockwise ? y : width - 1 - y;
      const int32_t iy = clockwise ? length - 1 - x : x;
      if (bits == 1) {
        const bool on = (page[lineOf(width) * iy + ix / 8] >> (7 - ix % 8)) & 1;
        if (on) out[lineOf(length) * y + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
      } else {
        std::memcpy(&out[lineOf(length) * y + x * pixel], &page[lineOf(width) * iy + ix * pixel], pixel);
      }
    }
  return out;
}

// The scanner's rotation support on, data orientation 2 on a scan
// orientation of 1. Axis mode 1: the scanner delivers the page as scanned and
// the driver marks its orientation (274 = 2), so the main filter turns it
// through page memory and the bridge; axis mode 0: the scanner turns the page
// itself and the driver exchanges its width and length and its resolutions,
// with no main filter. Either way the application gets the page turned
// clockwise, with the turned size and resolutions, whether the main filter
// runs on its own thread or as the last filter of the manager.
TEST_F(SimScan, RotatedPagesArriveTurned) {
  struct Case {
    const char* what;
    int32_t bits, samples, width, length;
  } cases[] = {
      {"1-bit", 1, 1, 64, 40},
      {"8-bit grey", 8, 1, 24, 16},
      {"24-bit", 8, 3, 20, 12},
  };
  for (int32_t axis : {1, 0}) {
    for (bool inManager : {false, true}) {
      for (auto& c : cases) {
        const std::string what = std::string(c.what) + ", axis mode " + std::to_string(axis) +
                                 (inManager ? ", the manager's filters" : ", the main filter on its thread");
        auto tags = SDKSimPageTags(c.bits, c.samples, c.width, c.length);
        tags[275] = 1;
        tags[276] = 2;
        tags[283] = 200;
        Open(tags);
        control->deleteBlankPages = inManager;
        const Bytes page = DrawnPage(c.bits, c.samples, c.width, c.length);
        const Bytes turned = TurnedPage(page, c.bits, c.samples, c.width, c.length, true);
        control->page = axis == 1 ? page : turned;  // in axis mode 0 the scanner turned it
        driver()->m_bRotationSupported = 1;
        driver()->m_lAxisMode = axis;
        g_forwarded = Forwarded{};
        ASSERT_EQ(Send(VYX_DRV_SPAGE), 0) << what;
        const bool mainFilter = axis == 1;
        EXPECT_EQ(driver()->m_hMainFilterThread != nullptr, mainFilter && !inManager) << what;
        EXPECT_EQ(driver()->m_bMainFilterAdded, mainFilter && inManager) << what;
        EXPECT_EQ(driver()->m_FilterManager.GetFilterCount(), (inManager ? 1 : 0) + (mainFilter && inManager ? 1 : 0))
            << what;
        const VyxModuleEntry capture{&CaptureEntry, 0x77};
        ASSERT_EQ(Send(VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&capture)), 0);
        ASSERT_EQ(Send(VYX_DRV_FORWARD), 0) << what;
        int32_t end = 0;
        const Bytes data = ReadZone(end);
        EXPECT_EQ(end, VYX_ERR_ENDZONE) << what;
        EXPECT_TRUE(data == turned) << what << ": " << data.size() << " bytes";
        for (auto [tag, value] : std::map<uint16_t, int32_t>{{256, c.length}, {257, c.width}, {258, c.bits},
                                                             {277, c.samples}, {259, 1},
                                                             {262, c.samples == 3 ? 2 : 0}})
          EXPECT_EQ(g_forwarded.longs[tag], value) << what << " tag " << tag;
        EXPECT_TRUE(!g_forwarded.longs.count(274) || g_forwarded.longs[274] == 1) << what << ": the page is upright";
        EXPECT_EQ(g_forwarded.rats[282], std::make_pair(200, 1)) << what;
        EXPECT_EQ(g_forwarded.rats[283], std::make_pair(300, 1)) << what;
        EXPECT_EQ(Send(VYX_DRV_SETNEXT, 0), 0);
        EXPECT_EQ(Send(VYX_DRV_EZONE), 0) << what;
        EXPECT_EQ(Send(VYX_DRV_EPAGE), 0) << what;
        EXPECT_EQ(Send(VYX_DRV_ESTACK), 0) << what;
        // The main filter passes the scanner's next page on (which leaves the
        // stack open until the clear reads the scan's end) unless the blank-
        // page filter before it already let the scan's end through.
        EXPECT_EQ(Send(VYX_DRV_SCANAHEADCLEAR), 0) << what;
        EXPECT_EQ(driver()->m_iScanState, 0) << what;
        EXPECT_EQ(driver()->m_hMainFilterThread, nullptr) << what;
        EXPECT_FALSE(driver()->m_bMainRunning) << what;
        EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
      }
    }
  }
}

// The reduced engine loads no page memory: a scan that needs the main filter
// ends with -4433 instead of a batch that looks complete without its pages.
TEST_F(SimScan, MainFilterWithoutPageMemoryEndsTheScan) {
  auto tags = SDKSimPageTags(1, 1, 80, 10);
  tags[275] = 1;
  tags[276] = 2;
  Open(tags);
  driver()->GetIPManager()->SetReducedEngine(true);
  EXPECT_EQ(Send(VYX_DRV_SPAGE), VYX_ERR_SOFTWARE);
  EXPECT_EQ(driver()->m_iScanState, 0);
  EXPECT_EQ(driver()->m_hMainFilterThread, nullptr);
  EXPECT_EQ(driver()->m_hScanThread, nullptr);
  EXPECT_FALSE(driver()->GetIPManager()->IsLoaded());
}

TEST_F(SimScan, ScanAheadWithoutLimit) {
  auto tags = SDKSimPageTags(1, 1, 80, 10);
  tags[1293] = 1;
  tags[1404] = 0;
  Open(tags);
  control->sheets = 4;
  ASSERT_EQ(Send(VYX_DRV_SPAGE), 0);
  EXPECT_EQ(driver()->dwPagesToScan, -1);
  // Four pages come one after the other, then the feeder is empty.
  for (int page = 0; page < 4; page++) {
    if (page > 0) {
      ASSERT_EQ(Send(VYX_DRV_SPAGE), 0) << page;
    }
    ASSERT_EQ(Send(VYX_DRV_FORWARD), 0) << page;
    int32_t end = 0;
    EXPECT_EQ(ReadZone(end).size(), 100u) << page;
    EXPECT_EQ(end, VYX_ERR_ENDZONE);
    ASSERT_EQ(Send(VYX_DRV_EZONE), 0);
  }
  EXPECT_EQ(Send(VYX_DRV_SPAGE), VYX_ERR_NOPAGE);
  EXPECT_EQ(driver()->m_iScanState, 0);
}

TEST_F(SimScan, NoPageTimeOut) {
  // A no-page error that waited in the queue longer than the time-out when
  // the start-page message came is stale: a new scan is started. A fresher
  // one is answered.
  struct Case {
    uint32_t age;
    int32_t answer;
    int32_t batches;
  } cases[] = {{400, 0, 2}, {100, VYX_ERR_NOPAGE, 1}};
  UseVirtualClock();
  for (auto& c : cases) {
    auto tags = SDKSimPageTags(1, 1, 80, 10);
    tags[1293] = 1;
    tags[1404] = 0;
    tags[5361] = 250;  // NopageTimeout
    Open(tags);
    control->sheets = 1;
    ASSERT_EQ(Send(VYX_DRV_SPAGE), 0);
    ASSERT_EQ(Send(VYX_DRV_FORWARD), 0);
    int32_t end = 0;
    ReadZone(end);
    ASSERT_EQ(end, VYX_ERR_ENDZONE);
    // The scan thread found the feeder empty after the page.
    ASSERT_TRUE(WaitScanEnd());
    g_ticks += c.age;
    {
      std::lock_guard<std::mutex> guard(control->lock);
      control->sheets = 1;
    }
    EXPECT_EQ(Send(VYX_DRV_SPAGE), c.answer) << c.age;
    EXPECT_EQ(control->batchStarts, c.batches) << c.age;
    EXPECT_EQ(driver()->m_iScanState, c.answer == 0 ? 2 : 0) << c.age;
    EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
  }
}

TEST_F(SimScan, BlankPagesDeletedWithScanAhead) {
  // Three pages, the second marked blank: the application gets the first
  // and the third.
  auto tags = SDKSimPageTags(1, 1, 80, 10);
  tags[1293] = 1;
  tags[1404] = 3;
  Open(tags);
  control->blankPages = {2};
  control->deleteBlankPages = true;
  for (int page = 0; page < 2; page++) {
    ASSERT_EQ(Send(VYX_DRV_SPAGE), 0) << page;
    ASSERT_EQ(Send(VYX_DRV_FORWARD), 0) << page;
    int32_t end = 0;
    EXPECT_EQ(ReadZone(end).size(), 100u) << page;
    EXPECT_EQ(end, VYX_ERR_ENDZONE) << page;
    ASSERT_EQ(Send(VYX_DRV_EZONE), 0) << page;
    ASSERT_EQ(Send(VYX_DRV_EPAGE), 0) << page;
  }
  EXPECT_EQ(control->pageStarts, 3);
  // The scan's end: nothing is left behind (the sanitizer's leak check).
  EXPECT_EQ(Send(VYX_DRV_SCANAHEADCLEAR), 0);
  EXPECT_EQ(driver()->m_hScanThread, nullptr);
  EXPECT_EQ(driver()->m_iScanState, 0);
  EXPECT_TRUE(driver()->m_ScanQ.IsEmpty());
  EXPECT_EQ(Send(VYX_DRV_SCANAHEADCLEAR), 0) << "the clear found no window left: the blank one was never queued";
}

TEST_F(SimScan, ABlankPageWithoutScanAheadEndsTheStackWhileTheScanThreadRuns) {
  auto tags = SDKSimPageTags(1, 1, 80, 10);
  tags[1293] = 0;  // no scan-ahead: one page per stack
  Open(tags);
  control->blankPages = {1};
  control->deleteBlankPages = true;
  EXPECT_EQ(Send(VYX_DRV_SPAGE), VYX_ERR_NOPAGE);
  EXPECT_NE(driver()->m_hScanThread, nullptr) << "the scan thread is not stopped";
  EXPECT_EQ(driver()->m_iScanState, 1);
  // The end of the stack returns at once.
  EXPECT_EQ(Send(VYX_DRV_ESTACK), 0);
  EXPECT_EQ(driver()->m_iScanState, 1);
  EXPECT_NE(driver()->m_hScanThread, nullptr);
  // The scan thread ends with the clear, and every message of the scan is
  // taken: the scan done that followed the blank page's tags is read and
  // deleted, the queues are empty.
  EXPECT_EQ(Send(VYX_DRV_SCANAHEADCLEAR), 0);
  EXPECT_EQ(driver()->m_hScanThread, nullptr);
  EXPECT_EQ(driver()->m_iScanState, 0);
  EXPECT_EQ(control->pageStarts, 1);
  EXPECT_TRUE(driver()->m_ScanQ.IsEmpty());
  EXPECT_TRUE(driver()->m_pAppQ->IsEmpty());
  EXPECT_EQ(driver()->m_FilterManager.GetFilterCount(), 1);
  // The next stack scans the next page.
  ASSERT_EQ(Send(VYX_DRV_SPAGE), 0);
  EXPECT_EQ(control->pageStarts, 2);
  EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
}

TEST_F(SimScan, PageLoadedQuery) {
  auto tags = SDKSimPageTags(1, 1, 80, 10);
  tags[1283] = 1;  // a feeder
  Open(tags);
  int32_t status = -1;
  // Asking about the feeder: the simulated feeder always holds a sheet.
  EXPECT_EQ(Send(VYX_DRV_STACK, 1, reinterpret_cast<intptr_t>(&status)), 0);
  EXPECT_EQ(status, VYX_DRV_STACKPAGE);
  EXPECT_EQ(control->batchStarts, 0);
  // Not asking about the feeder: unknown.
  EXPECT_EQ(Send(VYX_DRV_STACK, 0, reinterpret_cast<intptr_t>(&status)), 0);
  EXPECT_EQ(status, 0);
}

// --- The test pattern, message by message ------------------------------------------

class PatternDriver : public SDKSimulateDriverBaseC {
 public:
  PatternDriver() { SetSimulate(true); }
  bool GetTagLong(uint16_t tag, int32_t& value) override {
    auto it = tags.find(tag);
    if (it == tags.end()) return false;
    value = it->second;
    return true;
  }
  std::map<uint16_t, int32_t> tags;
};

TEST(SimPattern, ColourSteps) {
  // One pixel a line: every message holds one colour; 70 messages go through
  // the first phase and into the second.
  PatternDriver d;
  d.tags = {{277, 3}, {258, 8}, {256, 1}, {257, 43690 * 70}};
  d.ScanBatchStart(0);
  d.ScanPageStart(0);
  std::vector<uint32_t> colours;
  for (int i = 0; i < 70; i++) {
    SDKMsgC* m = nullptr;
    d.ScanReadData(&m, 0);
    ASSERT_NE(m, nullptr);
    auto* data = static_cast<SDKMsgDataBaseC*>(m);
    ASSERT_EQ(data->m_lLength, 131070);
    const unsigned char* b = data->GetData();
    colours.push_back(static_cast<uint32_t>(b[0]) << 16 | b[1] << 8 | b[2]);
    // Every pixel of the message has the colour.
    EXPECT_EQ(std::memcmp(b, b + 131067, 3), 0);
    delete m;
  }
  EXPECT_EQ(colours[0], 0xFFFFFFu);
  EXPECT_EQ(colours[1], 0xFFF7F7u);
  EXPECT_EQ(colours[30], 0xFF0F0Fu);
  EXPECT_EQ(colours[31], 0xFF0000u);  // set to 0 at the 31st step
  EXPECT_EQ(colours[32], 0xFF0808u);  // rising
  EXPECT_EQ(colours[62], 0xFFFFFFu);  // set to 255 at the 31st step; the second phase follows
  EXPECT_EQ(colours[63], 0xF7FFF7u);
  SDKMsgC* m = nullptr;
  for (;;) {
    try {
      d.ScanReadData(&m, 0);
    } catch (int code) {
      EXPECT_EQ(code, VYX_ERR_ENDZONE);
      break;
    }
    delete m;
  }
}

TEST(SimPattern, BitonalAndGreyMessages) {
  struct Case {
    int32_t bits, width, length;
    std::vector<int32_t> lengths;
    std::vector<unsigned char> firstBytes;
  } cases[] = {
      // 2550 pixels: 319 bytes a line, 410 lines a message.
      {1, 2550, 3300, {130790, 130790, 130790, 130790, 130790, 130790, 130790, 130790, 6380}, {0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}},
      {8, 65536, 3, {131072, 65536}, {0x00, 0x11}},
  };
  for (auto& c : cases) {
    PatternDriver d;
    d.tags = {{277, 1}, {258, c.bits}, {256, c.width}, {257, c.length}};
    d.ScanBatchStart(0);
    d.ScanPageStart(0);
    std::vector<int32_t> lengths;
    std::vector<unsigned char> first;
    for (;;) {
      SDKMsgC* m = nullptr;
      try {
        d.ScanReadData(&m, 0);
      } catch (int code) {
        EXPECT_EQ(code, VYX_ERR_ENDZONE);
        EXPECT_EQ(m, nullptr);
        break;
      }
      auto* data = static_cast<SDKMsgDataBaseC*>(m);
      lengths.push_back(data->m_lLength);
      first.push_back(data->GetData()[data->m_lLength - 1]);
      delete m;
    }
    EXPECT_EQ(lengths, c.lengths) << c.bits;
    EXPECT_EQ(first, c.firstBytes) << c.bits;
  }
}

TEST(SimPattern, UnusableGeometryIsRefused) {
  struct Case {
    int32_t width;
  } cases[] = {{0}, {-5}, {131073}};
  for (auto& c : cases) {
    PatternDriver d;
    d.tags = {{277, 1}, {258, 8}, {256, c.width}, {257, 10}};
    int32_t code = 0;
    try {
      d.ScanPageStart(0);
    } catch (int e) {
      code = e;
    }
    EXPECT_EQ(code, VYX_ERR_PARAM) << c.width;
  }
}

// --- Image processing end to end --------------------------------------------------------------

// What the module behind the driver received of the findings: bar-code and
// patch-code tags and the bar-data notices, one line each.
std::vector<std::string> g_findings;

int32_t FindingsEntry(intptr_t, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  const uint16_t tag = VyxLow16(lParam1);
  if (code == VYX_TAG_SET_LONG && tag >= 1730 && tag <= 1735)
    g_findings.push_back(std::to_string(tag) + "=" + std::to_string(VyxLong(lParam2)));
  else if (code == VYX_TAG_SET_ASCII && tag == 1735)
    g_findings.push_back(std::to_string(tag) + "=" + (lParam2 ? reinterpret_cast<const char*>(lParam2) : ""));
  else if (code == VYX_DRV_BARDATAREADY)
    g_findings.push_back("bardata");
  return 0;
}

// A white 1-bit page of 800 x 400 pixels at 300 dpi (1 is black), with the
// ink the test draws.
struct DrawnPageC {
  static constexpr int32_t kWidth = 800, kLength = 400, kLine = kWidth / 8;
  Bytes bits = Bytes(static_cast<size_t>(kLine) * kLength, 0);
  void Ink(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kLength) return;
    bits[static_cast<size_t>(y) * kLine + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  }
  // A Code 128 symbol drawn by libzint at (x, y), modules of 3 pixels.
  void Code128(const std::string& text, int32_t x, int32_t y) {
    zint_symbol* symbol = ZBarcode_Create();
    symbol->symbology = BARCODE_CODE128;
    symbol->show_hrt = 0;
    symbol->scale = 1.5f;
    symbol->height = 40;
    ASSERT_LT(ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(text.data()),
                                         static_cast<int>(text.size()), 0),
              ZINT_ERROR)
        << symbol->errtxt;
    for (int32_t r = 0; r < symbol->bitmap_height; ++r)
      for (int32_t c = 0; c < symbol->bitmap_width; ++c)
        if (symbol->bitmap[3 * (static_cast<size_t>(r) * symbol->bitmap_width + c)] < 128) Ink(x + c, y + r);
    ZBarcode_Delete(symbol);
  }
  // The patch code of the type at (x, y), as the patch sheets print it.
  void Patch(char type, int32_t x, int32_t y) {
    const patchcode::Pattern* pattern = patchcode::patternOf(type);
    ASSERT_NE(pattern, nullptr);
    // The pattern is laid out in 1/1200 inch: 4 units a pixel at 300 dpi.
    for (int32_t py = 0; py < patchcode::kLength / 4; ++py)
      for (int32_t px = 0; px < patchcode::kWidth / 4; ++px)
        if (patchcode::ink(*pattern, px * 4, py * 4)) Ink(x + px, y + py);
  }
};

class SimImageProcessing : public SimScan {
 protected:
  void TearDown() override {
    ipengine::testReset();
    SimScan::TearDown();
  }
  // Opens the driver on the drawn page with the image-processing tags set.
  void OpenOn(const DrawnPageC& page, std::map<std::string, int32_t> longs, std::map<std::string, std::string> texts) {
    Open(SDKSimPageTags(1, 1, DrawnPageC::kWidth, DrawnPageC::kLength));
    control->page = page.bits;
    SDKBypassScopeC bypass(driver());
    for (const auto& [name, value] : longs) {
      SDKTagBaseC* tag = driver()->FindTagByName(name.c_str());
      ASSERT_NE(tag, nullptr) << name;
      tag->SetLong(0, value);
    }
    for (const auto& [name, text] : texts) {
      SDKTagBaseC* tag = driver()->FindTagByName(name.c_str());
      ASSERT_NE(tag, nullptr) << name;
      tag->SetAscii(text.c_str());
    }
  }
  // Scans one page into the findings module; the page's bytes.
  Bytes ScanOne() {
    g_findings.clear();
    ipengine::testKeepPipelines(true);
    EXPECT_EQ(Send(VYX_DRV_SPAGE), 0);
    const VyxModuleEntry findings{&FindingsEntry, 0x78};
    EXPECT_EQ(Send(VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&findings)), 0);
    EXPECT_EQ(Send(VYX_DRV_FORWARD), 0);
    int32_t end = 0;
    Bytes data = ReadZone(end);
    EXPECT_EQ(end, VYX_ERR_ENDZONE);
    EXPECT_EQ(Send(VYX_DRV_SETNEXT, 0), 0);
    EXPECT_EQ(Send(VYX_DRV_EZONE), 0);
    EXPECT_EQ(Send(VYX_DRV_EPAGE), 0);
    EXPECT_EQ(Send(VYX_DRV_ESTACK), 0);
    Send(VYX_DRV_SCANAHEADCLEAR);
    return data;
  }
};

TEST_F(SimImageProcessing, AGroupOfEachKindInTheManager) {
  Open(SDKSimPageTags(1, 1, 800, 400));
  control->imageFilters = true;
  const Bytes data = ScanOne();
  EXPECT_EQ(driver()->m_FilterManager.GetFilterCount(), 11);
  EXPECT_EQ(data.size(), 100u * 400);
  // Each filter ran its operation on the page, in the manager's order.
  std::vector<std::string> kinds;
  for (const std::string& text : ipengine::testPipelines()) kinds.push_back(text.substr(0, text.find_first_of(" \n")));
  EXPECT_EQ(kinds, (std::vector<std::string>{"Barcode", "BorderRemoval", "Dilation", "Erosion", "HalftoneRemoval",
                                              "HoleRemoval", "LineRemoval", "NoiseRemoval", "Patchcode", "Skeleton",
                                              "Smoothing"}));
}

TEST_F(SimImageProcessing, ABarCodeFoundByTheMainFilterThread) {
  DrawnPageC page;
  page.Code128("K16-CODE128", 60, 120);
  OpenOn(page, {{"BarcodeEnabled", 1}}, {{"BarcodeParameters", "Symbologies=4 Orientation=3 Mode=2"}});
  const Bytes data = ScanOne();
  EXPECT_TRUE(data == page.bits) << "the page passes as it was scanned";
  ASSERT_EQ(g_findings.size(), 7u) << ::testing::PrintToString(g_findings);
  EXPECT_EQ(g_findings[0], "1730=15");
  EXPECT_EQ(g_findings[1], "1735=K16-CODE128");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_findings[2 + i].rfind(std::to_string(1731 + i) + "=", 0), 0u) << i;
  const int32_t left = std::stoi(g_findings[2].substr(5)), top = std::stoi(g_findings[3].substr(5));
  EXPECT_TRUE(left >= 60 && left < 80) << "the symbol's left edge, past zint's quiet zone: " << left;
  EXPECT_TRUE(top >= 120 && top < 140) << "its top: " << top;
  EXPECT_EQ(g_findings[6], "bardata");
  EXPECT_EQ(ipengine::testPipelines(), (std::vector<std::string>{"Barcode1 Symbologies=4 Orientation=3 DecodeSymbol=1 Mode=2\n"}));
}

TEST_F(SimImageProcessing, APatchTPage) {
  DrawnPageC page;
  page.Patch('T', 200, 50);
  OpenOn(page, {{"PatchcodeEnabled", 1}}, {});
  ScanOne();
  EXPECT_EQ(g_findings, (std::vector<std::string>{"1731=0", "1732=0", "1734=0", "1733=0", "1730=11",
                                                   "1735=PATCHT", "bardata"}));
}

TEST_F(SimImageProcessing, TheFilterTextsOperationsRunOnBitonalPages) {
  DrawnPageC page;
  page.Code128("ABC", 10, 10);
  OpenOn(page, {{"FilterEnabled", 1}}, {{"FilterParameters", "Skeleton\nSmoothing Corners=3\n"}});
  const Bytes data = ScanOne();
  EXPECT_EQ(data.size(), page.bits.size());
  EXPECT_EQ(ipengine::testPipelines(), (std::vector<std::string>{"Skeleton\nSmoothing Corners=3\n"}));
  EXPECT_TRUE(g_findings.empty());
}

// The filter-configuration module of the test: answers the folder of its
// filter list.
std::string g_listFolder;

int32_t ListFolderModule(intptr_t, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (message != VYX_TAG_GET_ASCII || (lParam1 & 0xFFFF) != 2324) return -1;
  std::snprintf(reinterpret_cast<char*>(lParam2), static_cast<size_t>(lParam1 >> 16), "%s", g_listFolder.c_str());
  return 0;
}

TEST_F(SimImageProcessing, TheFilterListsFiltersRunInTheManager) {
  g_listFolder = win32::tempFolder() + "/sdklib_simlist_" + std::to_string(getpid());
  std::filesystem::create_directories(g_listFolder);
  std::ofstream(g_listFolder + "/zqfilters.xml")
      << "<zqfilters><zqfilter type=\"Skeleton\"/><zqfilter type=\"Dilation\">"
         "<param name=\"DilationDiagonal\" value=\"1\"/></zqfilter></zqfilters>";
  Open(SDKSimPageTags(1, 1, 800, 400));
  driver()->m_ModuleRecord = VyxModuleStruct{&ListFolderModule, 0x67};
  const Bytes data = ScanOne();
  EXPECT_EQ(data.size(), 100u * 400);
  EXPECT_EQ(ipengine::testPipelines(), (std::vector<std::string>{"Skeleton\n", "Dilation Direction=7 Passes=1\n"}));
  // The driver's end would close the record as a module it loaded.
  driver()->m_ModuleRecord = VyxModuleStruct{};
  std::filesystem::remove_all(g_listFolder);
}

// The main filter's choice by page kind, and a duplex sheet filed whole. The
// simulation driver scans one duplex sheet through the runtime's scan-one-
// page operation into FILEPACK, with the scanner's rotation support on (axis
// mode 1) and the data orientation a quarter turn from the scan orientation
// (the front page marked 274 = 2, the back 4), with clean-up (deskew), or
// both: clean-up runs the engine's clean-up pipeline on grey and colour
// pages and its bitonal set on bitonal ones; rotation alone runs no engine
// and the page goes out through the bridge. libtiff reads every page of the
// file with the size and pixels page memory renders: the front turned
// clockwise, the back counter-clockwise, the resolutions exchanged.
TEST_F(SimImageProcessing, TheMainFiltersChoiceByPageKindFilesADuplexSheet) {
  struct Kind {
    const char* what;
    int32_t bits, samples, width, length;
  } kinds[] = {{"bitonal", 1, 1, 64, 40}, {"grey", 8, 1, 24, 16}, {"colour", 8, 3, 20, 12}};
  struct Mode {
    const char* what;
    bool cleanup, rotation;
  } modes[] = {{"clean-up", true, false}, {"rotation", false, true}, {"clean-up and rotation", true, true}};
  const std::string folder = win32::tempFolder() + "/sdklib_simfile_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  for (const Kind& k : kinds)
    for (const Mode& m : modes) {
      const std::string what = std::string(k.what) + " pages, " + m.what;
      SCOPED_TRACE(what);
      auto tags = SDKSimPageTags(k.bits, k.samples, k.width, k.length);
      tags[283] = 200;
      tags[1300] = 4;  // duplex
      tags[1293] = 1;  // scan ahead
      tags[1404] = 0;  // the whole feeder
      if (m.rotation) {
        tags[275] = 1;
        tags[276] = 2;
      }
      control->reset(tags);
      control->sheets = 2;
      const Bytes page = DrawnPage(k.bits, k.samples, k.width, k.length);
      control->page = page;
      const std::string file = folder + "/sheet.tif";
      std::filesystem::remove(file);

      VyxModuleStruct sim{}, pack{};
      ASSERT_EQ(VyxdOpenModule(nullptr, "SDKSIMDRV", &sim, 0), 0);
      SDKDriverBaseC* const d = control->driver;
      ASSERT_NE(d, nullptr);
      d->m_bRotationSupported = 1;
      d->m_lAxisMode = 1;
      if (m.cleanup) {
        SDKBypassScopeC bypass(d);
        SDKTagBaseC* tag = d->FindTagByName("Deskew");
        ASSERT_NE(tag, nullptr);
        tag->SetLong(0, 1);
      }
      ipengine::testKeepPipelines(true);
      ASSERT_EQ(VyxdOpenModule(nullptr, "FILEPACK", &pack, 0), 0);
      ASSERT_EQ(VyxdSendMessage(&pack, VYX_TAG_SET_ASCII, 1664, reinterpret_cast<intptr_t>(file.c_str())), 0);
      ASSERT_EQ(VyxdSendMessage(&pack, VYX_TAG_SET_LONG, 4883, 1), 0);  // one file for the sheet
      ASSERT_EQ(VyxdSendMessage(&sim, VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&pack), 0), 0);
      std::vector<char> buffer(0xFFFF);
      int32_t scanned = 0, r = 0;
      while ((r = VyxdScanPage(&sim, buffer.data(), static_cast<int32_t>(buffer.size()))) >= 0 && scanned < 4)
        ++scanned;
      EXPECT_EQ(VyxPlainError(r), VYX_ERR_NOPAGE);
      EXPECT_EQ(scanned, 2);
      std::vector<std::string> ran;  // the operations of each pipeline that ran
      for (const std::string& text : ipengine::testPipelines()) ran.push_back(text.substr(0, text.find_first_of(" \n")));
      ipengine::testReset();
      VyxdCloseModule(&sim);
      VyxdCloseModule(&pack);  // closes the file

      const std::vector<std::string> engine = m.cleanup ? std::vector<std::string>{"Deskew", "Deskew"}
                                                          : std::vector<std::string>{};
      EXPECT_EQ(ran, engine);
      const std::vector<oracle::TiffPage> filed = oracle::ReadTiff(file);
      ASSERT_EQ(filed.size(), 2u);
      for (size_t side = 0; side < filed.size(); ++side) {
        SCOPED_TRACE(side == 0 ? "front" : "back");
        const oracle::TiffPage& f = filed[side];
        const bool turned = m.rotation;
        EXPECT_EQ(f.width, static_cast<uint32_t>(turned ? k.length : k.width));
        EXPECT_EQ(f.length, static_cast<uint32_t>(turned ? k.width : k.length));
        EXPECT_EQ(f.bits, k.bits);
        EXPECT_EQ(f.samples, k.samples);
        EXPECT_EQ(f.xres, turned ? 200.0f : 300.0f);
        EXPECT_EQ(f.yres, turned ? 300.0f : 200.0f);
        Bytes expected = turned ? TurnedPage(page, k.bits, k.samples, k.width, k.length, side == 0) : page;
        // The scanner's grey is WhiteIsZero (0); a page the engine made is
        // stored BlackIsZero (1), the same picture in complemented samples.
        if (k.bits == 8 && k.samples == 1 && f.photometric == 1)
          for (unsigned char& b : expected) b = static_cast<unsigned char>(255 - b);
        EXPECT_EQ(f.photometric, k.samples == 3 ? 2 : m.cleanup && k.bits == 8 ? 1 : 0);
        EXPECT_TRUE(f.rows == expected) << f.rows.size() << " bytes, photometric " << f.photometric;
      }
    }
  std::filesystem::remove_all(folder);
}

}  // namespace
