// Whole duplex batches through the runtime, as an application scans: drvcore
// loaded and handed over as the device-selection driver does it, the tags a
// batch needs set by messages, then one page at a time through the runtime's
// scan-one-page operation, into a receiving module that keeps each page's
// bytes and the page tags passed on to it. The bytes S1 delivers are known
// from the same batch scanned before through the driver's own page hooks
// (S1's pages depend only on the sheet, the side and the window settings).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pagedecode.h"
#include "pagefixture.h"
#include "qorb/rtdispatch2.h"

namespace {

struct RoadPage {
  std::vector<uint8_t> data;
  std::map<uint16_t, int64_t> longs;
  std::map<uint16_t, std::pair<int32_t, int32_t>> rationals;
  int64_t Long(uint16_t tag) const {
    auto it = longs.find(tag);
    return it == longs.end() ? -999999 : it->second;
  }
};

RoadPage g_RoadPage;
VyxModuleEntry g_RoadSelf{};

// The module after the driver: handed each level the driver opens, it sees
// the page tags and the data the driver passes on.
int32_t RoadReceiver(intptr_t, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  if (code >= VYX_DRV_NSTACK && code <= VYX_DRV_NZONE && lParam2)
    *reinterpret_cast<VyxModuleEntry*>(lParam2) = g_RoadSelf;
  if (code == VYX_DRV_DATA && lParam1 > 0) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(lParam2);
    g_RoadPage.data.insert(g_RoadPage.data.end(), bytes, bytes + (lParam1 & 0xFFFF));
  }
  if (code == VYX_TAG_SET_LONG) g_RoadPage.longs[static_cast<uint16_t>(lParam1 & 0xFFFF)] = lParam2;
  if (code == VYX_TAG_SET_RATIONAL && lParam2) {
    const auto* pair = reinterpret_cast<const int32_t*>(lParam2);
    g_RoadPage.rationals[static_cast<uint16_t>(lParam1 & 0xFFFF)] = {pair[0], pair[1]};
  }
  return 0;
}

std::string RoadDeviceXml(uintptr_t address) {
  char text[2048];
  std::snprintf(text, sizeof text,
                "<host module=\"drvbase\" address=\"0x%08llx\" connection=\"VARNU T6100 Scanner on Network\" "
                "scannerid=\"150\" simulate=\"false\">\n"
                "\t<devices>\n"
                "\t\t<resource id=\"197\" name=\"VARNU T6100 Scanner,VARNU T6260 Scanner\"/>\n"
                "\t\t<resource id=\"198\" name=\"t6100\"/>\n"
                "\t</devices>\n"
                "\t<features>\n"
                "\t\t<feature name=\"resolutions\" supported=\"50,75,100,150,200,240,250,260,300,400,500,600\"/>\n"
                "\t</features>\n"
                "</host>\n",
                static_cast<unsigned long long>(address));
  return text;
}

struct RoadCase {
  const char* name;
  const char* delivery;
  int32_t samples, bits, compression;
  int sheets;
};
void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.name; }

class PageRoadTest : public PageTest, public ::testing::WithParamInterface<RoadCase> {
 protected:
  // The batch through the runtime: every page the driver hands out until
  // the runtime answers an error (kept in error).
  std::vector<RoadPage> ScanThroughTheRuntime(const RoadCase& c, int32_t& error) {
    std::vector<RoadPage> pages;
    EXPECT_GE(VyxaStart(), 0);
    VyxModuleStruct core{};
    EXPECT_EQ(VyxaLoadModule(nullptr, "drvcore", &core, 0), 0);
    if (!core.entry) return pages;
    // The hand-over, as the device-selection driver sends it.
    int senderDevice = 0;
    const uintptr_t address = reinterpret_cast<uintptr_t>(&senderDevice);
    const std::string xml = RoadDeviceXml(address);
    char section[64] = "drvbase";
    auto send = [&](intptr_t sub, intptr_t value) { core.entry(core.value, VYX_DRV_CORE_MSG, sub, value); };
    send(CORE_MSG_CONNECTION, reinterpret_cast<intptr_t>("t6100"));
    send(CORE_MSG_DEVICEXML, reinterpret_cast<intptr_t>(xml.c_str()));
    send(CORE_MSG_DEVICE, static_cast<intptr_t>(address));
    send(CORE_MSG_SECTION, reinterpret_cast<intptr_t>(section));
    send(CORE_MSG_NETWORKCLIENT, 0);
    EXPECT_EQ(VyxaStartModule(&core, 0, 0), 0);
    g_RoadSelf = VyxModuleEntry{&RoadReceiver, 0x7E57};
    VyxaSendMessage(&core, VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&g_RoadSelf), 0);

