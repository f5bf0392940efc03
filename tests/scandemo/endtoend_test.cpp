// The whole road, as scripts/demo runs it: the scandemo program opens drvbase,
// which hands the simulated T6100 scanner over to drvcore; "Feeder" is
// chosen and a batch of the 3 sheets in the feeder is scanned; the runtime's
// demo option keeps the pages in one TIFF file. Checked with libtiff,
// ImageMagick's identify and libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "model.h"
#include "pagecheck.h"
#include "pages.h"
#include "win32/ui/all.h"
#include "win32/ui/picture.h"
#include "win32/ui/template.h"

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

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh root (VYX_ROOT) with the simulated T6100 holding 3 sheets and
// drvbase's connection to it; with the trace of every category, in trace.log
// and drvcore's own trace file.
void InstallRoad(const fs::path& root, bool trace) {
  fs::remove_all(root);
  fs::create_directories(root / "run");
  const std::string modules = std::getenv("VYX_MODULE_DIR") ? std::getenv("VYX_MODULE_DIR") : "";
  ASSERT_FALSE(modules.empty());
  const fs::path lib = root / "windows/system32/varnu/wmq_t6100/lib";
  fs::create_directories(lib);
  fs::copy_file(fs::path(modules) / "scannerlib.so", lib / "driver.dll");
  std::ofstream(lib / "scanner.cfg") << "model = T6100\nsheets = 3\n";
  fs::create_directories(root / "programdata/QORB Drivers");
  std::ofstream ini(root / "programdata/QORB Drivers/setscan.ini");
  ini << "[drvbase]\nModel=VARNU T6100 Scanner\nConnection=Network\n";
  if (trace)
    ini << "[Scanner]\nSDKDebug=-1\nSDKDebugFilename=" << (root / "trace.log").string() << "\n"
        << "[drvcore]\nCreateLog=1\n";  // drvcore's trace in a file of its own
}

// The command that runs scandemo in root with the script, the driver and
// the demo folder given.
std::string ScandemoCommand(const fs::path& root, const std::string& driver, const fs::path& demo,
                            const fs::path& script) {
  return "cd '" + root.string() + "' && VYX_ROOT='" + root.string() + "' XDG_RUNTIME_DIR='" + (root / "run").string() +
         "' VYX_DRIVER=" + driver + " VYX_DEMO_DIR='" + demo.string() + "' " SCANDEMO_PROGRAM " '" +
         script.string() + "'";
}

}  // namespace

