// The scan loop with a scripted driver: the hooks in their order, the windows
// of simplex and duplex sheets, the paper-source choice, batch separation,
// cancel and stop.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <map>
#include <string>
#include <vector>

#include "msgnames.h"
#include "qorb/vyx.h"
#include "sdklib/driverbase.h"

namespace {

using Strings = std::vector<std::string>;

// A driver whose hooks record their calls and whose long tags live in a map.
class ScriptDriver : public SDKDriverBaseC {
 public:
  ScriptDriver() {
    m_ScanQ.SetMaxBytes(0xFFFFFFFFu);
    m_ScanQ.SetScanAheadPages(1000);
  }
  ~ScriptDriver() override { Drain(); }

  bool GetTagLong(uint16_t tag, int32_t& value) override {
    auto it = tags.find(tag);
    if (it == tags.end()) return false;
    value = it->second;
    return true;
  }
  bool SetTagLong(uint16_t tag, int32_t value) override {
    auto it = tags.find(tag);
    if (it == tags.end()) return false;
    it->second = value;
    return true;
  }

  void Hook(const std::string& name) {
    calls.push_back(name);
    if (script) script(*this, name);
  }
  void ScanBatchStart(uint32_t) override { Hook("BatchStart"); }
  void ScanBatchFinish(uint32_t) override { Hook("BatchFinish"); }
  bool ScanPageLoaded(uint32_t) override {
    Hook("PageLoaded");
    return loaded;
  }
  void ScanPageStart(uint32_t) override {
    reads = 0;
    Hook("PageStart" + std::to_string(m_lCurrentWindow));
  }
  void ScanForwardTags(uint32_t) override { Hook("ForwardTags"); }
  void ScanReadFirstData(SDKMsgC** message, uint32_t flags) override {
    Hook("ReadFirst");
    Read(message, flags);
  }
  void ScanReadData(SDKMsgC** message, uint32_t flags) override {
    Hook("Read");
    Read(message, flags);
  }
  void Read(SDKMsgC** message, uint32_t) {
    auto* data = new SDKMsgDataC<16>;
    data->m_lLength = 1;
    data->GetData()[0] = static_cast<unsigned char>(++reads);
    *message = data;
    // The last message of a page comes with the end of the page.
    if (reads >= readsPerPage) throw static_cast<int>(VYX_ERR_ENDZONE);
  }
  void ScanPageFinish(uint32_t) override { Hook("PageFinish"); }
  void ScanWindowDone(uint32_t flags) override {
    Hook("WindowDone");
    SDKDriverBaseC::ScanWindowDone(flags);
  }
  void ScanPageCleanup(uint32_t) override { Hook("PageCleanup"); }
  void ScanCancel(uint32_t) override { Hook("Cancel"); }
  void ScanStop(uint32_t) override { Hook("Stop"); }

  // Runs the loop; the thrown code or 0.
  int32_t Run(int32_t pages, uint32_t flags = 0x2000) {
    try {
      ScanPages(pages, flags);
    } catch (int code) {
      return code;
    }
    return 0;
  }
  // The messages queued, as names, with data messages left out.
  Strings Queued(bool withData = false) {
    Strings names;
    while (!m_ScanQ.IsEmpty()) {
      SDKMsgC* m = m_ScanQ.SDKScanQueueC::GetBuffer(0, nullptr, 0);
      if (withData || m->GetType() != SDK_MSG_DATA) names.push_back(SDKTestMsgName(m));
      delete m;
    }
    return names;
  }
  Strings EndOfPage() {
    Strings names;
    while (!m_EndOfPageQ.IsEmpty()) {
      SDKMsgC* m = m_EndOfPageQ.GetBuffer(0, nullptr, 0);
      names.push_back(SDKTestMsgName(m));
      delete m;
    }
    return names;
  }
  void Drain() {
    Queued();
    EndOfPage();
  }
  // The windows of the pages started.
  Strings Pages() const {
    Strings pages;
    for (auto& c : calls)
      if (c.rfind("PageStart", 0) == 0) pages.push_back(c.substr(9));
    return pages;
  }

