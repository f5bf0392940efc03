// The page-memory filters on queues of the test: pages read back in the
// format asked for, the output format's defaults, the scales announced, a
// page saved into a file and read back from it, an unreadable file, a
// missing bridge, and two filters of one manager sharing the lock.
#include "sdklib/vyxmfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/message.h"
#include "sdklib/queue.h"
#include "modulefolder.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

struct Page {
  int32_t samples, bits, photometric, width, length;
  Bytes data;
};

Page MakePage(int32_t samples, int32_t bits, int32_t width, int32_t length) {
  Page p{samples, bits, samples == 3 ? 2 : 0, width, length, {}};
  const int32_t line = (samples * bits * width + 7) / 8;
  p.data.resize(static_cast<size_t>(line * length));
  for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<unsigned char>((i * 37) ^ (i >> 5));
  return p;
}

// A page's messages as the scan delivers them, in data messages of 1000
// bytes; with extra tags before the data.
void PutPage(SDKQueueC& q, const Page& p) {
  q.PutBuffer(new SDKMsgWindowStartC(1), 0);
  for (auto [tag, value] : std::vector<std::pair<uint16_t, int32_t>>{
           {277, p.samples}, {258, p.bits}, {262, p.photometric}, {259, 1}, {256, p.width}, {257, p.length}})
    q.PutBuffer(new SDKMsgTagLongC(tag, value), 0);
  if (p.samples == 3) q.PutBuffer(new SDKMsgTagLongC(284, 1), 0);
  q.PutBuffer(new SDKMsgTagRatC(282, 300, 1), 0);
  for (size_t done = 0; done < p.data.size(); done += 1000) {
    auto* m = new SDKMsgDataC<1000>;
    const size_t n = std::min<size_t>(1000, p.data.size() - done);
    std::memcpy(m->GetData(), p.data.data() + done, n);
    m->m_lLength = static_cast<int32_t>(n);
    q.PutBuffer(m, 0);
  }
  q.PutBuffer(new SDKMsgWindowDoneC, 0);
}

// What left a filter: the kinds in order (data runs as one "D"), the bytes,
// the last value of each long tag and the error codes.
struct Seen {
  std::vector<std::string> kinds;
  Bytes data;
  std::map<uint16_t, int32_t> longs;
  std::vector<int32_t> errors;
  int32_t dataMessages = 0;
};

Seen Take(SDKQueueC& q) {
  Seen s;
  while (!q.IsEmpty()) {
    SDKMsgC* m = q.GetBuffer(-1, nullptr, 0);
    std::string k;
    switch (m->GetType()) {
      case SDK_MSG_WINDOW_START: k = "WS"; break;
      case SDK_MSG_WINDOW_DONE: k = "WD"; break;
      case SDK_MSG_SCAN_DONE: k = "SD"; break;
      case SDK_MSG_TAG_LONG: {
        auto* t = static_cast<SDKMsgTagLongC*>(m);
        s.longs[t->m_wTag] = static_cast<int32_t>(t->m_lValue);
        k = "L";
        break;
      }
      case SDK_MSG_TAG_RAT: k = "R"; break;
      case SDK_MSG_ERROR:
        s.errors.push_back(static_cast<SDKMsgErrorC*>(m)->m_lError);
        k = "E";
        break;
      case SDK_MSG_DATA: {
        auto* d = static_cast<SDKMsgDataBaseC*>(m);
        s.data.insert(s.data.end(), d->GetData(), d->GetData() + d->m_lLength);
        s.dataMessages++;
        k = "D";
        break;
      }
      default: k = "?"; break;
    }
    delete m;
    if (!s.kinds.empty() && s.kinds.back() == k && (k == "D" || k == "L" || k == "R")) continue;
    s.kinds.push_back(k);
  }
  return s;
}

// Runs a filter's loop on this thread over the queues.
void RunLoop(CBaseFilter& filter, SDKQueueC& in, SDKQueueC& out) {
  filter.SetGetQueue(&in);
  filter.SetPutQueue(&out);
  filter.RunFilter();
}

class FilterDriverC : public SDKDriverBaseC {};

