// Tag settings files: the exact INI text of a save, restores over every kind
// of tag, the section collector and reader, and the Ex pair with the test's
// own per-key functions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filedriver.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdklib/tagfile.h"
#include "taghelpers.h"
#include "testfiles.h"
#include "win32/debug.h"
#include "win32/folders.h"
#include "win32/profile.h"

namespace {

// Saves and restores the tags of a small test driver through INI files and compares the text or
// the tag values with literals. The fixture owns a driver d and a file path. A case fills the
// tags, runs a save or restore on that path, then reads the file or the tags back. The Ex cases
// swap the file for functions that record writes or serve values from the globals further down, so
// those globals have to be reset before use. The last cases test the section reader and the
// collector directly.
class TagFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnRoot();
    SDKResetSettingsCache();
    // Named after the running test, so two cases don't work on the same file.
    file = win32::tempFolder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
    // A save keeps the other sections of a file, so text left by an aborted run would end up in
    // the exact comparisons.
    RemoveFile(file);
  }
  void TearDown() override {
    RemoveFile(file);
    SDKResetSettingsCache();
  }
  // The values of the whole-file case.
  void SetValues() {
    d.dpi.UserSetLong(0, 300);
    // The curve has three elements from the start, so no SetLength is needed here; the ratios get
    // their two first.
    d.curve.UserSetLong(0, 0);
    d.curve.UserSetLong(1, 128);
    d.curve.UserSetLong(2, 255);
    d.ratios.SetLength(2);
    d.ratios.UserSetRational(0, 300, 1);
    d.ratios.UserSetRational(1, 1, 3);
    d.label.UserSetAscii("Flatbed A4");
    // The value comes first, then one index value per index tag: this sets PerWindow(-1) to 5.
    d.SetAt(d.perWindow, 5, -1);
    d.SetAt(d.perWindow, 7, 1);
    d.SetAt(d.perSide, 1, -1, -1);
    d.SetAt(d.perSide, 2, -1, 1);
    d.SetAt(d.perSide, 3, 1, -1);
    d.SetAt(d.perSide, 4, 1, 1);
  }

  SDKFileDriverC d;
  std::string file;
};

// The order is the walk's: tag by tag, the first index outermost, -1 before 1. A length key stands
// before its values, and here only Curve and Ratios have one. A denominator of 1 is not written,
// so 300/1 becomes 300.
const char kSaved[] =
    "[Test]\r\n"
    "Dpi=300\r\n"
    "Curve.Length=3\r\n"
    "Curve=0 128 255\r\n"
    "Ratios.Length=2\r\n"
    "Ratios=300 1/3\r\n"
    "Label=Flatbed A4\r\n"
    "PerWindow(-1)=5\r\n"
    "PerWindow(1)=7\r\n"
    "PerSide(-1)(-1)=1\r\n"
    "PerSide(-1)(1)=2\r\n"
    "PerSide(1)(-1)=3\r\n"
    "PerSide(1)(1)=4\r\n";

TEST_F(TagFiles, SaveWritesOneKeyPerCombinationWithLengthKeys) {
  SetValues();
  // The walk over the window index ends at 1, so starting from -1 shows whether the old value is
  // really put back.
  d.win.SetLong(0, -1);
  d.side.SetLong(0, 1);
  d.TagSaveFile("Test", file.c_str());
  EXPECT_EQ(ReadText(file), kSaved);
  // The walk put the index tags back; the flags are down again.
  EXPECT_EQ(d.win.GetLong(0), -1);
  EXPECT_EQ(d.side.GetLong(0), 1);
  EXPECT_EQ(d.m_bBypassRules, 0);
  EXPECT_EQ(d.m_bFileOperation, 0);
  EXPECT_TRUE(d.m_CurrentSection.empty());
}