TEST(EndToEnd, ScandemoScansThreeSheetsFromTheFeederThroughDrvbaseAndDrvcoreIntoOneTiffFile) {
  const fs::path root = fs::path(SCANDEMO_TESTROOT) / "endtoend";
  InstallRoad(root, true);
  const fs::path demo = root / "demo";
  fs::create_directories(demo);

  const std::string before = (demo / "taglist-before.png").string(), after = (demo / "taglist-after.png").string();
  std::ofstream(demo / "script.txt") << "answer Yes\n"
                                     << "click \"Feeder\"\n"
                                     << "save window active \"" << before << "\"\n"
                                     << "click \"Scan Batch\"\n"
                                     << "answer OK\n"  // the error box of the empty feeder
                                     << "answer OK\n"  // Info!
                                     << "save window active \"" << after << "\"\n"
                                     << "close window active\n";
  const std::string command = ScandemoCommand(root, "drvbase", demo, demo / "script.txt") + " 2>&1";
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
    // One page of a multi-page document, with its index; the progress line
    // names the sheet and the side (the feeder scans fronts only).
    EXPECT_EQ(pages[i].subfileType, 2u);
    EXPECT_EQ(pages[i].pageIndex, static_cast<int>(i));
    EXPECT_EQ(pages[i].pageCount, 0);
    EXPECT_EQ(lines[i].sheet, static_cast<int>(i + 1));
    EXPECT_EQ(lines[i].side, "front");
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

  // drvcore's trace, switched on in setscan.ini, runs into its own file to
  // the end of the session: its start-up, the scan-ahead clear that reaches
  // drvcore and is done before drvcore is unloaded. No session log takes it
  // over, and nothing is logged into the current folder.
  EXPECT_FALSE(fs::exists(root / "Logs"));
  const std::string trace = readAll(root / "trace_drvcore.log");
  EXPECT_NE(trace.find("StartDriver"), std::string::npos) << trace;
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

// The program's outcome as a user meets it: its exit status, and each error
// box's text as one line on the standard error naming what it concerns. A
// page that cannot be written whole is not kept: the file holds the pages
// before it and the report counts them.
TEST(EndToEnd, TheExitStatusAndTheStandardErrorTellTheOutcome) {
  struct Case {
    const char* name;
    const char* driver;
    const char* demo;        // the demo folder under the root
    uint64_t limitKB;        // the largest file the program may write (0: none)
    int status;
    std::vector<std::string> errors;  // the standard error's lines, each a prefix
    const char* report;      // the batch's report, or null when no batch ran
    size_t pages;            // the file's pages as libtiff reads them
  };
  const std::string file = "/scandemo.tif: ";
  const Case cases[] = {
      {"success", "drvbase", "demo", 0, 0, {"scandemo: driver drvbase: No page in the scanner"}, "3 pages scanned", 3},
      {"an unknown driver", "nosuchdriver", "demo", 0, 1,
       {"scandemo: no driver named \"nosuchdriver\" was found: Not found (-1)"}, nullptr, 0},
      {"a demo folder that cannot be made", "drvbase", "afile/demo", 0, 1,
       {"scandemo: file ROOT/afile/demo/scandemo.tif: Cannot create the file or folder"}, "0 pages scanned", 0},
      // 1200 KB hold two pages of 1700 x 2200 bits, not three.
      {"a full disk in the middle of page 3", "drvbase", "demo", 1200, 1,
       {"scandemo: file ROOT/demo/scandemo.tif: "}, "2 pages scanned", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = fs::path(SCANDEMO_TESTROOT) / "outcome";
    InstallRoad(root, false);
    std::ofstream(root / "afile") << "a file where a folder is wanted";
    const fs::path demo = root / c.demo;
    const fs::path script = root / "script.txt";
    if (c.report)
      std::ofstream(script) << "answer Yes\nclick \"Feeder\"\nclick \"Scan Batch\"\nanswer OK\nanswer OK\nclose window active\n";
    else
      std::ofstream(script) << "answer OK\n";
    const fs::path errors = root / "stderr.txt";
    // The limit holds for the program's files; writing past it fails (the
    // signal it would raise is ignored, as the program inherits).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*signalBefore)(int) = std::signal(SIGXFSZ, SIG_IGN);
    if (c.limitKB) {
      rlimit small = saved;
      small.rlim_cur = static_cast<rlim_t>(c.limitKB * 1024);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    std::string out;
    const int status = runCommand(ScandemoCommand(root, c.driver, demo, script) + " 2>'" + errors.string() + "'", &out);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, signalBefore);

    EXPECT_EQ(status, c.status) << out;
    std::vector<std::string> lines;
    std::istringstream err(readAll(errors));
    // (The sanitizer build adds its report of suppressions.)
    for (std::string line; std::getline(err, line);)
      if (line.rfind("scandemo", 0) == 0) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.errors.size()) << readAll(errors);
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string wanted = c.errors[i];
      if (const size_t at = wanted.find("ROOT"); at != std::string::npos) {
        wanted.replace(at, 4, root.string());
      }
      EXPECT_EQ(lines[i].rfind(wanted, 0), 0u) << lines[i];
    }
    if (c.report) {
      EXPECT_NE(out.find(std::string("Info! | ") + c.report + " | 0x0 | 1\n"), std::string::npos) << out;
    }
    const std::string tiff = (demo / "scandemo.tif").string();
    EXPECT_EQ(pagecheck::readTiff(tiff).size(), c.pages);
    EXPECT_EQ(pagecheck::progressLines(out).size(), c.pages) << "a progress line for each page kept";
    if (c.limitKB) {
      EXPECT_TRUE(lines[0].find("Write error") != std::string::npos || lines[0].find("Disk full") != std::string::npos)
          << lines[0];
      // libtiff reads the two whole pages, and nothing follows them.
      std::string info;
      EXPECT_EQ(runCommand("tiffinfo '" + tiff + "' 2>&1", &info), 0) << info;
      EXPECT_EQ(info.find("Error"), std::string::npos) << info;
    }
  }
}

// The scanner goes offline when the third sheet is fed, while the driver is
// still taking the second sheet's page: that page breaks off. The file holds
// exactly the pages the progress lines and the closing box report, each
// whole, and the error box has the failure's text.
TEST(EndToEnd, AScannerUnpluggedInTheBatchLeavesOnlyTheReportedPagesInTheFile) {
  const fs::path root = fs::path(SCANDEMO_TESTROOT) / "unplugged";
  InstallRoad(root, false);
  std::ofstream(root / "windows/system32/varnu/wmq_t6100/lib/scanner.cfg") << "model = T6100\nsheets = 3\nunplug = sheet 3\n";
  const fs::path demo = root / "demo";
  fs::create_directories(demo);
  std::ofstream(demo / "script.txt") << "answer Yes\n"
                                     << "click \"Feeder\"\n"
                                     << "click \"Scan Batch\"\n"
                                     << "answer OK\n"  // the error box of the scanner gone
                                     << "answer OK\n"  // Info!
                                     << "close window active\n";
  std::string out;
  EXPECT_EQ(runCommand(ScandemoCommand(root, "drvbase", demo, demo / "script.txt") + " 2>&1", &out), 1) << out;
  // The box's text, its line break written as \n: one box a line.
  EXPECT_NE(out.find("ScanDemo | The scanner is offline or disconnected\\ndrvcore Version "), std::string::npos) << out;
  EXPECT_EQ(out.find("String not found"), std::string::npos) << out;
  const std::vector<pagecheck::Progress> lines = pagecheck::progressLines(out);
  ASSERT_GE(lines.size(), 1u) << out;
  EXPECT_NE(out.find("Info! | " + std::to_string(lines.size()) + " pages scanned | 0x0 | 1\n"), std::string::npos) << out;
  const std::vector<pagecheck::StoredPage> pages = pagecheck::readTiff((demo / "scandemo.tif").string());
  ASSERT_EQ(pages.size(), lines.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<int>(pages[i].length), lines[i].length);
    EXPECT_EQ(pages[i].crc, lines[i].crc);
    EXPECT_TRUE(pages[i].decodes);
  }
}

