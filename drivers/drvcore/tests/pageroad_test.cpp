// Whole duplex batches through the runtime, as an application scans
// (roadbatch.h). The bytes S1 delivers are known
// from the same batch scanned before through the driver's own page hooks
// (S1's pages depend only on the sheet, the side and the window settings).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "freshdrvcore.h"
#include "vyxtest/oracles.h"
#include "pagefixture.h"
#include "qorb/rtdispatch2.h"
#include "roadbatch.h"

namespace {

struct RoadCase {
  const char* name;
  const char* delivery;
  int32_t samples, bits, compression;
  int sheets;
  bool scanAhead = false;
};
void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.name; }

std::vector<uint8_t> Complemented(std::vector<uint8_t> bytes) {
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
  return bytes;
}

// The batches open the drvcore module through the runtime: it starts as in
// a fresh process, reading this test's settings.
class PageRoadTest : public PageTest, public ::testing::WithParamInterface<RoadCase> {
  FreshDrvcore fresh_;
};

TEST_P(PageRoadTest, DuplexSheetsThroughTheScanPageOperation) {
  const RoadCase& c = GetParam();
  const bool raw = c.compression == 1;
  // S1's pages of the batch as it delivers them, and its raw pages.
  std::vector<ScannedPage> delivered, rawPages;
  {
    SDK_DRIVERC& d = OnScanner("sheets = " + std::to_string(c.sheets) + "\ndelivery = " + c.delivery + "\n");
    Duplex(d, c.samples, c.bits, c.compression);
    PageA4(d);
    delivered = ScanBatch(d);
    if (!raw) {
      Control("delivery = file");
      Control("fill");
      Duplex(d, c.samples, c.bits, 1);
      PageA4(d);
      rawPages = ScanBatch(d);
    }
    driver_.reset();
  }
  ASSERT_EQ(delivered.size(), 2u * c.sheets + 1);
  // The same batch again: the configuration anew, the feeder full.
  library_ = scannertest::installScanner("t6100", "driver",
                                         "sheets = " + std::to_string(c.sheets) + "\ndelivery = " + c.delivery + "\n");
  std::filesystem::remove(std::filesystem::path(library_).parent_path() / "scanner.state");

  int32_t error = 0;
  RoadBatch batch;
  batch.samples = c.samples;
  batch.bits = c.bits;
  batch.compression = c.compression;
  batch.maxPages = 2 * c.sheets + 4;
  batch.pageSize = kA4;
  batch.longestDocument = 17;
  batch.scanAhead = c.scanAhead;
  const std::vector<RoadPage> pages = ScanRoadBatch(batch, error);
  EXPECT_EQ(error, VYX_ERR_NOPAGE) << "the end of the feeder";
  ASSERT_EQ(pages.size(), 2u * c.sheets);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const RoadPage& p = pages[i];
    // S1 draws a sheet by its number within the batch, and the runtime's
    // page-by-page scan may begin a batch more often than the direct one
    // (without scan-ahead, one a sheet):
    // the page is one S1 delivered for a sheet of the same side.
    // Raw bilevel pages leave the driver's inversion filter with 0 for
    // white, the complement of what S1 delivers; every other page is S1's.
    const bool inverted = raw && c.bits == 1 && c.samples == 1;
    size_t match = delivered.size();
    for (size_t j = i % 2; j + 1 < delivered.size(); j += 2)
      if ((inverted ? Complemented(delivered[j].data) : delivered[j].data) == p.data) {
        match = j;
        break;
      }
    EXPECT_LT(match, delivered.size()) << p.data.size() << " bytes match no page S1 delivered for this side";
    if (match == delivered.size()) match = i;
    EXPECT_EQ(p.Long(256), kA4Width);
    EXPECT_EQ(p.Long(257), kA4Length);
    EXPECT_EQ(p.rationals.count(282) ? p.rationals.at(282) : std::make_pair(0, 0), std::make_pair(300, 1));
    EXPECT_EQ(p.Long(259), c.compression);
    EXPECT_EQ(p.Long(1764), static_cast<int64_t>(p.data.size()));
    EXPECT_EQ(p.Long(1791), static_cast<int64_t>(i % 2));
    if (std::string(c.delivery) == "genimage") {
      EXPECT_FALSE(p.data.empty());
      EXPECT_TRUE(std::all_of(p.data.begin(), p.data.end(), [](uint8_t b) { return b == 0; }))
          << "a blank generated page arrives as zero bytes";
    }
    if (c.compression == 4) {
      EXPECT_TRUE(oracle::Complement(oracle::FaxDecode(p.data, kA4Width, kA4Length)) == rawPages[match].data) << "libtiff decodes S1's page";
    }
    if (c.compression == 6) {
      const oracle::JpegImage decoded = oracle::JpegDecode(p.data);
      const std::vector<uint8_t>& pixels = decoded.pixels;
      EXPECT_EQ(decoded.width, kA4Width);
      EXPECT_EQ(decoded.height, kA4Length);
      EXPECT_EQ(decoded.components, c.samples);
      ASSERT_EQ(pixels.size(), rawPages[match].data.size());
      uint64_t difference = 0;
      for (size_t k = 0; k < pixels.size(); ++k) difference += std::abs(pixels[k] - rawPages[match].data[k]);
      EXPECT_LT(difference / pixels.size(), 4u) << "libjpeg decodes S1's page";
    }
  }
}