TEST_F(TagFiles, RestoreReadsEveryKindBack) {
  WriteText(file,
            "[Test]\r\n"
            "Dpi=300\r\n"
            "Curve=5 6\r\n"
            "Ratios.Length=4\r\n"
            "Ratios=-3/4 3 3/0 6/4 7/7\r\n"
            "Label=Document feeder\r\n"
            "PerWindow(1)=70\r\n"
            "PerSide(-1)(1)=20\r\n"
            "PerSide(1)(-1)=\r\n");
  // These are the values that must survive wherever the file has no key, an empty value or too few
  // pieces.
  SetValues();
  // SetValues left 300 here, the same number as in the file; with 1 the check can tell that the
  // key was read.
  d.dpi.UserSetLong(0, 1);
  d.TagRestoreFile("Test", file.c_str());
  EXPECT_EQ(d.dpi.UserGetLong(0), 300);
  // Fewer pieces than elements leave the rest as they were.
  EXPECT_EQ(d.curve.GetLength(), 3);
  EXPECT_EQ(d.curve.UserGetLong(0), 5);
  EXPECT_EQ(d.curve.UserGetLong(1), 6);
  EXPECT_EQ(d.curve.UserGetLong(2), 255);
  // The length key sets the count first; pieces past it are ignored.
  ASSERT_EQ(d.ratios.GetLength(), 4);
  // The pieces map one by one: -3/4 stays, 3 becomes 3/1, 3/0 is also taken as 3/1, and 6/4 is
  // reduced to 3/2. The fifth piece, 7/7, has no element to go to.
  EXPECT_TRUE(IsRat(d.ratios.UserGetRational(0), -3, 4));
  EXPECT_TRUE(IsRat(d.ratios.UserGetRational(1), 3, 1));
  EXPECT_TRUE(IsRat(d.ratios.UserGetRational(2), 3, 1));
  EXPECT_TRUE(IsRat(d.ratios.UserGetRational(3), 3, 2));
  EXPECT_STREQ(d.label.UserGetAscii(), "Document feeder");
  // Absent keys and empty values leave the cells as they were.
  EXPECT_EQ(d.At(d.perWindow, -1), 5);
  EXPECT_EQ(d.At(d.perWindow, 1), 70);
  EXPECT_EQ(d.At(d.perSide, -1, -1), 1);
  EXPECT_EQ(d.At(d.perSide, -1, 1), 20);
  EXPECT_EQ(d.At(d.perSide, 1, -1), 3);
  EXPECT_EQ(d.m_bBypassRules, 0);
  EXPECT_EQ(d.m_bFileOperation, 0);
}

TEST_F(TagFiles, RestoreGoesPastTheConcreteTagsRules) {
  // The value goes to the typed storage: the tag's own setter never runs.
  struct Rated : SDKTestLongTagC {
    using SDKTestLongTagC::SDKTestLongTagC;
    // It counts and stores nothing, so a restore that came this way would both raise the count and
    // lose the 42.
    void SetLong(int32_t, int32_t) override { ++sets; }
    int sets = 0;
  };
  SDKFileDriverC driver;
  Rated rated(&driver, "Rated", 6120);
  // A tag added by a test goes through Initialize and then the driver's FixupTagIds before the
  // driver saves or restores.
  rated.Initialize();
  driver.FixupTagIds();
  WriteText(file, "[Test]\r\nRated=42\r\n");
  driver.TagRestoreFile("Test", file.c_str());
  EXPECT_EQ(rated.UserGetLong(0), 42);
  EXPECT_EQ(rated.sets, 0);
}

