/*
 * Checks the path functions on literal paths in both Windows and slash style, mostly through
 * tables of input and expected text. The older functions edit a MAX_PATH buffer in place, so each
 * row is copied into a buffer first. The PathCch forms take a size in characters and answer an
 * HRESULT. When a result does not fit, appending leaves the path as it was, while combining
 * empties the output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win32/path.h"

namespace {

TEST(Path, AppendJoinsWithTheSeparatorThePathUses) {
  // A path with slashes is joined with '/', others with a backslash, and a separator already there
  // is not doubled. Separators inside the added part stay as written. An added part with its own
  // drive replaces the path, and a bare "C:" gets a separator, giving "C:\\x".
  struct Case {
    const char* path;
    const char* more;
    const char* result;
  } cases[] = {
      {"C:\\Data", "QORB Drivers", "C:\\Data\\QORB Drivers"},
      {"C:\\Data\\", "\\setscan.ini", "C:\\Data\\setscan.ini"},
      {"/home/u/.config/vyxscan", "QORB Drivers", "/home/u/.config/vyxscan/QORB Drivers"},
      {"/root/windows/", "vyxhome\\keydict.dll", "/root/windows/vyxhome\\keydict.dll"},
      {"", "file.txt", "file.txt"},
      {"C:\\Data", "D:\\Other\\x", "D:\\Other\\x"},
      {"C:", "x", "C:\\x"},
      {"work", "", "work"},
  };
  for (const auto& c : cases) {
    char buffer[MAX_PATH];
    strcpy(buffer, c.path);
    EXPECT_TRUE(PathAppendA(buffer, c.more)) << c.path << " + " << c.more;
    EXPECT_STREQ(buffer, c.result);
  }
  char buffer[MAX_PATH];
  // MAX_PATH is 260: "C:" (2), a separator (1) and 257 letters make 260 characters, so with the
  // terminator the result is one too long.
  std::string longName(MAX_PATH - 3, 'a');
  strcpy(buffer, "C:");
  EXPECT_FALSE(PathAppendA(buffer, longName.c_str()));
  EXPECT_STREQ(buffer, "C:") << "a result that does not fit leaves the path unchanged";
  char16_t wide[MAX_PATH] = u"C:\\Data";
  EXPECT_TRUE(PathAppendW(wide, u"x.ini"));
  EXPECT_EQ(std::u16string(wide), u"C:\\Data\\x.ini");
}

TEST(Path, FileNamesExtensionsAndFolders) {
  // An extension starts at the last dot of the last component, so "dir.d\\file" has none, and
  // neither has a name with a blank after that dot ("b c.d e"). Removing the file part keeps the
  // root's separator: "C:\\trace" becomes "C:\\", and "C:\\" itself has nothing to remove.
  struct Case {
    const char* path;
    const char* fileName;
    const char* extension;
    const char* folder;  // after PathRemoveFileSpec
    bool removed;
  } cases[] = {
      {"C:\\logs\\trace.log", "trace.log", ".log", "C:\\logs", true},
      {"C:\\logs\\drv.core.yqn", "drv.core.yqn", ".yqn", "C:\\logs", true},
      {"C:\\trace", "trace", "", "C:\\", true},
      {"C:\\", "C:\\", "", "C:\\", false},
      {"/usr/lib/x.so", "x.so", ".so", "/usr/lib", true},
      {"/x", "x", "", "/", true},
      {"name.txt", "name.txt", ".txt", "", true},
      {"C:\\dir.d\\file", "file", "", "C:\\dir.d", true},
      {"C:\\dir\\", "dir\\", "", "C:\\dir", true},
      {"a\\b c.d e", "b c.d e", "", "a", true},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(PathFindFileNameA(c.path), c.fileName) << c.path;
    EXPECT_STREQ(PathFindExtensionA(c.path), c.extension) << c.path;
    char buffer[MAX_PATH];
    strcpy(buffer, c.path);
    // A BOOL may be any nonzero value for true, so it is compared with FALSE before it meets a
    // bool.
    EXPECT_EQ(PathRemoveFileSpecA(buffer) != FALSE, c.removed) << c.path;
    EXPECT_STREQ(buffer, c.folder) << c.path;
  }
  EXPECT_EQ(std::u16string(PathFindFileNameW(u"C:\\a\\b.txt")), u"b.txt");
  EXPECT_EQ(std::u16string(PathFindExtensionW(u"C:\\a\\b.txt")), u".txt");
}

TEST(Path, SeparatorsExtensionsAndPrettyNames) {
  char buffer[MAX_PATH] = "C:\\Data";
  char* end = PathAddBackslashA(buffer);
  EXPECT_STREQ(buffer, "C:\\Data\\");
  // The result points at the terminator, where a caller can go on writing.
  EXPECT_EQ(end, buffer + strlen(buffer));
  PathAddBackslashA(buffer);
  EXPECT_STREQ(buffer, "C:\\Data\\") << "added once";
  strcpy(buffer, "/tmp/data");
  PathAddBackslashA(buffer);
  EXPECT_STREQ(buffer, "/tmp/data/");

  strcpy(buffer, "C:\\logs\\driver");
  EXPECT_TRUE(PathAddExtensionA(buffer, ".yvlog"));
  EXPECT_STREQ(buffer, "C:\\logs\\driver.yvlog");
  EXPECT_FALSE(PathAddExtensionA(buffer, ".txt")) << "an extension is there already";
  EXPECT_TRUE(PathRenameExtensionA(buffer, ".txt"));
  EXPECT_STREQ(buffer, "C:\\logs\\driver.txt");
  PathRemoveExtensionA(buffer);
  EXPECT_STREQ(buffer, "C:\\logs\\driver");
  PathStripPathA(buffer);
  EXPECT_STREQ(buffer, "driver");

  // A name with any lower-case letter is left alone. "123" has none, so it is reported as changed
  // although its text stays the same.
  struct Pretty {
    const char* in;
    const char* out;
    bool changed;
  } pretty[] = {{"C:\\WINDOWS", "c:\\windows", true}, {"C:\\Windows", "C:\\Windows", false}, {"123", "123", true}};
  for (const auto& p : pretty) {
    strcpy(buffer, p.in);
    EXPECT_EQ(PathMakePrettyA(buffer) != FALSE, p.changed) << p.in;
    EXPECT_STREQ(buffer, p.out);
  }
  EXPECT_TRUE(PathIsRelativeA("a\\b"));
  EXPECT_FALSE(PathIsRelativeA("C:\\a"));
  EXPECT_FALSE(PathIsRelativeA("/a"));
  char combined[MAX_PATH];
  EXPECT_EQ(PathCombineA(combined, "C:\\a", "b.txt"), combined);
  EXPECT_STREQ(combined, "C:\\a\\b.txt");
}

// 0x8007007A means the buffer is too small, 0x80070057 a bad argument. Sizes include the
// terminator: "C:\\a\\b.txt" has 10 characters and needs 11, so a size of 8 is refused.
TEST(Path, BoundedFormsAnswerHresults) {
  char16_t out[16];
  EXPECT_EQ(PathCchCombine(out, 16, u"C:\\a", u"b.txt"), 0);
  EXPECT_EQ(std::u16string(out), u"C:\\a\\b.txt");
  EXPECT_EQ(PathCchCombine(out, 8, u"C:\\a", u"b.txt"), static_cast<HRESULT>(0x8007007A));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(PathCchCombine(nullptr, 8, u"a", u"b"), static_cast<HRESULT>(0x80070057));

  char16_t path[16] = u"C:\\ab";
  EXPECT_EQ(PathCchAddBackslash(path, 16), 0);
  EXPECT_EQ(std::u16string(path), u"C:\\ab\\");
  EXPECT_EQ(PathCchAddBackslash(path, 16), 1) << "S_FALSE when already there";
  // "C:\\ab" and its terminator fill all 6 places, so there is no room for a separator.
  char16_t small[6] = u"C:\\ab";
  EXPECT_EQ(PathCchAddBackslash(small, 6), static_cast<HRESULT>(0x8007007A));
  EXPECT_EQ(std::u16string(small), u"C:\\ab");
  // An exact fit: 6 characters are there, "cd" makes 8, and the terminator 9. Adding "e" next
  // would need 11, with its separator.
  EXPECT_EQ(PathCchAppend(path, 9, u"cd"), 0);
  EXPECT_EQ(std::u16string(path), u"C:\\ab\\cd");
  EXPECT_EQ(PathCchAppend(path, 9, u"e"), static_cast<HRESULT>(0x8007007A));
  EXPECT_EQ(std::u16string(path), u"C:\\ab\\cd") << "unchanged when the result does not fit";
}

TEST(Path, BoundedJoinsResolveDotComponents) {
  // ".." stops at the root, which for a network path is the host and share. On a relative path,
  // surplus ".." components vanish, so "a\\b" with "..\\..\\..\\c" gives "c". Names that merely
  // contain dots, such as "B.." and ".C", are kept.
  struct Case {
    const char16_t* dir;
    const char16_t* more;
    const char16_t* joined;
  } cases[] = {
      {u"C:\\A", u"B", u"C:\\A\\B"},
      {u"C:\\A\\B", u"..\\C", u"C:\\A\\C"},
      {u"C:\\A", u".\\B\\.", u"C:\\A\\B"},
      {u"C:\\A", u"..\\..\\..", u"C:\\"},
      {u"C:\\A\\.\\B", u"C\\", u"C:\\A\\B\\C\\"},
      {u"\\\\host\\share\\x", u"..\\..\\y", u"\\\\host\\share\\y"},
      {u"\\top", u"..", u"\\"},
      {u"a\\b", u"..\\..\\..\\c", u"c"},
      {u"/work/a", u"../b", u"/work/b"},
      {u"C:\\A", u"B..\\.C", u"C:\\A\\B..\\.C"},
  };
  for (const Case& c : cases) {
    char16_t out[32];
    EXPECT_EQ(PathCchCombine(out, 32, c.dir, c.more), 0);
    EXPECT_EQ(std::u16string(out), c.joined);
    // u16string::copy writes no terminator; the zeroed array and the limit of 31 supply it.
    char16_t path[32] = {};
    std::u16string(c.dir).copy(path, 31);
    EXPECT_EQ(PathCchAppend(path, 32, c.more), 0);
    EXPECT_EQ(std::u16string(path), c.joined);
  }
  // The size counts the resolved result: joined as written, "C:\\A\\B\\..\\C"
  // would need 12 characters with its terminator; "C:\\A\\C" needs 7.
  char16_t exact[8] = u"C:\\A\\B";
  EXPECT_EQ(PathCchAppend(exact, 8, u"..\\C"), 0);
  EXPECT_EQ(std::u16string(exact), u"C:\\A\\C");
  char16_t tight[7] = u"C:\\A";
  // "C:\\BCD" needs 7 with its terminator. The array would hold it, so it is the size passed, 6,
  // that refuses it.
  EXPECT_EQ(PathCchAppend(tight, 6, u"..\\BCD"), static_cast<HRESULT>(0x8007007A));
  EXPECT_EQ(std::u16string(tight), u"C:\\A") << "unchanged when the result does not fit";
  char16_t out[5];
  EXPECT_EQ(PathCchCombine(out, 5, u"C:\\A", u"..\\BCD"), static_cast<HRESULT>(0x8007007A));
  EXPECT_EQ(out[0], 0);
}

TEST(Path, NamesCompareWithoutCase) {
  // The escaped bytes are UTF-8, where the two cases of a letter differ in the second byte (C3 A9
  // and C3 89), so folding must work on whole characters and not on single bytes.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Default.QRP", "default.qrp", true}, {"abc", "abd", false}, {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},
      {"ab", "abc", false},                  {"", "", true},       {"\xD0\xB4", "\xD0\x94", true},
      // Only letters fold: '@' and '`', '[' and '{' differ by the case bit.
      {"N[2]@x", "n[2]@X", true},            {"a@", "A`", false},  {"Z[", "z{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(win32::sameName(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
