// Tests of the keyword dictionary module, loaded the way the drivers load it
// (by its Windows path, through the Win32 stand-in) and bound by name.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keydict/keydict.h"
#include "win32/errors.h"
#include "win32/folders.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/utf.h"

namespace {

// One row of the data file. The fields stand in the order the row lists them, index before
// keyword, separated by white space.
struct Entry {
  UINT index;
  std::string keyword;
};

// The keyword table as the data file lists it; read here independently of the
// generator, so the module is checked against the data and not against itself.
std::vector<Entry> readDataFile() {
  // A file that does not open is recorded as a failure, but the function goes on and returns an
  // empty list. Callers therefore check the count themselves before they loop over the entries, or
  // a loop over nothing would pass.
  std::ifstream in(KEYDICT_DATA_FILE);
  EXPECT_TRUE(in) << "cannot open " << KEYDICT_DATA_FILE;
  std::vector<Entry> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Entry e{};
    fields >> e.index >> e.keyword;
    // Reading the keyword up to the end of the line sets eof without failing, so "167 id" passes.
    // A missing keyword fails the stream, while a third field, a trailing space or a carriage
    // return stops the read early and leaves eof unset. A bad row is reported and still added to
    // the list.
    EXPECT_TRUE(fields && fields.eof()) << "bad line: " << line;
    entries.push_back(e);
  }
  return entries;
}

// Lower-case ASCII letters, digits and '_', with an optional leading '$'.
bool isKeywordText(const std::string& text) {
  // Skipping the '$' here keeps it out of the character loop, so a '$' anywhere else is rejected.
  size_t start = !text.empty() && text[0] == '$' ? 1 : 0;
  // A lone "$" has size 1 and start 1 and is refused, as is an empty text. The limit of 37
  // characters includes the '$'.
  if (text.size() <= start || text.size() > 37) return false;
  for (size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The name under which the drivers load the dictionary: the Windows folder
// (asked for into a 255-character buffer, as they do) joined with
// "vyxhome\varnu\keydict.dll".
std::string driversName() {
  char folder[255];
  // On success the result is the length without the terminator; for a buffer that is too small it
  // is the size needed, and on failure 0. Only a value from 1 to 254 means that the folder was
  // written.
  UINT n = GetWindowsDirectoryA(folder, sizeof folder);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, sizeof folder);
  // When the buffer was too small, n may exceed it, so no characters are taken from the array
  // rather than reading past its end.
  return std::string(folder, n < sizeof folder ? n : 0) + "\\vyxhome\\varnu\\keydict.dll";
}

// The seven exports of one loaded copy of the module.
struct Api {
  DictionaryGetKeyFn* getKey = nullptr;
  DictionaryGetKeyWFn* getKeyW = nullptr;
  DictionaryGetValueFn* getValue = nullptr;
  DictionaryGetValueWFn* getValueW = nullptr;
  DictionaryGetSizeFn* getSize = nullptr;
  DictionaryGetVersionFn* getVersion = nullptr;
  DictionaryGetVersionWFn* getVersionW = nullptr;

  // Takes any callable that maps an export name to an address, so the same code binds the
  // fixture's copy and the one from a repeated load. A name that is not found leaves its pointer
  // null, which complete() then detects.
  template <typename Resolve>
  void bind(Resolve resolve) {
    getKey = reinterpret_cast<DictionaryGetKeyFn*>(resolve("DictionaryGetKey"));
    getKeyW = reinterpret_cast<DictionaryGetKeyWFn*>(resolve("DictionaryGetKeyW"));
    getValue = reinterpret_cast<DictionaryGetValueFn*>(resolve("DictionaryGetValue"));
    getValueW = reinterpret_cast<DictionaryGetValueWFn*>(resolve("DictionaryGetValueW"));
    getSize = reinterpret_cast<DictionaryGetSizeFn*>(resolve("DictionaryGetSize"));
    getVersion = reinterpret_cast<DictionaryGetVersionFn*>(resolve("DictionaryGetVersion"));
    getVersionW = reinterpret_cast<DictionaryGetVersionWFn*>(resolve("DictionaryGetVersionW"));
  }
  bool complete() const {
    return getKey && getKeyW && getValue && getValueW && getSize && getVersion && getVersionW;
  }
};

// Loads the module once for a whole suite and shares the handle and the bound functions through
// static members. A derived fixture is a suite of its own, so the load, the binding and the
// release run again for it.
class Keydict : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    handle_ = LoadLibraryA(driversName().c_str());
    ASSERT_NE(handle_, nullptr) << "error " << GetLastError();
    api_.bind([](const char* name) { return reinterpret_cast<void*>(GetProcAddress(handle_, name)); });
  }
  static void TearDownTestSuite() {
    if (handle_) FreeLibrary(handle_);
    handle_ = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so the tests can call the pointers
  // without checking them.
  void SetUp() override { ASSERT_TRUE(api_.complete()) << "an export is missing"; }

  static HMODULE handle_;
  static Api api_;
};
HMODULE Keydict::handle_ = nullptr;
Api Keydict::api_;

