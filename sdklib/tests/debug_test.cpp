// The trace log: file content for mask, levels, the filter section, hex
// dumps, indentation and the line format; lines to the debugger output.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "testfiles.h"
#include "win32/debug.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/sync.h"
#include "win32/time.h"

namespace {

// The clock for the log. It moves just when a test moves it, which makes the times in the lines
// exact.
ULONGLONG fakeTick = 0;
ULONGLONG FakeTick() { return fakeTick; }

// Splits at CR LF. Text after the last line end is dropped, so a line that was never finished
// doesn't count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Each test writes its settings, lets the log start from them, closes it and reads the file back.
// The log is one for the process, so it is shut down at both ends of a test.
class TraceLog : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnRoot();
    SDKDebugShutdown();
    SDKResetSettingsCache();
    // A folder of this test's own: ctest runs the tests side by side.
    folder = std::filesystem::path(win32::tempFolder()) /
             (std::string("sdklib_trace_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    log = (folder / "trace.log").string();
    win32::setTickSource(&FakeTick);
    // Elapsed times count from the moment the log is set up, so this start value doesn't show in
    // the lines.
    fakeTick = 1000000;
  }
  void TearDown() override {
    // The log is closed first, while its clock and its folder still exist.
    SDKDebugShutdown();
    win32::setTickSource(nullptr);
    win32::setDebugOutputSink({});
    RemoveFile(SDKGetSettingsFile());
    std::filesystem::remove_all(folder);
  }
  // Settings of section "Scanner" (and any other sections) in the user file.
  void Configure(const std::string& scanner, const std::string& more = "") {
    // Closes a log still open before its file is removed and the settings change beneath it.
    SDKDebugShutdown();
    // The flag just keeps this helper from deleting the file; whether the log itself appends is up
    // to SDKDebugAppend in the settings.
    if (!append) RemoveFile(log);
    WriteText(SDKGetSettingsFile(), "[Scanner]\r\nSDKDebugFilename=" + log + "\r\n" + scanner + more);
    SDKDebugShutdown();
    // The settings are read here, so they have to be on disk and the earlier log closed by now.
    SDKDebugInit();
  }
  // The lines written after the load line, once the log is closed.
  std::vector<std::string> Written() {
    // Closing writes the unload line that is checked and cut off below, so a test can use this
    // once for each Configure.
    SDKDebugShutdown();
    // A log that had nothing to write leaves no file, which counts as no lines.
    if (!std::filesystem::exists(log)) return {};
    auto lines = Lines(ReadText(log));
    EXPECT_GE(lines.size(), 2u);
    EXPECT_NE(lines.front().find("Driver "), std::string::npos);
    EXPECT_NE(lines.back().find(" unloaded on "), std::string::npos);
    return std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
  }
  std::filesystem::path folder;
  std::string log;
  bool append = false;
};

// Builds the start of a line: seconds and milliseconds, the thread in hexadecimal, level and
// category, then the indentation. 5123 ms gives "   5.123", and the category is padded to nine
// characters. The thread is the caller's, so it fits lines written by the test's own thread.
std::string Prefix(uint32_t elapsed, int level, const char* category, const std::string& indent = "") {
  char text[128];
  std::snprintf(text, sizeof text, "%4d.%03d t%-5x %d:%-9s %s", static_cast<int>(elapsed / 1000),
                static_cast<int>(elapsed % 1000), static_cast<unsigned>(GetCurrentThreadId()), level, category,
                indent.c_str());
  return text;
}

TEST_F(TraceLog, ExactLineFormat) {
  // 64 is 0x40, the bit of FILT_THRD.
  Configure("SDKDebug=64\r\n");
  fakeTick += 5123;
  SDKDebugPrint(SDKDBG_FILT_THRD, "page %d of %s\n", 3, "stack");
  fakeTick += 1000000;
  // Trailing line ends are dropped however many there are, and the log adds its own CR LF. The
  // time expected is 5123 + 1000000 ms, shown as 1005.123.
  SDKDebugPrint(SDKDBG_FILT_THRD | SDKDebugLevel(2), "late\r\n\r\n");
  const auto lines = Written();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Prefix(5123, 6, "FILT_THRD") + "page 3 of stack");
  EXPECT_EQ(lines[1], Prefix(1005123, 2, "FILT_THRD") + "late");
  const std::string file = ReadText(log);
  EXPECT_EQ(file.find("\n\r"), std::string::npos);
  // The offset of "Driver " equals the length of a prefix at time 0 and level 0, which shows that
  // the load line stands first in the file.
  EXPECT_EQ(file.find("Driver "), std::string(Prefix(0, 0, "DRVR_EVNT")).size());
}

