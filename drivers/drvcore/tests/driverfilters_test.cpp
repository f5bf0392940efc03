// drvcore's page filters: the chain a page start puts into the filter
// manager, the inversion of bilevel pages, the driver-extension page image
// and the failure exit of the driver filters. The filters are run on the
// test's thread between two queues of their own; the chain is read from the
// manager of a driver on S1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "drvcore/driverfilters.h"
#include "freshdrvcore.h"
#include "modulefolder.h"
#include "vyxtest/oracles.h"
#include "pagefixture.h"
#include "qorb/rtpagemem.h"
#include "roadbatch.h"
#include "sdklib/pagefilters.h"
#include "testlog.h"
#include "trace.h"
#include "win32/folders.h"

namespace {

// --- Running a filter on the test's thread ---------------------------------------------

// One message that left a filter.
struct FiltOut {
  int32_t kind = -1;
  uint16_t tag = 0;
  int64_t value = 0;
  std::string text;
  std::vector<uint8_t> bytes;
};

SDKMsgC* FiltData(const std::vector<uint8_t>& bytes) {
  auto* m = new SDKMsgDataC<8192>;
  if (!bytes.empty()) std::memcpy(m->GetData(), bytes.data(), bytes.size());
  m->m_lLength = static_cast<int32_t>(bytes.size());
  return m;
}

// Feeds the messages and a scan done to the filter, runs its loop to the
// end and answers what it put on.
std::vector<FiltOut> FiltRun(CBaseFilter& filter, const std::vector<SDKMsgC*>& messages) {
  SDKMaxByteQueueC in, out;
  in.SetMaxBytes(0xFFFFFFFFu);
  out.SetMaxBytes(0xFFFFFFFFu);
  filter.SetGetQueue(&in);
  filter.SetPutQueue(&out);
  for (SDKMsgC* m : messages) in.PutBuffer(m, 0);
  in.PutBuffer(new SDKMsgScanDoneC, 0);
  filter.RunFilter();
  std::vector<FiltOut> result;
  while (!out.IsEmpty()) {
    SDKMsgC* m = out.GetBuffer(0, nullptr, 0);
    if (!m) break;
    FiltOut o;
    o.kind = m->GetType();
    switch (o.kind) {
      case SDK_MSG_TAG_LONG:
        o.tag = static_cast<SDKMsgTagLongC*>(m)->m_wTag;
        o.value = static_cast<SDKMsgTagLongC*>(m)->m_lValue;
        break;
      case SDK_MSG_TAG_ASCII:
        o.tag = static_cast<SDKMsgTagAsciiC*>(m)->m_wTag;
        o.text = static_cast<SDKMsgTagAsciiC*>(m)->GetText();
        break;
      case SDK_MSG_ERROR: o.value = static_cast<SDKMsgErrorC*>(m)->m_lError; break;
      case SDK_MSG_DATA: {
        auto* d = static_cast<SDKMsgDataBaseC*>(m);
        o.bytes.assign(d->GetData(), d->GetData() + d->m_lLength);
        break;
      }
      default: break;
    }
    result.push_back(std::move(o));
    delete m;
  }
  // The queues end here; the filter must not reach them afterwards.
  filter.SetGetQueue(nullptr);
  filter.SetPutQueue(nullptr);
  return result;
}

// The data of each window that left a filter, in order.
std::vector<std::vector<uint8_t>> FiltPages(const std::vector<FiltOut>& out) {
  std::vector<std::vector<uint8_t>> pages;
  for (const FiltOut& o : out) {
    if (o.kind == SDK_MSG_WINDOW_START) pages.emplace_back();
    if (o.kind == SDK_MSG_DATA && !pages.empty()) pages.back().insert(pages.back().end(), o.bytes.begin(), o.bytes.end());
  }
  return pages;
}

std::vector<int32_t> FiltChunks(const std::vector<FiltOut>& out) {
  std::vector<int32_t> chunks;
  for (const FiltOut& o : out)
    if (o.kind == SDK_MSG_DATA) chunks.push_back(static_cast<int32_t>(o.bytes.size()));
  return chunks;
}

std::vector<uint8_t> FiltComplement(std::vector<uint8_t> bytes) {
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
  return bytes;
}

// The names of the filters a grouper holds, in chain order.
struct FiltChainPeek : CFilterGrouper {
  static std::vector<std::string> Names(CFilterGrouper& grouper) {
    std::vector<std::string> names;
    for (CFilterNode* node = grouper.*(&FiltChainPeek::m_pHead); node; node = node->m_pNext)
      names.push_back(node->m_pFilter->GetName());
    return names;
  }
};

// --- The chain of a page start ------------------------------------------------------------

struct ChainCase {
  const char* name;
  const char* library;
  int32_t scanType, duplexAutomatic, blankDetection;
  std::vector<std::string> chain;
};
void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class FilterChainTest : public PageTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(FilterChainTest, APageStartPutsTheDriversFiltersInOrder) {
  const ChainCase& c = GetParam();
  SDK_DRIVERC& d = OnScanner("", c.library);
  EXPECT_EQ(d.IsDemActive(), std::string(c.library) == "driverext") << "the interfaceopen reply's piddriverext";
  OfferAllScanTypes(d);
  // Automatic duplex is a setting of a scanner with a flatbed.
  d.SetCapability(SDKCap::kPaperSourceFlatbed, true);
  d.m_ScanType = c.scanType;
  d.m_DuplexAutomatic = c.duplexAutomatic;
  d.m_BlankDetection = c.blankDetection;
  ASSERT_EQ(d.m_ScanType.GetValue(), c.scanType);
  ASSERT_EQ(d.m_DuplexAutomatic.GetValue(), c.duplexAutomatic);
  ASSERT_EQ(d.m_BlankDetection.GetValue(), c.blankDetection);
  // What a page before left in the manager goes first.
  d.m_FilterManager.AddFilter(new CFilterInvert);
  d.m_FilterManager.AddFilter(new CInvertFilter);
  d.m_bMainFilterAdded = false;
  d.AddCustomFilters();
  EXPECT_EQ(FiltChainPeek::Names(d.m_FilterManager), c.chain);
  EXPECT_TRUE(d.m_bMainFilterAdded) << "no main filter for the page";
  d.m_FilterManager.RemoveAll();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterChainTest,
    ::testing::Values(
        ChainCase{"SimplexAlone", "driver", 3, 0, 0, {"CFilterInvert"}},
        ChainCase{"DuplexWithoutAutomatic", "driver", 4, 0, 0, {"CFilterInvert"}},
        ChainCase{"AutomaticDuplex", "driver", 4, 1, 0, {"CFilterInvert", "CDeleteBlankPageFilter"}},
        ChainCase{"AutomaticOnSimplex", "driver", 3, 1, 0, {"CFilterInvert"}},
        ChainCase{"BlankDetection", "driver", 3, 0, 2, {"CFilterInvert", "CDeleteBlankPageFilter"}},
        ChainCase{"DriverExtension", "driverext", 3, 0, 0, {"CFilterInvert", "CFilterDEMImage"}},
        ChainCase{"AllThree", "driverext", 4, 1, 1, {"CFilterInvert", "CDeleteBlankPageFilter", "CFilterDEMImage"}}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// --- Inversion -----------------------------------------------------------------------------

TEST(FilterInvertTest, ComplementsTheOddTailAndTheWords) {
  // From nothing to three 32-byte vectors, with every tail of bytes and of
  // a 16-byte half vector.
  for (int32_t n = 0; n <= 100; ++n) {
    std::vector<uint8_t> bytes(n);
    for (int32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 5);
    const std::vector<uint8_t> expected = FiltComplement(bytes);
    // At an odd address too: the vectors need no alignment; the bytes around
    // the buffer stay as they were.
    std::vector<uint8_t> buffer(n + 2, 0x5A);
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + 1);
    CFilterInvert::Complement(buffer.data() + 1, n);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 1, buffer.end() - 1), expected) << n << " bytes";
    EXPECT_EQ(buffer.front(), 0x5A) << n;
    EXPECT_EQ(buffer.back(), 0x5A) << n;
  }
}

struct InvertCase {
  const char* name;
  std::vector<std::pair<uint16_t, int32_t>> tags;  // before the first data
  bool inverted;
};
void PrintTo(const InvertCase& c, std::ostream* out) { *out << c.name; }

class FilterInvertPageTest : public ::testing::TestWithParam<InvertCase> {};

