// The page road on the simulated scanner S1 through drvcore's page hooks:
// every page's data equals the bytes S1 named for it, in chunks of 262,144
// bytes; S1's faults; the flatbed fallback; the simulated page start; the
// paper query; the driver-extension files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pagefixture.h"
#include "trace.h"
#include "win32/file.h"
#include "win32/keys.h"
#include "win32/msgbox.h"

namespace {

std::vector<uint32_t> g_Sleeps;

class PageOutputTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    g_Sleeps.clear();
    oldSleep_ = SDK_DRIVERC::s_pSleep;
    SDK_DRIVERC::s_pSleep = [](uint32_t ms) { g_Sleeps.push_back(ms); };
  }
  void TearDown() override {
    SDK_DRIVERC::s_pSleep = oldSleep_;
    win32::resetKeys();
    win32::resetSoundRecord();
    PageTest::TearDown();
  }
  static void ExpectWhole(const ScannedPage& p, size_t index) {
    SCOPED_TRACE("page " + std::to_string(index + 1));
    EXPECT_EQ(p.error, 0);
    ASSERT_FALSE(p.delivered.empty());
    EXPECT_TRUE(p.data == p.delivered) << p.data.size() << " bytes handed out of " << p.delivered.size();
    for (size_t i = 0; i + 1 < p.chunks.size(); ++i) EXPECT_EQ(p.chunks[i], 262144);
    EXPECT_EQ(p.Long(1764), static_cast<int64_t>(p.delivered.size()));
    EXPECT_EQ(p.Long(1791), static_cast<int64_t>(index % 2)) << "front, then back";
  }
  void (*oldSleep_)(uint32_t) = nullptr;
};