// A text longer than the line buffer is cut (at a character boundary) and
// marked; the line still ends, and the next one stands on its own.
TEST_F(TraceLog, ALongLineIsCutWithAMark) {
  Configure("SDKDebug=64\r\n");
  const std::string ascii(3000, 'a');
  // Two-byte characters whose cut would fall inside one.
  std::string wide = "b";
  // One single byte followed by pairs makes the characters start at odd offsets, so a cut at 1018
  // bytes would split one. The text must then end at 1017, which is "b" and 508 whole characters.
  for (int i = 0; i < 1500; ++i) wide += "\xC3\xA9";
  SDKDebugPrint(SDKDBG_FILT_THRD, "%s", ascii.c_str());
  SDKDebugPrint(SDKDBG_FILT_THRD, "%s", wide.c_str());
  // 1021 bytes is the most that stays whole. One byte more and the text is cut to 1018, which with
  // the three dots is 1021 again.
  SDKDebugPrint(SDKDBG_FILT_THRD, "%s", std::string(1021, 'c').c_str());
  SDKDebugPrint(SDKDBG_FILT_THRD, "%s", std::string(1022, 'd').c_str());
  SDKDebugPrint(SDKDBG_FILT_THRD, "after");
  const auto lines = Written();
  ASSERT_EQ(lines.size(), 5u);
  const std::string prefix = Prefix(0, 6, "FILT_THRD");
  EXPECT_EQ(lines[0], prefix + std::string(1018, 'a') + "...");
  EXPECT_EQ(lines[1], prefix + wide.substr(0, 1017) + "...");
  EXPECT_EQ(lines[2], prefix + std::string(1021, 'c')) << "the longest text that fits stays whole";
  EXPECT_EQ(lines[3], prefix + std::string(1018, 'd') + "...");
  EXPECT_EQ(lines[4], prefix + "after");
}

// The level sits in the code above the category bits: 0x300008 is category 0x8 at level 3, and a
// code without a level is written at 6. All category bits must be in the mask, so 0x48 passes 0x49
// but not 0x8. As a mix of two categories it is named UNKNOWN. A mask of -2 has all bits but the
// lowest.
TEST_F(TraceLog, MaskLevelsAndCategories) {
  struct Case {
    int32_t mask;
    uint32_t code;
    const char* expect;  // the prefix's level and category, or null for no line
  } cases[] = {
      {0x40, 0x40, "6:FILT_THRD"},   {0x40, 0x8000, nullptr},      {-2, 0x40, "6:FILT_THRD"},
      {-2, 0x8000, "6:FILT_MSG "},   {0x8, 0x300008, "3:QORB_MSG "}, {0x8, 0x100008, "1:QORB_MSG "},
      {0x8, 0x8, "6:QORB_MSG "},     {0x49, 0x48, "6:UNKNOWN  "},  {0x8, 0x48, nullptr},
      {0x10000, 0x10000, "6:DRIVER   "}, {0, 0x40, nullptr},
  };
  for (const auto& c : cases) {
    Configure("SDKDebug=" + std::to_string(c.mask) + "\r\n");
    // The question callers ask before they build a costly trace text
    // answers what the log then does with the line.
    const bool writes = SDKDebugWritesCode(c.code);
    SDKDebugPrint(c.code, "text");
    const auto lines = Written();
    EXPECT_EQ(writes, c.expect != nullptr) << c.mask << " " << c.code;
    if (!c.expect) {
      EXPECT_TRUE(lines.empty()) << c.mask << " " << c.code;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.mask << " " << c.code;
    EXPECT_NE(lines[0].find(std::string(c.expect) + " text"), std::string::npos) << lines[0];
  }
}

// A line passes if its level isn't above the filter level. SDKDebugPrint without a level uses 6
// and is hidden by the 5, while SDKDebugDump without one uses 0 and passes.
TEST_F(TraceLog, FilterLevelSuppressesDefaultLevelButNotLevelZeroDumps) {
  Configure("SDKDebug=-2\r\nSDKDebugFilterLevel=5\r\n");
  SDKDebugPrint(SDKDBG_FILT_THRD, "hidden");
  SDKDebugPrint(SDKDBG_FILT_THRD | SDKDebugLevel(5), "shown");
  const uint8_t data[4] = {1, 2, 3, 4};
  SDKDebugDump(SDKDBG_IO_DATA, "four", data, 4);
  const auto lines = Written();
  // One text line and four lines of the dump: description, rule, one row of data and the closing
  // rule.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("5:FILT_THRD shown"), std::string::npos);
  EXPECT_NE(lines[1].find("0:IO_DATA   Description: four, Len 4"), std::string::npos);
  EXPECT_NE(lines[3].find("  0 - 01 02 03 04 "), std::string::npos);
}

TEST_F(TraceLog, FilterSectionSwitchesCategoriesOff) {
  // The mask of -2 includes both categories, so it is the 0 in the section that silences NETWORK.
  Configure("SDKDebug=-2\r\n", "[SDKDebugFilters]\r\nNETWORK=0\r\nFILT_MSG=1\r\n");
  SDKDebugPrint(SDKDBG_NETWORK, "network");
  SDKDebugPrint(SDKDBG_FILT_MSG, "filter");
  // A dump of a category switched off writes none of its lines.
  const uint8_t data[4] = {1, 2, 3, 4};
  SDKDebugDump(SDKDBG_NETWORK, "four", data, 4);
  EXPECT_FALSE(SDKDebugWrites(SDKDebugCategory::NETWORK, 6));
  EXPECT_TRUE(SDKDebugWrites(SDKDebugCategory::FILT_MSG, 6));
  const auto lines = Written();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("FILT_MSG  filter"), std::string::npos);
}