TEST_P(FilterInvertPageTest, DecidesFromTheTagsOfTheWindow) {
  const InvertCase& c = GetParam();
  const std::vector<uint8_t> first = {0x00, 0x0F, 0xF0, 0xFF, 0x5A};
  const std::vector<uint8_t> second = {0x12, 0x34, 0x56};
  std::vector<SDKMsgC*> in = {new SDKMsgWindowStartC(1)};
  for (auto [tag, value] : c.tags) in.push_back(new SDKMsgTagLongC(tag, value));
  in.push_back(FiltData(first));
  in.push_back(FiltData(second));
  in.push_back(new SDKMsgWindowDoneC);
  CFilterInvert filter;
  const std::vector<FiltOut> out = FiltRun(filter, in);
  ASSERT_EQ(out.size(), in.size() + 1);
  // Every message goes on, in order, the tags unchanged.
  for (size_t i = 0; i < c.tags.size(); ++i) {
    EXPECT_EQ(out[1 + i].tag, c.tags[i].first);
    EXPECT_EQ(out[1 + i].value, c.tags[i].second);
  }
  const std::vector<std::vector<uint8_t>> pages = FiltPages(out);
  ASSERT_EQ(pages.size(), 1u);
  std::vector<uint8_t> all = first;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(pages[0], c.inverted ? FiltComplement(all) : all);
  EXPECT_EQ(filter.GetMode(), c.inverted ? CFilterInvert::kInvert : CFilterInvert::kPass);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterInvertPageTest,
    ::testing::Values(InvertCase{"BilevelUncompressed", {{258, 1}, {277, 1}, {259, 1}}, true},
                      InvertCase{"NoTagsAtAll", {}, true},
                      InvertCase{"Group4", {{258, 1}, {277, 1}, {259, 4}}, false},
                      InvertCase{"Gray", {{258, 8}, {277, 1}, {259, 1}}, false},
                      InvertCase{"Rgb", {{258, 8}, {277, 3}, {259, 1}}, false},
                      InvertCase{"Jpeg", {{258, 8}, {277, 1}, {259, 6}}, false},
                      InvertCase{"BilevelLzw", {{258, 1}, {277, 1}, {259, 5}}, false}),
    [](const ::testing::TestParamInfo<InvertCase>& info) { return std::string(info.param.name); });

// The decision holds for the window; the next window decides anew.
TEST(FilterInvertTest, TagsAfterTheFirstDataChangeNothingUntilTheNextWindow) {
  const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  CFilterInvert filter;
  const std::vector<FiltOut> out = FiltRun(
      filter, {new SDKMsgWindowStartC(1), new SDKMsgTagLongC(258, 8), FiltData(bytes), new SDKMsgTagLongC(258, 1),
               FiltData(bytes), new SDKMsgWindowDoneC,
               // Bilevel at first; then said to be Group 4.
               new SDKMsgWindowStartC(-1), FiltData(bytes), new SDKMsgTagLongC(259, 4), FiltData(bytes),
               new SDKMsgWindowDoneC,
               // A window without tags starts from the defaults again.
               new SDKMsgWindowStartC(1), new SDKMsgTagLongC(258, 8), new SDKMsgWindowDoneC,
               new SDKMsgWindowStartC(-1), FiltData(bytes), new SDKMsgWindowDoneC});
  const std::vector<std::vector<uint8_t>> pages = FiltPages(out);
  ASSERT_EQ(pages.size(), 4u);
  std::vector<uint8_t> twice = bytes;
  twice.insert(twice.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(pages[0], twice) << "grey at the first data";
  EXPECT_EQ(pages[1], FiltComplement(twice)) << "bilevel at the first data";
  EXPECT_TRUE(pages[2].empty());
  EXPECT_EQ(pages[3], FiltComplement(bytes)) << "reset at the window start";
}

// --- The driver-extension page image -------------------------------------------------------

class FilterDemTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    SDKWriteSettingString("SDKDebugFilters", "DEM", "1");
    SDKDebugFilterC::Load();
    driver_.reset(new SDK_DRIVERC);
  }
  // A file of n bytes (a pattern) in the test's folder.
  std::string File(const std::string& name, size_t n, std::vector<uint8_t>* bytes = nullptr) {
    const std::string path = root_ + "/" + name;
    std::vector<uint8_t> content(n);
    for (size_t i = 0; i < n; ++i) content[i] = static_cast<uint8_t>((i * 131) >> 3);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());
    if (bytes) *bytes = content;
    return path;
  }
  // A window with the page tags of a driver-extension page (the file name
  // when one is given) and two data messages of the scanner.
  static void Window(std::vector<SDKMsgC*>& in, int32_t window, int32_t size, const std::string& file) {
    in.push_back(new SDKMsgWindowStartC(window));
    in.push_back(new SDKMsgTagLongC(259, 1));
    in.push_back(new SDKMsgTagLongC(1764, size));
    if (!file.empty()) in.push_back(new SDKMsgTagAsciiC(30627, file.c_str()));
    in.push_back(new SDKMsgTagAsciiC(305, "scanner"));
    in.push_back(FiltData({0xAA, 0xBB, 0xCC}));
    in.push_back(FiltData({0xDD}));
    in.push_back(new SDKMsgWindowDoneC);
  }
  std::vector<FiltOut> RunDem(const std::vector<SDKMsgC*>& in) {
    CFilterDEMImage filter(driver_.get());
    return FiltRun(filter, in);
  }
};

TEST_F(FilterDemTest, TheFileReplacesTheScannersDataInBlocksAndIsDeleted) {
  std::vector<uint8_t> content;
  const std::string path = File("dem1.tmp", 20000, &content);
  TraceFile trace;
  std::vector<SDKMsgC*> in;
  Window(in, 1, 20000, path);
  const std::vector<FiltOut> out = RunDem(in);
  EXPECT_EQ(FiltChunks(out), (std::vector<int32_t>{8192, 8192, 3616}));
  ASSERT_EQ(FiltPages(out).size(), 1u);
  EXPECT_TRUE(FiltPages(out)[0] == content) << "the file's bytes, not the scanner's";
  bool nameTag = false, otherText = false;
  for (const FiltOut& o : out) {
    nameTag |= o.kind == SDK_MSG_TAG_ASCII && o.tag == 30627;
    otherText |= o.kind == SDK_MSG_TAG_ASCII && o.tag == 305;
  }
  EXPECT_FALSE(nameTag) << "the file name stays in the filter";
  EXPECT_TRUE(otherText);
  // The data comes before the window done.
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2].kind, SDK_MSG_WINDOW_DONE);
  EXPECT_EQ(out.back().kind, SDK_MSG_SCAN_DONE);
  EXPECT_FALSE(std::filesystem::exists(path));
  const std::string text = trace.text();
  EXPECT_NE(text.find("Read 8192 bytes; 11808 remaining"), std::string::npos);
  EXPECT_NE(text.find("Read 3616 bytes; 0 remaining"), std::string::npos);
  EXPECT_NE(text.find("Deleting dem file " + path), std::string::npos);
  EXPECT_NE(text.find("...deleted."), std::string::npos);
  EXPECT_EQ(text.find("WARNING: The filesize"), std::string::npos);
}