  std::map<uint16_t, int32_t> tags{{1300, 3}, {1690, 0}, {1708, 1}, {1707, 1}};
  Strings calls;
  std::function<void(ScriptDriver&, const std::string&)> script;
  int readsPerPage = 2;
  int reads = 0;
  bool loaded = true;
};

const Strings kPage = {"ForwardTags", "ReadFirst", "Read", "PageFinish", "WindowDone", "PageCleanup"};

Strings Join(std::initializer_list<Strings> parts) {
  Strings all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(ScanLoop, SimplexHooksInOrder) {
  ScriptDriver d;
  EXPECT_EQ(d.Run(2), 0);
  EXPECT_EQ(d.calls, Join({{"BatchStart", "PageStart1"}, kPage, {"PageStart1"}, kPage, {"BatchFinish"}}));
  // Each page: window start, tags, data, window done, the next window; a
  // next page only between pages.
  const Strings queued = d.Queued(true);
  EXPECT_EQ(std::count(queued.begin(), queued.end(), "WS1"), 2);
  EXPECT_EQ(std::count(queued.begin(), queued.end(), "WD"), 2);
  EXPECT_EQ(std::count(queued.begin(), queued.end(), "NP"), 1);
  EXPECT_EQ(std::count(queued.begin(), queued.end(), "D:02"), 2);
  EXPECT_EQ(d.m_iNumberOfPages, 0);
}

TEST(ScanLoop, ForwardedTagsOfAPage) {
  ScriptDriver d;
  d.tags = {{1300, 3}, {1690, 0}, {277, 1}, {258, 8}, {259, 1}, {262, 1}, {266, 1}, {256, 100}, {257, 50},
            {282, 300}, {283, 200}};
  d.SDKDriverBaseC::ScanForwardTags(0);
  // The thresholder's address first: the driver's interface record.
  const std::string thresholder = "L30775=" + std::to_string(reinterpret_cast<intptr_t>(&d.m_Thresholder));
  EXPECT_EQ(d.Queued(), (Strings{thresholder, "L277=1", "L258=8", "L259=1", "L262=1", "L266=1", "L41055=1", "L256=100",
                                 "L257=50", "R282=300/1", "R283=200/1", "L4159=0", "L30779=0"}));
  // Palette output names its reduction method; 4-bit grey scanned as 8 asks for the conversion.
  d.tags[262] = 3;
  d.SDKDriverBaseC::ScanForwardTags(0);
  EXPECT_EQ(d.Queued()[11], "L4159=3");
  d.tags[262] = 1;
  d.tags[258] = 4;
  d.m_bGray4From8 = 1;
  d.m_bFixJpeg = 1;
  d.SDKDriverBaseC::ScanForwardTags(0);
  const Strings third = d.Queued();
  ASSERT_EQ(third.size(), 14u);
  EXPECT_EQ(third[12], "L30779=1");
  EXPECT_EQ(third[13], "L30787=1");
}

TEST(ScanLoop, DuplexWindowsAlternate) {
  ScriptDriver d;
  d.tags[1300] = 4;
  std::vector<int32_t> counts;
  d.script = [&](ScriptDriver& s, const std::string& hook) {
    if (hook.rfind("PageStart", 0) == 0) counts.push_back(s.m_iNumberOfPages);
  };
  // Three sides asked: a duplex scan rounds up to whole sheets.
  EXPECT_EQ(d.Run(3), 0);
  EXPECT_EQ(d.Pages(), (Strings{"1", "-1", "1", "-1"}));
  EXPECT_EQ(counts, (std::vector<int32_t>{4, 3, 2, 1}));
  const Strings queued = d.Queued();
  // The window tags after each side: -1 after a front, 0 (window 1) after a back.
  Strings windows;
  for (auto& q : queued)
    if (q.rfind("L1690=", 0) == 0) windows.push_back(q);
  EXPECT_EQ(windows, (Strings{"L1690=-1", "L1690=0", "L1690=-1", "L1690=0"}));
}

TEST(ScanLoop, BackFirstAndBackOnly) {
  struct Case {
    int32_t scanType, pages;
    Strings windows;
  } cases[] = {
      {5, 2, {"-1", "1"}},
      {6, 2, {"-1", "-1"}},
      {3, 2, {"1", "1"}},
  };
  for (auto& c : cases) {
    ScriptDriver d;
    d.tags[1300] = c.scanType;
    EXPECT_EQ(d.Run(c.pages), 0) << c.scanType;
    EXPECT_EQ(d.Pages(), c.windows) << c.scanType;
  }
}

TEST(ScanLoop, AutomaticPaperSource) {
  struct Case {
    const char* what;
    int32_t feeder;
    bool loaded;
    uint32_t flags;
    bool feederEmpty;  // the feeder answers no paper at batch start
    int32_t result;
    int32_t scanType;  // ScanType after the scan
    Strings before;    // hooks before the pages
    int pages;         // pages scanned of the 3 asked
  } cases[] = {
      {"both sources, no page sensing: one page", 0x3, true, 0x2000, false, 0, 0, {"BatchStart"}, 1},
      {"feeder only", 0x1, true, 0x2000, false, 0, 3, {"BatchStart"}, 3},
      {"flatbed only: one page", 0x2, true, 0x2000, false, 0, 2, {"BatchStart"}, 1},
      {"sensed sheet: feeder", 0x10003, true, 0x2000, false, 0, 3, {"PageLoaded", "BatchStart"}, 3},
      {"no sheet: flatbed", 0x10003, false, 0x2000, false, 0, 2, {"PageLoaded", "BatchStart"}, 1},
      {"no sheet, asked by a stack query: no page at once", 0x10003, false, 0x1000, false, VYX_ERR_NOPAGE, 0,
       {"PageLoaded"}, 0},
      {"try the feeder, then the flatbed", 0x50003, true, 0x2000, true, 0, 2, {"BatchStart", "BatchStart"}, 1},
  };
  for (auto& c : cases) {
    ScriptDriver d;
    d.tags[1300] = 0;
    d.tags[1283] = c.feeder;
    d.loaded = c.loaded;
    int batches = 0;
    d.script = [&](ScriptDriver& s, const std::string& hook) {
      if (hook == "BatchStart" && c.feederEmpty && ++batches == 1 && s.tags[1300] == 3)
        throw static_cast<int>(VYX_ERR_NOPAGE);
    };
    EXPECT_EQ(d.Run(3, c.flags), c.result) << c.what;
    Strings expected = c.before;
    for (int i = 0; i < c.pages; i++) {
      expected.push_back("PageStart1");
      expected.insert(expected.end(), kPage.begin(), kPage.end());
    }
    if (c.result == 0) expected.push_back("BatchFinish");
    EXPECT_EQ(d.calls, expected) << c.what;
    EXPECT_EQ(d.tags[1300], c.scanType) << c.what;
  }
}

TEST(ScanLoop, SeparatorModes) {
  struct Case {
    int32_t mode;
    int32_t result;
    Strings pages;      // windows of the pages started
    Strings queued;     // what the scan queue got (no data, no window tags)
    Strings endOfPage;  // what waits for the end of the sheet
  } cases[] = {
      // Kept sheet, no stop: the mark waits for the sheet, the scan goes on.
      {1, 0, {"1", "1"}, {"WS1", "L30775=0", "WD", "L1448=1", "NP", "WS1", "L30775=0", "WD"}, {}},
      // Ejected sheet: the mark at once, the page yields a separator and no window done.
      {2, 0, {"1", "1"}, {"L1448=1", "WS1", "L30775=0", "E-4464", "NP", "WS1", "L30775=0", "WD"}, {}},
      // Stop after the sheet: a quiet end with a simulated no-page error.
      {3, 0, {"1"}, {"WS1", "L30775=0", "WD", "L1448=1", "NP", "E-4401s"}, {}},
      {4, 0, {"1"}, {"L1448=1", "WS1", "L30775=0", "E-4464", "NP", "E-4401s"}, {}},
      // Eject and scan: the page start fails with a separator, which is a sequence error.
      {5, VYX_ERR_SOFTWARE, {"1"}, {"L1448=1"}, {}},
      {6, 0, {"1"}, {"L1448=1", "E-4401s"}, {}},
  };
  for (auto& c : cases) {
    ScriptDriver d;
    d.tags[1447] = c.mode;
    int page = 0;
    // The forwarded tags are one tag here, to keep the table short.
    d.script = [&](ScriptDriver& s, const std::string& hook) {
      if (hook.rfind("PageStart", 0) == 0 && ++page == 1) s.HandleBatchSep();
      if (hook == "ForwardTags") s.m_ScanQ.PutBuffer(new SDKMsgTagLongC(TAG_PRIV_THRESHOLDER, 0), 0);
    };
    EXPECT_EQ(d.Run(2), c.result) << c.mode;
    EXPECT_EQ(d.Pages(), c.pages) << c.mode;
    Strings queued;
    for (auto& q : d.Queued())
      if (q.rfind("L1690", 0) != 0) queued.push_back(q);
    EXPECT_EQ(queued, c.queued) << c.mode;
    EXPECT_EQ(d.EndOfPage(), c.endOfPage) << c.mode;
  }
}

TEST(ScanLoop, SeparatorCountsOneSheet) {
  ScriptDriver d;
  d.tags[1447] = 2;
  std::vector<int32_t> counts;
  int page = 0;
  d.script = [&](ScriptDriver& s, const std::string& hook) {
    if (hook.rfind("PageStart", 0) == 0) {
      counts.push_back(s.m_iNumberOfPages);
      if (++page == 1) s.HandleBatchSep();
    }
  };
  EXPECT_EQ(d.Run(3), 0);
  EXPECT_EQ(counts, (std::vector<int32_t>{3, 2, 1}));
}

TEST(ScanLoop, SeparatorWhileReading) {
  ScriptDriver d;
  d.script = [&](ScriptDriver&, const std::string& hook) {
    if (hook == "Read") throw static_cast<int>(VYX_ERR_BATCHSEP);
  };
  EXPECT_EQ(d.Run(2), 0);
  // Both pages end with the separator after their first data, without a window done.
  Strings queued = d.Queued(true);
  EXPECT_EQ(std::count(queued.begin(), queued.end(), "E-4464"), 2);
  EXPECT_EQ(std::count(queued.begin(), queued.end(), "WD"), 0);
  EXPECT_EQ(std::count(queued.begin(), queued.end(), "D:01"), 2);
}

TEST(ScanLoop, CancelAndStopAreEachCalledOnce) {
  struct Case {
    const char* what;
    bool cancel;
    int32_t feeder;
    int32_t result;
    int cancels, stops, pages;
  } cases[] = {
      // Cancel during the first page: the device is told once, the scan ends
      // with the cancel at the next sheet.
      {"cancel", true, 0, VYX_ERR_CANCEL, 1, 0, 1},
      // Stop on a device that supports it: told once; the pages go on until
      // the device runs out of paper (the fourth page start).
      {"stop, device stops", false, 0x8000000, VYX_ERR_NOPAGE, 0, 1, 4},
      // Stop on a device without it: the scan ends after the sheet.
      {"stop, no device stop", false, 0, VYX_ERR_NOPAGE, 0, 0, 1},
  };
  for (auto& c : cases) {
    ScriptDriver d;
    d.tags[1283] = c.feeder;
    int pages = 0;
    d.script = [&](ScriptDriver& s, const std::string& hook) {
      if (hook == "ReadFirst") {
        if (c.cancel)
          s.SetScanCancel();
        else
          s.SetScanStop();
      }
      if (hook.rfind("PageStart", 0) == 0 && ++pages > 3) throw static_cast<int>(VYX_ERR_NOPAGE);
    };
    EXPECT_EQ(d.Run(10), c.result) << c.what;
    EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "Cancel"), c.cancels) << c.what;
    EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "Stop"), c.stops) << c.what;
    EXPECT_EQ(static_cast<int>(d.Pages().size()), c.pages) << c.what;
    EXPECT_EQ(d.calls.back(), "BatchFinish") << c.what;
  }
}

