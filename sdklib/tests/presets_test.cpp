// Presets in a presets folder of the test's own: names, saving and loading,
// the default preset, the list, deletion, import, the comparison of two
// preset files and the snapshot that a settings dialog's Cancel commits back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "filedriver.h"
#include "qorb/vyx.h"
#include "sdklib/presets.h"
#include "sdklib/settings.h"
#include "taghelpers.h"
#include "testfiles.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/path.h"
#include "win32/profile.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a driver and an empty preset folder. The folder is known by two names: folder is
// the path as the driver reports it, host the same place as std::filesystem can open it. Tests
// change settings through the driver's tags, call the driver, then look at the files under host.
class Presets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root and the settings cache come first, because the preset folder asked for below
    // depends on them. The driver itself is already constructed at this point, as a member of the
    // fixture.
    UseOwnRoot();
    SDKResetSettingsCache();
    char path[1024];
    d.GetPresetFolder(path, sizeof path);
    folder = path;
    host = win32::hostPath(folder);
    // An earlier run may have left read-only presets such as "[Default]", so modes are reset
    // before the folder is deleted.
    MakeWritable(host);
    fs::remove_all(host);
  }
  void TearDown() override {
    MakeWritable(host);
    fs::remove_all(host);
  }
  // A folder that does not exist is no error, which lets SetUp call this before anything was
  // saved. Subfolders are walked too, but only regular files get the new mode.
  static void MakeWritable(const fs::path& where) {
    std::error_code error;
    if (!fs::exists(where, error)) return;
    for (const auto& entry : fs::recursive_directory_iterator(where, error))
      if (entry.is_regular_file()) chmod(entry.path().c_str(), 0644);
  }
  // Expects the name as it stands on disk, already cleaned: a preset saved as "Letter: 2/3" is
  // looked up here as "Letter_ 2_3".
  std::string File(const std::string& name) const { return (fs::path(host) / (name + ".QRP")).string(); }
  // INVALID_FILE_ATTRIBUTES has all bits set, the read-only bit included, so without the first
  // check a missing file would count as read-only.
  bool ReadOnly(const std::string& name) const {
    const DWORD attributes = GetFileAttributesA(File(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  }
  // Saves the current settings under name.
  int32_t Save(const char* name, const char* description = "", uint32_t mask = 0) {
    // ProfileSave takes the name and the description from these two tags, not from arguments, so
    // both are set before each save. Only the mask is passed on.
    d.profileNewName.UserSetAscii(name);
    d.profileNewDescription.UserSetAscii(description);
    return d.ProfileSave(mask);
  }
  // Directory order is unspecified, so the names are sorted to compare with fixed lists. The sort
  // goes by byte value: "[" follows the capital letters, which puts "[Default].QRP" after "C.QRP".
  // A missing folder gives an empty list.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    std::error_code error;
    if (fs::exists(host, error))
      for (const auto& entry : fs::directory_iterator(host)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  SDKFileDriverC d;
  std::string folder;
  std::string host;
};

TEST_F(Presets, FolderAndFileOfAName) {
  // The parts join with the common folder's own separator.
  const std::string common = win32::specialFolder(CSIDL_COMMON_APPDATA);
  ASSERT_EQ(SDKPathSeparator(common), '/');
  EXPECT_EQ(folder, common + "/QORB Drivers/Presets/sdklib_tests/Model 150");
  // Until this tag exists the last folder is "Model 150", as checked above. Once it is initialized
  // and the ids are fixed up, its text names that folder instead, and GetPresetFolder follows each
  // new value without another setup step.
  SDKTestAsciiTagC scanner(&d, "ScannerID", 1290);
  scanner.Initialize();
  d.FixupTagIds();
  // The scanner id names one folder: its separators, colons and a "." or
  // ".." of its own cannot lead elsewhere.
  struct Id {
    const char* id;
    const char* folder;
  } ids[] = {{"fi-800R", "fi-800R"},           {"..\\..\\Windows", ".._.._Windows"},
             {"../../etc", ".._.._etc"},     {"..", "_"},
             {".", "_"},                       {"C:\\Presets", "C__Presets"},
             {"VARNU T6100 Scanner", "VARNU T6100 Scanner"}};
  for (const Id& c : ids) {
    scanner.UserSetAscii(c.id);
    char path[1024];
    d.GetPresetFolder(path, sizeof path);
    EXPECT_EQ(std::string(path), common + "/QORB Drivers/Presets/sdklib_tests/" + c.folder) << c.id;
  }
  // The cases below expect paths under folder, which SetUp read before the tag existed, so the id
  // must not stay set.
  scanner.UserSetAscii("");

  struct Case {
    const char* name;
    int32_t size;
    std::string want;
  } cases[] = {
      {"Letter: 2/3.", 1024, folder + "/Letter_ 2_3_.QRP"},
      {"[Default]", 1024, folder + "/[Default].QRP"},
      {"", 1024, ""},
      {"x", 255, ""},  // the buffer must hold more than 255 characters
      {"x", 300, folder + "/x.QRP"},
  };
  for (const auto& c : cases) {
    char buffer[1024];
    // Filling the buffer first shows that an empty answer was written by GetPresetFile and was not
    // there before the call. Both a missing name and a buffer that is too small answer 0, so the
    // text is the only sign.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(d.GetPresetFile(c.name, buffer, c.size), 0);
    EXPECT_EQ(std::string(buffer), c.want) << c.name << " " << c.size;
  }
  // A long name is cut so that the path before ".QRP" holds 255 characters.
  char buffer[1024];
  d.GetPresetFile(std::string(400, 'n').c_str(), buffer, sizeof buffer);
  // The 255 characters include the folder, not just the name: 255 plus 4 for ".QRP" makes 259,
  // however long the 400-character name was.
  EXPECT_EQ(std::strlen(buffer), 255u + 4u);
  EXPECT_EQ(std::string(buffer).substr(255), ".QRP");
}

// CleanPresetName swaps each forbidden character for one underscore, so the length stays the same,
// and leaves spaces alone. MakePresetName does the same and also drops trailing spaces. The size
// counts the terminator: "abcde" needs 6 and fits, "abcdef" needs 7 and gives an empty string.
TEST_F(Presets, NameRules) {
  struct Case {
    const char* source;
    int32_t size;
    const char* clean;
    const char* made;
  } cases[] = {
      {"a/b:c.d", 64, "a_b_c_d", "a_b_c_d"},
      {" [Mine] two  ", 64, " [Mine] two  ", " [Mine] two"},
      {"~`!@#$%^&*\\|\"':;?/.,<>", 64, "______________________", "______________________"},
      {"abcdef", 6, "", ""},  // does not fit: empty rather than cut
      {"abcde", 6, "abcde", "abcde"},
      {"   ", 64, "   ", " "},  // the first character is never removed
  };
  for (const auto& c : cases) {
    char buffer[64];
    d.CleanPresetName(c.source, buffer, c.size);
    EXPECT_STREQ(buffer, c.clean) << c.source;
    d.MakePresetName(c.source, buffer, c.size);
    EXPECT_STREQ(buffer, c.made) << c.source;
  }
  // Trimming works in place. The pointer moves past the leading spaces while the terminator is
  // written into the array after the last letter, so text keeps its two leading spaces but loses
  // the trailing ones. The argument must therefore point to writable memory, through a pointer
  // variable that may move.
  char text[] = "  name  ";
  char* name = text;
  d.TrimPresetName(&name);
  EXPECT_STREQ(name, "name");
  EXPECT_STREQ(text, "  name");
}

TEST_F(Presets, SaveCleansTheNameAndTrimsTheTag) {
  d.dpi.UserSetLong(0, 300);
  ASSERT_EQ(Save("Letter: 2/3.v1 [x]  ", "first"), 0);
  // The tag keeps the colon, slash and dot as typed and loses only the trailing spaces; the
  // underscores appear in the file name alone.
  EXPECT_STREQ(d.profileNewName.UserGetAscii(), "Letter: 2/3.v1 [x]");
  EXPECT_EQ(Files(), (std::vector<std::string>{"Letter_ 2_3_v1 [x].QRP"}));
  // The whole text is compared, so the order counts too: the length of an array stands before its
  // values, and the description and driver come after the settings.
  EXPECT_EQ(ReadText(File("Letter_ 2_3_v1 [x]")),
            "[Preset]\r\nDpi=300\r\nCurve.Length=3\r\nCurve=9 9 9\r\nRatios=0\r\nLabel=\r\nPerWindow(-1)=0\r\n"
            "PerWindow(1)=0\r\nPerSide(-1)(-1)=0\r\nPerSide(-1)(1)=0\r\nPerSide(1)(-1)=0\r\nPerSide(1)(1)=0\r\n"
            "Preset Description=first\r\nPreset Driver=sdklib_tests\r\n");
  EXPECT_EQ(d.profileDialogUpdate.UserGetLong(0), 1);
  EXPECT_EQ(d.m_bBypassRules, 0);
  // ProfileExists accepts the name as typed and finds the cleaned file.
  EXPECT_TRUE(d.ProfileExists("Letter: 2/3.v1 [x]"));
  EXPECT_FALSE(ReadOnly("Letter_ 2_3_v1 [x]"));

  // Parts: only the description, then only the driver.
  ASSERT_EQ(Save("Parts", "", 1), 0);
  // The second save replaces the empty description with "desc". Neither mask 1 nor mask 4 writes
  // the driver, so reading that key below falls back to the default "none".
  ASSERT_EQ(Save("Parts", "desc", 4), 0);
  char value[64];
  GetPrivateProfileStringA("Preset", "Preset Description", "", value, sizeof value, File("Parts").c_str());
  EXPECT_STREQ(value, "desc");
  GetPrivateProfileStringA("Preset", "Preset Driver", "none", value, sizeof value, File("Parts").c_str());
  EXPECT_STREQ(value, "none");
}

TEST_F(Presets, SaveRefusals) {
  struct Case {
    const char* name;
    int32_t answer;
  } cases[] = {{"", -4680}, {"    ", -4680}};
  // A name of nothing but spaces counts as no name. Both refusals come before a file is created,
  // as the empty folder shows.
  for (const auto& c : cases) EXPECT_EQ(Save(c.name), c.answer) << "[" << c.name << "]";
  EXPECT_TRUE(Files().empty());

  ASSERT_EQ(Save("[Default]", "one"), 0);
  EXPECT_TRUE(ReadOnly("[Default]"));
  const std::string before = ReadText(File("[Default]"));
  // A changed setting makes an unwanted write visible, because the file would then differ from
  // before.
  d.dpi.UserSetLong(0, 999);
  // The other spelling reaches the same protected preset, so changing the case does not get round
  // the refusal.
  EXPECT_EQ(Save("[default]", "two"), VYX_ERR_NOWRITE);
  EXPECT_EQ(ReadText(File("[Default]")), before);

  SDKFileDriverC bare;
  bare.m_pProfileNewNameTag = nullptr;
  EXPECT_EQ(bare.ProfileSave(0), VYX_ERR_BADTAG);
  // The name tag is put back so that the next refusal can only come from the missing description
  // tag.
  bare.m_pProfileNewNameTag = &bare.profileNewName;
  bare.m_pProfileNewDescriptionTag = nullptr;
  EXPECT_EQ(bare.ProfileSave(0), VYX_ERR_BADTAG);
}

// A name that is free is returned with its outer spaces removed. A taken name loses a trailing
// "[n]" or "[]" and is tried again from "[2]" upwards: "N[2]" becomes "N", "[2]" is taken, "N[3]"
// is free. "M[7]" thus goes back to "M[2]". The brackets of "[Default]" enclose the whole name and
// are no counter, so they stay.
TEST_F(Presets, UniqueNames) {
  for (const char* name : {"N", "N[2]", "M[7]", "[Default]", "Z[]"}) ASSERT_EQ(Save(name), 0) << name;
  struct Case {
    const char* source;
    const char* want;
  } cases[] = {
      {"Free", "Free"},         {"  Free  ", "Free"},  {"N", "N[3]"},      {"N[2]", "N[3]"},
      {"M[7]", "M[2]"},         {"[Default]", "[Default][2]"},            {"Z[]", "Z[2]"},
      {"N[9]", "N[9]"},  // no preset of that name: kept as it is
  };
  for (const auto& c : cases) {
    char buffer[64];
    d.MakeUniqueProfileName(c.source, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.want) << c.source;
  }
  // Every "[n]" up to 1000 taken: "[j]" goes before the last candidate.
  for (int n = 3; n <= 1000; ++n) WriteText(File("N[" + std::to_string(n) + "]"), "");
  char buffer[64];
  // Empty files are enough, since only their existence matters. "N" and "N[2]" were saved above
  // and the loop added 3 to 1000, so no numbered form is left and "[2]" is set before "N[1000]".
  d.MakeUniqueProfileName("N", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "[2]N[1000]");
}

TEST_F(Presets, DescriptionsAndValuesComeBack) {
  d.dpi.UserSetLong(0, 600);
  d.label.UserSetAscii("Feeder");
  ASSERT_EQ(Save("Letters", "Line one\r\nSaid \"two\"\nend"), 0);
  const std::string raw = ReadText(File("Letters"));
  // An INI value must stay on one line, so a carriage return is stored as byte 1 and a line feed
  // as byte 2. The literal is split before "end" because the "e" would otherwise be read as part
  // of the hex escape.
  EXPECT_NE(raw.find("Preset Description=Line one\x01\x02Said \"two\"\x02" "end\r\n"), std::string::npos);

  // The tags are moved away from the saved values first, so a load that did nothing would be
  // noticed. The preset to load is named by profileNameSelect, not by the tag used for saving.
  d.dpi.UserSetLong(0, 1);
  d.label.UserSetAscii("");
  d.profileNewDescription.UserSetAscii("other");
  d.profileNameSelect.UserSetAscii("Letters");
  ASSERT_EQ(d.LoadSelectedProfile(0), 0);
  EXPECT_EQ(d.dpi.UserGetLong(0), 600);
  EXPECT_STREQ(d.label.UserGetAscii(), "Feeder");
  EXPECT_STREQ(d.profileNewDescription.UserGetAscii(), "Line one\r\nSaid \"two\"\nend");

  d.profileNameSelect.UserSetAscii("");
  EXPECT_EQ(d.LoadSelectedProfile(0), -4680);
  d.m_pProfileNameSelectTag = nullptr;
  EXPECT_EQ(d.LoadSelectedProfile(0), VYX_ERR_BADTAG);
}

TEST_F(Presets, ALoadThatFailsAnswersTheRestoresCode) {
  ASSERT_EQ(Save("Bad"), 0);
  // An array length below zero cannot be restored. The edit is made in the file directly, and the
  // load hands on the error it meets instead of answering 0.
  WritePrivateProfileStringA("Preset", "Curve.Length", "-5", File("Bad").c_str());
  d.profileNameSelect.UserSetAscii("Bad");
  EXPECT_EQ(d.LoadSelectedProfile(0), VYX_ERR_PARAM);
}

TEST_F(Presets, TheDefaultPresetHoldsTheDefaults) {
  // Both values differ from the defaults 72 and 9, so finding 72 in the file proves that the
  // defaults were written and not the current settings.
  d.dpi.UserSetLong(0, 777);
  d.curve.UserSetLong(1, 5);
  ASSERT_EQ(d.SaveDefaultProfile(true), 0);
  EXPECT_TRUE(ReadOnly("[Default]"));
  char value[64];
  GetPrivateProfileStringA("Preset", "Dpi", "", value, sizeof value, File("[Default]").c_str());
  EXPECT_STREQ(value, "72");
  GetPrivateProfileStringA("Preset", "Preset Description", "", value, sizeof value, File("[Default]").c_str());
  EXPECT_STREQ(value, "Default settings.");
  // keep: the settings are back as they were.
  EXPECT_EQ(d.dpi.UserGetLong(0), 777);
  EXPECT_EQ(d.curve.UserGetLong(1), 5);

  // Without keep every tag is at its default afterwards.
  ASSERT_EQ(d.SaveDefaultProfile(false), 0);
  // The second call answers 0 although "[Default]" is already read-only, whereas ProfileSave
  // answers VYX_ERR_NOWRITE for that name. Without keep, the tags stay at the defaults that were
  // saved.
  EXPECT_EQ(d.dpi.UserGetLong(0), 72);
  EXPECT_EQ(d.curve.UserGetLong(1), 9);
  EXPECT_STREQ(d.profileNewName.UserGetAscii(), "[Default]");
}

TEST_F(Presets, TheListHoldsDefaultAndAtMost254Presets) {
  fs::create_directories(host);
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%03d.QRP", i);
    WriteText((fs::path(host) / name).string(), "");
  }
  // A preset file called "[default]" must not be listed beside the fixed first entry. The
  // extension is matched in either case, so "lower.qrp" counts, while the text file and the folder
  // ending in ".QRP" do not.
  WriteText((fs::path(host) / "[default].qrp").string(), "");
  WriteText((fs::path(host) / "lower.qrp").string(), "");
  WriteText((fs::path(host) / "notes.txt").string(), "");
  fs::create_directories(fs::path(host) / "folder.QRP");
  SDKProfileListC& list = SDKGetProfileList();
  // A start value that no list can have shows whether the count was written.
  int32_t count = -7;
  ASSERT_EQ(d.BuildProfileList(list.entries, &count, 255), 0);
  ASSERT_EQ(count, 255);
  EXPECT_STREQ(list.entries[0].GetText(), "[Default]");
  std::set<std::string> seen;
  for (int32_t i = 1; i < count; ++i) {
    const std::string name = list.entries[i].GetText();
    EXPECT_TRUE(seen.insert(name).second) << name;
    EXPECT_NE(name, "[default]");
    EXPECT_NE(name, "folder");
    EXPECT_NE(name, "notes");
  }
  // Entry 0 is "[Default]", "lower" is entry 1 and "p000" entry 2, so "pNNN" stands at NNN + 2 and
  // entry 254 is "p252". The remaining presets are cut off by the limit of 255.
  EXPECT_EQ(list.entries[254].GetText(), std::string("p252"));  // "lower" sorts among them

  // A small folder: every preset once.
  fs::remove_all(host);
  // The folder was just deleted, so this save also has to create it again.
  ASSERT_EQ(Save("B"), 0);
  ASSERT_EQ(Save("A"), 0);
  ASSERT_EQ(d.BuildProfileList(list.entries, &count, 255), 0);
  // One entry for "[Default]" and two for the saved presets, although this part of the test saved
  // no default preset.
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(list.entries[1].GetText(), "A");
  EXPECT_STREQ(list.entries[2].GetText(), "B");
}

TEST_F(Presets, Deletion) {
  ASSERT_EQ(Save("A"), 0);
  ASSERT_EQ(Save("B"), 0);
  d.profileNameSelect.UserSetAscii("B");
  // The saves above set this flag, so it is cleared to show that the deletion sets it by itself.
  d.profileDialogUpdate.UserSetLong(0, 0);
  ASSERT_EQ(d.ProfileDelete("A"), 0);
  EXPECT_FALSE(d.ProfileExists("A"));
  EXPECT_TRUE(d.ProfileExists("B"));
  EXPECT_STREQ(d.profileNameSelect.UserGetAscii(), "B") << "the selection comes back";
  EXPECT_EQ(d.profileDialogUpdate.UserGetLong(0), 1);

  // A name without a preset deletes nothing, the selected preset least.
  EXPECT_EQ(d.ProfileDelete("Nothing"), 0);
  EXPECT_TRUE(d.ProfileExists("B"));
  // An empty or null name is an error, while an unknown name answers 0 and changes nothing.
  EXPECT_EQ(d.ProfileDelete(""), -4680);
  EXPECT_EQ(d.ProfileDelete(nullptr), -4680);

  ASSERT_EQ(d.DeleteSelectedProfile(), 0);
  EXPECT_FALSE(d.ProfileExists("B"));
  // After the selected preset is gone the selection moves to "[Default]", so it does not keep
  // naming a deleted file.
  EXPECT_STREQ(d.profileNameSelect.UserGetAscii(), "[Default]");

  d.profileNameSelect.UserSetAscii("");
  EXPECT_EQ(d.DeleteSelectedProfile(), -4680);
  d.m_pProfileNameSelectTag = nullptr;
  EXPECT_EQ(d.DeleteSelectedProfile(), VYX_ERR_BADTAG);
  // Even with a name passed in, ProfileDelete needs the selection tag, because it hands the
  // selection back afterwards.
  EXPECT_EQ(d.ProfileDelete("A"), VYX_ERR_BADTAG);
}

TEST_F(Presets, Import) {
  const std::string outside = win32::tempFolder() + "/import_" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::create_directories(outside);
  WriteText(outside + "/Mine.QRP", "[Preset]\r\nDpi=5\r\n");
  WriteText(outside + "/Back.QRP", "[Preset]\r\nDpi=6\r\n");
  // This preset exists before the import, and the file of the same name outside holds other text.
  // The later comparison with kept shows that an import never replaced it.
  ASSERT_EQ(Save("Kept"), 0);
  const std::string kept = ReadText(File("Kept"));
  WriteText(outside + "/Kept.QRP", "[Preset]\r\nDpi=7\r\n");
  d.profileDialogUpdate.UserSetLong(0, 0);

  // The rows depend on their order: the first import creates "Mine", which is why the same path is
  // refused in the second row. The refusals share one code, whether the name is taken, the source
  // is missing or the path has no file name.
  struct Case {
    std::string path;
    int32_t answer;
  } cases[] = {
      {outside + "/Mine.QRP", 0},
      {outside + "/Mine.QRP", -4683},  // now it exists
      {outside + "/Kept.QRP", -4683},
      {"Back.QRP", -4683},  // no separator
      {outside + "/Missing.QRP", -4683},
      {outside + "/", -4683},
  };
  for (const auto& c : cases) EXPECT_EQ(d.ProfileImport(c.path.c_str()), c.answer) << c.path;
  // The copy is byte for byte; no description or driver line is added.
  EXPECT_EQ(ReadText(File("Mine")), "[Preset]\r\nDpi=5\r\n");
  EXPECT_EQ(ReadText(File("Kept")), kept);
  // One import out of six succeeded, and that is enough to set the flag cleared above.
  EXPECT_EQ(d.profileDialogUpdate.UserGetLong(0), 1);
  // A Windows path: the file name follows the last backslash.
  const std::string windows = outside + "\\Back.QRP";
  EXPECT_EQ(d.ProfileImport(windows.c_str()), 0);
  EXPECT_TRUE(d.ProfileExists("Back"));
  EXPECT_EQ(d.ProfileImport(nullptr), -4683);
  fs::remove_all(outside);
}

// Stands in for a driver with its own view of what counts as a difference. It records each
// question as "key:a:b", in the order asked, and gives the same answer to all of them. A null b
// means that the key is missing from the second file.
struct Judged : SDKFileDriverC {
  std::vector<std::string> asked;
  bool answer = true;
  bool SDKProfileEntryIsDirty(const char* key, const char* a, const char* b) override {
    asked.push_back(std::string(key) + ":" + a + ":" + (b ? b : "(null)"));
    return answer;
  }
};

TEST_F(Presets, ComparisonOfTwoPresetFiles) {
  const std::string a = win32::tempFolder() + "/compare_a.ini", b = win32::tempFolder() + "/compare_b.ini";
  const std::string ignored =
      "ProfileNameSelect=1\r\nProfileUseAdvancedConfig=1\r\nProfileNewDescription=1\r\n"
      "ProfileSetupDescription=1\r\nPreset Description=1\r\nPreset=1\r\nPreset Protection=1\r\nPreset Driver=1\r\n";
  // The same keys with other values, two of them in another case, so they would count as
  // differences if they were not skipped by name, whatever the case.
  const std::string ignoredOther =
      "profilenameselect=2\r\nProfileUseAdvancedConfig=2\r\nProfileNewDescription=2\r\n"
      "ProfileSetupDescription=2\r\nPreset Description=2\r\nPRESET=2\r\nPreset Protection=2\r\nPreset Driver=2\r\n";
  // The comparison walks the keys of the first file, so a key found only in the second is no
  // difference. Values that differ only in case count as equal and the override is not asked. It
  // stops at the first confirmed difference: "Mode" is asked about, "Dpi" is not.
  struct Case {
    std::string sectionA, sectionB;
    bool different;
    std::vector<std::string> asked;
  } cases[] = {
      {"Dpi=300\r\n" + ignored, "Dpi=300\r\n" + ignoredOther, false, {}},
      {"Mode=Color\r\n", "MODE=color\r\n", false, {}},
      {"Dpi=300\r\n", "Dpi=300\r\nOnlyInB=1\r\n", false, {}},
      {"Dpi=300\r\nMode=a\r\n", "Dpi=200\r\nMode=b\r\n", true, {"Mode:a:b"}},  // the last line is looked at first
      {"Dpi=300\r\nOnlyInA=1\r\n", "Dpi=300\r\n", true, {"OnlyInA:1:(null)"}},
  };
  for (const auto& c : cases) {
    WriteText(a, "[Preset]\r\n" + c.sectionA);
    // The extra section holds a different Dpi, so reading outside "[Preset]" would change the
    // result.
    WriteText(b, "[Other]\r\nDpi=1\r\n[Preset]\r\n" + c.sectionB);
    Judged j;
    EXPECT_EQ(j.CompareProfileINIFiles(a.c_str(), b.c_str()), c.different) << c.sectionA;
    EXPECT_EQ(j.asked, c.asked) << c.sectionA;
    // The plain driver, with its own SDKProfileEntryIsDirty, must reach the same verdict on each
    // row.
    EXPECT_EQ(d.CompareProfileINIFiles(a.c_str(), b.c_str()), c.different) << c.sectionA;
  }
  // The override decides: a differing key it does not count is no difference.
  WriteText(a, "[Preset]\r\nDpi=300\r\nMode=a\r\n");
  WriteText(b, "[Preset]\r\nDpi=200\r\nMode=b\r\n");
  Judged lenient;
  // With each difference waved through, the walk goes on to the end, so both keys are asked about,
  // the last line first.
  lenient.answer = false;
  EXPECT_FALSE(lenient.CompareProfileINIFiles(a.c_str(), b.c_str()));
  EXPECT_EQ(lenient.asked, (std::vector<std::string>{"Mode:a:b", "Dpi:300:200"}));
  RemoveFile(a);
  RemoveFile(b);
}

// --- The snapshot ------------------------------------------------------------------------

class Snapshot : public Presets {
 protected:
  void SetUp() override {
    Presets::SetUp();
    d.dpi.UserSetLong(0, 1);
    ASSERT_EQ(Save("A", "a"), 0);
    ASSERT_EQ(Save("B", "b"), 0);
    ASSERT_EQ(d.SaveDefaultProfile(true), 0);
    ASSERT_TRUE(ReadOnly("[Default]"));
    // Read before the snapshot is taken and before any test changes a preset. The tests use the
    // indexes 0 for "A", 1 for "B" and 2 for "[Default]".
    original = {ReadText(File("A")), ReadText(File("B")), ReadText(File("[Default]"))};
    ASSERT_EQ(d.CreatePresetTempFolder(), 0);
    // A copy is needed because the driver empties its own path when it commits or removes the
    // snapshot.
    snapshot = d.m_szSnapshotPath;
  }
  // Presets created, overwritten and deleted while the snapshot exists.
  void ChangePresets() {
    // With Dpi at 2 instead of 1, the new "A" differs from the original in its settings as well as
    // its description.
    d.dpi.UserSetLong(0, 2);
    // A failed ASSERT in this helper leaves only the helper; the calling test goes on.
    ASSERT_EQ(Save("C", "c"), 0);
    ASSERT_EQ(Save("A", "changed"), 0);
    ASSERT_EQ(d.ProfileDelete("B"), 0);
    ASSERT_EQ(Files(), (std::vector<std::string>{"A.QRP", "C.QRP", "[Default].QRP"}));
  }
  std::vector<std::string> original;
  std::string snapshot;
};

TEST_F(Snapshot, TakenInAGuidFolderOfVyxpretmp) {
  const std::string root = win32::tempFolder() + "/VYXPRETMP\\";
  ASSERT_EQ(snapshot.compare(0, root.size(), root), 0) << snapshot;
  const std::string guid = snapshot.substr(root.size());
  // 32 hex digits, 4 hyphens and 2 braces make 38. With the brace at 0, groups of 8, 4, 4, 4 and
  // 12 digits put the hyphens at 9, 14, 19 and 24.
  ASSERT_EQ(guid.size(), 38u) << guid;
  EXPECT_EQ(guid[0], '{');
  EXPECT_EQ(guid[37], '}');
  for (size_t at : {9u, 14u, 19u, 24u}) EXPECT_EQ(guid[at], '-') << guid;
  for (char c : guid.substr(1, 36))
    EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << guid;
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(win32::hostPath(snapshot)))
    copies.push_back(entry.path().filename().string());
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(copies, (std::vector<std::string>{"A.QRP", "B.QRP", "[Default].QRP"}));
  // A second snapshot is a folder of its own.
  SDKFileDriverC other;
  ASSERT_EQ(other.CreatePresetTempFolder(), 0);
  EXPECT_NE(std::string(other.m_szSnapshotPath), snapshot);
  other.RemovePresetTempFolder();
  // TearDown clears only the preset folder, so a test has to dispose of each snapshot it leaves
  // open.
  d.RemovePresetTempFolder();
}