TEST_F(TagFiles, LongValuesAreReadWhole) {
  std::string text(300, 'x');
  // Different first and last characters make a cut at either end visible.
  text[0] = 'A';
  text.back() = 'Z';
  std::string numbers;
  // Thirty numbers of seven digits with 29 blanks between them make a value of 239 characters. The
  // last one, 1000029, arrives whole only if the end of the line was read.
  for (int i = 0; i < 30; ++i) numbers += (i ? " " : "") + std::to_string(1000000 + i);
  WriteText(file, "[Test]\r\nLabel=" + text + "\r\nCurve.Length=30\r\nCurve=" + numbers + "\r\n");
  d.TagRestoreFile("Test", file.c_str());
  EXPECT_EQ(std::string(d.label.UserGetAscii()), text);
  ASSERT_EQ(d.curve.GetLength(), 30);
  EXPECT_EQ(d.curve.UserGetLong(29), 1000029);

  // The same through the Ex pair with the profile function as the reader.
  d.label.UserSetAscii("");
  // Label and length are reset so the second half can't pass on what the first restore left
  // behind.
  d.curve.SetLength(1);
  // The Ex pair takes no section argument and uses the default name. This driver has no ScannerID
  // tag, so nothing follows the dash.
  WriteText(file, "[sdklib_tests-]\r\nLabel=" + text + "\r\nCurve.Length=30\r\nCurve=" + numbers + "\r\n");
  // A lambda without captures converts to the plain function pointer the call expects.
  d.TagRestoreFileEx(
      [](const char* section, const char* key, const char* fallback, char* buffer, uint32_t size, const char* f) {
        return static_cast<int32_t>(GetPrivateProfileStringA(section, key, fallback, buffer, size, f));
      },
      file.c_str());
  EXPECT_EQ(std::string(d.label.UserGetAscii()), text);
  EXPECT_EQ(d.curve.UserGetLong(29), 1000029);
}

TEST_F(TagFiles, SaveReplacesTheWholeSectionOnly) {
  // Old and PerWindow(3) match nothing the driver writes and have to vanish with the old section,
  // while the sections on both sides keep their text and their place.
  WriteText(file, "[Other]\r\nKeep=1\r\n[Test]\r\nOld=1\r\nDpi=2\r\nPerWindow(3)=9\r\n[Last]\r\nAlso=2\r\n");
  SetValues();
  d.TagSaveFile("Test", file.c_str());
  std::string expected = kSaved;
  expected = "[Other]\r\nKeep=1\r\n" + expected + "[Last]\r\nAlso=2\r\n";
  EXPECT_EQ(ReadText(file), expected);
}

TEST_F(TagFiles, AFailedSaveLeavesNothingForTheNextOne) {
  struct Faulty : SDKTestLongTagC {
    using SDKTestLongTagC::SDKTestLongTagC;
    int32_t GetLength() override {
      // The throw comes in the middle of the walk, when the save asks this tag for its length.
      if (fail) throw VYX_ERR_SOFTWARE;
      return SDKTestLongTagC::GetLength();
    }
    bool fail = true;
  };
  SDKFileDriverC driver;
  Faulty faulty(&driver, "Faulty", 6130);
  faulty.Initialize();
  driver.FixupTagIds();
  driver.dpi.UserSetLong(0, 300);
  EXPECT_EQ(Thrown([&] { driver.TagSaveFile("Test", file.c_str()); }), VYX_ERR_SOFTWARE);
  // Entries must not reach the file before the walk has finished, so a save that breaks off leaves
  // it without text.
  EXPECT_EQ(ReadText(file), "");
  EXPECT_EQ(driver.m_bFileOperation, 0);
  EXPECT_EQ(driver.m_bBypassRules, 0);
  EXPECT_TRUE(driver.m_CurrentSection.empty());

  faulty.fail = false;
  // A new value tells the two saves apart: 300 in the file would be an entry kept from the failed
  // one.
  driver.dpi.UserSetLong(0, 600);
  driver.TagSaveFile("Test", file.c_str());
  const std::string text = ReadText(file);
  // Every key once, with the values of the good save.
  EXPECT_EQ(text.find("Dpi=300"), std::string::npos) << text;
  const size_t first = text.find("Dpi=600");
  ASSERT_NE(first, std::string::npos) << text;
  // A second Dpi line would also mean that collected entries had survived the failure.
  EXPECT_EQ(text.find("Dpi=", first + 1), std::string::npos) << text;
  EXPECT_NE(text.find("Faulty=0\r\n"), std::string::npos) << text;
}