// Three duplex sheets of each form S1 delivers: each page arrives as the
// bytes S1 named, with the report's size and resolution.
struct FormCase {
  const char* name;
  const char* delivery;
  int32_t samples, bits, compression;
};
void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }
class PageFormTest : public PageOutputTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(PageFormTest, DuplexSheets) {
  const FormCase& c = GetParam();
  SDK_DRIVERC& d = OnScanner(std::string("sheets = 3\ndelivery = ") + c.delivery + "\n");
  Duplex(d, c.samples, c.bits, c.compression);
  const std::vector<ScannedPage> pages = ScanBatch(d);
  ASSERT_EQ(pages.size(), 7u);
  EXPECT_EQ(pages.back().error, -4401) << "the end of the feeder ends the batch";
  for (size_t i = 0; i < 6; ++i) {
    const ScannedPage& p = pages[i];
    ExpectWhole(p, i);
    EXPECT_EQ(p.Long(256), 2550);
    EXPECT_EQ(p.Long(257), 3300);
    EXPECT_EQ(p.rationals.at(282), std::make_pair(300, 1));
    EXPECT_EQ(p.Long(259), c.compression);
    EXPECT_EQ(p.Long(277), c.samples);
    EXPECT_EQ(p.Long(258), c.bits);
    if (std::string(c.delivery) == "genimage") {
      EXPECT_EQ(p.imageName.rfind("{genimage@", 0), 0u) << p.imageName;
      EXPECT_TRUE(std::all_of(p.data.begin(), p.data.end(), [](uint8_t b) { return b == 0xFF; }));
    }
    if (std::string(c.delivery) == "osmem") {
      EXPECT_EQ(p.head, "<osmem>");
    }
  }
  if (c.samples == 1 && c.bits == 1 && c.compression == 1) {
    EXPECT_EQ(pages[0].data.size(), 319u * 3300u) << "whole bytes a row";
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, PageFormTest,
                         ::testing::Values(FormCase{"RawFile", "file", 1, 1, 1}, FormCase{"RawOsmem", "osmem", 1, 1, 1},
                                           FormCase{"RawGenimage", "genimage", 1, 1, 1},
                                           FormCase{"Group4", "file", 1, 1, 4}, FormCase{"Gray", "file", 1, 8, 1},
                                           FormCase{"Rgb", "osmem", 3, 8, 1}, FormCase{"Jpeg", "file", 3, 8, 6}),
                         [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// An image of exactly two chunks, one of a single byte, and an empty one
// (its only read hands out nothing and ends the zone); the image is read
// twice, so that the second time its chunks come from the freed ones.
TEST_F(PageOutputTest, ChunksAndTheEndOfTheZone) {
  SDK_DRIVERC& d = OnScanner();
  for (uint32_t size : {524288u, 1u, 0u, 524288u}) {
    SCOPED_TRACE(size);
    d.ImageFileName = "{genimage@" + std::to_string(size);
    d.ImageBytesRemaining = size;
    SDKMsgC* m = nullptr;
    d.ScanReadFirstData(&m, 0);
    EXPECT_EQ(m, nullptr) << "the first step delivers nothing";
    std::vector<int32_t> lengths;
    std::vector<int32_t> errors;
    for (int i = 0; i < 4; ++i) {
      m = nullptr;
      int32_t e = 0;
      try {
        d.ScanReadData(&m, 0);
      } catch (int32_t thrown) {
        e = thrown;
      }
      lengths.push_back(m ? static_cast<SDKMsgDataBaseC*>(m)->m_lLength : -1);
      errors.push_back(e);
      // Fresh or kept from an earlier page, a chunk's bytes start on a cache
      // line (the file's read into it is slow on some offsets otherwise).
      if (m) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(static_cast<SDKMsgDataBaseC*>(m)->GetData()) % 64, 0u) << i;
      }
      delete m;
      if (e) break;
    }
    if (size == 524288u) {
      EXPECT_EQ(lengths, (std::vector<int32_t>{262144, 262144, -1}));
      EXPECT_EQ(errors, (std::vector<int32_t>{0, 0, -4522}));
    } else if (size == 1u) {
      EXPECT_EQ(lengths, (std::vector<int32_t>{1}));
      EXPECT_EQ(errors, (std::vector<int32_t>{-4522}));
    } else {
      EXPECT_EQ(lengths, (std::vector<int32_t>{-1}));
      EXPECT_EQ(errors, (std::vector<int32_t>{-4522}));
    }
    EXPECT_EQ(d.ImageBytesRemaining, 0u);
  }
}

// S1's faults during a batch.
TEST_F(PageOutputTest, NoImageReadyIsAskedAgainEvery10ms) {
  SDK_DRIVERC& d = OnScanner("sheets = 2\nslow = 2\n");
  Duplex(d, 1, 1, 1);
  TraceFile trace;
  const std::vector<ScannedPage> pages = ScanBatch(d);
  ASSERT_EQ(pages.size(), 5u);
  for (size_t i = 0; i < 4; ++i) ExpectWhole(pages[i], i);
  EXPECT_EQ(pages.back().error, -4401);
  EXPECT_EQ(std::count(g_Sleeps.begin(), g_Sleeps.end(), 10u), 8) << "two answers without image before each page";
  EXPECT_EQ(CountTasks(trace.text(), "getoutput"), 4u * 3 + 1);
}

TEST_F(PageOutputTest, ScanAheadOffWhileWaitingSendsOneStopRequest) {
  SDK_DRIVERC& d = OnScanner("sheets = 5\nslow = 3\n");
  Duplex(d, 1, 1, 1);
  static SDK_DRIVERC* s_driver;
  s_driver = &d;
  // The application turns scan-ahead off while the first page start waits.
  static bool s_sent;
  s_sent = false;
  SDK_DRIVERC::s_pSleep = [](uint32_t ms) {
    if (ms == 10 && !s_sent) {
      s_sent = true;
      s_driver->HandleMessage(nullptr, VYX_TAG_SET_LONG, 0x050D, 0);
    }
    g_Sleeps.push_back(ms);
  };
  TraceFile trace;
  d.ScanBatchStart(0);
  // S1 puts back the sheet that had not started to come out: the page
  // start then hears that no page is left.
  const ScannedPage first = ScanOnePage(d);
  EXPECT_EQ(first.error, -4401);
  const std::vector<std::string> tasks = Tasks(trace.text());
  std::vector<std::string> page;
  for (const std::string& t : tasks)
    if (t == "getoutput" || t == "scanrequeststop") page.push_back(t);
  // The request is heard at the next answer without an image, and the
  // stop goes out once, before the next "getoutput".
  EXPECT_EQ(page, (std::vector<std::string>{"getoutput", "getoutput", "scanrequeststop", "getoutput"}));
  EXPECT_NE(trace.text().find("ScanAhead set to OFF while reading image header."), std::string::npos);
  d.ScanBatchFinish(0);
}

TEST_F(PageOutputTest, FaultsEndTheBatch) {
  struct Case {
    const char* config;
    int32_t scanType;
    size_t whole;
    int32_t error;
  } cases[] = {
      {"sheets = 3\n", 4, 6, -4401},
      {"sheets = 9\nfault = endofoutput sheet 4\n", 4, 6, -4401},
      {"sheets = 9\nfault = paperjam sheet 4\n", 3, 3, -4426},
      // The sheet is fed (and the device lost) as the sheet before it is
      // taken: that page's end is refused.
      {"sheets = 9\nunplug = sheet 2\n", 4, 1, -4405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    SDK_DRIVERC& d = OnScanner(c.config);
    Duplex(d, 1, 1, 4);
    d.m_ScanType = c.scanType;
    const std::vector<ScannedPage> pages = ScanBatch(d);
    ASSERT_EQ(pages.size(), c.whole + 1);
    for (size_t i = 0; i < c.whole; ++i) {
      EXPECT_EQ(pages[i].error, 0) << i;
      EXPECT_TRUE(pages[i].data == pages[i].delivered) << i;
    }
    EXPECT_EQ(pages.back().error, c.error);
  }
}

// A page start whose "getoutput" fails: the error as it is while the device
// is online, -4405 once the device events said it went offline.
TEST_F(PageOutputTest, AFailingPageStartOfADeviceGoneOffline) {
  for (bool online : {true, false}) {
    SCOPED_TRACE(online ? "online" : "offline");
    SDK_DRIVERC& d = OnScanner("sheets = 4\nfault = fail getoutput 1\n");
    Duplex(d, 1, 1, 1);
    d.ScanBatchStart(0);
    d.SetOnline(online);
    EXPECT_EQ(ScanOnePage(d).error, online ? static_cast<int32_t>(VYX_ERR_COMMANDFAILED) : -4405);
    d.SetOnline(true);
    d.ScanBatchFinish(0);
  }
}

// Automatic duplex that fell back to the flatbed: the back page does nothing
// and has no data.
TEST_F(PageOutputTest, TheFlatbedFallbacksBackPageHasNoData) {
  SDK_DRIVERC& d = OnScanner("sheets = 2\n");
  Duplex(d, 1, 1, 1);
  d.m_bFlatbedFallback = 1;
  d.m_iNumberOfPages = 1;
  TraceFile trace;
  const ScannedPage back = ScanOnePage(d);
  EXPECT_EQ(back.error, 0);
  EXPECT_TRUE(back.data.empty());
  EXPECT_TRUE(back.chunks.empty());
  EXPECT_EQ(Tasks(trace.text()), std::vector<std::string>{}) << "nothing was asked of the scanner";
  d.m_bFlatbedFallback = 0;
  d.m_iNumberOfPages = 0;
}

// The simulated device's page start with keys held down.
TEST_F(PageOutputTest, KeysHeldDownAtASimulatedPageStart) {
  SDK_DRIVERC& d = Simulated();
  ASSERT_TRUE(d.GetSimulate());
  g_Sleeps.clear();
  auto start = [&] {
    try {
      d.ScanPageStart(0);
    } catch (int32_t e) {
      return e;
    }
    return 0;
  };
  win32::setKeyDown(VK_SHIFT, true);
  EXPECT_EQ(start(), -4426);
  EXPECT_EQ(start(), -4426) << "at every page start";
  EXPECT_TRUE(win32::soundRecord().empty()) << "a jam does not beep";
  win32::resetKeys();
  win32::setKeyDown(VK_CONTROL, true);
  EXPECT_EQ(start(), -4401);
  EXPECT_EQ(win32::soundRecord().size(), 1u);
  win32::resetKeys();
  win32::resetSoundRecord();
  d.m_DFThicknessEnable = 1;
  // The scanner offers to continue on a multifeed.
  d.SetCapability(SDKCap::kMultifeedResponseContinue, true);
  d.m_DFAction = 0;
  ASSERT_EQ(d.m_DFAction.GetValue(), 0);
  win32::setKeyDown(VK_END, true);
  EXPECT_EQ(start(), 0) << "only a beep";
  EXPECT_EQ(win32::soundRecord().size(), 1u);
  EXPECT_EQ(std::count(g_Sleeps.begin(), g_Sleeps.end(), 500u), 4) << "one pause a page start";
}

// The paper query.
TEST_F(PageOutputTest, PaperLoaded) {
  {
    SDK_DRIVERC& d = OnScanner("sheets = 2\n");
    TraceFile trace;
    d.m_ScanType = 3;
    EXPECT_TRUE(d.ScanPageLoaded(0));
    EXPECT_NE(TaskText(trace.text(), "get.paperdetected"), "");
    d.SetCapability(SDKCap::kPaperSourceFlatbed, true);
    d.m_ScanType = 2;
    ASSERT_EQ(d.m_ScanType.GetValue(), 2);
    const size_t asked = Tasks(trace.text()).size();
    EXPECT_TRUE(d.ScanPageLoaded(0)) << "the flatbed has paper";
    EXPECT_EQ(Tasks(trace.text()).size(), asked);
    d.m_ScanType = 3;
    d.SetCapability(SDKCap::kAdfTimeoutResponseStopFeeder, true);
    d.m_TransportTimeoutResponse = 1;
    d.SetCapBit(20, 1, true);
    ASSERT_EQ(d.m_TransportTimeoutResponse.GetValue(), 1);
    EXPECT_TRUE(d.ScanPageLoaded(0)) << "waits for paper";
    EXPECT_EQ(Tasks(trace.text()).size(), asked);
  }
  {
    SDK_DRIVERC& d = OnScanner("sheets = 0\n");
    d.m_ScanType = 3;
    EXPECT_FALSE(d.ScanPageLoaded(0));
    d.Close();
    EXPECT_FALSE(d.ScanPageLoaded(0)) << "offline";
  }
}

// A device whose commands fail with one error.
class FailingDriver : public SDK_DRIVERC {
 public:
  void ExecuteCdb(const void* command, uint32_t length, void* data, uint32_t dataLength, uint32_t flags) override {
    if (m_lFail) throw m_lFail;
    SDK_DRIVERC::ExecuteCdb(command, length, data, dataLength, flags);
  }
  int32_t m_lFail = 0;
};

TEST_F(PageOutputTest, APaperQueryThatFails) {
  library_ = scannertest::installScanner("t6100", "driver", "");
  auto d = std::make_unique<FailingDriver>();
  d->NewDriver();
  HandOver(*d);
  d->StartDriver();
  d->SetConnectionString("t6100");
  d->Open("Network");
  d->m_ScanType = 3;
  for (const auto& [fail, result] : std::vector<std::pair<int32_t, int32_t>>{{-4815, -4405}, {-4405, -4405}, {-4769, 0}}) {
    d->m_lFail = fail;
    int32_t e = 0;
    bool loaded = true;
    try {
      loaded = d->ScanPageLoaded(0);
    } catch (int32_t thrown) {
      e = thrown;
    }
    EXPECT_EQ(e, result) << fail;
    if (!result) {
      EXPECT_FALSE(loaded) << fail;
    }
  }
  d->m_lFail = 0;
}

// The scanner's answer to the paper query, rewritten by the test: only the
// exact "true" means paper.
class RewritingDriver : public SDK_DRIVERC {
 public:
  void ExecuteCdb(const void* command, uint32_t length, void* data, uint32_t dataLength, uint32_t flags) override {
    SDK_DRIVERC::ExecuteCdb(command, length, data, dataLength, flags);
    if (m_Answer.empty()) return;
    std::string reply = GetLink().GetReplyText() ? GetLink().GetReplyText() : "";
    const std::string from = "<valuecurrent>true</valuecurrent>";
    const size_t at = reply.find(from);
    m_bRewritten = at != std::string::npos;
    if (!m_bRewritten) return;
    reply.replace(at, from.size(), "<valuecurrent>" + m_Answer + "</valuecurrent>");
    GetLink().SetReply(reply.c_str());
  }
  std::string m_Answer;
  bool m_bRewritten = false;
};

TEST_F(PageOutputTest, OnlyTheExactTrueOfThePaperQueryMeansPaper) {
  library_ = scannertest::installScanner("t6100", "driver", "sheets = 3\n");
  auto d = std::make_unique<RewritingDriver>();
  d->NewDriver();
  HandOver(*d);
  d->StartDriver();
  d->SetConnectionString("t6100");
  d->Open("Network");
  d->m_ScanType = 3;
  ASSERT_TRUE(d->ScanPageLoaded(0)) << "S1's own \"true\"";
  for (const auto& [answer, paper] : std::vector<std::pair<std::string, bool>>{
           {"true", true}, {"True", false}, {"TRUE", false}, {"true ", false}, {"yes", false}, {"false", false}}) {
    SCOPED_TRACE("\"" + answer + "\"");
    d->m_Answer = answer;
    d->m_bRewritten = false;
    EXPECT_EQ(d->ScanPageLoaded(0), paper);
    EXPECT_TRUE(d->m_bRewritten) << "the query's reply was the one rewritten";
  }
  d->m_Answer.clear();
  d->Close();
}

// --- The driver-extension files -----------------------------------------------------

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// With S1's driver-extension set-up each page is a TIFF file, copied into
// the page's temporary file, whose name the page tags carry.
TEST_F(PageOutputTest, DriverExtensionPagesComeThroughTheirTemporaryFiles) {
  for (const char* compression : {"none", "lzw"}) {
    SCOPED_TRACE(compression);
    const bool lzw = std::string(compression) == "lzw";
    SDK_DRIVERC& d = OnScanner(std::string("sheets = 2\ndemcompression = ") + compression + "\n", "driverext");
    ASSERT_TRUE(d.IsDemActive());
    Duplex(d, 1, 1, 1);
    // The trace lines of the driver-extension files.
    SDKWriteSettingString("SDKDebugFilters", "DEM", "1");
    SDKDebugFilterC::Load();
    TraceFile trace;
    const std::vector<ScannedPage> pages = ScanBatch(d);
    ASSERT_EQ(pages.size(), 5u);
    std::vector<std::string> files;
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      const ScannedPage& p = pages[i];
      ExpectWhole(p, i);
      EXPECT_TRUE(p.head.rfind("II*", 0) == 0 || p.head.rfind("MM", 0) == 0) << "a TIFF file";
      ASSERT_EQ(p.texts.count(30627), 1u);
      const std::string file = p.texts.at(30627);
      files.push_back(file);
      EXPECT_NE(file.find("/dem"), std::string::npos) << file;
      EXPECT_EQ(file.substr(file.size() - 4), ".tmp");
      EXPECT_EQ(FileBytes(file), std::string(p.delivered.begin(), p.delivered.end())) << "the copy is the file S1 named";
      EXPECT_EQ(p.Long(1761), lzw ? 18 : 17);
      EXPECT_EQ(p.Long(259), lzw ? 5 : 1);
    }
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()).size(), 4u) << "a file of its own for each page";
    const std::string text = trace.text();
    EXPECT_NE(text.find("There are 0 filenames remaining in the queue"), std::string::npos);
    EXPECT_EQ(text.find("There is 1 filename remaining"), std::string::npos);
    // The page start that found no page keeps its file queued; the next
    // batch start drops it.
    EXPECT_EQ(pages.back().error, -4401);
    ASSERT_EQ(d.DemFileQueue.size(), 1u);
    const std::string left = d.DemFileQueue.front();
    EXPECT_TRUE(std::filesystem::exists(left));
    Control("fill");
    d.ScanBatchStart(0);
    EXPECT_TRUE(d.DemFileQueue.empty());
    EXPECT_FALSE(std::filesystem::exists(left));
    d.ScanBatchFinish(0);
  }
}