TEST_F(Snapshot, CancelPutsEveryPresetBack) {
  ChangePresets();
  ASSERT_EQ(d.CommitPresetTempFolder(), 0);
  // Committing undoes all three kinds of change: the new "C" is deleted, the overwritten "A" gets
  // its old text and the deleted "B" returns.
  EXPECT_EQ(Files(), (std::vector<std::string>{"A.QRP", "B.QRP", "[Default].QRP"}));
  EXPECT_EQ(ReadText(File("A")), original[0]);
  EXPECT_EQ(ReadText(File("B")), original[1]);
  EXPECT_EQ(ReadText(File("[Default]")), original[2]);
  EXPECT_TRUE(ReadOnly("[Default]"));
  EXPECT_FALSE(fs::exists(win32::hostPath(snapshot)));
  EXPECT_TRUE(fs::exists(win32::tempFolder() + "/VYXPRETMP")) << "the common folder stays";
  // An empty path means that there is no snapshot, which is why the two calls below answer 0 and
  // change nothing.
  EXPECT_EQ(d.m_szSnapshotPath[0], 0);
  // Nothing left to commit or remove.
  EXPECT_EQ(d.CommitPresetTempFolder(), 0);
  EXPECT_EQ(d.RemovePresetTempFolder(), 0);
}