// Threads whose first lines come at once set the log up once, and a switch
// list loaded again meanwhile never loses a line of a category it keeps on.
TEST_F(TraceLog, ThreadsStartingAtOnceShareOneLogAndReloadsLoseNoLine) {
  WriteText(SDKGetSettingsFile(), "[Scanner]\r\nSDKDebugFilename=" + log + "\r\nSDKDebug=-2\r\n");
  // The log isn't started here on purpose: the first line that one of the threads writes has to do
  // it, in competition with the others.
  SDKDebugShutdown();
  constexpr int kThreads = 8, kLines = 50;
  std::atomic<int> ready{0};
  std::atomic<bool> writing{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread reports in and spins until all eight and the reloader are there, so that the
      // first lines really meet.
      ready.fetch_add(1);
      while (ready.load() < kThreads + 1) std::this_thread::yield();
      for (int n = 0; n < kLines; ++n) SDKDebugPrint(SDKDBG_FILT_THRD, "thread %d line %d", t, n);
    });
  std::thread reloader([&] {
    ready.fetch_add(1);
    while (ready.load() < kThreads + 1) std::this_thread::yield();
    while (writing.load()) SDKDebugFilterC::Load();
  });
  for (auto& thread : threads) thread.join();
  // Cleared after the writers are joined, so the reloads go on for as long as lines are written,
  // and before the join below, which would otherwise wait for ever.
  writing = false;
  reloader.join();
  const auto lines = Written();
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  const std::string file = ReadText(log);
  size_t loads = 0;
  // The space before "loaded" keeps "unloaded on" from being counted, so this counts how often the
  // log was set up.
  for (size_t at = 0; (at = file.find(" loaded on ", at)) != std::string::npos; ++at) ++loads;
  EXPECT_EQ(loads, 1u);
}

// A row holds 16 bytes, so 600 bytes need 38 rows and 512 need 32. Above 512 bytes just four rows
// and a mark are written, unless SDKDebugMaxLogging is on. The description and the two rules add
// three lines in each case.
TEST_F(TraceLog, HexDumpsAreShortenedAbove512Bytes) {
  std::vector<uint8_t> data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  struct Case {
    int32_t length;
    bool maxLogging;
    size_t dataLines;
    bool etc;
  } cases[] = {{600, false, 4, true}, {600, true, 38, false}, {512, false, 32, false}, {513, false, 4, true}};
  for (const auto& c : cases) {
    Configure(std::string("SDKDebug=4\r\nSDKDebugMaxLogging=") + (c.maxLogging ? "1" : "0") + "\r\n");
    SDKDebugDump(SDKDBG_IO_DATA | SDKDebugLevel(4), "page", data.data(), c.length);
    const auto lines = Written();
    ASSERT_EQ(lines.size(), 3 + c.dataLines + (c.etc ? 1 : 0)) << c.length << " " << c.maxLogging;
    const std::string prefix = Prefix(0, 4, "IO_DATA");
    EXPECT_EQ(lines[0], prefix + "Description: page, Len " + std::to_string(c.length));
    EXPECT_EQ(lines[1], prefix + std::string(58, '-'));
    EXPECT_EQ(lines.back(), prefix + std::string(58, '-'));
    if (c.etc) {
      EXPECT_EQ(lines[lines.size() - 2], prefix + "      ...etc...");
    }
  }
}