namespace {

// The second application (scanholder), started with the environment given
// on top of this one's, its standard input and output as pipes.
struct Holder {
  pid_t pid = -1;
  FILE* out = nullptr;
  int in = -1;
  explicit Holder(const std::vector<std::string>& extra) {
    // The given entries first: getenv finds the first of a name.
    std::vector<std::string> ordered(extra);
    for (char** e = environ; *e; ++e) ordered.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& v : ordered) envp.push_back(v.data());
    envp.push_back(nullptr);
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      char* argv[] = {const_cast<char*>(SCANHOLDER_PROGRAM), nullptr};
      execve(SCANHOLDER_PROGRAM, argv, envp.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fdopen(fromChild[0], "r");
  }
  std::string line() {
    char text[256] = {};
    return out && std::fgets(text, sizeof text, out) ? text : "";
  }
  void go() {
    if (write(in, "go\n", 3) != 3) ADD_FAILURE() << "the holder is gone";
  }
  int wait() {
    if (in >= 0) close(in);
    in = -1;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Holder() {
    wait();
    if (out) fclose(out);
  }
};

}  // namespace

// One scanner, one user: while one application holds the scanner through
// drvbase, scandemo in another process is refused at once with the text
// of a scanner in use (status 1) and scans nothing; the holder then scans
// the feeder's three sheets, all into its own file.
TEST(EndToEnd, OfTwoProgramsAtOnceOneScansAndTheOtherIsToldTheScannerIsInUse) {
  const fs::path root = fs::path(SCANDEMO_TESTROOT) / "twoprograms";
  InstallRoad(root, false);
  // Both programs share their named objects (the test runs keep them per
  // process otherwise).
  const std::string session = "VYX_SESSION=twoprograms";
  Holder holder({"VYX_ROOT=" + root.string(), "XDG_RUNTIME_DIR=" + (root / "run").string(), session,
                 "VYX_DRIVER=drvbase", "VYX_DEMO_DIR=" + (root / "held").string(),
                 "LSAN_OPTIONS=detect_leaks=0"});
  ASSERT_GT(holder.pid, 0);
  ASSERT_EQ(holder.line(), "open 0\n") << "the holder has the scanner";

  std::ofstream(root / "script.txt") << "answer Yes\nanswer OK\n";
  std::string out;
  const int status = runCommand("export " + session + " && " +
                                    ScandemoCommand(root, "drvbase", root / "demo", root / "script.txt") + " 2>'" +
                                    (root / "stderr.txt").string() + "'",
                                &out);
  EXPECT_EQ(status, 1) << out;
  const std::string err = readAll(root / "stderr.txt");
  EXPECT_NE(err.find("scandemo: driver drvbase: Scanner is in use by another process and cannot be reserved."),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(root / "demo/scandemo.tif")) << "the refused program kept nothing";

  holder.go();
  std::string said, progress;
  while ((said = holder.line()).rfind("page ", 0) == 0) progress += said;  // the demo option's lines
  EXPECT_EQ(said, "pages 3 end -4401\n") << "the holder scans the whole feeder";
  EXPECT_EQ(pagecheck::progressLines(progress).size(), 3u) << progress;
  EXPECT_EQ(holder.wait(), 0);
  const std::vector<pagecheck::StoredPage> pages = pagecheck::readTiff((root / "held/scandemo.tif").string());
  EXPECT_EQ(pages.size(), 3u);
}

// The program tells how it is used, and without a script (nobody can answer
// its dialog) it says so and ends at once instead of waiting.
TEST(EndToEnd, HelpAndAMissingScriptAnswerAtOnce) {
  std::string help;
  EXPECT_EQ(runCommand("timeout 60 " SCANDEMO_PROGRAM " --help", &help), 0);
  EXPECT_EQ(help.rfind("usage: scandemo SCRIPT\n", 0), 0u) << help;
  for (const char* told : {"VYX_DRIVER", "VYX_DEMO_DIR", "VYX_UNATTENDED", "VYX_ROOT", "scandemo/README.md"})
    EXPECT_NE(help.find(told), std::string::npos) << told;
  std::string out;
  EXPECT_EQ(runCommand("timeout 60 " SCANDEMO_PROGRAM " 2>&1", &out), 2);
  EXPECT_NE(out.find("scandemo: no script: "), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(runCommand("timeout 60 " SCANDEMO_PROGRAM " --bogus 2>&1", &out), 2);
  EXPECT_NE(out.find("usage: scandemo SCRIPT"), std::string::npos) << out;
}

// The picture program draws a property page as the property sheet shows it:
// on the page's background, without the caption bar a child window has no
// room for (it came out as a black strip across the page's top), and with
// the driver's own controls: the runtime opens the selected driver's road
// (drvbase hands the scanner over to drvcore) and the program enters
// drvcore's dialog state, so that the kit's controls of drvcore's page are
// made and bound to drvcore's tags, where they were framed boxes showing
// their template texts ("Threshold,32,32,20,<label>"). Without a driver to
// open it still draws the page, with those boxes, and says why. A module
// without dialogs leaves no folder behind.
TEST(EndToEnd, DialogPicturesShowPagesWithTheDriversControls) {
  const fs::path root = fs::path(SCANDEMO_TESTROOT) / "pictures";
  InstallRoad(root, false);
  auto draw = [&](const std::string& driver, const std::string& page, std::string* out) {
    return runCommand("cd '" + root.string() + "' && VYX_ROOT='" + root.string() + "' XDG_RUNTIME_DIR='" +
                          (root / "run").string() + "' VYX_DRIVER=" + driver + " " DLGPICTURE_PROGRAM
                          " DRVCORE.DLL PPG_MAIN '" + page + "' 2>&1",
                      out);
  };
  const std::string page = (root / "PPG_MAIN.png").string();
  std::string tree;
  ASSERT_EQ(draw("drvbase", page, &tree), 0) << tree;
  EXPECT_EQ(tree.find("dlgpicture:"), std::string::npos) << "no box, no stand-in: " << tree;
  EXPECT_NE(tree.find("\"#32770\" id=0 \"Main\" style=0x5"), std::string::npos) << tree;
  // The kit's controls, each with the inner controls it makes and the texts
  // of drvcore's tags: the resolution, the cropping, the threshold's range.
  for (const char* control :
       {"\"SDKComboBox\" id=1194 \"200\"", "    \"ComboBox\" id=0 \"200\"", "\"SDKComboBox\" id=1104 \"Fixed To Transport\"",
        "    \"msctls_trackbar32\" id=1202", "    \"Static\" id=1202 \"255\"", "    \"msctls_updown32\" id=1203"})
    EXPECT_NE(tree.find(control), std::string::npos) << control << "\n" << tree;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, page.c_str()));
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  const uint32_t width = image.width;
  ASSERT_GT(image.height, 100u);
  auto at = [&](uint32_t x, uint32_t y) { return pixels[static_cast<size_t>(y) * width + x]; };
  // The rows a caption bar would take are the page's light background, as
  // below them, not a dark strip.
  for (uint32_t y = 0; y < 21; y += 4) {
    uint64_t sum = 0;
    for (uint32_t x = 0; x < width; ++x) sum += at(x, y);
    EXPECT_GT(sum / width, 150u) << "row " << y << " is dark";
  }
  // The cropping's combo box (11,75)-(314,96), as a combo box draws it: a
  // white field and, at its right end, a grey button holding a dark arrow,
  // where a framed box showed its text on the page's grey.
  EXPECT_EQ(at(200, 86), 255) << "the field";
  EXPECT_LT(at(12 + 286, 77), 255) << "the button";
  bool arrow = false;
  for (uint32_t y = 80; y < 92; ++y)
    for (uint32_t x = 298; x < 312; ++x) arrow = arrow || at(x, y) < 64;
  EXPECT_TRUE(arrow) << "the drop-down arrow";