TEST(ScanLoop, ErrorsFinishPageAndBatch) {
  struct Case {
    const char* failing;
    int32_t code;
    int32_t result;
    Strings tail;
  } cases[] = {
      {"PageStart1", VYX_ERR_NOPAGE, VYX_ERR_NOPAGE, {"PageStart1", "PageFinish", "BatchFinish"}},
      {"PageStart1", VYX_ERR_BATCHSEP, VYX_ERR_SOFTWARE, {"PageStart1", "PageFinish", "BatchFinish"}},
      {"Read", -4600, -4600, {"Read", "PageFinish", "BatchFinish"}},
      {"PageCleanup", -4600, 0, {"WindowDone", "PageCleanup", "BatchFinish"}},
      {"BatchStart", VYX_ERR_NOPAGE, VYX_ERR_NOPAGE, {"BatchStart", "BatchFinish"}},
  };
  for (auto& c : cases) {
    ScriptDriver d;
    d.script = [&](ScriptDriver&, const std::string& hook) {
      if (hook == c.failing) throw static_cast<int>(c.code);
    };
    EXPECT_EQ(d.Run(1), c.result) << c.failing;
    ASSERT_GE(d.calls.size(), c.tail.size());
    EXPECT_EQ(Strings(d.calls.end() - static_cast<long>(c.tail.size()), d.calls.end()), c.tail) << c.failing;
  }
}

