// The runtime's demo option on its own: scanning one page (35) through
// rtdispatch2 from DEMODRV keeps each page in <VYX_DEMO_DIR>/scandemo.tif
// through the file packager and prints a progress line per page.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "fixture.h"
#include "pagecheck.h"
#include "qorb/rtdispatch2.h"

namespace {

using pagecheck::Progress;
using pagecheck::StoredPage;
using pagecheck::progressLines;
using pagecheck::readTiff;

class DemoOptionTest : public ScanDemoTest {
 protected:
  void SetUp() override {
    ScanDemoTest::SetUp();
    folder = std::string(SCANDEMO_TESTROOT) + "/demo-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
    file = folder + "/scandemo.tif";
    setenv("VYX_DEMO_DIR", folder.c_str(), 1);
  }

  // One run of the runtime: `pages` pages scanned from DEMODRV (through
  // spyqorb when asked); answers the standard output.
  std::string runPages(int pages, bool throughSpy = false) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(VyxaStart(), 0);
    VyxModuleStruct record{}, spy{};
    EXPECT_EQ(VyxaLoadOpen(0, "DEMODRV", &record, 0), 0);
    if (throughSpy) {
      EXPECT_EQ(VyxaLoadOpen(0, "spyqorb", &spy, 0), 0);
      EXPECT_EQ(VyxaSendMessage(&record, VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&spy), 0), 0);
    }
    std::vector<char> buffer(8192);
    for (int i = 0; i < pages; ++i) EXPECT_EQ(VyxaScanPage(&record, buffer.data(), 8192), 0) << "page " << i + 1;
    if (throughSpy) {
      VyxModuleStruct behindSpy{};
      VyxaSendMessage(&spy, VYX_DRV_GETNEXT, 0, reinterpret_cast<intptr_t>(&behindSpy));
      spyLeftEmpty = behindSpy.entry == nullptr;
      VyxaSendMessage(&record, VYX_DRV_SETNEXT, 0, 0);
      VyxaCloseModule(&spy);
    }
    VyxaCloseModule(&record);
    VyxaEnd();
    return ::testing::internal::GetCapturedStdout();
  }

  std::vector<intptr_t> linksSeen() {
    std::vector<intptr_t> links;
    for (const auto& m : control->messages)
      if (m.code == VYX_DRV_SETNEXT) links.push_back(m.lParam1);
    return links;
  }

  std::string folder, file;
  bool spyLeftEmpty = false;
};

}  // namespace

TEST_F(DemoOptionTest, TwoRunsOfThreePagesLeaveOneFileOfThreePagesAsTheProgressLinesSay) {
  runPages(3);
  ASSERT_EQ(readTiff(file).size(), 3u);
  const std::string out = runPages(3);
  const std::vector<Progress> lines = progressLines(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  const std::vector<StoredPage> pages = readTiff(file);
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].page, static_cast<int>(i + 1));
    EXPECT_TRUE(lines[i].kept);
    EXPECT_EQ(static_cast<int>(pages[i].width), lines[i].width);
    EXPECT_EQ(static_cast<int>(pages[i].length), lines[i].length);
    EXPECT_EQ(pages[i].bits, lines[i].bits);
    EXPECT_EQ(pages[i].samples, lines[i].samples);
    EXPECT_EQ(pages[i].compression, 1);
    EXPECT_EQ(pages[i].crc, lines[i].crc);
    EXPECT_TRUE(pages[i].decodes);
    // Each page of the file is a page of a multi-page document, numbered
    // from 0 in the file; a driver that tells no side gets no sheet.
    EXPECT_EQ(pages[i].subfileType, 2u);
    EXPECT_EQ(pages[i].pageIndex, static_cast<int>(i));
    EXPECT_EQ(lines[i].sheet, 0);
  }
  EXPECT_EQ(lines[0].width, 64);
  EXPECT_EQ(lines[0].bytes, 8u * 40u);
  EXPECT_NE(lines[0].crc, lines[1].crc);  // the pages differ
  // Each page was linked behind the driver and unlinked after it.
  const std::vector<intptr_t> links = linksSeen();
  ASSERT_EQ(links.size(), 12u);
  for (size_t i = 0; i < links.size(); ++i) EXPECT_EQ(links[i] != 0, i % 2 == 0) << i;
}