TEST(KeydictData, ListsEveryIndexButOneWithDistinctKeywords) {
  std::vector<Entry> entries = readDataFile();
  ASSERT_EQ(entries.size(), 1258u);

  std::set<UINT> indexes;
  std::map<std::string, UINT> first;
  for (const Entry& e : entries) {
    EXPECT_TRUE(indexes.insert(e.index).second) << "index " << e.index << " twice";
    // emplace leaves an existing entry untouched, so for a repeated keyword it->second is still
    // the earlier index, which the message reports.
    auto [it, fresh] = first.emplace(e.keyword, e.index);
    EXPECT_TRUE(fresh) << e.keyword << " at " << e.index << " and " << it->second;
    EXPECT_TRUE(isKeywordText(e.keyword)) << e.keyword;
  }
  std::set<UINT> expected;
  // Indexes 0 to 1258 are 1259 values; leaving out 529 gives the 1258 entries asserted above.
  for (UINT i = 0; i <= 1258; ++i)
    if (i != 529) expected.insert(i);
  EXPECT_EQ(indexes, expected);
}

TEST_F(Keydict, EveryKeywordRoundTripsNarrowAndWide) {
  std::vector<Entry> entries = readDataFile();
  ASSERT_FALSE(entries.empty());
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.keyword);
    std::u16string wide = win32::toUtf16(e.keyword);
    EXPECT_EQ(api_.getKey(e.keyword.c_str()), static_cast<INT>(e.index));
    EXPECT_EQ(api_.getKeyW(wide.c_str()), static_cast<INT>(e.index));
    LPCSTR narrowText = api_.getValue(e.index);
    ASSERT_NE(narrowText, nullptr);
    EXPECT_STREQ(narrowText, e.keyword.c_str());
    LPCWSTR wideText = api_.getValueW(e.index);
    ASSERT_NE(wideText, nullptr);
    EXPECT_EQ(win32::wideView(wideText), wide);
    // The texts live in the module: the same pointer on every call.
    EXPECT_EQ(api_.getValue(e.index), narrowText);
    EXPECT_EQ(api_.getValueW(e.index), wideText);
  }
}

// The size is a count of keywords and not the bound of the indexes: a loop that stops below 1258
// would miss "stampcount", which has index 1258 because of the gap at 529.
TEST_F(Keydict, SizeCountsTheKeywords) {
  EXPECT_EQ(api_.getSize(), static_cast<INT>(readDataFile().size()));
  EXPECT_EQ(api_.getSize(), 1258);
}

// These pairs are fixed here and not read from the data file. A renumbered data file would still
// pass the round trip, but it would fail this test.
TEST_F(Keydict, KnownPairsOfTheProtocol) {
  struct Case {
    const char* keyword;
    INT index;
  };
  const Case cases[] = {
      {"task", 0},          {"reply", 1},      {"bytes", 2},        {"id", 167},
      {"status", 218},      {"success", 446},  {"eventlist", 503},  {"reportstatus", 114},
      {"true", 448},        {"false", 279},    {"on", 400},         {"off", 399},
      {"ia", 23},           {"iascanner", 835}, {"stamp", 1100},    {"stampcount", 1258},
      {"d", 1238},          {"v", 1252},       {"$bitonal", 235},   {"$inquiry", 239},
      {"file01", 280},      {"file60", 339},   {"frontbitonal_10", 354}, {"rearcolor_00", 421},
      {"50_dpi", 1227},     {"1200_dpi", 241}, {"en_usa", 275},     {"logactivity", 530},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    std::u16string wide = win32::toUtf16(c.keyword);
    EXPECT_EQ(api_.getKey(c.keyword), c.index);
    EXPECT_EQ(api_.getKeyW(wide.c_str()), c.index);
    ASSERT_NE(api_.getValue(c.index), nullptr);
    EXPECT_STREQ(api_.getValue(c.index), c.keyword);
    ASSERT_NE(api_.getValueW(c.index), nullptr);
    EXPECT_EQ(win32::wideView(api_.getValueW(c.index)), wide);
  }
}