TEST(ScanLoop, BatchStartSeparatorRepeatsTheCall) {
  ScriptDriver d;
  int batches = 0;
  d.script = [&](ScriptDriver&, const std::string& hook) {
    if (hook == "BatchStart" && ++batches < 3) throw static_cast<int>(VYX_ERR_BATCHSEP);
  };
  EXPECT_EQ(d.Run(1), 0);
  EXPECT_EQ(batches, 3);
}

TEST(ScanLoop, TranslatedError) {
  struct Translating : ScriptDriver {
    int32_t TranslateScanError(int32_t error) override { return error == -4600 ? -4601 : 0; }
  } d;
  d.script = [&](ScriptDriver&, const std::string& hook) {
    if (hook == "Read") throw -4600;
  };
  EXPECT_EQ(d.Run(1), -4601);
}

TEST(ScanLoop, EndOfPageMessagesAreReplayedAfterTheSheet) {
  ScriptDriver d;
  d.tags[5000] = 0;
  d.script = [&](ScriptDriver& s, const std::string& hook) {
    if (hook == "ReadFirst") s.m_EndOfPageQ.PutBuffer(new SDKMsgTagLongC(5000, 7), 0);
  };
  EXPECT_EQ(d.Run(1), 0);
  EXPECT_EQ(d.tags[5000], 7);
  const Strings queued = d.Queued();
  auto done = std::find(queued.begin(), queued.end(), "WD");
  auto replayed = std::find(queued.begin(), queued.end(), "L5000=7");
  ASSERT_NE(replayed, queued.end());
  EXPECT_LT(done, replayed);
}