TEST_F(FilterDemTest, TheImageSizeGovernsTheTransfer) {
  struct SizeCase {
    size_t file;
    int32_t image;
    size_t delivered;
    bool warning, readError;
  };
  for (const SizeCase& c : {SizeCase{25000, 20000, 20000, true, false}, SizeCase{5000, 20000, 5000, true, true},
                            // No image size (no or a broken image report): the whole file.
                            SizeCase{100, 0, 100, true, false}, SizeCase{20000, 0, 20000, true, false},
                            SizeCase{100, -5, 0, true, false},
                            SizeCase{8192, 8192, 8192, false, false}}) {
    SCOPED_TRACE(std::to_string(c.file) + " bytes, image size " + std::to_string(c.image));
    std::vector<uint8_t> content;
    const std::string path = File("size.tmp", c.file, &content);
    TraceFile trace;
    std::vector<SDKMsgC*> in;
    Window(in, 1, c.image, path);
    const std::vector<FiltOut> out = RunDem(in);
    ASSERT_EQ(FiltPages(out).size(), 1u);
    EXPECT_TRUE(FiltPages(out)[0] == std::vector<uint8_t>(content.begin(), content.begin() + c.delivered));
    const std::string text = trace.text();
    char warning[128];
    std::snprintf(warning, sizeof warning, "WARNING: The filesize(%d) does not match the <reportimage> image size(%d)",
                  static_cast<int>(c.file), c.image);
    EXPECT_EQ(text.find(warning) != std::string::npos, c.warning) << text;
    EXPECT_EQ(text.find("Error reading file(") != std::string::npos, c.readError);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(FilterDemTest, TheSettingKeepsTheFile) {
  SDKWriteSettingString("drvcore", "DEM.DeleteTempImage", "0");
  SDKResetSettingsCache();
  const std::string path = File("kept.tmp", 3000);
  TraceFile trace;
  std::vector<SDKMsgC*> in;
  Window(in, 1, 3000, path);
  const std::vector<FiltOut> out = RunDem(in);
  EXPECT_EQ(FiltChunks(out), std::vector<int32_t>{3000});
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_NE(trace.text().find("Deleting dem file " + path), std::string::npos) << "written all the same";
  EXPECT_EQ(trace.text().find("...deleted."), std::string::npos);
}

// The scanner's data passes whenever no usable file is named.
TEST_F(FilterDemTest, PagesWithoutAFileKeepTheScannersData) {
  std::vector<uint8_t> content;
  const std::string path = File("named.tmp", 10, &content);
  const std::string missing = root_ + "/missing.tmp";
  const std::string tooLong = root_ + "/" + std::string(300, 'x');
  std::vector<SDKMsgC*> in;
  Window(in, 1, 10, path);
  Window(in, -1, 4, "");          // no tag 30627 after a page with one
  Window(in, 1, 4, tooLong);      // a name that does not fit
  Window(in, -1, 10, missing);    // a file that cannot be opened: no data
  const std::vector<FiltOut> out = RunDem(in);
  const std::vector<std::vector<uint8_t>> pages = FiltPages(out);
  ASSERT_EQ(pages.size(), 4u);
  const std::vector<uint8_t> scanner = {0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(pages[0], content);
  EXPECT_EQ(pages[1], scanner);
  EXPECT_EQ(pages[2], scanner);
  EXPECT_TRUE(pages[3].empty());
  size_t windowsDone = 0;
  for (const FiltOut& o : out) windowsDone += o.kind == SDK_MSG_WINDOW_DONE;
  EXPECT_EQ(windowsDone, 4u);
}

// The format block and the window counter of the driver filters.
TEST_F(FilterDemTest, TheFormatBlockKeepsTheTagsThatPass) {
  CFilterDEMImage filter(driver_.get());
  std::vector<SDKMsgC*> in = {new SDKMsgWindowStartC(1)};
  const std::vector<std::pair<uint16_t, int32_t>> tags = {{256, 2550}, {257, 3300}, {258, 1},   {259, 4},
                                                          {262, 0},    {277, 1},    {284, 1},   {286, 12},
                                                          {287, 34},   {1300, 4},   {1690, -1}, {30588, 7}};
  for (auto [tag, value] : tags) in.push_back(new SDKMsgTagLongC(tag, value));
  in.push_back(new SDKMsgTagRatC(282, 3000, 10));
  in.push_back(new SDKMsgWindowDoneC);
  in.push_back(new SDKMsgWindowStartC(-1));
  in.push_back(new SDKMsgWindowDoneC);
  const std::vector<FiltOut> out = FiltRun(filter, in);
  EXPECT_EQ(out.size(), in.size() + 1) << "everything goes on";
  const CommonFilterFormat& f = filter.GetCommonFormat();
  EXPECT_EQ(f.ImageWidth, 2550);
  EXPECT_EQ(f.ImageLength, 3300);
  EXPECT_EQ(f.BitsPerSample, 1);
  EXPECT_EQ(f.Compression, 4);
  EXPECT_EQ(f.Photometric, 0);
  EXPECT_EQ(f.SamplesPerPixel, 1);
  EXPECT_EQ(f.Planar, 1);
  EXPECT_EQ(f.XPosition, 12);
  EXPECT_EQ(f.YPosition, 34);
  EXPECT_EQ(f.ScanType, 4);
  EXPECT_EQ(f.Window, -1);
  EXPECT_EQ(f.Tag30588, 7);
  EXPECT_EQ(f.XResolution, 300);
  EXPECT_EQ(filter.GetWindowCounter(), 2);
  EXPECT_TRUE(filter.IsStopped()) << "the scan done stops it";

  // The block as a trace record: 13 big-endian dwords, 30588, 284 and 1300
  // left out.
  TraceFile trace;
  filter.DumpCommonFilterData();
  const std::string text = trace.text();
  EXPECT_NE(text.find("Common Filter Data for CFilterEx"), std::string::npos) << text;
  EXPECT_NE(text.find("Dump of \"CommonFilterData\" (52 bytes):"), std::string::npos) << text;
  const std::vector<std::pair<const char*, int32_t>> rows = {
      {"BitsPerSample", 1}, {"SamplesPerPixel", 1}, {"XPosition", 12},   {"YPosition", 34},
      {"ImageWidth", 2550}, {"ImageLength", 3300}, {"XResolution", 300}, {"Window", -1},
      {"Photometric", 0},   {"Compression", 4},    {"ScannerBitsPerPixel", 0},
      {"ScannerResolution", 0}, {"pStream", 0}};
  for (size_t i = 0; i < rows.size(); ++i) {
    char row[96];
    std::snprintf(row, sizeof row, "%-3d dword %-25s %-10d ", static_cast<int>(4 * i), rows[i].first, rows[i].second);
    EXPECT_NE(text.find(row), std::string::npos) << row;
  }
}

// A read of a module's output that fails for another reason than the end
// of the data throws the module-read kind with the high 16 bits of the
// result.
TEST_F(FilterDemTest, AFailedModuleReadThrowsItsOwnKind) {
  CFilterDEMImage filter(driver_.get());
  unsigned char buffer[16];
  try {
    filter.ReadModuleData(0x7FFF1234, buffer, sizeof buffer, 42);
    ADD_FAILURE() << "no reader has that handle";
  } catch (const FilterModuleReadError& e) {
    EXPECT_EQ(e.high, 0xFFFF) << "a plain error";
  }
}

// A driver filter that fails at its first data message.
class FiltFailing : public CFilterEx {
 public:
  using CFilterEx::CFilterEx;
  const char* GetName() override { return "FiltFailing"; }
  int32_t DataMessage(SDKMsgC* message) override {
    if (IsStopped() || ManagerError()) return Pass(message);
    RaiseError(-4512, message);
    return 0;
  }
  void MarkStopped() override { m_bStopped = true; }
};

// The failure exit: the error goes downstream and into the manager; from
// then on every window done tells the scan queue it is finished.
TEST_F(FilterDemTest, RaiseErrorStopsTheScanInOrder) {
  TraceFile trace;
  FiltFailing filter(driver_.get());
  const std::vector<FiltOut> out =
      FiltRun(filter, {new SDKMsgWindowStartC(1), FiltData({1, 2}), FiltData({3}), new SDKMsgWindowDoneC});
  std::vector<int32_t> kinds;
  for (const FiltOut& o : out) kinds.push_back(o.kind);
  EXPECT_EQ(kinds, (std::vector<int32_t>{SDK_MSG_WINDOW_START, SDK_MSG_ERROR, SDK_MSG_DATA, SDK_MSG_WINDOW_DONE,
                                         SDK_MSG_SCAN_DONE}));
  EXPECT_EQ(out[1].value, -4512);
  EXPECT_EQ(out[2].bytes, std::vector<uint8_t>{3}) << "later data passes";
  EXPECT_TRUE(filter.IsStopped());
  EXPECT_EQ(driver_->m_FilterManager.GetUserValue(), -4512);
  const std::string text = trace.text();
  EXPECT_NE(text.find("CFilterEx::RaiseError( iError = -4512 )"), std::string::npos);
  EXPECT_NE(text.find("CFilterEx::PutBuffer::SDK_MSG_ERROR - 0xffffee60 (-4512)"), std::string::npos);
  EXPECT_NE(text.find("CFilterEx calling FinishedWindow"), std::string::npos);
  EXPECT_NE(text.find("CFilterEx::PutBuffer::SDK_MSG_DATA - size(1)"), std::string::npos);
}

}  // namespace

// --- Through the runtime ------------------------------------------------------------------

namespace {

// The temporary files of the driver-extension path in the temporary folder.
std::vector<std::string> FiltDemFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(win32::tempFolder())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("dem", 0) == 0 && entry.path().extension() == ".tmp") files.push_back(entry.path().string());
  }
  return files;
}

std::vector<uint8_t> FiltFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The batch opens the drvcore module through the runtime: it starts as in a
// fresh process, reading this test's settings (DEM.DeleteTempImage) instead
// of those of the test that loaded it first.
class FilterRoadTest : public PageTest {
  FreshDrvcore fresh_;
};