TEST_F(Snapshot, OkKeepsTheChanges) {
  ChangePresets();
  const std::string changed = ReadText(File("A"));
  // Removing the snapshot leaves the presets alone, so the state after ChangePresets simply
  // becomes final.
  ASSERT_EQ(d.RemovePresetTempFolder(), 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"A.QRP", "C.QRP", "[Default].QRP"}));
  EXPECT_EQ(ReadText(File("A")), changed);
  EXPECT_FALSE(fs::exists(win32::hostPath(snapshot))) << "the read-only copy is deleted too";
  EXPECT_EQ(d.m_szSnapshotPath[0], 0);
}

TEST_F(Snapshot, ACopyThatFailsKeepsTheSnapshot) {
  ChangePresets();
  // A that cannot be overwritten: its snapshot copy is the only one left.
  ASSERT_TRUE(SetFileAttributesA(File("A").c_str(), FILE_ATTRIBUTE_READONLY));
  // One failed copy does not stop the others, but it changes the answer and keeps the snapshot
  // folder. A read-only target alone is not the cause: "[Default]" is read-only in the Cancel test
  // too, and there the commit answers 0.
  EXPECT_EQ(d.CommitPresetTempFolder(), VYX_ERR_WRITE);
  EXPECT_TRUE(fs::exists(win32::hostPath(snapshot + "\\A.QRP")));
  EXPECT_EQ(ReadText(snapshot + "\\A.QRP"), original[0]);
  // What could be put back is back; what came since is gone.
  EXPECT_EQ(ReadText(File("B")), original[1]);
  EXPECT_FALSE(fs::exists(File("C")));
  // The kept folder is nobody's snapshot any more: nothing removes it.
  EXPECT_EQ(d.m_szSnapshotPath[0], 0);
  EXPECT_EQ(d.RemovePresetTempFolder(), 0);
  EXPECT_TRUE(fs::exists(win32::hostPath(snapshot)));
  // The driver has let go of this folder, so the test deletes it itself, first making the
  // read-only copy of "[Default]" writable.
  MakeWritable(win32::hostPath(snapshot));
  fs::remove_all(win32::hostPath(snapshot));
}

