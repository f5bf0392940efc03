// The keyword dictionary binding (the real dictionary by the drivers' path,
// and test libraries lacking an export), error texts, heap strings and path
// joining.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sdkxml/dictionary.h"
#include "trace.h"
#include "win32/errors.h"
#include "win32/module.h"

namespace {

// Checks the keyword dictionary, which is bound once for the whole process and shared by all
// CDictionary objects. A test makes an object, calls CDictionaryInit::Load with a path, and looks
// up keys and values; when the last object goes, the library is unloaded. Scopes therefore matter:
// an object that lives on keeps its library bound for the next Load. Error texts, heap strings
// with guard bytes and path joining are tested after that, independently of the dictionary.
std::string TestLib(const char* name) { return std::string(SDKXML_TESTLIBS) + "/" + name + ".so"; }

std::string DriversPath() {
  char path[260];
  EXPECT_GT(DictionaryLibraryPath(path, sizeof path), 0);
  return path;
}

TEST(Dictionary, TheDriversPathBindsTheKeywordDictionary) {
  const std::string path = DriversPath();
  EXPECT_NE(path.find("windows"), std::string::npos);
  // 25 is the length of the expected tail; what stands before it depends on the system.
  EXPECT_EQ(path.substr(path.size() - 25), "vyxhome\\varnu\\keydict.dll");
  CDictionary dictionary;
  ASSERT_TRUE(CDictionaryInit::Load(path.c_str()));
  EXPECT_TRUE(dictionary.IsLoaded());
  EXPECT_EQ(dictionary.GetKey("status"), 218);
  EXPECT_EQ(dictionary.GetKey("Status"), -1) << "case-sensitive";
  EXPECT_EQ(dictionary.GetKey("task"), 0);
  EXPECT_EQ(dictionary.GetKey(nullptr), -1);
  // 1258 is the last index with a value: 1259 gives null, as does a negative one.
  EXPECT_STREQ(dictionary.GetValue(1258), "stampcount");
  EXPECT_EQ(dictionary.GetValue(1259), nullptr);
  EXPECT_EQ(dictionary.GetValue(-1), nullptr);
  EXPECT_STREQ(dictionary.GetVersion(), "1.0.12509.29002");
}

TEST(Dictionary, DriverObjectsShareOneBinding) {
  TraceFile trace;
  const std::string path = DriversPath();
  {
    CDictionary first;
    ASSERT_TRUE(CDictionaryInit::Load(path.c_str()));
    {
      CDictionary second;
      EXPECT_TRUE(CDictionaryInit::Load(path.c_str()));
      // The trace counts real loads: the second Load succeeds by using the binding that exists.
      EXPECT_EQ(trace.count("Loading Dictionary : "), 1u) << "the second object loads nothing";
      EXPECT_EQ(CDictionaryInit::Unload(), 0) << "not while objects live";
    }
    EXPECT_TRUE(CDictionary::IsLoaded()) << "the first object still holds it";
    EXPECT_NE(GetModuleHandleA("keydict"), nullptr);
    EXPECT_EQ(CDictionary::GetKey("success"), 446);
  }
  // With no object left the lookups still answer, with -1, null and "unknown", so a caller needs
  // no check of its own first.
  EXPECT_FALSE(CDictionary::IsLoaded());
  EXPECT_EQ(GetModuleHandleA("keydict"), nullptr) << "the last object unloads it";
  EXPECT_EQ(CDictionary::GetKey("success"), -1);
  EXPECT_EQ(CDictionary::GetValue(0), nullptr);
  EXPECT_STREQ(CDictionary::GetVersion(), "unknown");
}

TEST(Dictionary, ObjectsBuiltAndDestroyedOnManyThreads) {
  const std::string path = DriversPath();
  // Atomic because all four threads add to the same counter.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // Dies at the end of each round, so one thread may unload the library just as another
        // loads it; a lookup must not see the gap between the two.
        CDictionary dictionary;
        if (!CDictionaryInit::Load(path.c_str()) || dictionary.GetKey("status") != 218) ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(CDictionary::IsLoaded());
}

TEST(Dictionary, LibrariesLackingAnExport) {
  {
    // Each library gets a scope of its own. Were this object still alive, the next Load would find
    // a binding and not open its file.
    CDictionary dictionary;
    ASSERT_TRUE(CDictionaryInit::Load(TestLib("dict_noversion").c_str())) << "the version may be missing";
    EXPECT_STREQ(dictionary.GetVersion(), "unknown");
    EXPECT_EQ(dictionary.GetKey("beta"), 1);
  }
  {
    CDictionary dictionary;
    ASSERT_TRUE(CDictionaryInit::Load(TestLib("dict_full").c_str()));
    EXPECT_STREQ(dictionary.GetVersion(), "9.9");
  }
  CDictionary dictionary;
  EXPECT_FALSE(CDictionaryInit::Load(TestLib("dict_nokeyw").c_str())) << "a lookup missing counts as missing";
  EXPECT_FALSE(dictionary.IsLoaded());
  EXPECT_EQ(dictionary.GetKey("alpha"), -1);
  EXPECT_EQ(dictionary.GetValue(0), nullptr);
  // A library that opens but lacks a needed export must not stay loaded after Load has failed.
  EXPECT_EQ(GetModuleHandleA(TestLib("dict_nokeyw").c_str()), nullptr) << "freed again";
  EXPECT_FALSE(CDictionaryInit::Load(TestLib("no_such_library").c_str()));
}

TEST(ErrorText, TheSystemsMessageGoesToTheCallback) {
  uint32_t code = 0;
  std::string text = "unset";
  // Keeps a copy of the text and the code, so both can be checked after the call.
  auto keep = [&](uint32_t c, const char* t) {
    code = c;
    text = t;
  };
  FormatWin32Error(ERROR_FILE_NOT_FOUND, keep);
  EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);
  EXPECT_NE(text.find("cannot find the file"), std::string::npos) << text;
  // The callback runs even without a message; text still holds the message from the call before,
  // so the empty string must come from this one.
  FormatWin32Error(0x0DEADBEEu, keep);
  EXPECT_EQ(text, "") << "no message for the code";
  SetLastError(ERROR_ACCESS_DENIED);
  FormatLastError(keep);
  EXPECT_EQ(code, ERROR_ACCESS_DENIED);
  EXPECT_NE(text.find("denied"), std::string::npos) << text;
}

