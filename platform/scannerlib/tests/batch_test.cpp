// Batches scanned through DriverEntry: page by page output with page reports,
// the images in each form, checked against libtiff and libjpeg.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "fixture.h"
#include "vyxtest/oracles.h"

using scannertest::Reply;
using scannertest::ScannerTest;

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct WindowSetup {
  const char* tag;
  const char* format;
  const char* compression;
};

class BatchTest : public ScannerTest {
 protected:
  // Sets up the windows of a batch: 100 dpi, a region 2 x 3 inches.
  void configure(const std::vector<WindowSetup>& windows) {
    std::string list = "<set>\n\t<id>windowenabledlist</id>\n\t<list>\n";
    for (const auto& w : windows) list += std::string("\t\t<value>") + w.tag + "</value>\n";
    ASSERT_EQ(status(list + "\t</list>\n</set>\n"), "success");
    for (const auto& w : windows) {
      std::string many = "<setmany>\n";
      auto field = [&](const std::string& id, const std::string& v) {
        many += "\t<set>\n\t\t<id>" + id + "</id>\n\t\t<valuecurrent>" + v + "</valuecurrent>\n\t</set>\n";
      };
      field("windowtag", w.tag);
      field("imageformat", w.format);
      field("compressionmode", w.compression);
      field("imageresolutionx", "100_dpi");
      ASSERT_EQ(status(many + "</setmany>\n"), "success") << w.tag;
      ASSERT_EQ(status("<set>\n\t<id>imagecroppingregion</id>\n\t<region>\n\t\t<imageoffsetx>600</imageoffsetx>\n"
                       "\t\t<imageoffsety>0</imageoffsety>\n\t\t<imagewidth>2400</imagewidth>\n"
                       "\t\t<imageheight>3600</imageheight>\n\t\t<imageskewangle>0</imageskewangle>\n"
                       "\t</region>\n</set>\n"),
                "success");
    }
  }

  int countEvents(const std::string& name) {
    std::string reply = lib_->call(get("eventlist"));
    int n = 0;
    for (size_t p = 0; (p = reply.find("<event>" + name + "</event>", p)) != std::string::npos; ++p) ++n;
    return n;
  }
};