// A page that breaks off (the scanner goes offline after half of it came) is
// neither reported nor filed: the file holds exactly the pages the progress
// lines report, as libtiff reads them, and the failure has its text.
TEST_F(DemoOptionTest, APageThatBreaksOffIsNotKept) {
  control->tags[256] = 1700;
  control->tags[257] = 200;
  control->breakPage = 3;
  control->breakAfter = 213 * 100;  // 100 of its 200 lines
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(VyxaStart(), 0);
  VyxModuleStruct record{};
  ASSERT_EQ(VyxaLoadOpen(0, "DEMODRV", &record, 0), 0);
  std::vector<char> buffer(8192);
  int32_t answers[4] = {};
  for (int32_t& answer : answers) answer = VyxaScanPage(&record, buffer.data(), 8192);
  char text[128] = {};
  EXPECT_EQ(VyxaErrorText(0, &record, answers[2], text, sizeof text), 0);
  VyxaCloseModule(&record);
  VyxaEnd();
  const std::vector<Progress> lines = progressLines(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(answers[0], 0);
  EXPECT_EQ(answers[1], 0);
  EXPECT_EQ(VyxPlainError(answers[2]), -4405);
  EXPECT_EQ(answers[3], 0);  // the scan goes on after it
  EXPECT_STREQ(text, "The scanner is offline or disconnected");
  ASSERT_EQ(lines.size(), 3u);
  const std::vector<StoredPage> pages = readTiff(file);
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i].length, 200u);
    EXPECT_EQ(pages[i].crc, lines[i].crc);
    EXPECT_TRUE(pages[i].decodes);
  }
}

TEST_F(DemoOptionTest, AGroupFourPageIsStoredWithCompressionFourAndDecodes) {
  control->tags[259] = 4;
  control->tags[256] = 1700;
  control->tags[257] = 300;
  const std::vector<Progress> lines = progressLines(runPages(2));
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<StoredPage> pages = readTiff(file);
  ASSERT_EQ(pages.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(lines[i].compression, 4);
    EXPECT_EQ(pages[i].compression, 4);
    EXPECT_EQ(pages[i].width, 1700u);
    EXPECT_EQ(pages[i].length, 300u);
    EXPECT_EQ(pages[i].crc, lines[i].crc);
    EXPECT_TRUE(pages[i].decodes);
  }
}

TEST_F(DemoOptionTest, APageScannedThroughSpyqorbIsKeptToo) {
  control->tags[256] = 1700;
  control->tags[257] = 200;
  const std::vector<Progress> lines = progressLines(runPages(2, true));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].kept);
  const std::vector<StoredPage> pages = readTiff(file);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].crc, lines[1].crc);
  EXPECT_EQ(lines[1].bytes, 213u * 200u);  // several blocks of 8192 bytes
  EXPECT_TRUE(spyLeftEmpty);
  // The driver kept spyqorb behind it: the packager never replaced it.
  EXPECT_EQ(linksSeen().size(), 2u);
}

TEST_F(DemoOptionTest, WithoutTheFolderNoFileIsWrittenNothingIsLinkedAndNothingPrinted) {
  unsetenv("VYX_DEMO_DIR");
  const std::string out = runPages(2);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(linksSeen().empty());
  EXPECT_EQ(control->pagesServed, 2);
}

namespace {
int32_t OwnModule(intptr_t, uint32_t message, intptr_t, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  if (code >= VYX_DRV_NSTACK && code <= VYX_DRV_NZONE && lParam2) *reinterpret_cast<VyxModuleEntry*>(lParam2) = {};
  return 0;
}
}  // namespace

