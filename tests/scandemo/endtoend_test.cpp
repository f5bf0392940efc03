// The whole road, as scripts/demo runs it: the scandemo program opens drvbase,
// which hands the simulated T6100 scanner over to drvcore; "Feeder" is
// chosen and a batch of the 3 sheets in the feeder is scanned; the runtime's
// demo option keeps the pages in one TIFF file. Checked with libtiff,
// ImageMagick's identify and libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pagecheck.h"
#include "pages.h"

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

// With the trace on, the driver modules' thread-local trace buffers are gone
// when they are unloaded before the program ends; LeakSanitizer's scan of the
// main thread's thread-local blocks then faults at the exit. The heap and the
// stacks are still scanned, so leaks are still found.
#define LSAN_NO_TLS "LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}use_tls=0\" "

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
      << "[drvbase]\nModel=VARNU T6100 Scanner\nConnection=Network\n"
      << "[Scanner]\nSDKDebug=1\nSDKDebugFilename=" << (root / "trace.log").string() << "\n"
      << "[drvcore]\nCreateLog=1\n";  // drvcore's start-up trace in a file of its own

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
                              "' " LSAN_NO_TLS SCANDEMO_PROGRAM " '" + (demo / "script.txt").string() + "' 2>&1";
  std::string out;
  ASSERT_EQ(runCommand(command, &out), 0) << out;

  // The transcript: Wait! answered Yes, the batch's three pages under Info!.
  EXPECT_NE(out.find("Wait! | Driver: 'drvbase' selected.  Continue=Yes, Select_Another_Scanner=No, Exit=Cancel | 0x3 | 6\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("Info! | 3 pages scanned | 0x0 | 1\n"), std::string::npos) << out;

  // The progress lines, and the file's pages as libtiff reads them.
  const std::vector<pagecheck::Progress> lines = pagecheck::progressLines(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  const std::string file = (demo / "scandemo.tif").string();
  const std::vector<pagecheck::StoredPage> pages = pagecheck::readTiff(file);
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(lines[i].kept);
    EXPECT_EQ(static_cast<int>(pages[i].width), lines[i].width);
    EXPECT_EQ(static_cast<int>(pages[i].length), lines[i].length);
    EXPECT_EQ(pages[i].bits, lines[i].bits);
    EXPECT_EQ(pages[i].samples, lines[i].samples);
    EXPECT_EQ(pages[i].compression, lines[i].compression);
    EXPECT_EQ(pages[i].crc, lines[i].crc);
    EXPECT_TRUE(pages[i].decodes);
  }

  // Page 1 is the front of sheet 1 whole, as the scanner's page generator
  // draws it: a Letter page at 200 dpi, with the title bar at its top left
  // and the logo at its top right.
  uint32_t width = 0, length = 0;
  const std::vector<uint8_t> page1 = pagecheck::readBilevelPage(file, 0, width, length);
  ASSERT_EQ(width, 1700u);
  ASSERT_EQ(length, 2200u);
  std::vector<uint8_t> sheet1;
  scannerlib::renderBitonal({1, false, false, false, ""}, 10200, 13200, {0, 0, 10200, 13200, 200}, sheet1);
  ASSERT_EQ(page1.size(), sheet1.size());
  size_t differing = 0;
  for (size_t i = 0; i < page1.size(); ++i) differing += page1[i] != sheet1[i];
  EXPECT_EQ(differing, 0u) << "bytes of page 1 that differ from the front of sheet 1";

  std::string identified;
  ASSERT_EQ(runCommand("identify '" + file + "' 2>&1", &identified), 0) << identified;
  size_t listed = 0;
  for (size_t at = 0; (at = identified.find(" TIFF ", at)) != std::string::npos; ++at) ++listed;
  EXPECT_EQ(listed, 3u) << identified;

  // drvcore's trace: once started, it logs into its session log, in Logs/ of
  // the current folder (no work folder is named on this road), named after
  // the section of its sender, drvbase. The scan-ahead clear reaches drvcore
  // and is done before drvcore is unloaded.
  std::vector<fs::path> logs;
  for (const fs::directory_entry& e : fs::directory_iterator(root / "Logs")) logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].filename().string().rfind("drvbase_", 0), 0u) << logs[0];
  const std::string trace = readAll(logs[0]);
  const size_t clear = trace.find(", VYX_DRV_SCANAHEADCLEAR, 00000000, 00000000");
  const size_t cleared = trace.find("ScanAheadClear returning ", clear);
  const size_t unloaded = trace.find("drvcore.so unloaded on ");
  ASSERT_NE(clear, std::string::npos) << trace;
  EXPECT_NE(cleared, std::string::npos);
  ASSERT_NE(unloaded, std::string::npos);
  EXPECT_LT(cleared, unloaded);

  EXPECT_TRUE(validPng(before));
  EXPECT_TRUE(validPng(after));
}