// With S1's driver-extension set-up each page reaches the application as
// the TIFF file S1 named, which libtiff reads to S1's raw page; the
// temporary files go after their pages unless the setting keeps them.
TEST_F(FilterRoadTest, DriverExtensionPagesArriveAsTheirTiffFiles) {
  struct DemCase {
    const char* compression;
    bool deleteFiles;
  };
  for (const DemCase& c : {DemCase{"none", true}, DemCase{"lzw", false}}) {
    SCOPED_TRACE(c.compression);
    const std::string config = std::string("sheets = 2\ndemcompression = ") + c.compression + "\n";
    // S1's raw pages, then its TIFF files, through the driver's own hooks.
    std::vector<ScannedPage> raw, tiffs;
    {
      // The driver prefers the driver-extension library while it is there.
      if (!library_.empty()) std::filesystem::remove(std::filesystem::path(library_).parent_path() / "driverext.dll");
      SDK_DRIVERC& d = OnScanner(config + "delivery = file\n", "driver");
      Duplex(d, 1, 1, 1);
      raw = ScanBatch(d);
      OnScanner(config, "driverext");
      Duplex(*driver_, 1, 1, 1);
      ASSERT_TRUE(driver_->IsDemActive());
      tiffs = ScanBatch(*driver_);
      driver_.reset();
    }
    ASSERT_EQ(raw.size(), 5u);
    ASSERT_EQ(tiffs.size(), 5u);
    for (const std::string& f : FiltDemFiles()) std::filesystem::remove(f);
    SDKWriteSettingString("drvcore", "DEM.DeleteTempImage", c.deleteFiles ? "1" : "0");
    library_ = scannertest::installScanner("t6100", "driverext", config);
    std::filesystem::remove(std::filesystem::path(library_).parent_path() / "scanner.state");

    int32_t error = 0;
    RoadBatch batch;
    batch.maxPages = 8;
    const std::vector<RoadPage> pages = ScanRoadBatch(batch, error);
    EXPECT_EQ(error, VYX_ERR_NOPAGE);
    ASSERT_EQ(pages.size(), 4u);
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      const RoadPage& p = pages[i];
      size_t match = tiffs.size();
      for (size_t j = i % 2; j + 1 < tiffs.size(); j += 2)
        if (tiffs[j].delivered == p.data) match = j;
      ASSERT_LT(match, tiffs.size()) << p.data.size() << " bytes are no TIFF file S1 named for this side";
      EXPECT_EQ(p.Long(1764), static_cast<int64_t>(p.data.size()));
      EXPECT_EQ(p.Long(259), std::string(c.compression) == "lzw" ? 5 : 1);
      const std::vector<oracle::TiffPage> read = oracle::ReadTiff(p.data);
      const oracle::TiffPage page = read.empty() ? oracle::TiffPage{} : read[0];
      const std::vector<uint8_t> rows = oracle::WhiteIsOne(page);
      EXPECT_EQ(page.width, 2550u);
      EXPECT_EQ(page.length, 3300u);
      EXPECT_TRUE(rows == raw[match].delivered) << "libtiff reads S1's raw page";
    }
    // The file of the page start that found no page may still wait for
    // the next batch; every page's file went, or stayed with its bytes.
    const std::vector<std::string> left = FiltDemFiles();
    if (c.deleteFiles) {
      EXPECT_LE(left.size(), 1u);
    } else {
      size_t kept = 0;
      for (const std::string& f : left) {
        const std::vector<uint8_t> bytes = FiltFileBytes(f);
        kept += std::any_of(pages.begin(), pages.end(), [&](const RoadPage& p) { return p.data == bytes; });
      }
      EXPECT_GE(kept, pages.size()) << "each page's file kept";
    }
  }
}

}  // namespace

// --- The compression filter ------------------------------------------------------------------

namespace {

// Messages of the tests that count their live objects: each one the filter
// took is put on (and deleted by FiltRun) or deleted by the filter; a
// second deletion is ASan's.
int g_filtLive = 0;

template <class M>
struct FiltCounted : M {
  template <class... A>
  explicit FiltCounted(A... args) : M(args...) {
    ++g_filtLive;
  }
  ~FiltCounted() override { --g_filtLive; }
};

SDKMsgC* CountedData(const std::vector<uint8_t>& bytes) {
  auto* m = new FiltCounted<SDKMsgDataC<8192>>;
  if (!bytes.empty()) std::memcpy(m->GetData(), bytes.data(), bytes.size());
  m->m_lLength = static_cast<int32_t>(bytes.size());
  return m;
}
SDKMsgC* CountedLong(uint16_t tag, int32_t value) { return new FiltCounted<SDKMsgTagLongC>(tag, intptr_t{value}); }

// A data message that notes, when it goes, whether the filter watched
// holds the page-memory lock.
const CFilterCompress* g_lockWatched = nullptr;
std::vector<bool> g_lockSeen;
struct LockProbeData : FiltCounted<SDKMsgDataC<8192>> {
  ~LockProbeData() override {
    if (g_lockWatched) g_lockSeen.push_back(g_lockWatched->HoldsLock());
  }
};

// A page of the compression tests: its format and its data blocks.
struct CompressPage {
  int32_t window = 1;
  int32_t in = 1, out = 4, quality = 0;
  int32_t width = 64, length = 40, bits = 1, samples = 1, photometric = 0;
  int32_t x = 5, y = 6;
  std::vector<std::vector<uint8_t>> blocks;
};

// The tags of a page window, then its data, then its window done.
void CompressWindow(std::vector<SDKMsgC*>& in, const CompressPage& p) {
  in.push_back(new FiltCounted<SDKMsgWindowStartC>(p.window));
  for (auto [tag, value] : std::vector<std::pair<uint16_t, int32_t>>{
           {256, p.width}, {257, p.length}, {258, p.bits}, {277, p.samples}, {262, p.photometric}, {284, 1},
           {259, p.in}, {30600, p.out}, {30588, 7}, {5002, p.quality}, {1707, 3}, {286, p.x}, {287, p.y}})
    in.push_back(CountedLong(tag, value));
  in.push_back(new FiltCounted<SDKMsgTagRatC>(282, 3000, 10));
  for (const auto& block : p.blocks) in.push_back(CountedData(block));
  in.push_back(new FiltCounted<SDKMsgWindowDoneC>);
}

// A page's bytes cut into blocks of at most n.
std::vector<std::vector<uint8_t>> CompressBlocks(const std::vector<uint8_t>& bytes, size_t n) {
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t at = 0; at < bytes.size(); at += n)
    blocks.emplace_back(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + n));
  return blocks;
}

// What the recording bridge received.
struct BridgeCall {
  uint32_t code;
  intptr_t lParam1, lParam2;
  std::string text;
};
std::vector<BridgeCall> BridgeCalls() {
  std::vector<BridgeCall> calls;
  for (const qt::Event& e : qt::events())
    if (e.module == "BRIDGEFROM") calls.push_back({VyxMessageCode(e.message), e.lParam1, e.lParam2, e.text});
  return calls;
}
size_t BridgeCount(uint32_t code) {
  size_t n = 0;
  for (const BridgeCall& c : BridgeCalls()) n += c.code == code;
  return n;
}
// The tags set on the bridge, as "tag=value" (rationals "tag=n/d").
std::vector<std::string> BridgeTags() {
  std::vector<std::string> tags;
  bool started = false;
  for (const BridgeCall& c : BridgeCalls()) {
    // From the start on the page to the opening of its output, where the
    // module begins to tell itself its own tags.
    if (c.code == VYX_DRV_SDRIVER) started = true;
    if (c.code == VYX_DRV_SSTACK) break;
    if (!started) continue;
    if (c.code == VYX_TAG_SET_LONG)
      tags.push_back(std::to_string(VyxLow16(c.lParam1)) + "=" + std::to_string(static_cast<int32_t>(c.lParam2)));
    if (c.code == VYX_TAG_SET_RATIONAL) tags.push_back(std::to_string(VyxLow16(c.lParam1)) + "=" + c.text);
  }
  return tags;
}

// The recording bridge's 1000 bytes.
std::vector<uint8_t> BridgeBytes() {
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

class FilterCompressTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    driver_.reset(new SDK_DRIVERC);
    qt::clear();
    g_filtLive = 0;
  }
  void TearDown() override {
    EXPECT_EQ(g_filtLive, 0) << "every message put on or deleted";
    qt::clear();
    JobTest::TearDown();
  }
  std::vector<FiltOut> Run(CFilterCompress& filter, const std::vector<SDKMsgC*>& in) {
    const std::vector<FiltOut> out = FiltRun(filter, in);
    EXPECT_EQ(g_filtLive, 0) << "every message put on or deleted";
    EXPECT_FALSE(filter.HoldsLock());
    EXPECT_EQ(filter.GetPage(), 0);
    return out;
  }
  // The driver's page-memory lock is free (taken and given back here).
  bool LockIsFree() {
    auto taken = std::async(std::launch::async, [this] {
      driver_->m_LockManager.Lock();
      driver_->m_LockManager.Unlock();
    });
    if (taken.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
    driver_->m_LockManager.Unlock();  // lets the waiter end
    return false;
  }
};

std::vector<uint16_t> LongTagsOut(const std::vector<FiltOut>& out) {
  std::vector<uint16_t> tags;
  for (const FiltOut& o : out)
    if (o.kind == SDK_MSG_TAG_LONG) tags.push_back(o.tag);
  return tags;
}