TEST(VyxmFilters, PagesReadBackInTheFormatAskedFor) {
  struct Case {
    const char* what;
    Page page;
    int32_t samples, bits;  // of the target; 0: the compression filter
    Bytes expected;         // empty: the page's own data
    int32_t outSamples, outBits;
  };
  const Page colour = MakePage(3, 8, 64, 8);
  const Bytes bitonal((64 + 7) / 8 * 8, 0);  // the size of the colour page read back bitonal
  const std::vector<Case> cases = {
      {"uncompressed 1-bit", MakePage(1, 1, 200, 30), 0, 0, {}, 1, 1},
      {"uncompressed 8-bit grey", MakePage(1, 8, 100, 20), 0, 0, {}, 1, 8},
      {"uncompressed 24-bit", colour, 0, 0, {}, 3, 8},
      {"a colour page read back bitonal", colour, 1, 1, bitonal, 1, 1},
  };
  for (const Case& c : cases) {
    FilterDriverC d;
    CVyxmFilter* filter = c.samples ? static_cast<CVyxmFilter*>(new CModeFilter(&d, c.samples, c.bits, 0))
                                    : new CCompressionFilter(&d, 1);
    SDKQueueC in, out;
    PutPage(in, c.page);
    in.PutBuffer(new SDKMsgScanDoneC, 0);
    RunLoop(*filter, in, out);
    EXPECT_FALSE(filter->IsLocked()) << c.what;
    const Seen s = Take(out);
    EXPECT_EQ(s.kinds, (std::vector<std::string>{"WS", "L", "R", "L", "R", "D", "WD", "SD"})) << c.what;
    EXPECT_EQ(s.longs.at(277), c.outSamples) << c.what;
    EXPECT_EQ(s.longs.at(258), c.outBits) << c.what;
    EXPECT_EQ(s.longs.at(256), c.page.width) << c.what;
    EXPECT_EQ(s.longs.at(257), c.page.length) << c.what;
    if (c.expected.empty()) {
      EXPECT_EQ(s.data, c.page.data) << c.what;
    } else {
      EXPECT_EQ(s.data.size(), c.expected.size()) << c.what;
    }
    EXPECT_LE(static_cast<size_t>(s.dataMessages), c.page.data.size() / 8192 + 1) << c.what << ": blocks of 8192";
    delete filter;
  }
}

// A page that announced no geometry: the output format takes the defaults.
TEST(VyxmFilters, OutputFormatDefaults) {
  FilterDriverC d;
  CCompressionFilter filter(&d, 1);
  SDKQueueC in, out;
  in.PutBuffer(new SDKMsgWindowStartC(1), 0);
  auto* m = new SDKMsgDataC<16>;
  in.PutBuffer(m, 0);
  in.PutBuffer(new SDKMsgWindowDoneC, 0);
  in.PutBuffer(new SDKMsgScanDoneC, 0);
  RunLoop(filter, in, out);
  const FilterImageFormat& o = filter.GetOutput();
  const int32_t expected[FilterImageFormat::kFields] = {1, 1, 0, 1, 1, 0, 0, 1000, 1000, 1, 1, 1, 1, 1, 1, 1};
  for (int32_t i = 0; i < FilterImageFormat::kFields; ++i) EXPECT_EQ(o.fields[i], expected[i]) << "field " << i;
  const Seen s = Take(out);
  EXPECT_EQ(s.kinds.back(), "SD");
  EXPECT_EQ(std::count(s.kinds.begin(), s.kinds.end(), "WD"), 1);
}

// A window done of a page without data passes unchanged, and no lock is held.
TEST(VyxmFilters, PageWithoutDataPassesItsWindowDone) {
  FilterDriverC d;
  CCompressionFilter filter(&d, 1);
  SDKQueueC in, out;
  in.PutBuffer(new SDKMsgWindowStartC(1), 0);
  in.PutBuffer(new SDKMsgTagLongC(256, 10), 0);
  in.PutBuffer(new SDKMsgWindowDoneC, 0);
  in.PutBuffer(new SDKMsgScanDoneC, 0);
  RunLoop(filter, in, out);
  EXPECT_EQ(Take(out).kinds, (std::vector<std::string>{"WS", "L", "WD", "SD"}));
  d.m_LockManager.Lock();
  d.m_LockManager.Unlock();
}

// The tags a module hears, recorded by an in-process module.
std::vector<std::pair<uint16_t, std::string>> g_heard;
int32_t HearEntry(intptr_t, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  if (code == VYX_TAG_SET_LONG) g_heard.push_back({VyxLow16(lParam1), std::to_string(VyxLong(lParam2))});
  if (code == VYX_TAG_SET_RATIONAL) {
    const auto* pair = reinterpret_cast<const int32_t*>(lParam2);
    g_heard.push_back({VyxLow16(lParam1), std::to_string(pair[0]) + "/" + std::to_string(pair[1])});
  }
  return 0;
}

struct ScaledFilter : CVyxmFilter {
  ScaledFilter(int32_t xn, int32_t xd, int32_t yn, int32_t yd) : CVyxmFilter(nullptr) {
    const int32_t values[FilterImageFormat::kFields] = {1, 1, 0, 1, 1, 5, 6, 100, 50, 1, xn, xd, yn, yd, 200, 1};
    std::memcpy(m_Output.fields, values, sizeof values);
  }
};