  // No driver to open: the framed boxes with their texts, and why.
  std::string boxes;
  ASSERT_EQ(draw("nosuchdriver", (root / "boxes.png").string(), &boxes), 0) << boxes;
  EXPECT_NE(boxes.find("dlgpicture: DRVCORE.DLL: no driver is selected"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("\"SDKHSlider\" id=1202 \"Threshold,32,32,20,<label>\""), std::string::npos) << boxes;
  EXPECT_TRUE(validPng((root / "boxes.png").string()));

  // A module without dialogs: no folder.
  std::string none;
  EXPECT_EQ(runCommand("cd '" + root.string() + "' && VYX_ROOT='" + root.string() + "' " DLGPICTURE_PROGRAM
                       " FMTTIFF.DLL --all '" + (root / "fmttiff").string() + "' 2>&1",
                       &none),
            0)
      << none;
  EXPECT_FALSE(fs::exists(root / "fmttiff")) << none;
}

namespace {

// The pixels of a 24-bit BMP file, top-down, 0xRRGGBB; empty when the file
// is not one.
std::vector<uint32_t> ReadBmp24(const fs::path& path, int* width, int* height) {
  const std::string bytes = readAll(path);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
  };
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || bytes[28] != 24) return {};
  const uint32_t offset = u32(10);
  *width = static_cast<int>(u32(18));
  *height = static_cast<int>(u32(22));
  const size_t stride = (static_cast<size_t>(*width) * 3 + 3) & ~size_t{3};
  if (*width <= 0 || *height <= 0 || offset + stride * static_cast<size_t>(*height) > bytes.size()) return {};
  std::vector<uint32_t> pixels(static_cast<size_t>(*width) * static_cast<size_t>(*height));
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x) {
      const size_t at = offset + stride * static_cast<size_t>(*height - 1 - y) + static_cast<size_t>(x) * 3;
      pixels[static_cast<size_t>(y) * static_cast<size_t>(*width) + static_cast<size_t>(x)] =
          static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
          static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 | static_cast<uint8_t>(bytes[at]);
    }
  return pixels;
}

}  // namespace