// Input equal to output: the page announces its compression and passes as
// it came, without a page, the lock or the bridge.
TEST_F(FilterCompressTest, EqualCompressionsPassTheDataUnchanged) {
  SDKModuleFolderWithout folder("bridgefrom", DRVCORE_RECBRIDGE);
  CompressPage p;
  p.in = p.out = 4;
  p.blocks = {{1, 2, 3}, {4, 5}};
  std::vector<SDKMsgC*> in;
  CompressWindow(in, p);
  CFilterCompress filter(driver_.get(), 1, 1);
  const std::vector<FiltOut> out = Run(filter, in);
  EXPECT_EQ(FiltPages(out), (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4, 5}}));
  // 259 = 4 once, announced before the first data.
  const std::vector<uint16_t> tags = LongTagsOut(out);
  EXPECT_EQ(std::count(tags.begin(), tags.end(), 259), 1);
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i].kind == SDK_MSG_TAG_LONG && out[i].tag == 259) {
      EXPECT_EQ(out[i].value, 4);
      ASSERT_LT(i + 1, out.size());
      EXPECT_EQ(out[i + 1].kind, SDK_MSG_DATA);
    }
  EXPECT_TRUE(BridgeCalls().empty()) << "no module";
  EXPECT_TRUE(LockIsFree());
}

// The driver's constructor traces the process's affinity masks; the one
// that takes both codes does not.
TEST_F(FilterCompressTest, TheConstructorsAndTheConversionCode) {
  TraceFile trace;
  {
    CFilterCompress filter(driver_.get());
    EXPECT_EQ(filter.ConversionCode(), 0x0101);
  }
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  char line[128];
  std::snprintf(line, sizeof line, "GetProcessAffinityMask(p: 0x%x, pm: 0x%x, sm:0x%x)",
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetCurrentProcess())),
                static_cast<uint32_t>(process), static_cast<uint32_t>(system));
  EXPECT_EQ(trace.count(line), 1u) << trace.text();
  CFilterCompress given(driver_.get(), 0x1204, 0x0306);
  EXPECT_EQ(given.GetInCompression(), 0x1204);
  EXPECT_EQ(given.ConversionCode(), 0x0406) << "the low bytes of both";
  EXPECT_EQ(trace.count("GetProcessAffinityMask("), 1u);
}

// The compression tags stay in the filter; the others go on.
TEST_F(FilterCompressTest, TheCompressionTagsNeverLeaveTheFilter) {
  SDKModuleFolderWithout folder("bridgefrom", DRVCORE_RECBRIDGE);
  std::vector<SDKMsgC*> in;
  CompressPage converting;
  converting.blocks = {std::vector<uint8_t>(320, 0x0F)};
  CompressWindow(in, converting);
  CompressPage plain;
  plain.window = -1;
  plain.out = 1;
  plain.blocks = {{9}};
  CompressWindow(in, plain);
  CFilterCompress filter(driver_.get());
  const std::vector<FiltOut> out = Run(filter, in);
  const std::vector<uint16_t> tags = LongTagsOut(out);
  for (uint16_t gone : {30600, 30588}) EXPECT_EQ(std::count(tags.begin(), tags.end(), gone), 0) << gone;
  for (uint16_t kept : {284, 1707, 5002, 277}) EXPECT_EQ(std::count(tags.begin(), tags.end(), kept), 2) << kept;
  EXPECT_EQ(std::count(tags.begin(), tags.end(), 256), 3) << "and once more before the bridge's data";
  // 259 only as the filter announces it, once a window.
  std::vector<int64_t> announced;
  for (const FiltOut& o : out)
    if (o.kind == SDK_MSG_TAG_LONG && o.tag == 259) announced.push_back(o.value);
  EXPECT_EQ(announced, (std::vector<int64_t>{4, 1}));
  EXPECT_EQ(filter.GetInCompression(), 1);
  EXPECT_EQ(filter.GetOutCompression(), 1);
  EXPECT_EQ(filter.GetWindowCount(), 3);
  EXPECT_EQ(filter.GetPlanar(), 1);
  const std::vector<std::vector<uint8_t>> pages = FiltPages(out);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], BridgeBytes()) << "the bridge's output replaces the page";
  EXPECT_EQ(pages[1], std::vector<uint8_t>{9});
}

// Output compression 6: the quality factor picks the quantisation the
// bridge gets; a factor outside 1 to 7 is taken as 4.
TEST_F(FilterCompressTest, TheQualityFactorGivesTheQuantization) {
  SDKModuleFolderWithout folder("bridgefrom", DRVCORE_RECBRIDGE);
  const std::vector<std::pair<int32_t, int32_t>> cases = {{0, 0}, {1, 10}, {2, 7}, {3, 4}, {5, -4}, {7, -10}, {9, 0}};
  for (auto [quality, quantization] : cases) {
    SCOPED_TRACE("quality factor " + std::to_string(quality));
    qt::clear();
    CompressPage p;
    p.out = 6;
    p.quality = quality;
    p.bits = 8;
    p.photometric = 1;
    p.blocks = {std::vector<uint8_t>(64 * 40, 0x80)};
    std::vector<SDKMsgC*> in;
    CompressWindow(in, p);
    CFilterCompress filter(driver_.get());
    const std::vector<FiltOut> out = Run(filter, in);
    const std::string q = "4992=" + std::to_string(quantization);
    EXPECT_EQ(BridgeTags(), (std::vector<std::string>{"277=1", "258=8", "262=1", "284=1", "259=6", q, "282=300/1",
                                                      "283=300/1", "286=5", "287=6", "256=64", "257=40", "274=1"}));
    if (quality < 1 || quality > 7) {
      EXPECT_EQ(filter.GetQFactor(), 4) << "kept so";
    }
    EXPECT_EQ(FiltPages(out), std::vector<std::vector<uint8_t>>{BridgeBytes()});
  }
}

// Each converting window loads the bridge once, starts it on the window's
// page and unloads it once; the width and length go out before its data.
TEST_F(FilterCompressTest, TheBridgeIsLoadedAndUnloadedOncePerWindow) {
  SDKModuleFolderWithout folder("bridgefrom", DRVCORE_RECBRIDGE);
  std::vector<SDKMsgC*> in;
  for (int32_t window : {1, -1}) {
    CompressPage p;
    p.window = window;
    p.blocks = CompressBlocks(std::vector<uint8_t>(20000, 0x3C), 8192);
    CompressWindow(in, p);
  }
  // The filter stores and deletes each data message under the lock.
  for (SDKMsgC*& m : in)
    if (m->GetType() == SDK_MSG_DATA) {
      auto* probe = new LockProbeData;
      auto* data = static_cast<SDKMsgDataBaseC*>(m);
      std::memcpy(probe->GetData(), data->GetData(), static_cast<size_t>(data->m_lLength));
      probe->m_lLength = data->m_lLength;
      delete m;
      m = probe;
    }
  TraceFile trace;
  CFilterCompress filter(driver_.get());
  g_lockWatched = &filter;
  g_lockSeen.clear();
  const std::vector<FiltOut> out = Run(filter, in);
  g_lockWatched = nullptr;
  EXPECT_EQ(g_lockSeen, std::vector<bool>(6, true));
  EXPECT_EQ(BridgeCount(VYX_DRV_NDRIVER), 2u);
  EXPECT_EQ(BridgeCount(VYX_DRV_EDRIVER), 2u);
  std::vector<intptr_t> pages;
  for (const BridgeCall& c : BridgeCalls())
    if (c.code == VYX_DRV_SDRIVER) pages.push_back(c.lParam2);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0], 0) << "started on the window's page";
  // Per window: the start, its tags, 259, 256 and 257 of the bridge, the
  // bridge's data, the window done.
  std::vector<int32_t> kinds;
  for (const FiltOut& o : out) kinds.push_back(o.kind);
  const std::vector<uint16_t> tags = LongTagsOut(out);
  EXPECT_EQ(std::count(tags.begin(), tags.end(), 256), 4);
  for (size_t i = 0; i + 3 < out.size(); ++i)
    if (out[i].kind == SDK_MSG_DATA) {
      EXPECT_EQ(out[i - 2].tag, 256);
      EXPECT_EQ(out[i - 2].value, 64);
      EXPECT_EQ(out[i - 1].tag, 257);
      EXPECT_EQ(out[i - 1].value, 40);
      EXPECT_EQ(out[i + 1].kind, SDK_MSG_WINDOW_DONE);
    }
  EXPECT_EQ(FiltChunks(out), (std::vector<int32_t>{1000, 1000}));
  const std::string text = trace.text();
  EXPECT_EQ(trace.count("CFilterCompress unloading vyxm driver("), 2u);
  EXPECT_EQ(trace.count("CFilterCompress unloaded  vyxm driver("), 2u);
  EXPECT_EQ(trace.count("CFilterCompress loaded vyxm driver   (0x"), 2u);
  EXPECT_EQ(trace.count("CCriticalSection::Enter(t"), 2u);
  EXPECT_EQ(trace.count("CCriticalSection::Leave(t"), 2u);
  EXPECT_NE(text.find("CFilterCompress [0x0104] WindowDoneMessage"), std::string::npos);
  EXPECT_NE(text.find("CFilterCompress calling VyxmPageStoreHuge(0x"), std::string::npos);
  EXPECT_NE(text.find("CFilterCompress VyxmPageStoreHuge returned 0x0 (0)"), std::string::npos);
  EXPECT_TRUE(LockIsFree());
}