TEST(VyxmFilters, ScalesAnnouncedOnlyWhenNotOne) {
  VyxModuleStruct ear{};
  ASSERT_EQ(VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&HearEntry), &ear, VYX_LOAD_ENTRY), 0);
  ASSERT_EQ(VyxdStartModule(&ear, 0, 0), 0);
  struct Case {
    int32_t xn, xd, yn, yd;
    std::vector<uint16_t> tags;
  } cases[] = {
      {1, 1, 1, 1, {277, 258, 262, 284, 259, 1280, 282, 283, 286, 287, 256, 257, 274}},
      {2, 2, 1, 2, {277, 258, 262, 284, 259, 1280, 282, 283, 286, 287, 256, 257, 4097, 274}},
      {1, 2, 3, 3, {277, 258, 262, 284, 259, 1280, 282, 283, 286, 287, 256, 257, 4096, 274}},
  };
  for (const Case& c : cases) {
    ScaledFilter f(c.xn, c.xd, c.yn, c.yd);
    g_heard.clear();
    f.SendPageTags(ear);
    std::vector<uint16_t> tags;
    for (auto& [tag, value] : g_heard) tags.push_back(tag);
    EXPECT_EQ(tags, c.tags);
    EXPECT_EQ(g_heard[6].second, "200/1");
    EXPECT_EQ(g_heard[10].second, "100");
  }
  VyxdCloseModule(&ear);
}