// "Scanner Settings" opens the driver's own settings dialog (its preset
// dialog holds an image list), and its Image sheet's "Image Processing"
// page shows the check list of processing options with the kit's check
// boxes, checked, unchecked and greyed, without an error box on the way.
TEST(EndToEnd, TheDriversSettingsDialogOpensWithItsCheckList) {
  const fs::path root = fs::path(SCANDEMO_TESTROOT) / "settings";
  InstallRoad(root, false);
  const fs::path demo = root / "demo";
  fs::create_directories(demo);
  const std::string presets = (demo / "setdialog.png").string(), page = (demo / "processing.png").string();
  std::ofstream(demo / "script.txt") << "answer Yes\n"
                                     << "click \"Scanner Settings\"\n"
                                     << "save window active \"" << presets << "\"\n"
                                     << "key Alt+I\n"  // Image...
                                     << "key Right #12320\nkey Right #12320\nkey Right #12320\n"
                                     << "save window active \"" << page << "\"\n"
                                     << "click \"Cancel\"\nclick \"Cancel\"\nclose window active\n";
  std::string out;
  ASSERT_EQ(runCommand(ScandemoCommand(root, "drvbase", demo, demo / "script.txt") + " 2>&1", &out), 0) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  EXPECT_TRUE(validPng(presets));

  int glyphWidth = 0, glyphHeight = 0;
  const std::vector<uint32_t> glyphs = ReadBmp24(GLYPH_STRIP, &glyphWidth, &glyphHeight);
  ASSERT_EQ(glyphWidth, 96);
  ASSERT_EQ(glyphHeight, 16);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, page.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  auto at = [&](int x, int y) {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  };
  // Whether image k of the strip shows somewhere, its mask colour letting
  // the list through.
  auto shows = [&](int k) {
    for (int y0 = 0; y0 + 16 <= height; ++y0)
      for (int x0 = 0; x0 + 16 <= width; ++x0) {
        bool all = true;
        for (int y = 0; y < 16 && all; ++y)
          for (int x = 0; x < 16 && all; ++x) {
            const uint32_t g = glyphs[static_cast<size_t>(y * glyphWidth + k * 16 + x)];
            all = g == 0x008080u || at(x0 + x, y0 + y) == g;
          }
        if (all) return true;
      }
    return false;
  };
  // The strip's images: 0 and 1 unchecked and checked, 2 and 3 the same
  // for an item that does not apply, 4 and 5 for an item with one choice.
  // The demo's cropping is fixed to the transport, under which deskewing
  // does not apply: Deskew shows greyed and unchecked, the other options
  // unchecked; the front's first image, always taken, shows checked in the
  // camera list beside them.
  EXPECT_TRUE(shows(0)) << "an unchecked box (Halftone Removal)";
  EXPECT_TRUE(shows(2)) << "a greyed unchecked box (Deskew)";
  EXPECT_TRUE(shows(5)) << "a checked box (Front Image #1)";
}

// A script step the driver's settings dialog cannot take (its preset dialog
// has no tab control) stalls inside the driver, whose entry answers the
// exception as "Internal software error"; the program still ends as a
// stalled script, with the step that failed and the dialog it was meant for.
TEST(EndToEnd, AStepTheDriversDialogCannotTakeIsReportedAsTheStall) {
  const fs::path root = fs::path(SCANDEMO_TESTROOT) / "settingsstall";
  InstallRoad(root, false);
  const fs::path demo = root / "demo";
  fs::create_directories(demo);
  std::ofstream(demo / "script.txt") << "answer Yes\nclick \"Scanner Settings\"\nkey Right #12320\n"
                                     << "answer OK\nclose window active\n";
  const fs::path errors = root / "stderr.txt";
  std::string out;
  EXPECT_EQ(runCommand(ScandemoCommand(root, "drvbase", demo, demo / "script.txt") + " 2>'" + errors.string() + "'",
                       &out),
            3)
      << out;
  std::string stalled;
  std::istringstream err(readAll(errors));
  for (std::string line; std::getline(err, line);)
    if (line.rfind("scandemo: the script stalled: ", 0) == 0) stalled = line;
  EXPECT_EQ(stalled.rfind("scandemo: the script stalled: no control 12320 in ", 0), 0u) << readAll(errors);
  EXPECT_NE(stalled.find("\"VARNU T6100 on Network\""), std::string::npos) << stalled;
}