// The dump of a converting window: the format block, then the filter's own
// record.
TEST_F(FilterCompressTest, TheDumpShowsTheFormatAndTheConversion) {
  SDKModuleFolderWithout folder("bridgefrom", DRVCORE_RECBRIDGE);
  CompressPage p;
  p.quality = 2;
  p.blocks = {std::vector<uint8_t>(320, 0xF0)};
  std::vector<SDKMsgC*> in;
  CompressWindow(in, p);
  TraceFile trace;
  CFilterCompress filter(driver_.get());
  Run(filter, in);
  const std::string text = trace.text();
  EXPECT_EQ(trace.count("Common Filter Data for CFilterEx"), 2u) << "at the first data and before the bridge's data";
  EXPECT_EQ(trace.count("Dump of \"CFilterCompressData\" (20 bytes):"), 2u);
  for (auto [name, value] : std::vector<std::pair<const char*, int32_t>>{
           {"WindowCount", 3}, {"QFactor", 2}, {"Planar", 1}, {"InCompression", 1}, {"OutCompression", 4}}) {
    char row[96];
    std::snprintf(row, sizeof row, "dword %-25s %-10d ", name, value);
    EXPECT_NE(text.find(row), std::string::npos) << row;
  }
  char width[96];
  std::snprintf(width, sizeof width, "dword %-25s %-10d ", "ImageWidth", 64);
  EXPECT_NE(text.find(width), std::string::npos);
  EXPECT_NE(text.find("CFilterCompress [0x0104] got Long tag: 5002 == 2"), std::string::npos);
  EXPECT_NE(text.find("CFilterCompress [0x0104] DataMessage size(320)"), std::string::npos);
}

// A store that fails stops the scan with its code; the rest of the window
// passes through and its window done releases the scan-ahead slot.
TEST_F(FilterCompressTest, AFailedStoreStopsTheScanWithItsCode) {
  SDKModuleFolderWithout folder("bridgefrom", DRVCORE_RECBRIDGE);
  CompressPage p;
  p.blocks = {{1, 2, 3, 4}, {5, 6}, {7}};
  std::vector<SDKMsgC*> in;
  CompressWindow(in, p);
  TraceFile trace;
  CFilterCompress filter(driver_.get());
  const int32_t ahead = driver_->m_ScanQ.GetPagesScannedAhead();
  VyxpTestFailNext(19, VYXP_ERR_MEMORY);
  const std::vector<FiltOut> out = Run(filter, in);
  VyxpTestFailNext(0, 0);
  std::vector<int32_t> tail;
  for (size_t i = out.size() - 6; i < out.size(); ++i) tail.push_back(out[i].kind);
  EXPECT_EQ(tail, (std::vector<int32_t>{SDK_MSG_TAG_LONG, SDK_MSG_ERROR, SDK_MSG_DATA, SDK_MSG_DATA,
                                        SDK_MSG_WINDOW_DONE, SDK_MSG_SCAN_DONE}));
  EXPECT_EQ(out[out.size() - 5].value, VYXP_ERR_MEMORY);
  EXPECT_EQ(FiltPages(out), (std::vector<std::vector<uint8_t>>{{5, 6, 7}})) << "the later data unchanged";
  EXPECT_EQ(driver_->m_FilterManager.GetUserValue(), VYXP_ERR_MEMORY);
  EXPECT_EQ(driver_->m_ScanQ.GetPagesScannedAhead(), ahead - 1) << "FinishedWindow";
  EXPECT_TRUE(filter.IsStopped());
  EXPECT_TRUE(BridgeCalls().empty());
  EXPECT_TRUE(LockIsFree());
  char line[96];
  std::snprintf(line, sizeof line, "CFilterCompress::Exception of type INT32 raised::(%d)", VYXP_ERR_MEMORY);
  EXPECT_NE(trace.text().find(line), std::string::npos);
}

// The bridge's output that cannot be read stops the scan with -4500; the
// bridge is still unloaded once.
TEST_F(FilterCompressTest, AFailedReadOfTheBridgeStopsTheScan) {
  SDKModuleFolderWithout folder("bridgefrom", DRVCORE_RECBRIDGE);
  qt::set("BRIDGEFROM.fail", 1);
  CompressPage p;
  p.blocks = {std::vector<uint8_t>(320, 0x55)};
  std::vector<SDKMsgC*> in;
  CompressWindow(in, p);
  TraceFile trace;
  CFilterCompress filter(driver_.get());
  const std::vector<FiltOut> out = Run(filter, in);
  std::vector<int64_t> errors;
  for (const FiltOut& o : out)
    if (o.kind == SDK_MSG_ERROR) errors.push_back(o.value);
  EXPECT_EQ(errors, std::vector<int64_t>{-4500});
  EXPECT_TRUE(FiltChunks(out).empty());
  EXPECT_EQ(BridgeCount(VYX_DRV_NDRIVER), 1u);
  EXPECT_EQ(BridgeCount(VYX_DRV_EDRIVER), 1u) << "unloaded once, after the exception";
  EXPECT_EQ(trace.count("CFilterCompress unloading vyxm driver("), 1u);
  EXPECT_NE(trace.text().find("CFilterCompress::Exception of unknown type raised"), std::string::npos);
  EXPECT_TRUE(LockIsFree());
}

// Without the bridge the window ends without its data; page and lock go.
// The module folder's end gives VYX_MODULE_DIR back, so that the tests after
// this one in the process find the build's modules.
TEST_F(FilterCompressTest, WithoutTheBridgeTheWindowEndsWithoutData) {
  const char* modules = std::getenv("VYX_MODULE_DIR");
  ASSERT_NE(modules, nullptr) << "the test environment names the modules";
  const std::string modulesBefore = modules;
  {
    SDKModuleFolderWithout folder("bridgefrom");
    ASSERT_STRNE(std::getenv("VYX_MODULE_DIR"), modulesBefore.c_str());
    CompressPage p;
    p.blocks = {std::vector<uint8_t>(320, 0x55)};
    std::vector<SDKMsgC*> in;
    CompressWindow(in, p);
    CFilterCompress filter(driver_.get());
    const std::vector<FiltOut> out = Run(filter, in);
    EXPECT_TRUE(FiltChunks(out).empty());
    EXPECT_EQ(out[out.size() - 2].kind, SDK_MSG_WINDOW_DONE);
    for (const FiltOut& o : out) EXPECT_NE(o.kind, SDK_MSG_ERROR);
    EXPECT_TRUE(LockIsFree());
  }
  EXPECT_STREQ(std::getenv("VYX_MODULE_DIR"), modulesBefore.c_str());
}

// Through the real bridge: Group 4 that libtiff decodes to the page, JPEG
// that libjpeg decodes within the usual error. (The bridge takes 286 and 287
// as the corner of the window it reads: the pages sit at 0, 0.)
TEST_F(FilterCompressTest, TheBridgesPageDecodesWithTheReferenceLibraries) {
  CompressPage g4;
  g4.width = 200;
  g4.length = 90;
  g4.x = g4.y = 0;
  std::vector<uint8_t> bilevel(25 * 90);
  for (size_t y = 0; y < 90; ++y)
    for (size_t x = 0; x < 25; ++x) bilevel[y * 25 + x] = static_cast<uint8_t>(((x / 3 + y / 7) % 2) ? 0xFF : (x * y) & 0x81);
  g4.blocks = CompressBlocks(bilevel, 1000);
  CompressPage jpeg;
  jpeg.window = -1;
  jpeg.out = 6;
  jpeg.quality = 1;
  jpeg.bits = 8;
  jpeg.photometric = 1;
  jpeg.x = jpeg.y = 0;
  jpeg.width = 96;
  jpeg.length = 64;
  std::vector<uint8_t> gray(96 * 64);
  for (size_t y = 0; y < 64; ++y)
    for (size_t x = 0; x < 96; ++x) gray[y * 96 + x] = static_cast<uint8_t>(x * 2 + y);
  jpeg.blocks = CompressBlocks(gray, 4096);
  std::vector<SDKMsgC*> in;
  CompressWindow(in, g4);
  CompressWindow(in, jpeg);
  CFilterCompress filter(driver_.get());
  const std::vector<FiltOut> out = Run(filter, in);
  const std::vector<std::vector<uint8_t>> pages = FiltPages(out);
  ASSERT_EQ(pages.size(), 2u);
  // libtiff's scanlines are complemented by the decoder of the tests.
  EXPECT_TRUE(oracle::Complement(oracle::FaxDecode(pages[0], 200, 90)) == FiltComplement(bilevel));
  const oracle::JpegImage image = oracle::JpegDecode(pages[1]);
  const std::vector<uint8_t>& decoded = image.pixels;
  EXPECT_EQ(image.width, 96);
  EXPECT_EQ(image.height, 64);
  EXPECT_EQ(image.components, 1);
  ASSERT_EQ(decoded.size(), gray.size());
  int worst = 0;
  for (size_t i = 0; i < gray.size(); ++i) worst = std::max(worst, std::abs(decoded[i] - gray[i]));
  EXPECT_LE(worst, 24);
}

}  // namespace

