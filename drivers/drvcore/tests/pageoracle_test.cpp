// Pages scanned through drvcore on the simulated scanner, each compared with
// the sheet side it should show, rendered for the window the page should
// cover by the scanner's own page generator: pixel for pixel where the page
// is not coded lossily. The window is stated in the sheet's coordinates, as a
// user sees a page: the page size's width in the middle of the sheet (a
// Letter page is the whole Letter sheet), or the area the user chose from the
// page's left edge, or, with the scanner's own cropping, the whole paper path
// with the sheet in its middle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model.h"
#include "vyxtest/oracles.h"
#include "pagefixture.h"
#include "pages.h"

namespace {

constexpr const char* kLetter = "Letter - 8.5 x 11 in";
constexpr const char* kA4 = "A4 - 210 x 297 mm";
constexpr int32_t kLongest = 17;  // inches: the longest document, the page length of cropping 0

enum class Area {
  Letter,     // the Letter page size: 8.5 x 11 in
  A4,         // the A4 page size: 210 x 297 mm
  Custom,     // a Letter page's area 1 inch from its left edge, 6 x 4 inches
  WholePath,  // the scanner's cropping: the whole paper path, 17 inches long
};

struct OracleCase {
  const char* name;
  const char* model;
  int32_t scanType;  // 2 flatbed, 3 feeder, 4 duplex
  Area area;
  int32_t dpi, samples, bits, compression;  // compression 1 none, 4 Group 4, 6 JPEG
};
void PrintTo(const OracleCase& c, std::ostream* out) { *out << c.name; }

// The pixels a page covers and where its window lies on the sheet (1/1200
// inch): pixel sizes as a page of that size has them at that resolution.
struct Expected {
  int32_t width, length;  // pixels
  scannerlib::Window window;
};

Expected ExpectedPage(const OracleCase& c, const scannerlib::ModelDesc& model) {
  const scannerlib::SheetPlace sheet = scannerlib::feederSheet(model);
  auto pixels = [&](int32_t twelfths) { return static_cast<int32_t>(int64_t(twelfths) * c.dpi / 1200); };
  auto window = [&](int32_t x, int32_t width, int32_t length) {
    // The sampled span of whole pixels.
    return Expected{width, length, {x, 0, width * 1200 / c.dpi, length * 1200 / c.dpi, c.dpi}};
  };
  switch (c.area) {
    case Area::Letter:
      return window((sheet.width - 10200) / 2, pixels(10200), pixels(13200));
    case Area::A4:  // 210 x 297 mm: 9921 x 14031, centred on the sheet
      return window((sheet.width - 9921) / 2, pixels(9921), pixels(14031));
    case Area::Custom:
      return window((sheet.width - 10200) / 2 + 1200, pixels(7200), pixels(4800));
    case Area::WholePath: {
      const int32_t path = scannerlib::pathWidth(model);
      return window(-(path - sheet.width) / 2, pixels(path), pixels(kLongest * 1200));
    }
  }
  return {};
}

class PageOracleTest : public PageTest, public ::testing::WithParamInterface<OracleCase> {
 protected:
  // The windows of the scan, each with the case's form and area.
  static void Configure(SDK_DRIVERC& d, const OracleCase& c) {
    d.m_ScanType = c.scanType;
    ASSERT_EQ(d.m_ScanType.GetValue(), c.scanType) << "the scanner offers this paper source";
    d.m_lScanTypeOfScan = c.scanType;  // as the scan loop's start takes it
    d.m_WindowCountFront = 1;
    d.m_WindowCountBack = c.scanType == 4 ? 1 : 0;
    d.m_LongestDocument = SDKRatC(kLongest, 1);
    d.m_PageSize = c.area == Area::A4 ? kA4 : kLetter;
    const std::vector<int32_t> windows = c.scanType == 4 ? std::vector<int32_t>{1, -1} : std::vector<int32_t>{1};
    for (int32_t w : windows) {
      d.m_Window = w;
      d.m_SamplesPerPixel = c.samples;
      d.m_BitsPerSample = c.bits;
      d.m_XResolution = SDKRatC(c.dpi, 1);
      d.m_Compression = c.compression;
      d.m_Cropping = c.area == Area::WholePath ? 0 : 2;
    }
    // The area once every window's resolution is set: a resolution set
    // puts every window's area back to the page size.
    if (c.area == Area::Custom) {
      for (int32_t w : windows) {
        d.m_Window = w;
        d.m_XPositionInch = SDKRatC(1, 1);
        d.m_ImageWidthInch = SDKRatC(6, 1);
        d.m_ImageLengthInch = SDKRatC(4, 1);
      }
    }
    d.m_Window = 1;
  }
};

// The sheet side a page shows, rendered by the scanner's generator in the
// page's form: bitonal rows of 1 for white, grey or RGB samples.
std::vector<uint8_t> Rendered(const OracleCase& c, const scannerlib::ModelDesc& model, const Expected& e,
                              uint32_t sheetNumber, bool rear) {
  const scannerlib::SheetPlace sheet = scannerlib::feederSheet(model);
  char text[16];
  std::snprintf(text, sizeof text, "%08u", sheetNumber);
  // The batch's bar code on the front of sheet 2, its patch code on sheet 3.
  const scannerlib::SideContent side{sheetNumber, rear, !rear && sheetNumber == 2, sheetNumber == 3, text};
  std::vector<uint8_t> out;
  if (c.bits == 1)
    scannerlib::renderBitonal(side, sheet.width, sheet.height, e.window, out);
  else
    out = scannerlib::renderSide(side, sheet.width, sheet.height, e.window, c.samples).px;
  return out;
}

// Where two pages first differ, as "row r, byte b".
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t stride) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return "row " + std::to_string(i / stride) + ", byte " + std::to_string(i % stride);
  return a.size() == b.size() ? "nowhere" : "in their sizes";
}