TEST(ScanLoop, ControlSheetActions) {
  struct Case {
    int32_t control;
    int32_t result;
    Strings lastQueued;
  } cases[] = {
      {1, 0, {"WD", "L1690=0"}},
      {3, 0, {"WD", "L1690=0", "NP", "E-4401s"}},
  };
  for (auto& c : cases) {
    ScriptDriver d;
    d.tags[4192] = c.control;
    d.script = [&](ScriptDriver& s, const std::string& hook) {
      if (hook == "PageFinish") s.GetNextPageAction();
    };
    EXPECT_EQ(d.Run(1), c.result) << c.control;
    Strings queued = d.Queued();
    ASSERT_GE(queued.size(), c.lastQueued.size());
    EXPECT_EQ(Strings(queued.end() - static_cast<long>(c.lastQueued.size()), queued.end()), c.lastQueued)
        << c.control;
  }
}

TEST(ScanThread, EveryEndReachesTheConsumer) {
  struct Case {
    const char* what;
    std::function<void()> fail;
    Strings last;  // the last messages queued
  } cases[] = {
      {"a normal end", [] {}, {"WD", "L1690=0", "SD"}},
      {"a thrown code", [] { throw -4600; }, {"E-4600"}},
      {"no memory", [] { throw std::bad_alloc(); }, {"E-4500"}},
      {"any other exception", [] { throw std::runtime_error("broken"); }, {"E-4433"}},
  };
  for (auto& c : cases) {
    ScriptDriver d;
    d.dwPagesToScan = 1;
    d.script = [&](ScriptDriver&, const std::string& hook) {
      if (hook == "Read") c.fail();
    };
    d.ScanPagesThread();
    const Strings queued = d.Queued();
    ASSERT_GE(queued.size(), c.last.size()) << c.what;
    EXPECT_EQ(Strings(queued.end() - static_cast<long>(c.last.size()), queued.end()), c.last) << c.what;
    // The page and the batch were finished, the thread's marks cleared.
    EXPECT_EQ(d.calls.back(), "BatchFinish") << c.what;
    EXPECT_EQ(d.m_dwDriverThreadId, 0u) << c.what;
    EXPECT_FALSE(d.m_bScanning) << c.what;
  }
}

TEST(ScanThread, AThrownZeroEndsWithoutAMessage) {
  ScriptDriver d;
  d.dwPagesToScan = 1;
  d.script = [&](ScriptDriver& s, const std::string& hook) {
    // Control sheet 3: the scan ends quietly with a queued simulated no-page.
    if (hook == "PageFinish") s.m_bSimulateNopage = true;
  };
  d.ScanPagesThread();
  const Strings queued = d.Queued();
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ(queued.back(), "E-4401s");
  EXPECT_EQ(std::count(queued.begin(), queued.end(), "SD"), 0);
}