// --- The imprint rendering filter ------------------------------------------------------------

namespace {

// A page of the imprint tests, in the bitmap's row layout.
struct StampPage {
  int32_t window = 1, side = 0, printSide = 0, alignment = 0, rotation = 1, yOffset = 20, outCompression = 1;
  int32_t width = 400, length = 200, bits = 8, samples = 1, resolution = 300;
  std::string style, text = "AB";
  std::vector<uint8_t> data;  // empty: a white page of the bitmap's size
  uint32_t Stride() const { return static_cast<uint32_t>(((int64_t{width} * bits * samples + 7) / 8 + 3) / 4 * 4); }
  // The text's value: 1 on colour and JPEG-bound gray pages, else 255.
  int32_t TextValue() const { return samples == 3 || (bits * samples == 8 && outCompression == 6) ? 1 : 255; }
  // By default a page of the colour the text stands out from.
  std::vector<uint8_t> Bytes() const {
    return data.empty() ? std::vector<uint8_t>(size_t{Stride()} * length, TextValue() == 255 ? 0x00 : 0xFF) : data;
  }
};

void StampWindow(std::vector<SDKMsgC*>& in, const StampPage& p) {
  in.push_back(new FiltCounted<SDKMsgWindowStartC>(p.window));
  for (auto [tag, value] : std::vector<std::pair<uint16_t, int32_t>>{
           {256, p.width}, {257, p.length}, {258, p.bits}, {277, p.samples}, {262, p.samples == 3 ? 2 : 1},
           {1690, p.window}, {1791, p.side}, {30600, p.outCompression}, {30625, p.printSide},
           {30626, p.alignment}, {1413, p.yOffset}, {4199, p.rotation}})
    in.push_back(CountedLong(tag, value));
  in.push_back(new FiltCounted<SDKMsgTagAsciiC>(4200, p.style.c_str()));
  in.push_back(new FiltCounted<SDKMsgTagAsciiC>(5086, p.text.c_str()));
  in.push_back(new FiltCounted<SDKMsgTagRatC>(282, p.resolution, 1));
  for (const auto& block : CompressBlocks(p.Bytes(), 8192)) in.push_back(CountedData(block));
  in.push_back(new FiltCounted<SDKMsgWindowDoneC>);
}

// The filter with what its device context held at each drawn window done.
class StampProbe : public CFilterDigitalStamp {
 public:
  using CFilterDigitalStamp::CFilterDigitalStamp;
  int32_t WindowDoneMessage(SDKMsgC* message) override {
    const int32_t r = CFilterDigitalStamp::WindowDoneMessage(message);
    LOGFONTA font{};
    if (GetObjectA(GetCurrentObject(GetDeviceContext(), OBJ_FONT), sizeof font, &font) == sizeof font &&
        GetFont() != nullptr)
      fonts.push_back(font);
    return r;
  }
  std::vector<LOGFONTA> fonts;
};

// The pixels (x, y) that differ between two pages of the same layout, for
// pixels of bitsPerPixel bits.
std::vector<std::pair<int32_t, int32_t>> StampChanged(const std::vector<uint8_t>& before,
                                                     const std::vector<uint8_t>& after, const StampPage& p) {
  std::vector<std::pair<int32_t, int32_t>> changed;
  const uint32_t stride = p.Stride();
  const int32_t bpp = p.bits * p.samples;
  for (int32_t y = 0; y < p.length; ++y)
    for (int32_t x = 0; x < p.width; ++x) {
      const size_t bit = size_t{stride} * 8 * y + size_t(x) * bpp;
      bool differs = false;
      for (int32_t b = 0; b < bpp; b += 8 > bpp ? bpp : 8) {
        const size_t at = (bit + b) / 8;
        const int shift = bpp >= 8 ? 0 : 8 - bpp - static_cast<int>((bit + b) % 8);
        const int mask = bpp >= 8 ? 0xFF : ((1 << bpp) - 1) << shift;
        differs |= (before[at] & mask) != (after[at] & mask);
      }
      if (differs) changed.emplace_back(x, y);
    }
  return changed;
}

class FilterStampTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    g_filtLive = 0;
  }
  void TearDown() override {
    EXPECT_EQ(g_filtLive, 0) << "every message put on or deleted";
    JobTest::TearDown();
  }
  std::vector<FiltOut> Run(StampProbe& filter, const std::vector<StampPage>& pages) {
    std::vector<SDKMsgC*> in;
    for (const StampPage& p : pages) StampWindow(in, p);
    const size_t objects = win32::ui::liveGdiObjects();
    const std::vector<FiltOut> out = FiltRun(filter, in);
    EXPECT_EQ(g_filtLive, 0) << "every message put on or deleted";
    EXPECT_EQ(win32::ui::liveGdiObjects(), objects) << "the bitmap, the font and the device context deleted";
    return out;
  }
  // The page's text as the tests measure it: width and height of the text
  // in the font the filter is to use.
  static SIZE Measure(const StampPage& p, int height, int width, int weight, int escapement) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontA(height, width, escapement, escapement, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0x20, "Arial");
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, 0, 0};
    DrawTextA(dc, p.text.c_str(), -1, &r, DT_CALCRECT | DT_CENTER);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }
};

// The font by the resolution and the style, read back from the device
// context.
TEST_F(FilterStampTest, TheFontFollowsTheResolutionAndTheStyle) {
  struct FontCase {
    const char* style;
    int32_t resolution;
    LONG height, width, weight;
  };
  for (const FontCase& c : {FontCase{"", 300, 90, 30, 400}, FontCase{"Large", 300, 108, 39, 400},
                            FontCase{"Bold", 300, 90, 30, 700}, FontCase{"Large", 200, 72, 26, 400},
                            FontCase{"large", 300, 90, 30, 400}}) {
    SCOPED_TRACE(std::string(c.style) + " at " + std::to_string(c.resolution));
    StampPage p;
    p.style = c.style;
    p.resolution = c.resolution;
    StampProbe filter(7);
    Run(filter, {p});
    ASSERT_EQ(filter.fonts.size(), 1u);
    const LOGFONTA& f = filter.fonts[0];
    EXPECT_EQ(f.lfHeight, c.height);
    EXPECT_EQ(f.lfWidth, c.width);
    EXPECT_EQ(f.lfWeight, c.weight);
    EXPECT_STREQ(f.lfFaceName, "Arial");
    EXPECT_EQ(f.lfCharSet, ANSI_CHARSET);
    EXPECT_EQ(f.lfPitchAndFamily, 0x20);
    EXPECT_EQ(f.lfItalic, 0);
  }
}

// The rotation code turns the font; with code 1 the text lies in the
// rectangle of its measure at the alignment's x and the offset's y.
TEST_F(FilterStampTest, TheRotationTurnsTheFont) {
  const std::pair<int32_t, LONG> cases[] = {{1, 0}, {2, 2700}, {3, 900}, {4, 1800}, {0, 0}, {9, 0}};
  for (auto [rotation, escapement] : cases) {
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    StampPage p;
    p.rotation = rotation;
    StampProbe filter(0);
    const std::vector<FiltOut> out = Run(filter, {p});
    ASSERT_EQ(filter.fonts.size(), 1u);
    EXPECT_EQ(filter.fonts[0].lfEscapement, escapement);
    EXPECT_EQ(filter.fonts[0].lfOrientation, escapement);
    // Where the turned text lands (if on the page at all) is the device's
    // business; the unturned text lies in its rectangle.
    if (rotation != 1) continue;
    const std::vector<std::pair<int32_t, int32_t>> changed = StampChanged(p.Bytes(), FiltPages(out)[0], p);
    EXPECT_FALSE(changed.empty()) << "the text is drawn";
    const SIZE size = Measure(p, 90, 30, 400, 0);
    for (auto [x, y] : changed) {
      EXPECT_GE(x, 0);
      EXPECT_LT(x, size.cx);
      EXPECT_GE(y, p.yOffset);
      EXPECT_LT(y, p.yOffset + size.cy);
    }
  }
}