TEST_F(Snapshot, OnlyAFolderOfVyxpretmpIsTouched) {
  const std::string elsewhere = win32::tempFolder() + "/not_a_snapshot";
  fs::create_directories(elsewhere);
  WriteText(elsewhere + "/keep.txt", "x");
  const std::string kept = snapshot;
  // The path is set by hand to a real folder outside VYXPRETMP. Commit and remove both delete
  // files, so they must check where the path lies; here they answer 0 and leave the folder as it
  // is.
  std::strcpy(d.m_szSnapshotPath, elsewhere.c_str());
  EXPECT_EQ(d.CommitPresetTempFolder(), 0);
  EXPECT_EQ(d.RemovePresetTempFolder(), 0);
  EXPECT_TRUE(fs::exists(elsewhere + "/keep.txt"));
  fs::remove_all(elsewhere);
  // The real path goes back in so that the snapshot from SetUp can still be removed.
  std::strcpy(d.m_szSnapshotPath, kept.c_str());
  d.RemovePresetTempFolder();
}

TEST_F(Presets, DeleteFolderFilesLeavesFoldersAndDotFiles) {
  fs::create_directories(fs::path(host) / "sub");
  WriteText((fs::path(host) / "one.QRP").string(), "");
  WriteText((fs::path(host) / "two").string(), "");
  WriteText((fs::path(host) / ".hidden").string(), "");
  // The extension plays no part: "two" is deleted like "one.QRP". The subfolder and the name
  // starting with a dot remain.
  EXPECT_EQ(d.DeleteFolderFiles(folder.c_str()), 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{".hidden", "sub"}));
}

}  // namespace