// Matching is exact: case counts, blanks are not trimmed, and neither a shortened nor a lengthened
// keyword is found. Digits such as "529" are looked up as text and not taken as an index.
TEST_F(Keydict, NamesThatAreNoKeywordAnswerMinusOne) {
  const std::string longName(300, 'a');
  const std::string cases[] = {
      "Task", "TASK", "sTatus", "", " task", "task ", "tas", "taskk", "stampcoun", "stampcountx",
      "ias", "i", "$", "$Bitonal", "bitonal$", "file61", "file1", "529", "0", "-1",
      "t\xc3\xa4sk", "\xff", longName,
  };
  for (const std::string& name : cases) {
    SCOPED_TRACE("\"" + name + "\"");
    EXPECT_EQ(api_.getKey(name.c_str()), -1);
    std::u16string wide = win32::toUtf16(name);
    EXPECT_EQ(api_.getKeyW(wide.c_str()), api_.getKey(name.c_str()));
  }
  EXPECT_EQ(api_.getKey(nullptr), -1);
  EXPECT_EQ(api_.getKeyW(nullptr), -1);
}

TEST_F(Keydict, WideNamesCompareWholeCodeUnits) {
  // Code units whose low byte spells a keyword must not match it.
  const std::u16string cases[] = {
      u"\u0174ask",          // low byte of U+0174 is 't'
      u"tas\u016b",          // low byte of U+016B is 'k'
      u"task\u0100",         // a keyword followed by more text
      u"\uff54\uff41\uff53\uff4b",  // full-width "task"
      u"\u0100",
  };
  for (const std::u16string& name : cases) {
    SCOPED_TRACE(win32::toUtf8(name));
    EXPECT_EQ(api_.getKeyW(name.c_str()), -1);
  }
}

TEST_F(Keydict, IndexesWithoutKeyword) {
  // 1259 is the first index past the end. 65536 cut to 16 bits would be 0 and answer "task", and
  // the values from 0x80000000 up are negative as signed numbers, so they would slip past a signed
  // check of the upper bound alone.
  const UINT outside[] = {1259, 1260, 4096, 65535, 65536, 0x7FFFFFFFu, 0x80000000u,
                          static_cast<UINT>(-1), static_cast<UINT>(-1259)};
  for (UINT index : outside) {
    SCOPED_TRACE(index);
    EXPECT_EQ(api_.getValue(index), nullptr);
    EXPECT_EQ(api_.getValueW(index), nullptr);
  }
  // 529 lies inside the table but has no keyword: an empty text, not null.
  ASSERT_NE(api_.getValue(529), nullptr);
  EXPECT_STREQ(api_.getValue(529), "");
  ASSERT_NE(api_.getValueW(529), nullptr);
  EXPECT_EQ(api_.getValueW(529)[0], u'\0');
}

TEST_F(Keydict, VersionNarrowAndWide) {
  EXPECT_STREQ(api_.getVersion(), "1.0.12509.29002");
  LPCWSTR first = api_.getVersionW();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(win32::wideView(first), u"1.0.12509.29002");
  // The second call must return the same address, and the text behind it must still be whole
  // afterwards.
  EXPECT_EQ(api_.getVersionW(), first);
  EXPECT_EQ(win32::wideView(api_.getVersionW()), u"1.0.12509.29002");
}

TEST_F(Keydict, ThreadsShareTheVersionBufferAndTheTable) {
  // Each test runs in a process of its own, so these are the first calls.
  constexpr int kThreads = 8;
  std::vector<LPCWSTR> versions(kThreads);
  std::vector<INT> found(kThreads);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it; the rest is captured by reference and
    // outlives the threads, which are joined below. Each thread writes only its own slot of
    // vectors that are already sized, so no lock is needed.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      versions[t] = api_.getVersionW();
      INT sum = 0;
      // Of the 1259 indexes, 529 has an empty text and is skipped by the test of *k, so a full
      // pass counts 1258.
      for (UINT i = 0; i < 1259; ++i)
        if (LPCSTR k = api_.getValue(i); k && *k) sum += api_.getKey(k) == static_cast<INT>(i) ? 1 : 0;
      found[t] = sum;
    });
  }
  // Set only once every thread exists, so that their first calls to getVersionW overlap as far as
  // possible.
  go = true;
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    // Pointers are compared here, not texts: all threads must get one shared buffer.
    EXPECT_EQ(versions[t], versions[0]);
    EXPECT_EQ(found[t], 1258);
  }
  EXPECT_EQ(win32::wideView(versions[0]), u"1.0.12509.29002");
}