// A temporary file that cannot be made or written ends the page with -4512
// and leaves nothing queued.
TEST_F(PageOutputTest, ADriverExtensionFileThatCannotBeMadeEndsThePage) {
  SDK_DRIVERC& d = OnScanner("sheets = 4\n", "driverext");
  Duplex(d, 1, 1, 1);
  // Made read-only through the Win32 layer after the page start named it.
  d.ScanBatchStart(0);
  d.ScanPageStart(0);
  ASSERT_EQ(d.DemFileQueue.size(), 1u);
  const std::string path = d.DemFileQueue.front();
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  d.ScanForwardTags(0);
  ScannedPage tags;
  Drain(d, tags);
  int32_t error = 0;
  SDKMsgC* m = nullptr;
  try {
    d.ScanReadFirstData(&m, 0);
  } catch (int32_t e) {
    error = e;
  }
  EXPECT_EQ(error, -4512);
  EXPECT_EQ(m, nullptr);
  EXPECT_TRUE(d.DemFileQueue.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
  try {
    d.ScanPageFinish(0);
  } catch (int32_t) {
  }
  d.ScanBatchFinish(0);

  // No temporary folder: the page start cannot name a file.
  const std::filesystem::path temp = std::filesystem::path(root_) / "temp";
  std::filesystem::remove_all(temp);
  std::ofstream(temp.string()) << "not a folder";
  Control("fill");
  d.ScanBatchStart(0);
  const ScannedPage page = ScanOnePage(d);
  EXPECT_EQ(page.error, -4512);
  EXPECT_TRUE(d.DemFileQueue.empty());
  d.ScanBatchFinish(0);
  std::filesystem::remove(temp);
}

// A copy into the temporary file that the system cuts short (here: the
// process's file-size limit) ends the page with -4512 and leaves nothing
// queued and no file behind.
TEST_F(PageOutputTest, ADriverExtensionCopyWrittenShortEndsThePage) {
  SDK_DRIVERC& d = OnScanner("sheets = 2\n", "driverext");
  Duplex(d, 1, 1, 1);
  d.ScanBatchStart(0);
  d.ScanPageStart(0);
  ASSERT_EQ(d.DemFileQueue.size(), 1u);
  const std::string path = d.DemFileQueue.front();
  d.ScanForwardTags(0);
  ScannedPage tags;
  Drain(d, tags);
  ASSERT_GT(d.ImageBytesRemaining, 100000u) << "a page larger than the limit below";
  SDKWriteSettingString("SDKDebugFilters", "DEM", "1");
  SDKDebugFilterC::Load();
  TraceFile trace;
  // Writes beyond 100,000 bytes fail with EFBIG (the signal ignored): the
  // first chunk of 262,144 bytes is written in part.
  void (*before)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int32_t error = 0;
  uint32_t delivered = 0;
  for (int i = 0; i < 8 && !error; ++i) {
    SDKMsgC* m = nullptr;
    try {
      if (i == 0)
        d.ScanReadFirstData(&m, 0);
      else
        d.ScanReadData(&m, 0);
    } catch (int32_t e) {
      error = e;
    }
    if (m && m->GetType() == SDK_MSG_DATA) delivered += static_cast<SDKMsgDataBaseC*>(m)->m_lLength;
    delete m;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, before);
  EXPECT_EQ(error, -4512);
  EXPECT_EQ(delivered, 0u) << "the cut chunk is not handed out";
  EXPECT_NE(trace.text().find("Wrote 100000 bytes to raw file"), std::string::npos) << "the written count";
  EXPECT_TRUE(d.DemFileQueue.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
  try {
    d.ScanPageFinish(0);
  } catch (int32_t) {
  }
  d.ScanBatchFinish(0);
}

}  // namespace