// A page saved while it passes, then read back from the file in place of
// another page's data.
TEST(VyxmFilters, SavedFileReadsBack) {
  const fs::path folder = fs::temp_directory_path() / ("vyxmfilter_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string file = (folder / "page.tif").string();
  const Page page = MakePage(1, 8, 120, 40);
  {
    FilterDriverC d;
    CSaveFileFilter save(&d, file.c_str());
    EXPECT_EQ(std::string(save.GetFileName()), file);
    SDKQueueC in, out;
    PutPage(in, page);
    in.PutBuffer(new SDKMsgScanDoneC, 0);
    RunLoop(save, in, out);
    const Seen s = Take(out);
    EXPECT_EQ(s.kinds, (std::vector<std::string>{"WS", "L", "R", "D", "WD", "SD"}));
    EXPECT_EQ(s.data, page.data) << "every data message passes unchanged";
    EXPECT_EQ(s.dataMessages, static_cast<int32_t>((page.data.size() + 999) / 1000));
    ASSERT_TRUE(fs::exists(file));
  }
  {
    FilterDriverC d;
    CReadFileFilter read(&d, file.c_str());
    SDKQueueC in, out;
    PutPage(in, MakePage(1, 1, 16, 2));
    in.PutBuffer(new SDKMsgScanDoneC, 0);
    RunLoop(read, in, out);
    const Seen s = Take(out);
    EXPECT_TRUE(s.errors.empty());
    EXPECT_EQ(s.data, page.data) << "the file's page in place of the scanned one";
    EXPECT_EQ(s.longs.at(256), 120);
    EXPECT_EQ(s.longs.at(257), 40);
    EXPECT_EQ(s.longs.at(258), 8);
    EXPECT_EQ(s.kinds.back(), "SD");
  }
  {
    // Without a name nothing can be written; the page still passes whole.
    FilterDriverC d;
    CSaveFileFilter save(&d, "");
    SDKQueueC in, out;
    PutPage(in, page);
    in.PutBuffer(new SDKMsgScanDoneC, 0);
    RunLoop(save, in, out);
    const Seen s = Take(out);
    EXPECT_EQ(s.kinds, (std::vector<std::string>{"WS", "L", "R", "D", "WD", "SD"}));
    EXPECT_EQ(s.data, page.data);
    EXPECT_FALSE(save.IsLocked());
  }
  // Names too long for the filters are left empty.
  FilterDriverC d;
  const std::string longName(300, 'a');
  EXPECT_STREQ(CSaveFileFilter(&d, longName.c_str()).GetFileName(), "");
  EXPECT_STREQ(CSaveFileFilter(&d, nullptr).GetFileName(), "");
  EXPECT_STREQ(CReadFileFilter(&d, std::string(1024, 'b').c_str()).GetFileName(), "");
  EXPECT_STREQ(CReadFileFilter(&d, std::string(1023, 'b').c_str()).GetFileName(), std::string(1023, 'b').c_str());
  fs::remove_all(folder);
}

TEST(VyxmFilters, UnreadableFileGivesErrorsThenTheWindowDone) {
  FilterDriverC d;
  CReadFileFilter read(&d, "/nonexistent/none.tif");
  SDKQueueC in, out;
  PutPage(in, MakePage(1, 1, 16, 2));
  in.PutBuffer(new SDKMsgScanDoneC, 0);
  RunLoop(read, in, out);
  const Seen s = Take(out);
  ASSERT_FALSE(s.errors.empty());
  EXPECT_TRUE(s.data.empty()) << "nothing of the scanned page";
  // The errors come before the window done, which still closes the page.
  const auto firstError = std::find(s.kinds.begin(), s.kinds.end(), "E");
  const auto windowDone = std::find(s.kinds.begin(), s.kinds.end(), "WD");
  EXPECT_LT(firstError, windowDone);
  EXPECT_EQ(s.kinds.back(), "SD");
}

TEST(VyxmFilters, FailingPageCreationEndsTheLoopWithItsCode) {
  FilterDriverC d;
  CCompressionFilter filter(&d, 1);
  SDKQueueC in, out;
  PutPage(in, MakePage(1, 1, 16, 2));
  in.PutBuffer(new SDKMsgScanDoneC, 0);
  VyxpTestFailNext(10, VYXP_ERR_MEMORY);
  RunLoop(filter, in, out);
  VyxpTestFailNext(0, 0);
  const Seen s = Take(out);
  EXPECT_EQ(s.kinds, (std::vector<std::string>{"WS", "L", "R", "E"}));
  EXPECT_EQ(s.errors, std::vector<int32_t>{VYXP_ERR_MEMORY});
  EXPECT_FALSE(filter.IsLocked());
  EXPECT_FALSE(in.IsEmpty()) << "the loop ended as a stopping error ends it";
  while (!in.IsEmpty()) delete in.GetBuffer(-1, nullptr, 0);
}

// The module folder without the bridge: the page is freed, the lock given
// back and the load's error passed in place of the window done.
TEST(VyxmFilters, MissingBridgeFreesThePageAndPassesTheLoadError) {
  auto folder = std::make_unique<SDKModuleFolderWithout>("bridgefrom");
  VyxModuleStruct probe{};
  const int32_t loadError = VyxdLoadModule(nullptr, "bridgefrom", &probe, 0);
  FilterDriverC d;
  CCompressionFilter filter(&d, 1);
  SDKQueueC in, out;
  PutPage(in, MakePage(1, 1, 16, 2));
  PutPage(in, MakePage(1, 1, 16, 2));
  in.PutBuffer(new SDKMsgScanDoneC, 0);
  RunLoop(filter, in, out);
  folder.reset();
  ASSERT_LT(loadError, 0);
  const Seen s = Take(out);
  EXPECT_EQ(s.kinds, (std::vector<std::string>{"WS", "L", "R", "E"}));
  EXPECT_EQ(s.errors, std::vector<int32_t>{loadError});
  EXPECT_FALSE(filter.IsLocked());
  EXPECT_FALSE(in.IsEmpty());
  while (!in.IsEmpty()) delete in.GetBuffer(-1, nullptr, 0);
  // The lock is free again.
  d.m_LockManager.Lock();
  d.m_LockManager.Unlock();
}

// Two page-memory filters of one manager, each on its thread: one page at
// a time is collected and read back under the driver's lock.
std::atomic<CVyxmFilter*> g_owner{nullptr};
std::atomic<int> g_overlaps{0};

struct WatchedFilter : CCompressionFilter {
  explicit WatchedFilter(SDKDriverBaseC* d) : CCompressionFilter(d, 1) {}
  int32_t DataMessage(SDKMsgC* message) override {
    const int32_t r = CCompressionFilter::DataMessage(message);
    CVyxmFilter* expected = nullptr;
    if (IsLocked() && !g_owner.compare_exchange_strong(expected, this) && expected != this) g_overlaps++;
    return r;
  }
  int32_t WindowDoneMessage(SDKMsgC* message) override {
    // Still locked here: nobody else can own a page yet.
    if (IsLocked()) g_owner = nullptr;
    return CCompressionFilter::WindowDoneMessage(message);
  }
};

TEST(VyxmFilters, TwoFiltersCollectTheirPagesOneAtATime) {
  FilterDriverC d;
  CFilterManager manager;
  SDKQueueC in, out;
  manager.SetGetQueue(&in);
  manager.AddFilter(new WatchedFilter(&d));
  manager.AddFilter(new WatchedFilter(&d));
  manager.SetPutQueue(&out);
  std::vector<Page> pages;
  for (int i = 0; i < 6; ++i) pages.push_back(MakePage(1, 8, 300 + i, 40));
  manager.Start();
  for (const Page& p : pages) PutPage(in, p);
  in.PutBuffer(new SDKMsgScanDoneC, 0);
  manager.Stop();
  Bytes all;
  for (const Page& p : pages) all.insert(all.end(), p.data.begin(), p.data.end());
  const Seen s = Take(out);
  EXPECT_EQ(s.data, all);
  EXPECT_EQ(std::count(s.kinds.begin(), s.kinds.end(), "WD"), 6);
  EXPECT_EQ(g_overlaps.load(), 0);
  manager.RemoveAll();
}

}  // namespace