TEST_F(Keydict, LoadingAgainSharesTheTable) {
  // Both drivers load the library; the second load finds the same module.
  const std::string names[] = {driversName(), "C:\\Windows\\vyxhome\\varnu\\KEYDICT.DLL", "keydict"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    HMODULE again = LoadLibraryA(name.c_str());
    ASSERT_NE(again, nullptr) << "error " << GetLastError();
    EXPECT_EQ(again, handle_);
    Api second;
    second.bind([&](const char* export_) { return reinterpret_cast<void*>(GetProcAddress(again, export_)); });
    ASSERT_TRUE(second.complete());
    // Compares addresses, which shows that both bindings read one table and not two equal copies.
    EXPECT_EQ(second.getValue(446), api_.getValue(446));
    EXPECT_EQ(second.getSize(), api_.getSize());
    // Gives back the reference this round took. Without it the release in TearDownTestSuite would
    // not be the last one.
    EXPECT_TRUE(FreeLibrary(again));
  }
  // The first reference still holds the module.
  EXPECT_EQ(api_.getKey("eventlist"), 503);
  EXPECT_STREQ(api_.getValue(1258), "stampcount");
}

// The version record as GetFileVersionInfo reads it from the drivers' name.
class KeydictVersionRecord : public Keydict {
 protected:
  void SetUp() override {
    Keydict::SetUp();
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(driversName().c_str(), &ignored);
    ASSERT_GT(size, 0u) << "error " << GetLastError();
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(driversName().c_str(), 0, size, block_.data()));
  }
  std::string text(const char* key) {
    LPVOID value = nullptr;
    UINT length = 0;
    // 040904B0 joins the language 0x0409 and the code page 0x04B0, which is 1200, the same pair
    // the Translation entry holds.
    std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueA(block_.data(), path.c_str(), &value, &length)) return "<missing>";
    return static_cast<const char*>(value);
  }
  // VerQueryValue returns pointers into this block, so they hold only while it is neither resized
  // nor destroyed.
  std::vector<BYTE> block_;
};

TEST_F(KeydictVersionRecord, FixedPartCarriesTheVersionNumbers) {
  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block_.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO info;
  // Copied out, so that the block need not be aligned for the structure.
  std::memcpy(&info, value, sizeof info);
  EXPECT_EQ(info.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(info.dwFileVersionMS, (1u << 16) | 0u);
  // Each half packs two numbers of 16 bits, the higher in front: 12509 is 0x30DD and 29002 is
  // 0x714A, which gives 0x30DD714A.
  EXPECT_EQ(info.dwFileVersionLS, (12509u << 16) | 29002u);
  EXPECT_EQ(info.dwProductVersionMS, (1u << 16) | 0u);
  EXPECT_EQ(info.dwProductVersionLS, (12509u << 16) | 29002u);
  EXPECT_EQ(info.dwFileType, VFT_DLL);
}

TEST_F(KeydictVersionRecord, TextsAndTranslation) {
  EXPECT_EQ(text("ProductVersion"), "1, 0, 12509, 29002");
  EXPECT_EQ(text("FileVersion"), "1, 0, 12509, 29002");
  EXPECT_EQ(text("CompanyName"), "<missing>");

  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), u"\\StringFileInfo\\040904B0\\ProductVersion", &value, &length));
  EXPECT_EQ(win32::wideView(static_cast<LPCWSTR>(value)), u"1, 0, 12509, 29002");

  ASSERT_TRUE(VerQueryValueA(block_.data(), "\\VarFileInfo\\Translation", &value, &length));
  // Four bytes are exactly one pair of language and code page, so the record lists a single
  // translation.
  ASSERT_EQ(length, 4u);
  WORD pair[2];
  std::memcpy(pair, value, sizeof pair);
  EXPECT_EQ(pair[0], 0x0409);  // US English
  EXPECT_EQ(pair[1], 1200);    // UTF-16
}

TEST_F(KeydictVersionRecord, FoundAsUsEnglishResourceOfTheModule) {
  EXPECT_NE(FindResourceExA(handle_, RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO),
                            MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
            nullptr);
  // Here the name comes before the type, the reverse of FindResourceExA, and no language is given.
  EXPECT_NE(FindResourceA(handle_, MAKEINTRESOURCEA(VS_VERSION_INFO), RT_VERSION), nullptr);
}

}  // namespace