namespace {

// A picture as 0xRRGGBB pixels, rows from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

Picture ReadPicture(const std::string& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      p.px.push_back(static_cast<uint32_t>(rgb[i]) << 16 | static_cast<uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2]);
  }
  png_image_free(&image);
  return p;
}

// Whether the block shows somewhere in the picture, pixel for pixel.
bool Shows(const Picture& picture, const Picture& block) {
  if (block.px.empty()) return false;
  for (int y0 = 0; y0 + block.height <= picture.height; ++y0)
    for (int x0 = 0; x0 + block.width <= picture.width; ++x0) {
      bool all = true;
      for (int y = 0; y < block.height && all; ++y)
        for (int x = 0; x < block.width && all; ++x) all = picture.at(x0 + x, y0 + y) == block.at(x, y);
      if (all) return true;
    }
  return false;
}

// How the window system's own controls show a value, in the dialogs' font
// (8 point "MS Sans Serif"): the left end of a drop-down list holding the
// text (its frame and the text; focused, the text is highlighted), or the
// text's part of a list box row selected. The outside truth for what a
// picture of the driver's dialog shows in its controls.
Picture ShownByControl(bool list, const std::string& text, bool focused) {
  win32::ui::DialogTemplate t;
  t.style = DS_SETFONT | WS_POPUP | WS_VISIBLE;
  t.cx = 240;
  t.cy = 80;
  t.pointSize = 8;
  t.face = "MS Sans Serif";
  win32::ui::DialogItem item;
  item.id = 100;
  item.cls = win32::ui::NameOrOrdinal::number(list ? 0x83 : 0x85);
  item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
               (list ? static_cast<DWORD>(LBS_NOTIFY | WS_VSCROLL | WS_BORDER) : static_cast<DWORD>(CBS_DROPDOWNLIST));
  item.exStyle = list ? WS_EX_CLIENTEDGE : 0;
  item.x = item.y = 4;
  item.cx = 200;
  item.cy = list ? 40 : 60;
  win32::ui::DialogItem other = item;  // a button to take the focus instead
  other.id = 101;
  other.cls = win32::ui::NameOrOrdinal::number(0x80);
  other.title = win32::ui::NameOrOrdinal::of("Other");
  other.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  other.exStyle = 0;
  other.y = 50;
  other.cy = 14;
  t.items = {item, other};
  const std::vector<uint8_t> bytes = win32::ui::writeDialogTemplate(t);
  HWND dialog = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()), nullptr,
                                           [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  Picture block;
  if (!dialog) return block;
  HWND control = GetDlgItem(dialog, 100);
  SendMessageA(control, list ? LB_ADDSTRING : CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageA(control, list ? LB_SETCURSEL : CB_SETCURSEL, 0, 0);
  SetFocus(focused ? control : GetDlgItem(dialog, 101));
  RECT row{0, 0, 0, 13};
  if (list) SendMessageA(control, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
  // Where the client area lies in the picture of the whole control.
  POINT client{0, 0};
  ClientToScreen(control, &client);
  RECT outer{};
  GetWindowRect(control, &outer);
  const int inX = client.x - outer.left, inY = client.y - outer.top;
  const std::string path = (fs::path(SCANDEMO_TESTROOT) / "shown.png").string();
  const bool saved = win32::ui::saveWindowPicture(control, path);
  DestroyWindow(dialog);
  if (!saved) return block;
  const Picture whole = ReadPicture(path);
  // A list row inside the list's frame; the inside of a combo box's
  // frame. The text's left part either way.
  const int x0 = list ? inX + row.left : 3, y0 = list ? inY + row.top : 3;
  const int w = 60, h = list ? row.bottom - row.top : whole.height - 6;
  if (x0 + w > whole.width || y0 + h > whole.height || h <= 0) return block;
  block.width = w;
  block.height = h;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) block.px.push_back(whole.at(x, y));
  return block;
}

// The feeder's pages of a batch as the file keeps them, each compared with
// its sheet's front rendered by the scanner's page generator for the
// window the settings give: the page size's width and length in the middle
// of the T6100's Letter sheet, sampled at the resolution.
struct PageForm {
  const char* name;
  int dpi, bits;
  int32_t pageWidth, pageLength;  // 1/1200 inch
};
constexpr PageForm kLetterBitonal200{"Letter, 200 dpi, bitonal", 200, 1, 10200, 13200};
constexpr PageForm kA4Gray300{"A4, 300 dpi, 8-bit gray", 300, 8, 9921, 14031};

void ExpectSheetFronts(const std::string& file, const std::string& out, const PageForm& form, size_t sheets) {
  SCOPED_TRACE(form.name);
  scannerlib::ModelDesc model;
  ASSERT_TRUE(scannerlib::loadModel({}, "T6100", model, nullptr));
  const scannerlib::SheetPlace sheet = scannerlib::feederSheet(model);
  const int32_t width = static_cast<int32_t>(int64_t(form.pageWidth) * form.dpi / 1200);
  const int32_t length = static_cast<int32_t>(int64_t(form.pageLength) * form.dpi / 1200);
  const scannerlib::Window window{(sheet.width - form.pageWidth) / 2, 0, width * 1200 / form.dpi,
                                  length * 1200 / form.dpi, form.dpi};
  const std::vector<pagecheck::Progress> lines = pagecheck::progressLines(out);
  const std::vector<oracle::TiffPage> pages = oracle::ReadTiff(file);
  ASSERT_EQ(lines.size(), sheets) << out;
  ASSERT_EQ(pages.size(), sheets);
  for (size_t i = 0; i < sheets; ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const oracle::TiffPage& page = pages[i];
    EXPECT_EQ(lines[i].side, "front");
    EXPECT_EQ(static_cast<int32_t>(page.width), width);
    EXPECT_EQ(static_cast<int32_t>(page.length), length);
    EXPECT_EQ(page.bits, form.bits);
    EXPECT_EQ(page.samples, 1);
    EXPECT_EQ(page.compression, 1);
    ASSERT_TRUE(page.hasResolution);
    EXPECT_EQ(page.xres, static_cast<float>(form.dpi));
    EXPECT_EQ(page.yres, static_cast<float>(form.dpi));
    // The scanner's batch carries its bar code on the front of sheet 2 and
    // its patch code on sheet 3.
    const uint32_t number = static_cast<uint32_t>(i + 1);
    char text[16];
    std::snprintf(text, sizeof text, "%08u", number);
    const scannerlib::SideContent side{number, false, number == 2, number == 3, text};
    std::vector<uint8_t> expected, stored;
    if (form.bits == 1) {
      uint32_t w = 0, l = 0;
      stored = pagecheck::readBilevelPage(file, static_cast<int>(i), w, l);
      scannerlib::renderBitonal(side, sheet.width, sheet.height, window, expected);
    } else {
      // The samples as the page means them: MinIsWhite stores white as 0.
      stored = page.Decoded();
      ASSERT_TRUE(page.hasPhotometric);
      if (page.photometric == 0)
        for (uint8_t& sample : stored) sample = static_cast<uint8_t>(255 - sample);
      expected = scannerlib::renderSide(side, sheet.width, sheet.height, window, 1).px;
    }
    ASSERT_EQ(stored.size(), expected.size());
    size_t first = 0;
    while (first < stored.size() && stored[first] == expected[first]) ++first;
    EXPECT_EQ(first, stored.size()) << "the page differs from the front of sheet " << i + 1 << " first at byte "
                                    << first << " (" << int(stored[first]) << ", not " << int(expected[first]) << ")";
  }
}

// The steps of a user who opens the driver's settings from scandemo and,
// on the Image sheet of its preset dialog, chooses 300 dpi and gray on the
// main page and A4 on the layout page, saving pictures of the sheet before
// and after; then closes the sheet and the preset dialog with the buttons
// given.
std::string ChooseGrayA4At300(const fs::path& folder, const char* sheetButton, const char* presetButton) {
  return "click \"Scanner Settings\"\n"
         "key Alt+I                              # Image...\n"
         "save window active \"" + (folder / "settings-before.png").string() + "\"\n"
         "select \"Mode:\" \"Grayscale\"\n"
         "select \"Dots per inch:\" \"300\"\n"
         "save window active \"" + (folder / "settings-after.png").string() + "\"\n"
         "tab \"Layout\"\n"
         "select \"Page Size:\" \"A4 - 210 x 297 mm\"\n"
         "save window active \"" + (folder / "settings-after-layout.png").string() + "\"\n"
         "click \"" + sheetButton + "\"\n"
         "click \"" + presetButton + "\"\n";
}

// A batch of the feeder's sheets, fronts only, then the program ends.
constexpr const char* kFeederBatch =
    "click \"Feeder\"\nclick \"Scan Batch\"\nanswer OK\nanswer OK\nclose window active\n";

}  // namespace