// A text that would leave the page below is moved up to end at its foot.
TEST_F(FilterStampTest, TheOffsetKeepsTheTextOnThePage) {
  StampPage p;
  p.yOffset = 190;
  StampProbe filter(0);
  const std::vector<FiltOut> out = Run(filter, {p});
  const SIZE size = Measure(p, 90, 30, 400, 0);
  const std::vector<std::pair<int32_t, int32_t>> changed = StampChanged(p.Bytes(), FiltPages(out)[0], p);
  ASSERT_FALSE(changed.empty());
  for (auto [x, y] : changed) EXPECT_GE(y, p.length - size.cy);
}

// The bitmap of each pixel format: its header and palette, the stride, the
// text's value, and the output in 8192-byte messages.
TEST_F(FilterStampTest, TheBitmapOfEachPixelFormat) {
  struct FormatCase {
    const char* name;
    int32_t bits, samples, width, outCompression;
    uint32_t stride;
    int32_t value;
  };
  for (const FormatCase& c : {FormatCase{"bilevel", 1, 1, 1001, 1, 128, 255}, FormatCase{"gray", 8, 1, 1001, 1, 1004, 255},
                              FormatCase{"gray for JPEG", 8, 1, 1001, 6, 1004, 1},
                              FormatCase{"rgb", 8, 3, 1001, 1, 3004, 1}}) {
    SCOPED_TRACE(c.name);
    StampPage p;
    p.bits = c.bits;
    p.samples = c.samples;
    p.width = c.width;
    p.outCompression = c.outCompression;
    ASSERT_EQ(p.Stride(), c.stride);
    StampProbe filter(0);
    const std::vector<FiltOut> out = Run(filter, {p});
    const BITMAPINFOHEADER& h = filter.GetBitmapInfo().header;
    EXPECT_EQ(h.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(h.biWidth, c.width);
    EXPECT_EQ(h.biHeight, -p.length) << "rows from the top";
    EXPECT_EQ(h.biBitCount, c.bits * c.samples);
    EXPECT_EQ(h.biSizeImage, c.stride * static_cast<uint32_t>(p.length));
    EXPECT_EQ(h.biXPelsPerMeter, 1000);
    EXPECT_EQ(filter.GetStride(), c.stride);
    if (c.bits == 1) {
      const RGBQUAD* palette = filter.GetBitmapInfo().palette;
      EXPECT_EQ(palette[0].rgbRed + palette[0].rgbGreen + palette[0].rgbBlue, 0);
      EXPECT_EQ(palette[1].rgbRed, 255);
      EXPECT_EQ(palette[1].rgbGreen, 255);
      EXPECT_EQ(palette[1].rgbBlue, 255);
    }
    EXPECT_EQ(filter.GetTextValue(), c.value);
    // Whole blocks of 8192 bytes and the rest: the bitmap's size.
    const size_t total = size_t{c.stride} * p.length;
    std::vector<int32_t> chunks(total / 8192, 8192);
    if (total % 8192) chunks.push_back(static_cast<int32_t>(total % 8192));
    EXPECT_EQ(FiltChunks(out), chunks);
    // Text pixels carry the text's value (1 bit: set; 8 bits: the value in
    // every sample of the pixels drawn in full).
    const std::vector<uint8_t> page = FiltPages(out)[0];
    const std::vector<std::pair<int32_t, int32_t>> changed = StampChanged(p.Bytes(), page, p);
    ASSERT_FALSE(changed.empty());
    if (c.bits == 8) {
      size_t full = 0;
      for (auto [x, y] : changed) {
        const uint8_t* px = page.data() + size_t{c.stride} * y + size_t(x) * c.samples;
        full += std::all_of(px, px + c.samples, [&](uint8_t v) { return v == c.value; });
      }
      EXPECT_GT(full, changed.size() / 4) << "most of the text in its value";
    }
  }
}

// Windows beyond 1 and the side the selection leaves out pass unprinted.
TEST_F(FilterStampTest, PagesLeftOutPassUnprinted) {
  struct SideCase {
    int32_t window, side, printSide;
    bool printed;
  };
  for (const SideCase& c : {SideCase{2, 0, 0, false}, SideCase{-2, 0, 0, false}, SideCase{-1, 1, 0, true},
                            SideCase{1, 0, 3, false}, SideCase{1, 1, 3, true}, SideCase{1, 1, 2, false},
                            SideCase{1, 0, 2, true}, SideCase{1, 0, 1, true}}) {
    SCOPED_TRACE("window " + std::to_string(c.window) + ", side " + std::to_string(c.side) + ", selection " +
                 std::to_string(c.printSide));
    StampPage p;
    p.window = c.window;
    p.side = c.side;
    p.printSide = c.printSide;
    p.data.resize(size_t{p.Stride()} * p.length);
    for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<uint8_t>(0x80 | (i % 61));
    StampProbe filter(0);
    const std::vector<FiltOut> out = Run(filter, {p});
    const std::vector<std::vector<uint8_t>> pages = FiltPages(out);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0] != p.data, c.printed);
    EXPECT_EQ(pages[0].size(), p.data.size());
    EXPECT_EQ(filter.fonts.size(), c.printed ? 1u : 0u);
    // The filter's own tags stop here, the page's go on.
    const std::vector<uint16_t> tags = LongTagsOut(out);
    for (uint16_t gone : {1413, 4199}) EXPECT_EQ(std::count(tags.begin(), tags.end(), gone), 0);
    for (uint16_t kept : {256, 1690, 1791, 30625}) EXPECT_EQ(std::count(tags.begin(), tags.end(), kept), 1);
    for (const FiltOut& o : out) EXPECT_NE(o.kind, SDK_MSG_TAG_ASCII);
  }
}

// Alignment 1 starts the text in the middle of the page.
TEST_F(FilterStampTest, AlignmentOneStartsInTheMiddle) {
  StampPage p;
  p.width = 2550;
  p.length = 150;
  p.alignment = 1;
  StampProbe filter(0);
  const std::vector<FiltOut> out = Run(filter, {p});
  const std::vector<std::pair<int32_t, int32_t>> changed = StampChanged(p.Bytes(), FiltPages(out)[0], p);
  ASSERT_FALSE(changed.empty());
  int32_t first = p.width;
  for (auto [x, y] : changed) first = std::min(first, x);
  EXPECT_GE(first, 1275);
  EXPECT_LT(first, 1275 + 30) << "within the first character";
}

// Data beyond the bitmap is traced and dropped; what fits of the same
// message is kept.
TEST_F(FilterStampTest, DataBeyondTheBitmapIsDropped) {
  StampPage p;
  p.text = "";
  p.data.resize(size_t{p.Stride()} * p.length + 300);
  for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<uint8_t>(i * 13);
  TraceFile trace;
  StampProbe filter(0);
  const std::vector<FiltOut> out = Run(filter, {p});
  const std::vector<uint8_t> expected(p.data.begin(), p.data.end() - 300);
  EXPECT_TRUE(FiltPages(out)[0] == expected);
  EXPECT_EQ(trace.count("Exception raised by MemStream::Write (-4433)"), 1u);
}

// A page whose bitmap cannot be had passes as it came.
TEST_F(FilterStampTest, APageWithoutABitmapPassesUnprinted) {
  struct HugeCase {
    const char* name;
    int32_t width, length, bits, samples;
  };
  for (const HugeCase& c : {HugeCase{"beyond 32 bits", 100000, 100000, 8, 1}, HugeCase{"beyond 31 bits", 70000, 10000, 8, 3},
                            HugeCase{"no width", 0, 100, 8, 1}, HugeCase{"16 samples", 10, 10, 8, 16}}) {
    SCOPED_TRACE(c.name);
    StampPage p;
    p.width = c.width;
    p.length = c.length;
    p.bits = c.bits;
    p.samples = c.samples;
    p.data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    StampProbe filter(0);
    const std::vector<FiltOut> out = Run(filter, {p, p});
    EXPECT_EQ(FiltPages(out), (std::vector<std::vector<uint8_t>>{p.data, p.data}));
    EXPECT_TRUE(filter.fonts.empty());
  }
}

// The bitmap of a page goes with the next page's; the font stays.
TEST_F(FilterStampTest, LaterPagesReuseTheFont) {
  StampPage first;
  StampPage second;
  second.window = -1;
  second.side = 1;
  second.resolution = 200;
  second.bits = 1;
  StampProbe filter(0);
  const std::vector<FiltOut> out = Run(filter, {first, second});
  ASSERT_EQ(filter.fonts.size(), 2u);
  EXPECT_EQ(filter.fonts[1].lfHeight, 90) << "made at the first page drawn";
  const std::vector<std::vector<uint8_t>> pages = FiltPages(out);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].size(), size_t{second.Stride()} * second.length);
  EXPECT_FALSE(StampChanged(second.Bytes(), pages[1], second).empty());
  EXPECT_EQ(filter.GetNumber(), 0);
}

}  // namespace