TEST_F(TraceLog, HexDumpLineLayout) {
  Configure("SDKDebug=4\r\n");
  const uint8_t data[20] = {'A', 'b', '%', ' ', 0x00, 0x7F, 0x80, 0xFF, '1', '2', '3', '4', '5', '6', '7', '8',
                            'x', 'y', 'z', 0x0A};
  SDKDebugDump(SDKDBG_IO_DATA, "bytes", data, sizeof data);
  const auto lines = Written();
  ASSERT_EQ(lines.size(), 5u);
  const std::string prefix = Prefix(0, 0, "IO_DATA");
  // The text column shows a space and 0x7F as they are, prints a per cent sign twice, and puts a
  // dot for 0x00, 0x80 and 0xFF.
  EXPECT_EQ(lines[2], prefix + "  0 - 41 62 25 20 00 7f 80 ff 31 32 33 34 35 36 37 38 Ab%% .\x7f..12345678");
  // The offset is decimal. Twelve missing bytes at three characters each leave 36 spaces, so the
  // text column stays in line with a full row.
  EXPECT_EQ(lines[3], prefix + " 16 - 78 79 7a 0a " + std::string(36, ' ') + "xyz.");
}

// Two limits meet here: the width of 12 is held to 8, and eleven open scopes indent like ten,
// giving 80 spaces.
TEST_F(TraceLog, IndentationIsCappedAtTenLevels) {
  Configure("SDKDebug=1\r\nSDKDebugIndent=12\r\n");
  EXPECT_EQ(SDKDebugGetIndentWidth(), 8);
  {
    std::vector<std::unique_ptr<SDKDebugScopeC>> scopes;
    for (int i = 0; i < 11; ++i) scopes.push_back(std::make_unique<SDKDebugScopeC>("scope"));
    EXPECT_EQ(std::string(SDKDebugIndentString()), std::string(80, ' '));
    SDKDebugTrace("deep");
  }
  EXPECT_EQ(std::string(SDKDebugIndentString()), "");
  const auto lines = Written();
  // Eleven lines for entering, one for "deep" and eleven for leaving. A scope writes its "+"
  // before the indentation grows and its "-" after it shrinks, so the first and the last line
  // start at the margin.
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[0], Prefix(0, 7, "UNKNOWN") + "+ scope");
  EXPECT_EQ(lines[1], Prefix(0, 7, "UNKNOWN", std::string(8, ' ')) + "+ scope");
  EXPECT_EQ(lines[11], Prefix(0, 7, "UNKNOWN", std::string(80, ' ')) + "deep");
  EXPECT_EQ(lines[22], Prefix(0, 7, "UNKNOWN") + "- scope");
}

// A negative width counts as 0, so being one level deep adds no spaces.
TEST_F(TraceLog, NegativeIndentWidthIsZero) {
  Configure("SDKDebug=1\r\nSDKDebugIndent=-3\r\n");
  SDKDebugIndentIn();
  EXPECT_EQ(SDKDebugGetIndentWidth(), 0);
  EXPECT_STREQ(SDKDebugIndentString(), "");
  SDKDebugIndentOut();
  SDKDebugIndentOut();  // not below zero
  SDKDebugIndentIn();
  Configure("SDKDebug=1\r\nSDKDebugIndent=2\r\n");
  SDKDebugIndentIn();
  // With the depth held at zero above, a depth kept over Configure would give four spaces here;
  // two show that it starts anew with the log.
  EXPECT_STREQ(SDKDebugIndentString(), "  ");
  SDKDebugIndentOut();
}

// A format that the log can't handle still leaves a line: the prefix appears twice, the second
// time in place of the text.
TEST_F(TraceLog, UnsupportedFormatWritesThePrefixAsText) {
  Configure("SDKDebug=1\r\n");
  SDKDebugTrace("%s and %d", "text", 5);
  const char* bad = "%hd";
  SDKDebugTrace(bad, 5);
  const auto lines = Written();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Prefix(0, 7, "UNKNOWN") + "text and 5");
  EXPECT_EQ(lines[1], Prefix(0, 7, "UNKNOWN") + Prefix(0, 7, "UNKNOWN"));
}