// Ten sheets of the generated pages, which cost S1 nothing to make; fewer of
// the others, whose making and decoding dominate a test's time.
INSTANTIATE_TEST_SUITE_P(
    Forms, PageRoadTest,
    ::testing::Values(RoadCase{"RawFile", "file", 1, 1, 1, 3}, RoadCase{"RawGenimage", "genimage", 1, 1, 1, 10},
                      RoadCase{"Group4Osmem", "osmem", 1, 1, 4, 3}, RoadCase{"RgbFile", "file", 3, 8, 1, 1}, RoadCase{"JpegGray", "file", 1, 8, 6, 2},
                      RoadCase{"JpegRgb", "osmem", 3, 8, 6, 1},
                      // Scan-ahead: the driver scans the feeder as one batch.
                      RoadCase{"RawFileScanAhead", "file", 1, 1, 1, 3, true},
                      RoadCase{"Group4OsmemScanAhead", "osmem", 1, 1, 4, 3, true}),
    [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

// drvcore's LongestDocument 5845 is a rational; FILEPACK has its own 5845, a
// LONG. A batch whose longest document is set while the filing chain is
// linked behind the driver, and one where the chain is linked after the set,
// are both filed whole: the driver keeps its setting on its side. The same
// rational set sent to the chain itself is refused with an error that names
// the tag and both types.
class DriverTagsInAChain : public PageTest {
  FreshDrvcore fresh_;
};

TEST_F(DriverTagsInAChain, LongestDocumentAndFilePacksOwn5845) {
  for (bool linkFirst : {false, true}) {
    SCOPED_TRACE(linkFirst ? "chain linked before the set" : "chain linked after the set");
    library_ = scannertest::installScanner("t6100", "driver", "sheets = 1\n");
    std::filesystem::remove(std::filesystem::path(library_).parent_path() / "scanner.state");
    const std::string file = root_ + (linkFirst ? "/before.tif" : "/after.tif");
    ASSERT_EQ(VyxaStart(), 0);
    VyxModuleStruct pack{};
    ASSERT_EQ(VyxaOpenModule(nullptr, "FILEPACK", &pack, 0), 0);
    ASSERT_EQ(VyxaSendMessage(&pack, VYX_TAG_SET_ASCII, 1664, reinterpret_cast<intptr_t>(file.c_str())), 0);
    ASSERT_EQ(VyxaSendMessage(&pack, VYX_TAG_SET_LONG, 4883, 1), 0);  // one file for the batch

    RoadBatch batch;
    batch.next = &pack;
    batch.linkFirst = linkFirst;
    batch.maxPages = 4;
    batch.pageSize = kA4;
    batch.longestDocument = 17;
    int32_t error = 0;
    const std::vector<RoadPage> pages = ScanRoadBatch(batch, error);
    EXPECT_EQ(error, VYX_ERR_NOPAGE);
    EXPECT_EQ(pages.size(), 2u);

    const int32_t longest[2] = {17, 1};
    EXPECT_EQ(VyxPlainError(VyxaSendMessage(&pack, VYX_TAG_SET_RATIONAL, 5845, reinterpret_cast<intptr_t>(longest))),
              VYX_ERR_TAGTYPE);
    char text[128] = {};
    ASSERT_EQ(VyxaErrorText(0, nullptr, VYX_ERR_TAGTYPE, text, sizeof text), 0);
    EXPECT_NE(std::string(text).find("tag 5845 is LONG in FILEPACK, the set RATIONAL"), std::string::npos) << text;

    VyxaCloseModule(&pack);  // closes the document
    VyxaEnd();
    std::vector<std::pair<uint32_t, uint32_t>> filed;
    for (const oracle::TiffPage& page : oracle::ReadTiff(file)) filed.emplace_back(page.width, page.length);
    EXPECT_EQ(filed, (std::vector<std::pair<uint32_t, uint32_t>>(2, {kA4Width, kA4Length}))) << "libtiff reads the file";
  }
}


// A setting changed by the application while a batch runs does not reach
// the pages of that batch: the scan thread works on the values taken when
// the scan started, and only the application's side holds the change. With
// one window scanned ahead, the third page and every later one are started
// only after the change.
class SettingsWhileScanning : public PageTest {
  FreshDrvcore fresh_;
};

TEST_F(SettingsWhileScanning, PagesOfTheRunningBatchKeepTheValuesOfItsStart) {
  library_ = scannertest::installScanner("t6100", "driver", "sheets = 3\n");
  std::filesystem::remove(std::filesystem::path(library_).parent_path() / "scanner.state");
  RoadBatch batch;
  batch.maxPages = 10;
  batch.pageSize = kA4;
  batch.longestDocument = 17;
  batch.scanAhead = true;
  batch.scanAheadPages = 1;
  std::vector<int32_t> written;
  int32_t seen = -1;
  batch.betweenPages = [&](const VyxModuleStruct& core, int page) {
    if (page != 1) return;
    const VyxModuleStruct* driver = &core;
    // HoleRemoval (5850) on both sides, which every page reports.
    for (int32_t window : {1, -1}) {
      written.push_back(VyxPlainError(VyxaSendMessage(driver, VYX_TAG_SET_LONG, 1690, window)));
      written.push_back(VyxPlainError(VyxaSendMessage(driver, VYX_TAG_SET_LONG, 5850, 1)));
    }
    written.push_back(VyxPlainError(VyxaSendMessage(driver, VYX_TAG_GET_LONG, 5850, reinterpret_cast<intptr_t>(&seen))));
  };
  int32_t error = 0;
  const std::vector<RoadPage> pages = ScanRoadBatch(batch, error);
  EXPECT_EQ(error, VYX_ERR_NOPAGE);
  EXPECT_EQ(written, std::vector<int32_t>(5, 0));
  EXPECT_EQ(seen, 1) << "the application reads its own change at once";
  ASSERT_EQ(pages.size(), 6u);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].Long(5850), 0) << "page " << i + 1;
    EXPECT_EQ(pages[i].Long(256), kA4Width) << "page " << i + 1;
  }
}

}  // namespace