TEST_F(DemoOptionTest, BehindAnApplicationsOwnModuleThePageIsNotKept) {
  ::testing::internal::CaptureStdout();
  VyxaStart();
  VyxModuleStruct record{};
  ASSERT_EQ(VyxaLoadOpen(0, "DEMODRV", &record, 0), 0);
  VyxModuleEntry own{&OwnModule, 0x5EEF};
  VyxaSendMessage(&record, VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&own), 0);
  std::vector<char> buffer(8192);
  EXPECT_EQ(VyxaScanPage(&record, buffer.data(), 8192), 0);
  VyxModuleEntry next{};
  VyxaSendMessage(&record, VYX_DRV_GETNEXT, 0, reinterpret_cast<intptr_t>(&next));
  VyxaCloseModule(&record);
  VyxaEnd();
  const std::vector<Progress> lines = progressLines(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].kept);
  EXPECT_EQ(next.handle, 0x5EEF);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A page whose write into the file fails in its middle is not kept: the scan
// answers the write's error, no progress line is printed for it, and the
// file keeps the pages before it, cut back to their end, to which the next
// page is appended.
TEST_F(DemoOptionTest, APageThatCannotBeWrittenWholeLeavesTheFileWithThePagesBefore) {
  control->tags[256] = 1700;
  control->tags[257] = 300;  // 213 x 300 bytes a page
  void (*signalBefore)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(VyxaStart(), 0);
  VyxModuleStruct record{};
  ASSERT_EQ(VyxaLoadOpen(0, "DEMODRV", &record, 0), 0);
  std::vector<char> buffer(8192);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(VyxaScanPage(&record, buffer.data(), 8192), 0);
  const uintmax_t twoPages = std::filesystem::file_size(file);
  rlimit small = saved;
  small.rlim_cur = static_cast<rlim_t>(twoPages + 30000);  // half a page more
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int32_t cut = VyxaScanPage(&record, buffer.data(), 8192);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, signalBefore);
  const std::vector<StoredPage> afterCut = readTiff(file);
  const uintmax_t sizeAfterCut = std::filesystem::file_size(file);
  const int32_t next = VyxaScanPage(&record, buffer.data(), 8192);
  VyxaCloseModule(&record);
  VyxaEnd();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_LT(cut, 0) << "the page that could not be written fails";
  EXPECT_TRUE(VyxPlainError(cut) == VYX_ERR_WRITE || VyxPlainError(cut) == VYX_ERR_DISKFULL) << cut;
  EXPECT_EQ(afterCut.size(), 2u) << "libtiff reads the two whole pages only";
  EXPECT_EQ(sizeAfterCut, twoPages) << "cut back to the end of page 2";
  EXPECT_EQ(next, 0);
  const std::vector<Progress> lines = progressLines(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_EQ(lines[2].page, 3) << "the page kept after the cut is the file's third";
  const std::vector<StoredPage> pages = readTiff(file);
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pages[i].crc, lines[i].crc);
    EXPECT_TRUE(pages[i].decodes);
  }
}

// One process at a time keeps pages in a folder: while another holds it (a
// lock of its own on the folder), a page is refused before it is scanned
// and the runtime names the file the refusal concerns; once it is free the
// page is kept.
TEST_F(DemoOptionTest, AFolderAnotherProcessWritesInIsRefusedAndNamed) {
  std::filesystem::create_directories(folder);
  const int other = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(VyxaStart(), 0);
  VyxModuleStruct record{};
  ASSERT_EQ(VyxaLoadOpen(0, "DEMODRV", &record, 0), 0);
  std::vector<char> buffer(8192);
  const int32_t refused = VyxaScanPage(&record, buffer.data(), 8192);
  char named[512] = {};
  const int32_t knows = VyxaDemoFile(refused, named, sizeof named);
  const int32_t knowsOther = VyxaDemoFile(VYX_ERR_PAPERJAM, named + 256, 256);
  const int servedWhileHeld = control->pagesServed;
  close(other);
  const int32_t kept = VyxaScanPage(&record, buffer.data(), 8192);
  VyxaCloseModule(&record);
  VyxaEnd();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(VyxPlainError(refused), VYX_ERR_LOCKED);
  EXPECT_EQ(servedWhileHeld, 0) << "refused before the page was scanned";
  EXPECT_EQ(knows, 1);
  EXPECT_EQ(std::string(named), file);
  EXPECT_EQ(knowsOther, 0) << "another error concerns no file";
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(progressLines(out).size(), 1u);
  EXPECT_EQ(readTiff(file).size(), 1u);
}
