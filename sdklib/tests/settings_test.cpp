// The settings chain over the user, common and Windows-folder settings files,
// and the kit's utilities.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "sdklib/settings.h"
#include "testfiles.h"
#include "win32/folders.h"

namespace {

// Checks how a setting is looked up through three files, the user's, the common one and
// setscan.ini in the Windows folder, and then the string, buffer, curve and file helpers. The
// chain tests share a fixture that takes a root of its own, empties the path cache, asks for the
// paths and deletes the three files, so that a test starts with nothing stored. Table rows write
// the files they need, read one key or section and compare the answer with a literal. The helper
// tests do without the fixture and call the functions directly.
std::string WindowsFile() {
  char folder[260] = {};
  GetWindowsDirectoryA(folder, sizeof folder);
  return std::string(folder) + "\\setscan.ini";
}

class SettingsChain : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root changes before the cache is emptied, and the paths are asked for after both. In
    // another order the fixture could hold paths that belong to an earlier root.
    UseOwnRoot();
    SDKResetSettingsCache();
    user = SDKGetSettingsFile();
    common = SDKGetCommonSettingsFile();
    windows = WindowsFile();
    for (const auto& file : {user, common, windows}) RemoveFile(file);
  }
  void TearDown() override {
    for (const auto& file : {user, common, windows}) RemoveFile(file);
  }
  // An empty text means that the file is not written at all. It does not delete a file left from
  // before; that is left to SetUp.
  void Files(const std::string& u, const std::string& c, const std::string& w) {
    if (!u.empty()) WriteText(user, u);
    if (!c.empty()) WriteText(common, c);
    if (!w.empty()) WriteText(windows, w);
  }
  std::string user, common, windows;
};

TEST_F(SettingsChain, FilesAreTheUserAndCommonApplicationData) {
  EXPECT_NE(user, common);
  EXPECT_NE(user.find("QORB Drivers\\setscan.ini"), std::string::npos) << user;
  EXPECT_NE(common.find("QORB Drivers\\setscan.ini"), std::string::npos) << common;
  char appData[260] = {};
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
  EXPECT_EQ(user.rfind(appData, 0), 0u) << user;
  // The folder exists, so that a first write can create the file.
  EXPECT_TRUE(std::filesystem::is_directory(win32::hostPath(user.substr(0, user.rfind('\\')))));
}

// Threads that ask for the paths at once, right after the cache is emptied,
// all get the whole path: it is filled once, under the lock (a build with
// VYX_TSAN reports the race of a cache filled without it).
TEST_F(SettingsChain, ThreadsAskingAtOnceGetTheWholePaths) {
  for (int round = 0; round < 20; ++round) {
    SDKResetSettingsCache();
    // A starting gate: each of the 8 threads takes one off and spins until the count is 0, so the
    // last to arrive releases them all.
    std::atomic<int> waiting{8};
    // Each thread writes just its own element, so the vectors need no lock, and they are read
    // after the joins.
    std::vector<std::string> users(8), commons(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();  // start together
        users[t] = SDKGetSettingsFile();
        commons[t] = SDKGetCommonSettingsFile();
      });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(users[t], user) << t;
      EXPECT_EQ(commons[t], common) << t;
    }
  }
}

TEST_F(SettingsChain, IntegerProbes) {
  // The search goes by key, not by section: in the fourth row the user file has [S] without k, so
  // the common file's 203 is the answer. In the first two rows a stored 203 or 175 taken for a
  // missing key would give the common file's 1.
  struct Case {
    const char* user;
    const char* common;
    const char* windows;
    int32_t fallback;
    int32_t expected;
  } cases[] = {
      {"[S]\r\nk=203\r\n", "[S]\r\nk=1\r\n", "", 0, 203},  // the second probe sees a stored 203
      {"[S]\r\nk=175\r\n", "[S]\r\nk=1\r\n", "", 0, 175},  // the first probe sees a stored 175
      {"[S]\r\nk=12\r\n", "[S]\r\nk=1\r\n", "[S]\r\nk=2\r\n", 0, 12},
      {"[S]\r\nother=4\r\n", "[S]\r\nk=203\r\n", "[S]\r\nk=2\r\n", 0, 203},
      {"", "[S]\r\nk=-7\r\n", "[S]\r\nk=2\r\n", 0, -7},
      {"", "", "[S]\r\nk=5\r\n", 0, 5},
      {"", "", "", 42, 42},
  };
  for (const auto& c : cases) {
    // The framework runs SetUp once per test, so it is called again for each row to delete the
    // last row's files. Without it the row that expects 5 would still find k=-7 in the common
    // file.
    SetUp();
    Files(c.user, c.common, c.windows);
    EXPECT_EQ(SDKGetSettingInt("S", "k", c.fallback), c.expected) << c.user << "|" << c.common << "|" << c.windows;
  }
}

