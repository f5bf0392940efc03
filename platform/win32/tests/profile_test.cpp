/*
 * Checks reading and writing of INI files against real files in a scratch folder, comparing both
 * the answers and the exact bytes left on disk. The fixture writes the same sample before each
 * test, and some tests replace it with a text of their own. Reads are checked for their answer,
 * their text and the byte just past the given size. Writes are checked by reading the whole file
 * back, since they must keep the other sections, the comments and the encoding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/profile.h"

namespace {

// The tables below count on this text: the order of names fixes the expected lists and their
// lengths. "NoEquals" is listed as a key but has no value to read, and "scanner2" must not be
// taken for "Scanner".
const char kSample[] =
    "; settings of the test\r\n"
    "[Scanner]\r\n"
    "SDKDebug=-2\r\n"
    "Name = \"Quoted Value\"  \r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "\r\n"
    "[scanner2]\r\n"
    "A=1\r\n"
    "[Other]\r\n"
    "Key=value\r\n";

// A zero-separated list as GetPrivateProfileString answers it.
std::string list(const char* buffer, DWORD answered) { return std::string(buffer, answered); }

class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before any profile call, so that paths such as C:\WINDOWS and files given by bare name
    // resolve under the scratch folder.
    dir.useAsRoot();
    file = dir / "sample.ini";
    Scratch::write(file, kSample);
  }
  Scratch dir;
  std::string file;
};

TEST_F(Profile, ReadsValuesDefaultsAndTruncatesAsWindows) {
  std::string missing = dir / "missing.ini";
  // The size includes the terminator and the answer does not: "value" with size 6 fits and answers
  // 5, with size 4 it is cut to "val" and answers 3. An empty value counts as found, so the
  // default is not used for it.
  struct Case {
    const char* what;
    const std::string* file;
    const char* section;
    const char* key;
    const char* fallback;
    DWORD size;
    std::string text;
    DWORD answer;
  } cases[] = {
      {"missing file gives the default", &missing, "Scanner", "SDKDebug", "def", 64, "def", 3},
      {"missing section gives the default", &file, "Nope", "SDKDebug", "dflt", 64, "dflt", 4},
      {"missing key gives the default, trailing blanks dropped", &file, "Scanner", "Nope", "dflt  ", 64,
       "dflt", 4},
      {"null default reads as empty", &file, "Scanner", "Nope", nullptr, 64, "", 0},
      {"section and key match without case", &file, "SCANNER", "sdkdebug", "d", 64, "-2", 2},
      {"blanks around key and value are dropped, quotes too", &file, "Scanner", "name", "d", 64,
       "Quoted Value", 12},
      {"single quotes are dropped", &file, "Scanner", "Single", "d", 64, "x", 1},
      {"an unmatched quote stays", &file, "Scanner", "Half", "d", 64, "\"open", 5},
      {"an empty value is not the default", &file, "Scanner", "Empty", "d", 64, "", 0},
      {"a line without '=' gives the default", &file, "Scanner", "NoEquals", "d", 64, "d", 1},
      {"a value cut to size-1", &file, "Other", "Key", "d", 4, "val", 3},
      {"a value that just fits", &file, "Other", "Key", "d", 6, "value", 5},
      {"a default cut to size-1", &file, "Other", "Nope", "default", 3, "de", 2},
      {"size 1 leaves an empty text", &file, "Other", "Key", "d", 1, "", 0},
  };
  for (const auto& c : cases) {
    char buffer[80];
    // Filled with '#', so that the byte at index c.size shows whether a call wrote too far. The
    // buffer must stay larger than the largest size in the table.
    memset(buffer, '#', sizeof buffer);
    DWORD got = GetPrivateProfileStringA(c.section, c.key, c.fallback, buffer, c.size, c.file->c_str());
    EXPECT_EQ(got, c.answer) << c.what;
    // Reads up to the first zero, so it also fails if the terminator is missing.
    EXPECT_EQ(std::string(buffer), c.text) << c.what;
    EXPECT_EQ(buffer[c.size], '#') << c.what << ": wrote past the buffer";
  }
  char buffer[8] = "xyz";
  // With size 0 there is no room even for a terminator, so the buffer must stay untouched.
  EXPECT_EQ(GetPrivateProfileStringA("Other", "Key", "d", buffer, 0, file.c_str()), 0u);
  EXPECT_EQ(std::string(buffer), "xyz");
}

TEST_F(Profile, ListsSectionsKeysAndEntriesWithTheTwoZeroRule) {
  // A full list answers its length with the zero after each entry but without the closing one:
  // "Scanner", "scanner2" and "Other" give 8 + 9 + 6 = 23. A cut list answers size-2 and ends in
  // two zeros, so size 12 gives 10. The texts are built with an explicit length because they
  // contain zeros.
  struct Case {
    const char* what;
    const char* section;  // null: section names
    bool entries;         // GetPrivateProfileSection
    DWORD size;
    std::string text;
    DWORD answer;
  } cases[] = {
      {"section names", nullptr, false, 64, std::string("Scanner\0scanner2\0Other\0", 23), 23},
      {"section names cut: size-2 and two zeros", nullptr, false, 12,
       std::string("Scanner\0sc\0\0", 12), 10},
      {"key names", "scanner", false, 64,
       std::string("SDKDebug\0Name\0Single\0Half\0Empty\0NoEquals\0", 41), 41},
      {"key names cut", "Scanner", false, 8, std::string("SDKDeb\0\0", 8), 6},
      {"key names of a missing section", "Nope", false, 64, std::string("\0", 1), 0},
      {"whole section", "Other", true, 64, std::string("Key=value\0", 10), 10},
      {"whole section cut", "Scanner", true, 16, std::string("SDKDebug=-2\0Na\0\0", 16), 14},
      {"whole section, missing", "Nope", true, 64, std::string("\0", 1), 0},
      {"size 1", nullptr, false, 1, std::string("\0", 1), 0},
  };
  for (const auto& c : cases) {
    char buffer[80];
    memset(buffer, '#', sizeof buffer);
    // A null section asks for the section names and a null key for the key names; the default
    // plays no part in either.
    DWORD got = c.entries ? GetPrivateProfileSectionA(c.section, buffer, c.size, file.c_str())
                          : GetPrivateProfileStringA(c.section, nullptr, "ignored", buffer, c.size, file.c_str());
    EXPECT_EQ(got, c.answer) << c.what;
    size_t shown = c.text.size();
    EXPECT_EQ(std::string(buffer, shown), c.text) << c.what;
    // At index c.answer stands the closing zero. Size 1 has room for a single zero, so the check
    // is skipped there.
    if (c.answer + 2 <= c.size) {
      EXPECT_EQ(buffer[c.answer], 0) << c.what << ": list not ended by a second zero";
    }
    EXPECT_EQ(buffer[c.size], '#') << c.what << ": wrote past the buffer";
  }
  char names[64];
  DWORD n = GetPrivateProfileSectionNamesA(names, sizeof names, file.c_str());
  EXPECT_EQ(list(names, n), std::string("Scanner\0scanner2\0Other\0", 23));
  EXPECT_EQ(GetPrivateProfileSectionNamesA(names, sizeof names, (dir / "missing.ini").c_str()), 0u);
  EXPECT_EQ(names[0], 0);
}

TEST_F(Profile, ReadsIntegersWithSignAndDefaults) {
  Scratch::write(file, "[N]\r\nneg=-2\r\nbig=4294967295\r\ntail=12abc\r\nword=abc\r\nempty=\r\nq=\"7\"\r\n"
                       "blank= 42 \r\nplus=+5\r\n");
  // Digits are read up to the first other character, so "12abc" gives 12 and "abc" gives 0, not
  // the fallback. An empty value does give the fallback. The answer is unsigned: -2 comes back as
  // 4294967294.
  struct Case {
    const char* key;
    INT fallback;
    UINT answer;
  } cases[] = {
      {"neg", 9, static_cast<UINT>(-2)}, {"big", 9, 4294967295u}, {"tail", 9, 12},
      {"word", 9, 0},                    {"empty", 9, 9},         {"missing", 203, 203},
      {"q", 9, 7},                       {"blank", 9, 42},        {"plus", 9, 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetPrivateProfileIntA("n", c.key, c.fallback, file.c_str()), c.answer) << c.key;
  // The probing of the settings chain: a stored 203 answers 203 to both probes.
  WritePrivateProfileStringA("N", "probe", "203", file.c_str());
  EXPECT_EQ(GetPrivateProfileIntA("N", "probe", 203, file.c_str()), 203u);
  EXPECT_EQ(GetPrivateProfileIntA("N", "probe", 175, file.c_str()), 203u);
  // An absent key answers whatever fallback it is given, so two probes with different fallbacks
  // agree only when a value is stored.
  EXPECT_EQ(GetPrivateProfileIntA("N", "absent", 175, file.c_str()), 175u);
  EXPECT_EQ(GetPrivateProfileIntA("N", "absent", 175, (dir / "none.ini").c_str()), 175u);
}

TEST_F(Profile, WritesGiveTheExactFileText) {
  std::string out = dir / "new.ini";
  // The steps build on one another in the same file, so their order matters. An update keeps the
  // spelling already in the file: "SCANNER" and "sdkdebug" change the value under "[Scanner]" and
  // "SDKDebug". A null value deletes the key, a null key the section, and deleting a key that is
  // not there still succeeds.
  struct Step {
    const char* section;
    const char* key;
    const char* value;
    std::string text;  // the whole file after the step
  } steps[] = {
      {"Scanner", "SDKDebug", "1", "[Scanner]\r\nSDKDebug=1\r\n"},
      {"Scanner", "Model", "X-100", "[Scanner]\r\nSDKDebug=1\r\nModel=X-100\r\n"},
      {"Preset", "Name", "A b", "[Scanner]\r\nSDKDebug=1\r\nModel=X-100\r\n[Preset]\r\nName=A b\r\n"},
      {"SCANNER", "sdkdebug", "-2",
       "[Scanner]\r\nSDKDebug=-2\r\nModel=X-100\r\n[Preset]\r\nName=A b\r\n"},
      {"scanner", "MODEL", nullptr, "[Scanner]\r\nSDKDebug=-2\r\n[Preset]\r\nName=A b\r\n"},
      {"scanner", "never", nullptr, "[Scanner]\r\nSDKDebug=-2\r\n[Preset]\r\nName=A b\r\n"},
      {"scanner", nullptr, nullptr, "[Preset]\r\nName=A b\r\n"},
      {"preset", "Empty", "", "[Preset]\r\nName=A b\r\nEmpty=\r\n"},
  };
  for (const auto& s : steps) {
    EXPECT_TRUE(WritePrivateProfileStringA(s.section, s.key, s.value, out.c_str()));
    EXPECT_EQ(Scratch::read(out), s.text) << (s.key ? s.key : "(section)");
  }
}

TEST_F(Profile, WritesKeepCommentsBlankLinesAndOtherSections) {
  Scratch::write(file, "; top\n[A]\nx=1 ; not a comment\n; inside\n\n[B]\ny=2\n");
  // The new key goes after the last line of its section that is not blank, so the blank line still
  // separates the sections. Saving also turns the bare line feeds into CR LF.
  EXPECT_TRUE(WritePrivateProfileStringA("a", "z", "3", file.c_str()));
  EXPECT_EQ(Scratch::read(file), "; top\r\n[A]\r\nx=1 ; not a comment\r\n; inside\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
  // Comments and blank lines inside a section go with it; the comment above the first section
  // stays.
  EXPECT_TRUE(WritePrivateProfileStringA("A", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(Scratch::read(file), "; top\r\n[B]\r\ny=2\r\n");
  char value[32];
  EXPECT_EQ(GetPrivateProfileStringA("B", "y", "", value, sizeof value, file.c_str()), 1u);
}

TEST_F(Profile, WriteSectionReplacesOrDeletesTheWholeSection) {
  Scratch::write(file, "[A]\r\nold=1\r\nold2=2\r\n\r\n[B]\r\ny=2\r\n");
  // The literal's own terminator is the second zero that ends the list. The old keys go, while the
  // header keeps its spelling "[A]" and the blank line after the section stays.
  EXPECT_TRUE(WritePrivateProfileSectionA("a", "n1=x\0n2=y z\0", file.c_str()));
  EXPECT_EQ(Scratch::read(file), "[A]\r\nn1=x\r\nn2=y z\r\n\r\n[B]\r\ny=2\r\n");
  EXPECT_TRUE(WritePrivateProfileSectionA("C", "k=v\0", file.c_str()));
  EXPECT_EQ(Scratch::read(file), "[A]\r\nn1=x\r\nn2=y z\r\n\r\n[B]\r\ny=2\r\n[C]\r\nk=v\r\n");
  // A null list deletes the section with its header. The blank line before "[B]" belongs to "[A]"
  // and therefore remains.
  EXPECT_TRUE(WritePrivateProfileSectionA("B", nullptr, file.c_str()));
  EXPECT_EQ(Scratch::read(file), "[A]\r\nn1=x\r\nn2=y z\r\n\r\n[C]\r\nk=v\r\n");
}

TEST_F(Profile, DeletingFromAMissingFileCreatesNothing) {
  std::string none = dir / "none.ini";
  // Deleting what is not there counts as success, and must not leave an empty file behind.
  EXPECT_TRUE(WritePrivateProfileStringA("S", "k", nullptr, none.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("S", nullptr, nullptr, none.c_str()));
  EXPECT_FALSE(Scratch::exists(none));
}

TEST_F(Profile, BareNamesLiveInTheWindowsFolder) {
  char windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  EXPECT_TRUE(WritePrivateProfileStringA("Scanner", "Connection", "USB", "setscan.ini"));
  EXPECT_EQ(Scratch::read(std::string(windows) + "/setscan.ini"), "[Scanner]\r\nConnection=USB\r\n");
  // The forms without a file name work on win.ini in the Windows folder.
  EXPECT_TRUE(WriteProfileStringA("windows", "device", "none"));
  EXPECT_EQ(Scratch::read(std::string(windows) + "/win.ini"), "[windows]\r\ndevice=none\r\n");
  char value[16];
  EXPECT_EQ(GetProfileStringA("Windows", "Device", "", value, sizeof value), 4u);
  EXPECT_STREQ(value, "none");
  EXPECT_EQ(GetProfileIntA("windows", "missing", 5), 5u);
  // A Windows-style path to the same file finds it as well.
  EXPECT_EQ(GetPrivateProfileStringA("SCANNER", "connection", "", value, sizeof value, "C:\\WINDOWS\\SETSCAN.INI"),
            3u);
}

TEST_F(Profile, WideFormsUseUtf8Files) {
  std::u16string name = std::u16string(u"") + char16_t(0xE9) + u"t" + char16_t(0xE9);  // "été"
  // Widens the path byte by byte, which is right only while the scratch path is plain ASCII.
  std::u16string wfile(file.begin(), file.end());
  EXPECT_TRUE(WritePrivateProfileStringW(u"Sect", u"Key", name.c_str(), wfile.c_str()));
  EXPECT_NE(Scratch::read(file).find("Key=\xC3\xA9t\xC3\xA9\r\n"), std::string::npos);
  char16_t buffer[16];
  // Wide calls count UTF-16 units: the name has 3, though it takes 5 bytes in the file. A size of
  // 3 therefore leaves 2 units and the terminator.
  EXPECT_EQ(GetPrivateProfileStringW(u"sect", u"KEY", u"", buffer, 16, wfile.c_str()), 3u);
  EXPECT_EQ(std::u16string(buffer), name);
  EXPECT_EQ(GetPrivateProfileStringW(u"sect", u"KEY", u"", buffer, 3, wfile.c_str()), 2u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Scanner", u"SDKDebug", 0, wfile.c_str()), static_cast<UINT>(-2));
  EXPECT_EQ(GetPrivateProfileSectionW(u"Other", buffer, 16, wfile.c_str()), 10u);
  EXPECT_EQ(std::u16string(buffer, 10), std::u16string(u"Key=value\0", 10));
}

TEST_F(Profile, ReadOnlyFilesAndBrokenTextsAreRefused) {
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  // Cleared first, so that the code read afterwards comes from the failed write and not from an
  // earlier call.
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringA("Other", "Key", "changed", file.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Scratch::read(file), kSample);
  // The file must be writable again, or the refusals below would come from the attribute and not
  // from the texts.
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL));
  // Texts that would add lines or sections of their own.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } bad[] = {{"Other", "Key", "a\r\n[Evil]"}, {"Other", "K\nx", "1"}, {"Ot]her", "Key", "1"}, {"Other", "a=b", "1"}};
  // A line break would start a line of its own, "]" would end the section name early, and "a=b"
  // with value 1 would read back as key "a" with value "b=1". Each is refused before the file
  // changes.
  for (const auto& c : bad) {
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(Scratch::read(file), kSample);
}

TEST_F(Profile, KeepsTheEncodingOfTheFile) {
  // The three leading bytes are the UTF-8 byte order mark. It must not hide the "[A]" behind it,
  // and it must still be there after the write.
  Scratch::write(file, "\xEF\xBB\xBF[A]\nx=1\n");
  EXPECT_TRUE(WritePrivateProfileStringA("A", "y", "2", file.c_str()));
  EXPECT_EQ(Scratch::read(file), "\xEF\xBB\xBF[A]\r\nx=1\r\ny=2\r\n");
  // UTF-16 with its low byte first, led by the mark FF FE. The length 22 is given because the text
  // contains zeros: 2 for the mark and 20 for ten characters.
  std::string utf16("\xFF\xFE[\0A\0]\0\r\0\n\0x\0=\0\xE9\0\r\0\n\0", 22);
  Scratch::write(file, utf16);
  char value[8];
  // A narrow read of this file answers UTF-8, so the single character E9 becomes two bytes.
  EXPECT_EQ(GetPrivateProfileStringA("a", "x", "", value, sizeof value, file.c_str()), 2u);
  EXPECT_STREQ(value, "\xC3\xA9");
  EXPECT_TRUE(WritePrivateProfileStringA("A", "y", "2", file.c_str()));
  // The added line is in UTF-16 too: five characters, 10 bytes. The literal is split before "2"
  // because "\02" would be read as one octal escape.
  EXPECT_EQ(Scratch::read(file), utf16 + std::string("y\0=\0" "2\0\r\0\n\0", 10));
}

}  // namespace