// --- Tag messages applied by the page handlers ----------------------------------------

std::vector<std::pair<uint32_t, std::vector<intptr_t>>> g_next;
std::vector<uint16_t> g_table;
int32_t g_nextAnswer = 0;

int32_t CaptureNext(intptr_t, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  g_next.push_back({message, {lParam1, lParam2}});
  if (message == VYX_TAG_SET_SHORT_ARRAY) {
    const auto* table = reinterpret_cast<const uint16_t*>(lParam2);
    g_table.assign(table, table + 3 * (lParam1 >> 16));
  }
  return g_nextAnswer;
}

TEST(PageTags, ColourMapGoesToTheNextModule) {
  struct Case {
    int32_t bits, scanBits;
    int32_t entries;
    int index;
    uint16_t r, g, b;
  } cases[] = {
      {8, 6, 256, 0x1B, 0x5555, 0xAAAA, 0xFFFF},
      {8, 8, 256, 36 * 5 + 6 * 1 + 2, 0xFFFF, 0x3333, 0x6666},
      {4, 0, 16, 6, 0xFFFF, 0xFFFF, 0},
  };
  for (auto& c : cases) {
    ScriptDriver d;
    d.tags[258] = c.bits;
    d.tags[5412] = c.scanBits;
    d.m_Modules[0] = VyxModuleEntry{&CaptureNext, 0x4444};
    g_next.clear();
    g_table.clear();
    // Not forwarded, still sent: the map is the next module's to draw.
    d.ApplyTagLongMessage(new SDKMsgTagLongC(320, 0), false);
    ASSERT_EQ(g_next.size(), 2u) << c.bits;
    EXPECT_EQ(g_next[0].first, VYX_TAG_SET_LENGTH);
    EXPECT_EQ(g_next[0].second, (std::vector<intptr_t>{320, 3 * c.entries}));
    EXPECT_EQ(g_next[1].first, VYX_TAG_SET_SHORT_ARRAY);
    EXPECT_EQ(g_next[1].second[0], 320 | c.entries << 16);
    ASSERT_EQ(g_table.size(), static_cast<size_t>(3 * c.entries));
    EXPECT_EQ(g_table[c.index], c.r) << c.bits;
    EXPECT_EQ(g_table[c.entries + c.index], c.g) << c.bits;
    EXPECT_EQ(g_table[2 * c.entries + c.index], c.b) << c.bits;
  }
}

TEST(PageTags, LongTagsSetStickyTagsAndPassOn) {
  ScriptDriver d;
  d.tags[5000] = 1;
  d.m_Modules[0] = VyxModuleEntry{&CaptureNext, 0x4444};
  struct Case {
    uint16_t tag;
    int32_t value;
    bool forward;
    int32_t answer;
    int32_t thrown;
    size_t sent;
  } cases[] = {
      {5000, 7, true, 0, 0, 1},
      {5000, 8, false, 0, 0, 0},
      {6000, 9, true, 0, 0, 1},              // a tag the driver lacks still goes on
      {5000, 10, true, -4502, -4502, 1},     // the next module's refusal is thrown
  };
  for (auto& c : cases) {
    g_next.clear();
    g_nextAnswer = c.answer;
    int32_t thrown = 0;
    try {
      d.ApplyTagLongMessage(new SDKMsgTagLongC(c.tag, c.value), c.forward);
    } catch (int code) {
      thrown = code;
    }
    EXPECT_EQ(thrown, c.thrown) << c.value;
    ASSERT_EQ(g_next.size(), c.sent) << c.value;
    if (c.sent) {
      EXPECT_EQ(g_next[0].first, VYX_TAG_SET_LONG);
      EXPECT_EQ(g_next[0].second, (std::vector<intptr_t>{c.tag, c.value}));
    }
    if (c.tag == 5000) {
      EXPECT_EQ(d.tags[5000], c.value) << c.value;
    }
    EXPECT_EQ(d.tags.count(6000), 0u);
  }
  g_nextAnswer = 0;
}

}  // namespace

// The kit's entry creates the driver of the module it is linked into.
SDKDriverBaseC* CreateDriverObject() { return new ScriptDriver; }