TEST_F(TagFiles, AWriteThatFailsIsReported) {
  WriteText(file, "[Test]\r\nDpi=1\r\n");
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Thrown([&] { d.TagSaveFile("Test", file.c_str()); }), VYX_ERR_WRITE);
  // Windows does not delete a read-only file, so the attribute has to go before TearDown.
  SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadText(file), "[Test]\r\nDpi=1\r\n");
}

TEST_F(TagFiles, DefaultsAreTheSettingsFileAndTheModelSection) {
  // The text of this tag becomes the second half of the default section name.
  SDKTestAsciiTagC scanner(&d, "ScannerID", 1290);
  scanner.Initialize();
  d.FixupTagIds();
  scanner.UserSetAscii("Model X");
  char section[128];
  d.GetSettingsSectionName(section, sizeof section);
  EXPECT_STREQ(section, "sdklib_tests-Model X");
  // At most 127 characters.
  scanner.UserSetAscii(std::string(200, 'm').c_str());
  d.GetSettingsSectionName(section, sizeof section);
  // The prefix takes 13 characters, so 114 of the 200 letters fit and the closing null fills the
  // 128th byte.
  EXPECT_EQ(std::strlen(section), 127u);
  scanner.UserSetAscii("Model X");

  d.dpi.UserSetLong(0, 250);
  // A null section selects the model's section and a null file selects the settings file.
  d.TagSaveFile(nullptr, nullptr);
  char value[32];
  // Read with the profile function, so the save is checked without relying on the restore below.
  GetPrivateProfileStringA("sdklib_tests-Model X", "Dpi", "", value, sizeof value, SDKGetSettingsFile());
  EXPECT_STREQ(value, "250");
  d.dpi.UserSetLong(0, 1);
  d.TagRestoreFile(nullptr, nullptr);
  EXPECT_EQ(d.dpi.UserGetLong(0), 250);
  // The settings file is not the fixture's own file, so TearDown would not remove it.
  RemoveFile(SDKGetSettingsFile());
}

TEST_F(TagFiles, KeysOfEightyCharactersOrMoreAreLeftOut) {
  const std::string longName(80, 'n');
  const std::string fits(77, 'f');  // with "(1)" or "(-1)": 80 or more
  // With "(-1)" this makes 79 characters, the longest key that is still written; 77 and "(1)"
  // already make 80.
  const std::string shortName(75, 's');
  SDKTestLongTagC tooLong(&d, longName.c_str(), 6140);
  SDKTestLongTagC indexed(&d, fits.c_str(), 6141, {}, {{0, "Win"}});
  SDKTestLongTagC justFits(&d, shortName.c_str(), 6142, {}, {{0, "Win"}});
  for (SDKTagBaseC* tag : {static_cast<SDKTagBaseC*>(&tooLong), static_cast<SDKTagBaseC*>(&indexed),
                           static_cast<SDKTagBaseC*>(&justFits)})
    tag->Initialize();
  d.FixupTagIds();
  d.TagSaveFile("Test", file.c_str());
  const std::string text = ReadText(file);
  EXPECT_EQ(text.find(longName), std::string::npos);
  EXPECT_EQ(text.find(fits), std::string::npos);
  EXPECT_NE(text.find(shortName + "(-1)=0\r\n"), std::string::npos);
  EXPECT_NE(text.find(shortName + "(1)=0\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\r\n="), std::string::npos) << "no entry without a key";
}

// --- The Ex pair with the test's own functions ------------------------------------------

struct KeyCall {
  std::string context, key, value, file;
  // Tells a null value from an empty one, since both are stored as an empty string in value.
  bool nullValue;
};
// The Ex functions are plain pointers without a user argument, so what they record or serve has to
// live in globals. These outlast a test, and each user clears what it checks.
std::vector<KeyCall> writes;
std::map<std::string, std::string> served;
std::vector<std::string> reads;
// Number of reads that succeed before Serve fails; -1 never matches a count.
int32_t failAt = -1;