TEST(HeapStrings, BuffersHaveGuardBytesAfterTheirText) {
  // The guard bytes start two places after the capacity: at 262 for the default of 260, and at 303
  // for the 301 below.
  cch::managed_string s;
  EXPECT_EQ(s.capacity(), 260);
  const char* b = s.get();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[261], 0);
  EXPECT_EQ(static_cast<unsigned char>(b[262]), 0xFCu);
  EXPECT_EQ(static_cast<unsigned char>(b[263]), 0xFCu);
  EXPECT_EQ(s.c_str(), b) << "made once";

  const std::string long_text(300, 'q');
  EXPECT_STREQ(s.assign(long_text.c_str()), long_text.c_str());
  // 300 characters plus the NUL: assign fits the capacity to the text.
  EXPECT_EQ(s.capacity(), 301);
  EXPECT_EQ(static_cast<unsigned char>(s.get()[303]), 0xFCu);
  EXPECT_EQ(s.assign(nullptr), nullptr);
  EXPECT_EQ(s.capacity(), 0);
  EXPECT_EQ(s.get(), nullptr);

  cch::managed_string small(8);
  std::strcpy(small.get(), "abc");
  small.resize(16);
  EXPECT_EQ(small.capacity(), 16);
  EXPECT_STREQ(small.get(), "") << "resize makes the buffer anew";
  cch::managed_string none(0);
  EXPECT_EQ(none.get(), nullptr);
}

// "C:\A" and "B" join to 6 characters, the value returned, and need capacity 7 with the NUL. With
// 6 the call fails and leaves the path as it was. A backslash at the end is not doubled, and "."
// and ".." are resolved.
TEST(Paths, AppendJoinsOneComponent) {
  struct Case {
    const char* start;
    int32_t capacity;
    const char* name;
    int32_t result;
    const char* after;
    uint32_t status;
  } cases[] = {
      {"C:\\A", 260, "B", 6, "C:\\A\\B", 0},
      {"C:\\A", 5, "B", -1, "C:\\A", 0x8007007Au},
      {"C:\\A", 7, "B", 6, "C:\\A\\B", 0},
      {"C:\\A", 6, "B", -1, "C:\\A", 0x8007007Au},
      {"C:\\A\\", 260, "B", 6, "C:\\A\\B", 0},
      {"C:\\A\\B", 260, "..\\C", 6, "C:\\A\\C", 0},
      {"C:\\A", 260, ".\\B\\.", 6, "C:\\A\\B", 0},
      {"C:\\A", 260, "", 4, "C:\\A", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.name << " in " << c.capacity);
    char path[260] = {};
    std::strcpy(path, c.start);
    EXPECT_EQ(cch::path_append(path, c.capacity, c.name), c.result);
    EXPECT_STREQ(path, c.after);
    EXPECT_EQ(cch::path_status(), c.status);
  }
  char path[8] = "C:\\A";
  EXPECT_EQ(cch::path_append(nullptr, 8, "B"), -1);
  EXPECT_EQ(cch::path_status(), 0x80070057u);
  EXPECT_EQ(cch::path_append(path, 8, nullptr), -1);
  EXPECT_STREQ(path, "C:\\A");
  EXPECT_EQ(cch::path_status(-1), 0x80070057u) << "-1 never replaces the word";
  // A path without a NUL within the capacity cannot take more.
  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(cch::path_append(full, 4, "e"), -1);
  // Built with an explicit length, because the array has no NUL to stop at.
  EXPECT_EQ(std::string(full, 4), "abcd");
}

TEST(Paths, BuffersWidenByteByByte) {
  // The buffer has exactly the size asked for: two bytes fill it, and a larger one is padded with
  // zeros.
  auto fixed = cch::path_buffer_from_text("ab", 2);
  EXPECT_EQ(fixed.size(), 2u);
  EXPECT_EQ(std::u16string(fixed.data(), 2), u"ab") << "no room for the NUL";
  auto roomy = cch::path_buffer_from_text("ab", 5);
  EXPECT_EQ(std::u16string(roomy.data(), 5), std::u16string(u"ab\0\0\0", 5));
  // A byte above 0x7F shows whether widening is unsigned: it must give 0xE9, where sign extension
  // would give 0xFFE9. The size is four bytes plus the NUL.
  auto whole = cch::path_buffer_from_string("C:\\\xE9");
  ASSERT_EQ(whole.size(), 5u);
  EXPECT_EQ(whole.data()[3], 0xE9) << "each byte becomes one unit";
  EXPECT_EQ(whole.data()[4], 0);
}

}  // namespace