// The user's choice in the driver's settings dialog, opened from scandemo
// and driven by its controls' texts, is what the next batch scans: OK on the
// sheet and on the preset dialog scans A4 pages at 300 dpi in 8-bit gray,
// each the sheet's front as the scanner's page generator draws that window;
// Cancel on either leaves the batch as it was, Letter at 200 dpi, bitonal.
// The pictures of the sheet show the values before and after the choice.
TEST(EndToEnd, TheNextBatchScansWhatTheUserChoseInTheDriversSettingsDialog) {
  const struct {
    const char* name;
    const char* sheetButton;
    const char* presetButton;
    const PageForm& form;
  } cases[] = {
      {"OK, OK", "OK", "OK", kA4Gray300},
      {"Cancel, Cancel", "Cancel", "Cancel", kLetterBitonal200},
      {"OK, then Cancel on the preset dialog", "OK", "Cancel", kLetterBitonal200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = fs::path(SCANDEMO_TESTROOT) / "chosen";
    InstallRoad(root, false);
    const fs::path demo = root / "demo";
    fs::create_directories(demo);
    std::ofstream(root / "script.txt") << "answer Yes\n" << ChooseGrayA4At300(root, c.sheetButton, c.presetButton)
                                       << kFeederBatch;
    std::string out;
    ASSERT_EQ(runCommand(ScandemoCommand(root, "drvbase", demo, root / "script.txt") + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out.find("Dialog Error"), std::string::npos) << out;
    EXPECT_NE(out.find("Info! | 3 pages scanned | 0x0 | 1\n"), std::string::npos) << out;
    ExpectSheetFronts((demo / "scandemo.tif").string(), out, c.form, 3);

    // The sheet as the user saw it: the resolution and the mode before
    // the choice, then the chosen ones and the chosen page size (the
    // list chosen last has the focus).
    const Picture before = ReadPicture((root / "settings-before.png").string());
    const Picture after = ReadPicture((root / "settings-after.png").string());
    const Picture layout = ReadPicture((root / "settings-after-layout.png").string());
    ASSERT_GT(before.width, 500);
    EXPECT_TRUE(Shows(before, ShownByControl(false, "200", false)));
    EXPECT_TRUE(Shows(before, ShownByControl(true, "Black and White", false)));
    EXPECT_FALSE(Shows(before, ShownByControl(false, "300", false)));
    EXPECT_TRUE(Shows(after, ShownByControl(false, "300", true)));
    EXPECT_TRUE(Shows(after, ShownByControl(true, "Grayscale", false)));
    EXPECT_FALSE(Shows(after, ShownByControl(false, "200", true)));
    EXPECT_FALSE(Shows(after, ShownByControl(true, "Black and White", false)));
    EXPECT_TRUE(Shows(layout, ShownByControl(false, "A4 - 210 x 297 mm", true)));
  }
}

// The choice outlives the program: scandemo opened again on the same root
// (the driver's own settings of the user, kept when the program closed)
// scans the three sheets put into the feeder again as A4 pages at 300 dpi
// in 8-bit gray.
TEST(EndToEnd, AReopenedScandemoScansWithTheSavedChoice) {
  const fs::path root = fs::path(SCANDEMO_TESTROOT) / "reopened";
  InstallRoad(root, false);
  std::ofstream(root / "first.txt") << "answer Yes\n" << ChooseGrayA4At300(root, "OK", "OK") << "close window active\n";
  std::string out;
  ASSERT_EQ(runCommand(ScandemoCommand(root, "drvbase", root / "first", root / "first.txt") + " 2>&1", &out), 0)
      << out;
  EXPECT_TRUE(pagecheck::progressLines(out).empty()) << "nothing scanned yet";

  std::ofstream(root / "second.txt") << "answer Yes\n" << kFeederBatch;
  out.clear();
  ASSERT_EQ(runCommand(ScandemoCommand(root, "drvbase", root / "second", root / "second.txt") + " 2>&1", &out), 0)
      << out;
  ExpectSheetFronts((root / "second/scandemo.tif").string(), out, kA4Gray300, 3);
}

// "More Settings" opens the driver's more-settings sheet over scandemo: the
// pages of the full list after the main page, so that it opens on the
// layout page with its page size (where the settings sheet opens on the
// main page with its resolution), and with the image-processing page of
// that dialog. A user steps through its tabs and leaves it with Cancel,
// without an error box.
TEST(EndToEnd, MoreSettingsOpensTheDriversMoreSettingsSheet) {
  const fs::path root = fs::path(SCANDEMO_TESTROOT) / "more";
  InstallRoad(root, false);
  const std::string first = (root / "more.png").string(), last = (root / "more-last.png").string();
  std::ofstream(root / "script.txt") << "answer Yes\nclick \"More Settings\"\n"
                                     << "save window \"Properties for VARNU T6100\" \"" << first << "\"\n"
                                     << "tab \"Image Processing\"\ntab \"Barcode Reading\"\ntab \"About\"\n"
                                     << "save window active \"" << last << "\"\n"
                                     << "click \"Cancel\"\nclose window active\n";
  std::string out;
  ASSERT_EQ(runCommand(ScandemoCommand(root, "drvbase", root / "demo", root / "script.txt") + " 2>&1", &out), 0)
      << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  EXPECT_EQ(out.find("cannot be found"), std::string::npos) << out;
  const Picture opened = ReadPicture(first);
  ASSERT_GT(opened.width, 500);
  EXPECT_TRUE(Shows(opened, ShownByControl(false, "Letter - 8.5 x 11 in", false)) ||
              Shows(opened, ShownByControl(false, "Letter - 8.5 x 11 in", true)));
  EXPECT_FALSE(Shows(opened, ShownByControl(false, "200", false)));
  EXPECT_TRUE(validPng(last));
}