TEST_F(BatchTest, TenDuplexSheetsInEveryForm) {
  auto& lib = install("sheets = 12\nbarcodesheets = 2\npatchsheets = 3\n");
  openSession();
  const std::vector<WindowSetup> windows = {
      {"rearcolor_00", "gray_8", "none"},       {"frontbitonal_00", "bw", "group4"},
      {"frontbitonal_01", "bw", "none"},        {"frontcolor_00", "rgb_24", "jpeg"},
      {"frontcolor_01", "rgb_24", "none"},      {"rearbitonal_00", "bw", "none"}};
  configure(windows);
  // A sheet's images come front bitonal, front colour, rear bitonal, rear colour.
  const char* order[] = {"frontbitonal_00", "frontbitonal_01", "frontcolor_00", "frontcolor_01", "rearbitonal_00",
                         "rearcolor_00"};
  countEvents("imageavailable");
  ASSERT_EQ(status("<scanbegin>\n\t<useendofsheet>false</useendofsheet>\n</scanbegin>\n"), "success");
  int events = 0;
  std::set<std::string> files;  // every image file handed out
  for (int sheet = 1; sheet <= 10; ++sheet) {
    std::map<std::string, std::vector<uint8_t>> bytes;
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE("sheet " + std::to_string(sheet) + " image " + std::to_string(i));
      events += countEvents("imageavailable");
      Reply r(lib.call("<getoutput>\n</getoutput>\n"));
      ASSERT_TRUE(r.wellFormed()) << r.text();
      ASSERT_EQ(r.status(), "success") << r.text();
      EXPECT_EQ(r.get("//windowid"), order[i]);
      EXPECT_EQ(r.get("//cameraid"), i < 4 ? "front" : "rear");
      EXPECT_EQ(r.get("//endofsheet"), i == 5 ? "true" : "false");
      EXPECT_EQ(r.get("//imagewidth"), "2400");
      EXPECT_EQ(r.get("//imageheight"), "3600");
      EXPECT_EQ(r.get("//imageresolutionx"), "100");
      std::string file = r.get("/task/imagefilename");
      std::vector<uint8_t> data = readFile(file);
      ASSERT_EQ(std::to_string(data.size()), r.get("//imagesize")) << file;
      const WindowSetup* w = nullptr;
      for (const auto& x : windows)
        if (r.get("//windowid") == x.tag) w = &x;
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(r.get("//imageformat"), w->format);
      EXPECT_EQ(r.get("//compressionmode"), w->compression);
      size_t plain = std::string(w->format) == "bw" ? 25 * 300 : std::string(w->format) == "rgb_24" ? 200 * 300 * 3 : 200 * 300;
      if (std::string(w->compression) == "none") {
        EXPECT_EQ(data.size(), plain);
      }
      bytes[order[i]] = data;
      // Bar code on the front of sheet 2 only, its data in a file of its own.
      auto barcodeFiles = r.all("//barcode/filename");
      if (sheet == 2 && i < 4) {
        ASSERT_EQ(barcodeFiles.size(), 1u) << r.text();
        auto text = readFile(barcodeFiles[0]);
        EXPECT_EQ(std::string(text.begin(), text.end()), "00000002");
        EXPECT_EQ(r.get("//barcode/datasize"), "8");
        EXPECT_EQ(r.get("//barcode/barcodetype"), "interleaved2of5");
      } else {
        EXPECT_TRUE(barcodeFiles.empty());
      }
      EXPECT_EQ(r.all("//patchdetected").size(), sheet == 3 ? 1u : 0u);
      EXPECT_EQ(status("<imageend>\n\t<imagefilename><![CDATA[" + file + "]]></imagefilename>\n</imageend>\n"),
                "success");
      files.insert(file);
    }
    // The Group 4 page decodes with libtiff to the plain bitonal page.
    // (MinIsWhite rows hold 1 for black: complemented into 1 for white.)
    EXPECT_EQ(oracle::Complement(oracle::FaxDecode(bytes["frontbitonal_00"], 200, 300)), bytes["frontbitonal_01"]);
    // The JPEG page is baseline JFIF close to the plain colour page.
    const oracle::JpegImage jpeg = oracle::JpegDecode(bytes["frontcolor_00"]);
    ASSERT_TRUE(jpeg.ok && jpeg.jfif);
    const std::vector<uint8_t>& px = jpeg.pixels;
    ASSERT_EQ(jpeg.width, 200);
    ASSERT_EQ(jpeg.height, 300);
    ASSERT_EQ(jpeg.components, 3);
    const auto& rgb = bytes["frontcolor_01"];
    ASSERT_EQ(px.size(), rgb.size());
    double diff = 0;
    for (size_t k = 0; k < px.size(); ++k) diff += std::abs(int(px[k]) - int(rgb[k]));
    EXPECT_LT(diff / px.size(), 8.0);
    // Pages carry content: dark pixels on white paper (1 is white in bitonal rows).
    const auto& rear = bytes["rearbitonal_00"];
    size_t black = 0;
    for (uint8_t b : rear) black += static_cast<size_t>(__builtin_popcount(static_cast<uint8_t>(~b)));
    EXPECT_GT(black, 100u);
    EXPECT_LT(black, 200u * 300u / 2);
    const auto& gray = bytes["rearcolor_00"];
    EXPECT_EQ(*std::min_element(gray.begin(), gray.end()) < 64, true);
    EXPECT_EQ(*std::max_element(gray.begin(), gray.end()), 255);
  }
  events += countEvents("imageavailable");
  EXPECT_EQ(events, 6 * 10 + 6);  // one per ready image; the eleventh sheet is already fed
  // An ended image's file is written over by a later image of the scan (one
  // .raw and one .jpg file serve every page here, each image read back above
  // whole and with its own length, after longer and shorter ones); the scan's
  // end removes them.
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(status("<scanend>\n</scanend>\n"), "success");
  for (const std::string& file : files) EXPECT_FALSE(fs::exists(file)) << file;
  // The sheet fed ahead goes back into the feeder: ten were taken.
  Reply paper(lib.call(get("paperdetected")));
  EXPECT_EQ(paper.get("//valuecurrent"), "true");
  ASSERT_EQ(status("<scanbegin>\n</scanbegin>\n"), "success");
  Reply next(lib.call("<getoutput>\n</getoutput>\n"));
  EXPECT_EQ(next.get("//printerindex"), "11");
}

