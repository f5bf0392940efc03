// The whole road, as scripts/demo runs it: the scandemo program opens drvbase,
// which hands the simulated T6100 scanner over to drvcore; "Feeder" is
// chosen and a batch of the 3 sheets in the feeder is scanned; the runtime's
// demo option keeps the pages in one TIFF file. Checked with libtiff,
// ImageMagick's identify and libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs a command; answers its exit status and its output.
int runCommand(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out->append(chunk, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool validPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) && image.width > 100;
  png_image_free(&image);
  return ok;
}

struct Line {
  int width, length, bits, samples;
  unsigned long crc;
};

}  // namespace

TEST(EndToEnd, ScandemoScansThreeSheetsFromTheFeederThroughDrvbaseAndDrvcoreIntoOneTiffFile) {
  const fs::path root = fs::path(SCANDEMO_TESTROOT) / "endtoend";
  fs::remove_all(root);
  const fs::path demo = root / "demo";
  fs::create_directories(demo);
  fs::create_directories(root / "run");
  const std::string modules = std::getenv("VYX_MODULE_DIR") ? std::getenv("VYX_MODULE_DIR") : "";
  ASSERT_FALSE(modules.empty());

  // The simulated scanner with 3 sheets, and drvbase's connection to it.
  const fs::path lib = root / "windows/system32/varnu/wmq_t6100/lib";
  fs::create_directories(lib);
  fs::copy_file(fs::path(modules) / "scannerlib.so", lib / "driver.dll");
  std::ofstream(lib / "scanner.cfg") << "model = T6100\nsheets = 3\n";
  fs::create_directories(root / "programdata/QORB Drivers");
  std::ofstream(root / "programdata/QORB Drivers/setscan.ini")
      << "[drvbase]\nModel=VARNU T6100 Scanner\nConnection=Network\n";

  const std::string before = (demo / "taglist-before.png").string(), after = (demo / "taglist-after.png").string();
  std::ofstream(demo / "script.txt") << "answer Yes\n"
                                     << "click \"Feeder\"\n"
                                     << "save window active \"" << before << "\"\n"
                                     << "click \"Scan Batch\"\n"
                                     << "answer OK\n"  // the error box of the empty feeder
                                     << "answer OK\n"  // Info!
                                     << "save window active \"" << after << "\"\n"
                                     << "close window active\n";
  const std::string command = "cd '" + root.string() + "' && VYX_ROOT='" + root.string() + "' XDG_RUNTIME_DIR='" +
                              (root / "run").string() + "' VYX_DRIVER=drvbase VYX_DEMO_DIR='" + demo.string() +
                              "' " SCANDEMO_PROGRAM " '" + (demo / "script.txt").string() + "' 2>&1";
  std::string out;
  ASSERT_EQ(runCommand(command, &out), 0) << out;

  // The transcript: Wait! answered Yes, the batch's three pages under Info!.
  EXPECT_NE(out.find("Wait! | Driver: 'drvbase' selected.  Continue=Yes, Select_Another_Scanner=No, Exit=Cancel | 0x3 | 6\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("Info! | 3 pages scanned | 0x0 | 1\n"), std::string::npos) << out;

  // The progress lines, and the file's pages as libtiff reads them.
  std::vector<Line> lines;
  static const std::regex progress(
      R"(page \d+: (\d+) x (\d+), (\d+) bits? x (\d+) samples?, compression \d+, \d+ bytes, crc32 ([0-9a-f]{8})\n)");
  for (std::sregex_iterator it(out.begin(), out.end(), progress), end; it != end; ++it)
    lines.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4]),
                     std::stoul((*it)[5], nullptr, 16)});
  ASSERT_EQ(lines.size(), 3u) << out;
  const std::string file = (demo / "scandemo.tif").string();
  TIFF* tiff = TIFFOpen(file.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  size_t page = 0;
  do {
    ASSERT_LT(page, lines.size());
    SCOPED_TRACE(page);
    uint32_t width = 0, length = 0;
    uint16_t bits = 0, samples = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(static_cast<int>(width), lines[page].width);
    EXPECT_EQ(static_cast<int>(length), lines[page].length);
    EXPECT_EQ(bits, lines[page].bits);
    EXPECT_EQ(samples, lines[page].samples);
    uLong crc = crc32(0, Z_NULL, 0);
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
      const tmsize_t size = TIFFRawStripSize(tiff, s);
      ASSERT_GT(size, 0);
      std::vector<uint8_t> raw(static_cast<size_t>(size));
      ASSERT_EQ(TIFFReadRawStrip(tiff, s, raw.data(), size), size);
      crc = crc32(crc, raw.data(), static_cast<uInt>(size));
    }
    EXPECT_EQ(crc, lines[page].crc);
    ++page;
  } while (TIFFReadDirectory(tiff));
  TIFFClose(tiff);
  EXPECT_EQ(page, 3u);

  std::string identified;
  ASSERT_EQ(runCommand("identify '" + file + "' 2>&1", &identified), 0) << identified;
  size_t listed = 0;
  for (size_t at = 0; (at = identified.find(" TIFF ", at)) != std::string::npos; ++at) ++listed;
  EXPECT_EQ(listed, 3u) << identified;

  EXPECT_TRUE(validPng(before));
  EXPECT_TRUE(validPng(after));
}