TEST_F(TraceLog, LinesGoToTheDebuggerOutputWithoutAFile) {
  std::vector<std::string> captured;
  win32::setDebugOutputSink([&](std::string_view text) { captured.emplace_back(text); });
  WriteText(SDKGetSettingsFile(), "[Scanner]\r\nSDKDebug=64\r\n");
  SDKDebugShutdown();
  SDKDebugPrint(SDKDBG_FILT_THRD, "to the debugger");
  SDKDebugPrint(SDKDBG_FILT_MSG, "filtered out");
  // The line of the other category is stopped by the mask of 64 and adds no piece.
  ASSERT_EQ(captured.size(), 4u);  // the load line and one line, each as prefix and text
  EXPECT_EQ(captured[2], Prefix(0, 6, "FILT_THRD"));
  EXPECT_EQ(captured[3], "to the debugger\r\n");
  // The sink writes into a local vector, so the log is closed and the sink removed before that
  // vector goes away; TearDown would be too late.
  SDKDebugShutdown();
  win32::setDebugOutputSink({});
}

// Setting a file overrides the mask of 0 from the settings, so a NETWORK line gets through. Null
// stops the output without an unload line, which is why the file is read directly and not with
// Written, which expects one.
TEST_F(TraceLog, SetFileSwitchesEverythingOnAndNoneSwitchesOff) {
  WriteText(SDKGetSettingsFile(), "[Scanner]\r\nSDKDebug=0\r\n");
  SDKDebugShutdown();
  SDKDebugSetFile(log.c_str());
  SDKDebugPrint(SDKDBG_NETWORK, "on");
  SDKDebugSetFile(nullptr);
  SDKDebugPrint(SDKDBG_NETWORK, "off");
  const auto lines = Lines(ReadText(log));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("DRVR_EVNT Driver "), std::string::npos);
  EXPECT_EQ(lines[1], Prefix(0, 6, "NETWORK") + "on");
}