TEST_F(BatchTest, GeneratedAndSharedImagesForPlainPages) {
  auto& lib = install("sheets = 2\ndelivery = genimage\n");
  openSession();
  configure({{"frontbitonal_00", "bw", "none"}, {"rearbitonal_00", "bw", "group4"}});
  ASSERT_EQ(status("<scanbegin>\n</scanbegin>\n"), "success");
  Reply plain(lib.call("<getoutput>\n</getoutput>\n"));
  EXPECT_EQ(plain.get("/task/imagefilename"), "{genimage@7500");
  EXPECT_EQ(plain.get("//imagesize"), "7500");
  // Only uncompressed pages can be generated: the Group 4 page is a file.
  Reply g4(lib.call("<getoutput>\n</getoutput>\n"));
  std::string file = g4.get("/task/imagefilename");
  EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(std::to_string(fs::file_size(file)), g4.get("//imagesize"));
  EXPECT_EQ(status("<imageend>\n\t<imagefilename><![CDATA[{genimage@7500]]></imagefilename>\n</imageend>\n"), "success");
  EXPECT_EQ(status("<imageend>\n\t<imagefilename><![CDATA[/no/such/image]]></imageend>\n"), "fail");
  EXPECT_EQ(status("<imageend>\n\t<imagefilename><![CDATA[/no/such/image]]></imagefilename>\n</imageend>\n"), "fail");
  // Images not ended are cleaned up by the end of the scan.
  EXPECT_EQ(status("<scanend>\n</scanend>\n"), "success");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(BatchTest, NoPaperEndsTheBatchAtOnce) {
  auto& lib = install("sheets = 0\n");
  openSession();
  EXPECT_EQ(Reply(lib.call(get("paperdetected"))).get("//valuecurrent"), "false");
  countEvents("imageavailable");
  ASSERT_EQ(status("<scanbegin>\n</scanbegin>\n"), "success");
  // A driver waiting for the first image is woken to hear the end of output.
  EXPECT_EQ(countEvents("imageavailable"), 1);
  EXPECT_EQ(status("<getoutput>\n</getoutput>\n"), "endofoutput");
}

TEST_F(BatchTest, StopRequestEndsAfterTheCurrentSheet) {
  auto& lib = install("sheets = 5\n");
  openSession();
  ASSERT_EQ(status("<scanbegin>\n</scanbegin>\n"), "success");
  EXPECT_EQ(status("<getoutput>\n</getoutput>\n"), "success");
  EXPECT_EQ(status("<scanrequeststop>\n</scanrequeststop>\n"), "success");
  EXPECT_EQ(status("<getoutput>\n</getoutput>\n"), "success");  // the rear of the same sheet
  EXPECT_EQ(status("<getoutput>\n</getoutput>\n"), "endofoutput");
  EXPECT_EQ(status("<scanend>\n</scanend>\n"), "success");
  ASSERT_EQ(status("<scanbegin>\n</scanbegin>\n"), "success");
  EXPECT_EQ(Reply(lib.call("<getoutput>\n</getoutput>\n")).get("//printerindex"), "2");
}

}  // namespace