    // The tags of the batch, as an application sets them.
    auto setLong = [&](uint16_t tag, int32_t value) {
      EXPECT_EQ(VyxaSendMessage(&core, VYX_TAG_SET_LONG, tag, value), 0) << tag;
    };
    setLong(1300, 4);  // ScanType: duplex
    setLong(1708, 1);  // WindowCountFront
    setLong(1707, 1);  // WindowCountBack
    for (int32_t window : {1, -1}) {
      setLong(1690, window);
      setLong(277, c.samples);
      setLong(258, c.bits);
      int32_t resolution[2] = {300, 1};
      EXPECT_EQ(VyxaSendMessage(&core, VYX_TAG_SET_RATIONAL, 282, reinterpret_cast<intptr_t>(resolution)), 0);
      setLong(259, c.compression);
    }
    setLong(1690, 1);
    setLong(1404, 0);  // as many pages as the feeder holds

    std::vector<char> buffer(0xFFFF);
    for (int i = 0; i < 2 * c.sheets + 4; ++i) {
      g_RoadPage = RoadPage{};
      const int32_t r = VyxaScanPage(&core, buffer.data(), static_cast<int32_t>(buffer.size()));
      if (r < 0) {
        error = VyxPlainError(r);
        break;
      }
      pages.push_back(g_RoadPage);
    }
    VyxaCloseModule(&core);
    VyxaEnd();
    return pages;
  }
};

TEST_P(PageRoadTest, DuplexSheetsThroughTheScanPageOperation) {
  const RoadCase& c = GetParam();
  const bool raw = c.compression == 1;
  // S1's pages of the batch as it delivers them, and its raw pages.
  std::vector<ScannedPage> delivered, rawPages;
  {
    SDK_DRIVERC& d = OnScanner("sheets = " + std::to_string(c.sheets) + "\ndelivery = " + c.delivery + "\n");
    Duplex(d, c.samples, c.bits, c.compression);
    delivered = ScanBatch(d);
    if (!raw) {
      Control("delivery = file");
      Control("fill");
      Duplex(d, c.samples, c.bits, 1);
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
  const std::vector<RoadPage> pages = ScanThroughTheRuntime(c, error);
  EXPECT_EQ(error, VYX_ERR_NOPAGE) << "the end of the feeder";
  ASSERT_EQ(pages.size(), 2u * c.sheets);
  const std::string scratch = root_ + "/decoded.tif";
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const RoadPage& p = pages[i];
    // S1 draws a sheet by its number within the batch, and the runtime's
    // page-by-page scan may begin a batch more often than the direct one:
    // the page is one S1 delivered for a sheet of the same side.
    size_t match = delivered.size();
    for (size_t j = i % 2; j + 1 < delivered.size(); j += 2)
      if (delivered[j].data == p.data) {
        match = j;
        break;
      }
    EXPECT_LT(match, delivered.size()) << p.data.size() << " bytes match no page S1 delivered for this side";
    if (match == delivered.size()) match = i;
    EXPECT_EQ(p.Long(256), 2550);
    EXPECT_EQ(p.Long(257), 3300);
    EXPECT_EQ(p.rationals.count(282) ? p.rationals.at(282) : std::make_pair(0, 0), std::make_pair(300, 1));
    EXPECT_EQ(p.Long(259), c.compression);
    EXPECT_EQ(p.Long(1764), static_cast<int64_t>(p.data.size()));
    EXPECT_EQ(p.Long(1791), static_cast<int64_t>(i % 2));
    if (c.compression == 4) {
      EXPECT_TRUE(DecodeGroup4(p.data, 2550, 3300, scratch) == rawPages[match].data) << "libtiff decodes S1's page";
    }
    if (c.compression == 6) {
      int width = 0, height = 0, components = 0;
      const std::vector<uint8_t> pixels = DecodeJpeg(p.data, width, height, components);
      EXPECT_EQ(width, 2550);
      EXPECT_EQ(height, 3300);
      EXPECT_EQ(components, c.samples);
      ASSERT_EQ(pixels.size(), rawPages[match].data.size());
      uint64_t difference = 0;
      for (size_t k = 0; k < pixels.size(); ++k) difference += std::abs(pixels[k] - rawPages[match].data[k]);
      EXPECT_LT(difference / pixels.size(), 4u) << "libjpeg decodes S1's page";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PageRoadTest,
    ::testing::Values(RoadCase{"RawFile", "file", 1, 1, 1, 10}, RoadCase{"RawGenimage", "genimage", 1, 1, 1, 10},
                      RoadCase{"Group4Osmem", "osmem", 1, 1, 4, 10}, RoadCase{"RgbFile", "file", 3, 8, 1, 2}, RoadCase{"JpegGray", "file", 1, 8, 6, 2},
                      RoadCase{"JpegRgb", "osmem", 3, 8, 6, 2}),
    [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

}  // namespace