TEST_F(SettingsChain, TextMarkerInAnyCaseCountsAsAbsent) {
  struct Case {
    const char* user;
    const char* common;
    const char* windows;
    const char* expected;
  } cases[] = {
      {"[S]\r\nk=mine\r\n", "[S]\r\nk=common\r\n", "", "mine"},
      {"[S]\r\nk=\r\n", "[S]\r\nk=common\r\n", "", ""},  // empty is a value
      {"[S]\r\nk=ERR5435454142677\r\n", "[S]\r\nk=common\r\n", "", "common"},
      {"[S]\r\nk=err5435454142677\r\n", "[S]\r\nk=common\r\n", "", "common"},
      {"", "[S]\r\nk=eRr5435454142677\r\n", "[S]\r\nk=win\r\n", "win"},
      {"", "", "", "fallback"},
  };
  for (const auto& c : cases) {
    SetUp();
    Files(c.user, c.common, c.windows);
    char buffer[64] = {};
    const uint32_t length = SDKGetSettingString("S", "k", "fallback", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.expected) << c.user << "|" << c.common;
    // The length leaves out the terminator: "mine" gives 4, and the stored empty value gives 0 and
    // not the 8 of "fallback".
    EXPECT_EQ(length, std::strlen(c.expected));
  }
}

TEST_F(SettingsChain, SectionsComeFromTheFirstFileThatHasThem) {
  // A section is taken whole from one file and not merged: in the first row all three files have
  // [S], yet the answer starts with a=1 from the user file.
  struct Case {
    const char* user;
    const char* common;
    const char* windows;
    const char* first;
  } cases[] = {
      {"[S]\r\na=1\r\n", "[S]\r\nb=2\r\n", "[S]\r\nc=3\r\n", "a=1"},
      {"[T]\r\na=1\r\n", "[S]\r\nb=2\r\n", "[S]\r\nc=3\r\n", "b=2"},
      {"", "", "[S]\r\nc=3\r\n", "c=3"},
  };
  for (const auto& c : cases) {
    SetUp();
    Files(c.user, c.common, c.windows);
    char buffer[64];
    // The buffer is filled with a letter so that the zero ending the compared text has to come
    // from the call.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_GT(SDKGetSettingSection("S", buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, c.first);
  }
}

TEST_F(SettingsChain, WritesLandInTheUserFileOnly) {
  // The user file is left absent, so the write has to create it, while both other files hold the
  // same key and must keep their bytes.
  Files("", "[S]\r\nk=common\r\n", "[S]\r\nk=win\r\n");
  ASSERT_TRUE(SDKWriteSettingString("S", "k", "written"));
  EXPECT_NE(ReadText(user).find("k=written"), std::string::npos);
  EXPECT_EQ(ReadText(common), "[S]\r\nk=common\r\n");
  EXPECT_EQ(ReadText(windows), "[S]\r\nk=win\r\n");
  char buffer[32] = {};
  SDKGetSettingString("S", "k", "", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "written");
}

TEST(KitUtilities, CopyString) {
  // The size counts the terminator: size 5 keeps four letters of "abcdef", 7 holds all six, and 1
  // leaves room for the zero alone.
  struct Case {
    const char* text;
    int32_t size;
    const char* expected;
  } cases[] = {{"abcdef", 5, "abcd"}, {"abcdef", 7, "abcdef"}, {"abcdef", 1, ""}, {"", 4, ""}, {"ab", 3, "ab"}};
  for (const auto& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // A zero in the last byte bounds the comparison even if the copy writes no terminator.
    buffer[15] = 0;
    EXPECT_EQ(SDKCopyString(buffer, c.text, c.size), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.text << " " << c.size;
  }
  // With size 0 not even a terminator is written, so the old text stays whole.
  char untouched[4] = "xyz";
  SDKCopyString(untouched, "abc", 0);
  EXPECT_STREQ(untouched, "xyz");
}

TEST(KitUtilities, MapCurvePoint) {
  // The vertical axis is turned over: y 255 lands on row 2 and y 0 on row 258. Of the pixels 0 to
  // 260 two stay free at each edge, and a 5 by 5 area has just pixel 2 left.
  struct Case {
    int32_t x, y, width, height, px, py;
  } cases[] = {
      {0, 255, 261, 261, 2, 2}, {255, 0, 261, 261, 258, 258}, {128, 128, 261, 261, 130, 129}, {0, 0, 5, 5, 2, 2}};
  for (const auto& c : cases) {
    const SDKPointC p = SDKMapCurvePoint(c.x, c.y, c.width, c.height);
    EXPECT_EQ(p.x, c.px) << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.py) << c.x << "," << c.y;
  }
}