// Null pointers are replaced before they reach a std::string, which can't be built from one.
int32_t RecordWrite(const char* context, const char* key, const char* value, const char* file) {
  writes.push_back({context, key, value ? value : "", file ? file : "(null)", value == nullptr});
  return 1;
}

// Answers like the profile function: it copies at most size - 1 characters, adds the null and
// returns the length without it. A key that isn't in served gets the caller's fallback.
int32_t Serve(const char* context, const char* key, const char* fallback, char* buffer, uint32_t size,
              const char* file) {
  (void)context;
  (void)file;
  // Tested before the key is recorded, so the failing call is not in reads. With failAt at 9 the
  // tenth call fails.
  if (static_cast<int32_t>(reads.size()) == failAt) return VYX_ERR_READ;
  reads.push_back(key);
  auto found = served.find(key);
  const std::string value = found == served.end() ? fallback : found->second;
  const size_t n = std::min<size_t>(value.size(), size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

TEST_F(TagFiles, TheExPairCallsTheCallersFunctions) {
  writes.clear();
  SetValues();
  d.ratios.SetLength(3);
  d.ratios.UserSetRational(2, 4, 2);
  d.curve.SetLength(0);
  d.TagSaveFileEx(&RecordWrite, "opaque");
  // Positions in writes follow the walk: 0 is Dpi, 1 and 2 are the curve's length and values, 3
  // and 4 those of the ratios.
  ASSERT_FALSE(writes.empty());
  for (const auto& w : writes) {
    EXPECT_EQ(w.context, "sdklib_tests-");
    EXPECT_EQ(w.file, "opaque");
  }
  // An empty tag: its length 0, and a null value for the key.
  EXPECT_EQ(writes[1].key, "Curve.Length");
  EXPECT_EQ(writes[1].value, "0");
  EXPECT_EQ(writes[2].key, "Curve");
  EXPECT_TRUE(writes[2].nullValue);
  // A rational that was never reduced is written as it is.
  EXPECT_EQ(writes[4].key, "Ratios");
  // Saving keeps 4/2, whereas a restore reduces what it reads, as with 6/4 above.
  EXPECT_EQ(writes[4].value, "300 1/3 4/2");
  EXPECT_EQ(d.m_bBypassRules, 0);
}

TEST_F(TagFiles, ANegativeReadAbortsTheRestoreWithItsCode) {
  // No length keys are served, so the curve keeps its three elements and takes the three numbers.
  served = {{"Dpi", "42"}, {"Curve", "1 2 3"}, {"Label", "served"}};
  reads.clear();
  failAt = -1;
  d.win.SetLong(0, 1);
  d.TagRestoreFileEx(&Serve, nullptr);
  EXPECT_EQ(d.dpi.UserGetLong(0), 42);
  EXPECT_EQ(d.curve.UserGetLong(2), 3);
  EXPECT_STREQ(d.label.UserGetAscii(), "served");
  // Length key then key, per combination, in walk order.
  const std::vector<std::string> firstReads(reads.begin(), reads.begin() + 4);
  EXPECT_EQ(firstReads, (std::vector<std::string>{"Dpi.Length", "Dpi", "Curve.Length", "Curve"}));

  reads.clear();
  failAt = 9;  // inside PerWindow's walk
  // Zeroed so that 42 can only come from the restore that fails later on.
  d.dpi.UserSetLong(0, 0);
  EXPECT_EQ(Thrown([&] { d.TagRestoreFileEx(&Serve, "f.ini"); }), VYX_ERR_READ);
  // Values read before the failure stay in their tags; the restore does not roll them back.
  EXPECT_EQ(d.dpi.UserGetLong(0), 42);
  EXPECT_EQ(d.win.GetLong(0), 1) << "the index tag is put back";
  EXPECT_EQ(d.m_bBypassRules, 0);
  // The next test that uses Serve would otherwise inherit the failure.
  failAt = -1;
}

TEST_F(TagFiles, ALengthKeyBeyondAnyTagIsRefused) {
  WriteText(file, "[Test]\r\nCurve.Length=2000000000\r\nCurve=1\r\n");
  EXPECT_EQ(Thrown([&] { d.TagRestoreFile("Test", file.c_str()); }), VYX_ERR_PARAM);
  // The length is refused before it is applied, so the tag keeps its three elements.
  EXPECT_EQ(d.curve.GetLength(), 3);
  WriteText(file, "[Test]\r\nCurve.Length=-2\r\n");
  EXPECT_EQ(Thrown([&] { d.TagRestoreFile("Test", file.c_str()); }), VYX_ERR_PARAM);
  EXPECT_EQ(d.m_bFileOperation, 0);
}

TEST_F(TagFiles, TheMessagesRunTheOperations) {
  d.dpi.UserSetLong(0, 123);
  // The two message parameters carry the section name and the file name as pointers.
  EXPECT_EQ(d.HandleMessage(nullptr, VYX_TAG_SAVE_FILE, reinterpret_cast<intptr_t>("Msg"),
                            reinterpret_cast<intptr_t>(file.c_str())),
            0);
  d.dpi.UserSetLong(0, 1);
  // During a scan the messages answer 0 and do nothing.
  d.m_bScanBusy = true;
  EXPECT_EQ(d.HandleMessage(nullptr, VYX_TAG_RESTORE_FILE, reinterpret_cast<intptr_t>("Msg"),
                            reinterpret_cast<intptr_t>(file.c_str())),
            0);
  EXPECT_EQ(d.dpi.UserGetLong(0), 1);
  d.m_bScanBusy = false;
  EXPECT_EQ(d.HandleMessage(nullptr, VYX_TAG_RESTORE_FILE, reinterpret_cast<intptr_t>("Msg"),
                            reinterpret_cast<intptr_t>(file.c_str())),
            0);
  EXPECT_EQ(d.dpi.UserGetLong(0), 123);
  // A failure reaches the caller as a composed error.
  WriteText(file, "[Msg]\r\nCurve.Length=-1\r\n");
  // What the restore throws as VYX_ERR_PARAM does not leave HandleMessage; it comes back as the
  // return value.
  EXPECT_EQ(d.HandleMessage(nullptr, VYX_TAG_RESTORE_FILE, reinterpret_cast<intptr_t>("Msg"),
                            reinterpret_cast<intptr_t>(file.c_str())),
            VyxComposeError(VYX_ERR_PARAM, 0));
  writes.clear();
  // For the Ex message the first parameter is the write function and the second the file text
  // handed on to it.
  EXPECT_EQ(d.HandleMessage(nullptr, VYX_TAG_SAVE_FILEEX, reinterpret_cast<intptr_t>(&RecordWrite),
                            reinterpret_cast<intptr_t>("x")),
            0);
  EXPECT_FALSE(writes.empty());
}

// --- Section reader and collector -----------------------------------------------------------

TEST_F(TagFiles, TheReaderHandsOutEntriesLastLineFirst) {
  std::string big = "[S]\r\nFirst=1\r\nbare line\r\nKey=a=b\r\n";
  // The fillers alone come to more than 15,000 bytes, well past the 8192 mark.
  for (int i = 0; i < 400; ++i) big += "Filler" + std::to_string(i) + "=" + std::string(30, 'v') + "\r\n";
  big += "first=duplicate\r\nLast=end\r\n";
  WriteText(file, big);
  SDKProfileSectionC reader;
  ASSERT_EQ(reader.SDKReadProfileSection("S", file.c_str()), 0);
  // 400 fillers and five other lines: First, the bare line, Key, the second first and Last.
  EXPECT_EQ(reader.GetCount(), 405) << "a section past 8192 bytes is read whole";
  const char* key = nullptr;
  const char* value = nullptr;
  ASSERT_EQ(reader.Next(&key, &value), 0);
  EXPECT_STREQ(key, "Last");
  EXPECT_STREQ(value, "end");
  // Find ignores case; a key written twice answers its first line.
  ASSERT_EQ(reader.Find("FIRST", &value), 0);
  EXPECT_STREQ(value, "1");
  ASSERT_EQ(reader.Find("key", &value), 0);
  // The split is at the first equals sign, so later ones belong to the value.
  EXPECT_STREQ(value, "a=b");
  ASSERT_EQ(reader.Find("bare line", &value), 0);
  // A line without an equals sign counts as a key with an empty value.
  EXPECT_STREQ(value, "");
  EXPECT_EQ(reader.Find("Missing", &value), -1);
  // A miss also clears the caller's pointer, so the value found before can't be taken for an
  // answer.
  EXPECT_EQ(value, nullptr);
  // Starts at 1 for the entry already fetched above. The Find calls in between must not move the
  // position, or the total would not be 405.
  int count = 1;
  while (reader.Next(&key, &value) == 0) ++count;
  EXPECT_EQ(count, 405);
  // The call that ends the loop leaves key alone, so it still holds the entry delivered last, the
  // section's first line.
  EXPECT_STREQ(key, "First");
  reader.Rewind();
  ASSERT_EQ(reader.Next(&key, &value), 0);
  EXPECT_STREQ(key, "Last");
  // A new read drops what was held.
  ASSERT_EQ(reader.SDKReadProfileSection("Absent", file.c_str()), 0);
  // A section that isn't there is no error: the read answers 0 and holds nothing.
  EXPECT_EQ(reader.GetCount(), 0);
  EXPECT_EQ(reader.Next(&key, &value), -1);
}

TEST_F(TagFiles, TheCollectorGrowsAndEndsWithAnEmptyEntry) {
  SDKSectionCollectorC collector;
  EXPECT_TRUE(collector.Empty());
  const std::string value(1000, 'q');
  // Twenty entries of a little over 1000 bytes each make about 20,000 bytes, so the collector has
  // to grow on the way.
  for (int i = 0; i < 20; ++i) collector.Add(("K" + std::to_string(i)).c_str(), value.c_str());
  const char* entries = collector.Entries();
  int count = 0;
  // Each entry ends with a null and an empty entry closes the list, the layout the Windows profile
  // section functions use.
  for (const char* p = entries; *p; p += std::strlen(p) + 1) {
    EXPECT_EQ(std::string(p), "K" + std::to_string(count) + "=" + value);
    ++count;
  }
  EXPECT_EQ(count, 20);
  collector.Clear();
  EXPECT_TRUE(collector.Empty());
  // Even without entries the caller gets a readable list, which ends at once.
  EXPECT_EQ(collector.Entries()[0], 0);
}

TEST_F(TagFiles, GetSectionValueCopiesBoundedWithFallback) {
  WriteText(file, "[S]\r\nName=abcdef\r\n");
  // GetSectionValue looks in the driver's section reader, so the section has to be loaded first.
  d.m_SectionReader.SDKReadProfileSection("S", file.c_str());
  struct Case {
    const char* key;
    int32_t size;
    const char* want;
    int32_t answer;
  } cases[] = {{"name", 64, "abcdef", 6}, {"Name", 4, "abc", 3}, {"Other", 64, "fb", 2}, {"Name", 1, "", 0}};
  for (const auto& c : cases) {
    // Old text in the buffer shows that the null is written even when no character fits.
    char buffer[64] = "unchanged";
    EXPECT_EQ(d.GetSectionValue(c.key, "fb", buffer, c.size, nullptr), c.answer) << c.key << " " << c.size;
    EXPECT_STREQ(buffer, c.want) << c.key << " " << c.size;
  }
}

}  // namespace