// A file set while other threads write lines takes whole lines: each line
// is written complete to one of the files, and none is lost on the way.
TEST_F(TraceLog, SettingTheFileWhileThreadsWriteSplitsAndLosesNoLine) {
  WriteText(SDKGetSettingsFile(), "[Scanner]\r\nSDKDebug=0\r\n");
  SDKDebugShutdown();
  const std::string other = (folder / "other.log").string();
  SDKDebugSetFile(log.c_str());
  constexpr int kThreads = 4, kLines = 200;
  // Each thread counts itself out when it is done, and the main thread goes on changing the file
  // until the count is 0.
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n) SDKDebugPrint(SDKDBG_NETWORK, "thread %d line %d", t, n);
      running.fetch_sub(1);
    });
  // The files alternate, beginning with the other one. A file taken up again must keep its earlier
  // lines, or the count at the end would fall short.
  for (int round = 0; running.load() > 0; ++round) SDKDebugSetFile(round % 2 ? log.c_str() : other.c_str());
  for (auto& thread : threads) thread.join();
  SDKDebugSetFile(nullptr);
  // Matching the whole line catches two lines run together or one broken in two. The time can be
  // fixed at 0.000 because the fake clock stands still.
  const std::regex written(R"( *0\.000 t[0-9a-f]+ +6:NETWORK +thread (\d) line (\d+))");
  std::set<std::string> seen;
  for (const std::string& path : {log, other}) {
    if (!std::filesystem::exists(path)) continue;
    for (const std::string& line : Lines(ReadText(path))) {
      // Changing the file may write a load line, which isn't from a thread.
      if (line.find("DRVR_EVNT Driver ") != std::string::npos) continue;
      std::smatch parts;
      ASSERT_TRUE(std::regex_match(line, parts, written)) << line;
      // Thread and line number identify each message, so a failed insert means that it was written
      // twice.
      EXPECT_TRUE(seen.insert(parts[1].str() + "/" + parts[2].str()).second) << "twice: " << line;
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(TraceLog, SecondCopyWritesItsOwnFileWhenAsked) {
  // A mutex of this name is how a second copy in the same process is recognised, so it must exist
  // before Configure starts the log.
  HANDLE other = CreateMutexA(nullptr, FALSE, "SDKPrintInitC");
  ASSERT_NE(other, nullptr);
  // The section carries the name of this test program, the same name that is added to the file
  // name.
  Configure("SDKDebug=1\r\n", "[sdklib_tests]\r\nCreateLog=1\r\n");
  SDKDebugTrace("mine");
  SDKDebugShutdown();
  const std::string own = (folder / "trace_sdklib_tests.log").string();
  EXPECT_NE(ReadText(own).find("mine"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(log));
  // Closed so that the log doesn't go on seeing a second copy after this part.
  CloseHandle(other);

  // Without CreateLog both copies write the configured file.
  other = CreateMutexA(nullptr, FALSE, "SDKPrintInitC");
  Configure("SDKDebug=1\r\n");
  SDKDebugTrace("shared");
  SDKDebugShutdown();
  EXPECT_NE(ReadText(log).find("shared"), std::string::npos);
  CloseHandle(other);
}

// The module's name goes before the file name's extension, also when a
// folder of the path holds the extension's text.
TEST_F(TraceLog, TheSecondCopysNameGoesBeforeTheFilesExtension) {
  // The folder's name holds ".log" too. Adding the name at the first match in the path would give
  // "scan_sdklib_tests.log", which is checked for below.
  std::filesystem::create_directories(folder / "scan.log");
  log = (folder / "scan.log" / "trace.log").string();
  HANDLE other = CreateMutexA(nullptr, FALSE, "SDKPrintInitC");
  ASSERT_NE(other, nullptr);
  Configure("SDKDebug=1\r\n", "[sdklib_tests]\r\nCreateLog=1\r\n");
  SDKDebugTrace("mine");
  SDKDebugShutdown();
  CloseHandle(other);
  EXPECT_NE(ReadText((folder / "scan.log" / "trace_sdklib_tests.log").string()).find("mine"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder / "scan_sdklib_tests.log"));
  EXPECT_FALSE(std::filesystem::exists(log));
}

// The trace holds what the user scanned: a new log and one appended to are
// the user's alone, whatever the process's mask lets through.
TEST_F(TraceLog, TheLogIsTheUsersAlone) {
  // With no bits masked, the mode of the file shows what the log itself asks for.
  const mode_t mask = umask(0);
  Configure("SDKDebug=1\r\n");
  SDKDebugTrace("private");
  SDKDebugShutdown();
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Opens the existing file to others, so the second run has to narrow it again and can't just
  // rely on how it creates a file.
  chmod(log.c_str(), 0644);
  append = true;
  Configure("SDKDebug=1\r\nSDKDebugAppend=1\r\n");
  append = false;
  SDKDebugTrace("again");
  SDKDebugShutdown();
  // The mask belongs to the whole process, so it is put back before the checks that may leave the
  // test.
  umask(mask);
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(ReadText(log).find("again"), std::string::npos);
}

// Two things keep the first run's lines: the fixture's flag stops Configure from deleting the
// file, and SDKDebugAppend stops the log from starting it afresh.
TEST_F(TraceLog, AppendKeepsEarlierLines) {
  Configure("SDKDebug=1\r\n");
  SDKDebugTrace("first run");
  SDKDebugShutdown();
  append = true;
  Configure("SDKDebug=1\r\nSDKDebugAppend=1\r\n");
  append = false;
  SDKDebugTrace("second run");
  SDKDebugShutdown();
  std::string text = ReadText(log);
  EXPECT_NE(text.find("first run"), std::string::npos);
  EXPECT_NE(text.find("second run"), std::string::npos);
  Configure("SDKDebug=1\r\n");
  SDKDebugShutdown();
  EXPECT_EQ(ReadText(log).find("first run"), std::string::npos);
}

// The name in brackets stands for the folder vyxhome below the Windows folder, which doesn't have
// to exist when the log starts.
TEST_F(TraceLog, FileNameExpandsSpecialFolders) {
  WriteText(SDKGetSettingsFile(), "[Scanner]\r\nSDKDebugFilename=[VyxHome]\\sdklib_trace.log\r\nSDKDebug=1\r\n");
  SDKDebugShutdown();
  SDKDebugTrace("expanded");
  SDKDebugShutdown();
  char windows[260] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  const std::string path = std::string(windows) + "\\vyxhome\\sdklib_trace.log";
  // The folder is made through the host's file system, so the Windows path has to be translated
  // first.
  std::filesystem::create_directories(win32::hostPath(std::string(windows) + "\\vyxhome"));
  // The folder did not exist at the first run; run again now that it does.
  SDKDebugTrace("expanded");
  SDKDebugShutdown();
  EXPECT_NE(ReadText(path).find("expanded"), std::string::npos);
  // This file lies outside the test's own folder, so TearDown wouldn't remove it.
  RemoveFile(path);
}

}  // namespace