TEST(KitUtilities, TextBuffersRotateFourPerThread) {
  std::vector<char*> mine;
  for (int i = 0; i < 8; ++i) mine.push_back(SDKNextTextBuffer());
  EXPECT_EQ(std::set<char*>(mine.begin(), mine.begin() + 4).size(), 4u);
  // The fifth call hands out the first buffer again, so a text must be used or copied before four
  // more calls on the same thread.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(mine[i], mine[i + 4]);
  std::set<char*> other;
  std::thread([&] {
    for (int i = 0; i < 4; ++i) other.insert(SDKNextTextBuffer());
  }).join();
  for (char* buffer : mine) EXPECT_EQ(other.count(buffer), 0u) << "a buffer shared between threads";
}

TEST(KitUtilities, ChannelName) {
  // Seven letters and the terminator fill the eight bytes exactly.
  char a[8], b[8], c[8];
  SDKDeriveChannelName("drvcore", a);
  SDKDeriveChannelName("DRVCORE", b);
  SDKDeriveChannelName("drvbase", c);
  EXPECT_EQ(std::strlen(a), 7u);
  for (char letter : std::string(a)) EXPECT_TRUE(letter >= 'A' && letter <= 'Z') << a;
  EXPECT_STREQ(a, b);
  EXPECT_STRNE(a, c);

  SDKResetSettingsCache();
  char base[64] = {};
  SDKGetModuleBaseName(base, sizeof base);
  EXPECT_STREQ(base, "sdklib_tests");
  char expected[8];
  SDKDeriveChannelName(base, expected);
  char name[16] = {};
  SDKGetChannelName(name, sizeof name);
  EXPECT_STREQ(name, expected);
  // A buffer that already holds a name is left as it is, so a caller who wants the derived name
  // has to pass an empty one, as above.
  char kept[16] = "given";
  SDKGetChannelName(kept, sizeof kept);
  EXPECT_STREQ(kept, "given");
  // A short buffer gets a cut name: four bytes hold the first three letters and the zero.
  char small[4] = {};
  SDKGetChannelName(small, sizeof small);
  EXPECT_EQ(std::string(small), std::string(expected, 3));
}

// Unlike the channel name, a base name that does not fit is not cut: "sdklib_tests" needs 13
// bytes, and the 5 given here come back all zero.
TEST(KitUtilities, ModuleBaseNameTooSmallLeavesZeros) {
  char buffer[5];
  std::memset(buffer, 'x', sizeof buffer);
  SDKGetModuleBaseName(buffer, sizeof buffer);
  for (char c : buffer) EXPECT_EQ(c, 0);
}

TEST(KitUtilities, ForEachFileSkipsDotNamesAndStopsOnNegative) {
  const std::filesystem::path folder = std::filesystem::path(win32::tempFolder()) / "sdklib_foreach";
  // Clears what an interrupted run may have left, since one extra file would change the set
  // compared below.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.txt", "b.txt", ".hidden"}) std::ofstream(folder / name) << "x";
  std::set<std::string> seen;
  SDKForEachFile(folder.string().c_str(), "*.*", [&](const char* path, const WIN32_FIND_DATAA& data) {
    seen.insert(data.cFileName);
    EXPECT_EQ(std::string(path), folder.string() + "\\" + data.cFileName);
    return 0;
  });
  EXPECT_EQ(seen, (std::set<std::string>{"a.txt", "b.txt"}));
  int calls = 0;
  // Two files match, so a count of 1 shows that the negative answer ended the walk.
  SDKForEachFile(folder.string().c_str(), "*.*", [&](const char*, const WIN32_FIND_DATAA&) { return ++calls, -1; });
  EXPECT_EQ(calls, 1);
  calls = 0;
  SDKForEachFile(folder.string().c_str(), "*.none", [&](const char*, const WIN32_FIND_DATAA&) { return ++calls; });
  EXPECT_EQ(calls, 0);
  std::filesystem::remove_all(folder);
}

TEST(KitUtilities, NotAThirtyTwoBitProcessOnSixtyFourBits) { EXPECT_FALSE(SDKIsWow64()); }

}  // namespace