TEST_P(PageOracleTest, EachPageShowsItsSheetSide) {
  const OracleCase& c = GetParam();
  scannerlib::ModelDesc model;
  ASSERT_TRUE(scannerlib::loadModel({}, c.model, model, nullptr));
  const int sheets = 3;
  // The driver opens the models it knows.
  SDKXmlDeviceC::ForgetKnownModels();
  SDKXmlDeviceC::AddKnownModels((std::string("VARNU ") + c.model + " Scanner").c_str());
  SDK_DRIVERC& d = OnScanner(std::string("model = ") + c.model + "\nsheets = " + std::to_string(sheets) +
                             "\nbarcodesheets = 2\npatchsheets = 3\n");
  Configure(d, c);
  if (HasFatalFailure()) return;
  const std::vector<ScannedPage> pages = ScanBatch(d);
  const size_t sides = c.scanType == 4 ? 2 : 1;
  ASSERT_EQ(pages.size(), sides * sheets + 1) << "every side, then the end of the feeder";
  EXPECT_EQ(pages.back().error, -4401);

  const Expected e = ExpectedPage(c, model);
  const size_t stride = c.bits == 1 ? (static_cast<size_t>(e.width) + 7) / 8 : static_cast<size_t>(e.width) * c.samples;
  for (size_t i = 0; i + 1 < pages.size(); ++i) {
    const uint32_t sheet = static_cast<uint32_t>(i / sides + 1);
    const bool rear = i % sides == 1;
    SCOPED_TRACE("sheet " + std::to_string(sheet) + (rear ? " rear" : " front"));
    const ScannedPage& p = pages[i];
    ASSERT_EQ(p.error, 0);
    EXPECT_EQ(p.Long(256), e.width);
    EXPECT_EQ(p.Long(257), e.length);
    std::vector<uint8_t> pixels = p.data;
    if (c.compression == 4) pixels = oracle::Complement(oracle::FaxDecode(p.data, e.width, e.length));
    const std::vector<uint8_t> expected = Rendered(c, model, e, sheet, rear);
    if (c.compression == 6) {
      const oracle::JpegImage decoded = oracle::JpegDecode(p.data);
      pixels = decoded.pixels;
      ASSERT_EQ(decoded.width, e.width);
      ASSERT_EQ(decoded.height, e.length);
      ASSERT_EQ(decoded.components, c.samples);
      ASSERT_EQ(pixels.size(), expected.size());
      // JPEG's loss: the page's samples lie within 4 levels of the sheet's
      // on average; a window off by a stroke's width differs by far more.
      uint64_t difference = 0;
      for (size_t k = 0; k < pixels.size(); ++k) difference += std::abs(pixels[k] - expected[k]);
      EXPECT_LT(difference / pixels.size(), 4u);
      continue;
    }
    ASSERT_EQ(pixels.size(), expected.size());
    EXPECT_TRUE(pixels == expected) << "the page differs from its sheet side first at "
                                    << FirstDifference(pixels, expected, stride);
  }
}

// Every built-in model; Letter, A4 and an area of the user's; the feeder,
// duplex and the flatbed; 200 and 300 dpi; bitonal, grey and colour, plain and
// coded; the driver's cropping to the page size and the scanner's own.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageOracleTest,
    ::testing::Values(
        OracleCase{"T6100DuplexLetter200Bitonal", "T6100", 4, Area::Letter, 200, 1, 1, 1},
        OracleCase{"T6100DuplexLetter300Gray", "T6100", 4, Area::Letter, 300, 1, 8, 1},
        OracleCase{"T6100FeederA4At300Bitonal", "T6100", 3, Area::A4, 300, 1, 1, 1},
        OracleCase{"T6100DuplexA4At200JpegGray", "T6100", 4, Area::A4, 200, 1, 8, 6},
        OracleCase{"T6100DuplexCustomArea300Bitonal", "T6100", 4, Area::Custom, 300, 1, 1, 1},
        OracleCase{"T6100DuplexWholePath200Bitonal", "T6100", 4, Area::WholePath, 200, 1, 1, 1},
        OracleCase{"T6100DuplexLetter200Rgb", "T6100", 4, Area::Letter, 200, 3, 8, 1},
        OracleCase{"T6100AFeederLetter200Group4", "T6100A", 3, Area::Letter, 200, 1, 1, 4},
        OracleCase{"T6100AFeederWholePath300Gray", "T6100A", 3, Area::WholePath, 300, 1, 8, 1},
        OracleCase{"T6100BDuplexLetter300Gray", "T6100B", 4, Area::Letter, 300, 1, 8, 1},
        OracleCase{"T6100CDuplexA4At200Bitonal", "T6100C", 4, Area::A4, 200, 1, 1, 1},
        OracleCase{"T6260DuplexLetter300Bitonal", "T6260", 4, Area::Letter, 300, 1, 1, 1},
        OracleCase{"T6260FeederCustomArea200Gray", "T6260", 3, Area::Custom, 200, 1, 8, 1},
        OracleCase{"T6260FlatbedLetter200Bitonal", "T6260", 2, Area::Letter, 200, 1, 1, 1},
        OracleCase{"T6280DuplexA4WholePath300Gray", "T6280", 4, Area::WholePath, 300, 1, 8, 1},
        OracleCase{"T6280FeederLetter200Group4", "T6280", 3, Area::Letter, 200, 1, 1, 4},
        OracleCase{"T6310DuplexLetter200Bitonal", "T6310", 4, Area::Letter, 200, 1, 1, 1},
        OracleCase{"T6310FeederA4At300Gray", "T6310", 3, Area::A4, 300, 1, 8, 1}),
    [](const ::testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

}  // namespace
