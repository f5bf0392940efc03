// The preset manager on preset files in a temporary folder: handles, the
// "Preset" section read whole and written back, compare, merge and sync.
#include <string>
#include <vector>

#include "support.h"
#include "win32/errors.h"
#include "win32/profile.h"

using namespace utilkittest;

namespace {

// Each test works with a new manager and its own folder, so handle numbers and the default preset
// do not carry over from one test to the next.
class Presets : public UtilkitTest {
 protected:
  void SetUp() override {
    UtilkitTest::SetUp();
    presets = lib.presetCreate();
    ASSERT_NE(presets, nullptr);
  }
  void TearDown() override {
    lib.destroy(presets);
    UtilkitTest::TearDown();
  }
  // A preset file holding the given "Preset" lines (and nothing else).
  std::string preset(const std::string& name, const std::vector<std::string>& lines) {
    std::string text = "[Preset]\r\n";
    for (const auto& l : lines) text += l + "\r\n";
    return dir.write(name, text);
  }
  // The lines of the "Preset" section as the system's profile reader lists them.
  std::vector<std::string> section(const std::string& path) {
    // The largest section used here, 2000 lines in SectionsLargerThanTheFirstBufferAreReadWhole,
    // takes 64890 bytes including a null per line, plus one closing null. That just fits into
    // 65536; a longer section needs a larger buffer, or this helper would return a shortened list.
    std::vector<char> buffer(1 << 16);
    DWORD n = GetPrivateProfileSectionA("Preset", buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    std::vector<std::string> out;
    // The reader returns null-terminated lines one after another, with an empty string as the end.
    // Each step skips a line and its null. A missing section leaves n at 0 and gives an empty
    // list.
    for (const char* p = buffer.data(); p < buffer.data() + n && *p; p += strlen(p) + 1) out.emplace_back(p);
    return out;
  }
  QorbPresetManagerInterface* presets = nullptr;
  // As a member it lives until the fixture object is destroyed, which is after TearDown has
  // destroyed the manager.
  TempDir dir;
};

using Lines = std::vector<std::string>;

TEST_F(Presets, Version) { EXPECT_STREQ(presets->GetVersion(), "1.0.12001.24001"); }

TEST_F(Presets, HandlesStartAtAMultipleOf256AndStepBy16) {
  const std::string a = preset("a.qrp", {"k=1"});
  const std::string b = preset("b.qrp", {"k=2"});
  const uint32_t first = presets->Open(a);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(first % 256, 0u);
  // Failed opens in between use no number.
  EXPECT_EQ(presets->Open((dir.path / "missing.qrp").string()), 0u);
  // An empty section and a missing section both make Open return 0. The k=1 under [Other] must not
  // be taken for a preset value.
  dir.write("empty.qrp", "[Preset]\r\n[Other]\r\nk=1\r\n");
  EXPECT_EQ(presets->Open((dir.path / "empty.qrp").string()), 0u);
  dir.write("nosection.qrp", "[Other]\r\nk=1\r\n");
  EXPECT_EQ(presets->Open((dir.path / "nosection.qrp").string()), 0u);
  const uint32_t second = presets->Open(b);
  EXPECT_EQ(second, first + 16);
  // The same file opened twice gets two independent handles.
  const uint32_t third = presets->Open(a);
  EXPECT_EQ(third, first + 32);
  EXPECT_STREQ(presets->GetValue(first, "k"), "1");
  EXPECT_STREQ(presets->GetValue(second, "k"), "2");
  EXPECT_EQ(presets->Close(first), 0);
  EXPECT_STREQ(presets->GetValue(first, "k"), "");
  EXPECT_STREQ(presets->GetValue(third, "k"), "1");
  // A closed number is not given again.
  EXPECT_EQ(presets->Open(a), first + 48);
}

TEST_F(Presets, KeysAndValuesOfTheSection) {
  // A line is split at its first '=', so Formula has the value "a=b=c". Key names are
  // case-sensitive, and for a repeated key the later value wins. GetValue gives the same empty
  // string for an empty value, a missing key and a line without '='.
  const std::string p = preset("p.qrp", {"DriverVersion=2.1", "Formula=a=b=c", "no equals sign here", "Empty=",
                                         "Twice=first", "Twice=second", "Spaced Key=x y"});
  const uint32_t h = presets->Open(p);
  ASSERT_NE(h, 0u);
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"DriverVersion", "2.1"}, {"driverversion", ""},  {"DRIVERVERSION", ""}, {"Formula", "a=b=c"},
      {"Empty", ""},            {"Twice", "second"},    {"Spaced Key", "x y"},  {"no equals sign here", ""},
      {"Missing", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(presets->GetValue(h, c.key), c.value) << c.key;
  // A line without '=' is not written back; the value keeps its '='.
  ASSERT_TRUE(presets->Save(h));
  // Both Twice lines keep their place, but each is written with the one value held for that key,
  // "second".
  EXPECT_EQ(section(p), (Lines{"DriverVersion=2.1", "Formula=a=b=c", "Empty=", "Twice=second", "Twice=second",
                               "Spaced Key=x y"}));
}

TEST_F(Presets, SectionsLargerThanTheFirstBufferAreReadWhole) {
  // The sections take 300, 22290 and 64890 bytes, counting a null for each line.
  for (size_t count : {10u, 700u, 2000u}) {
    Lines lines;
    for (size_t i = 0; i < count; ++i) lines.push_back("Setting" + std::to_string(i) + "=" + std::string(20, 'a' + i % 26));
    const std::string p = preset("big" + std::to_string(count) + ".qrp", lines);
    const uint32_t h = presets->Open(p);
    ASSERT_NE(h, 0u) << count;
    EXPECT_STREQ(presets->GetValue(h, "Setting0"), std::string(20, 'a').c_str());
    const size_t last = count - 1;
    // One side is a std::string, so this compares the text and not the pointers.
    EXPECT_EQ(presets->GetValue(h, "Setting" + std::to_string(last)), std::string(20, 'a' + last % 26)) << count;
    // Written back whole and in order.
    ASSERT_TRUE(presets->SaveAs(h, (dir.path / "copy.qrp").string()));
    EXPECT_EQ(section((dir.path / "copy.qrp").string()), lines) << count;
  }
}

TEST_F(Presets, CompareReportsChangedValuesOfTheSecondFile) {
  // "Preset Driver" differs between the files but is not reported, and neither are keys found in
  // only one of them. Case and Longer show that values are compared exactly, by letter case and by
  // full length.
  const uint32_t a = presets->Open(preset("a.qrp", {"Preset Driver=drvcore", "Same=1", "Changed=old", "Case=abc",
                                                   "Longer=ab", "OnlyFirst=1"}));
  const uint32_t b = presets->Open(preset("b.qrp", {"Preset Driver=drvbase", "Same=1", "Changed=new", "Case=ABC",
                                                   "Longer=abc", "OnlySecond=2"}));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  const std::map<std::string, std::string> expected = {{"Case", "ABC"}, {"Changed", "new"}, {"Longer", "abc"}};
  EXPECT_EQ(presets->Compare(a, b), expected);
  // Swapping the arguments reports the same keys, with the values of the file that is now second.
  const std::map<std::string, std::string> reverse = {{"Case", "abc"}, {"Changed", "old"}, {"Longer", "ab"}};
  EXPECT_EQ(presets->Compare(b, a), reverse);
  EXPECT_TRUE(presets->Compare(a, a).empty());
  // An unknown handle on either side gives an empty map, which a caller cannot tell from two files
  // without differences.
  EXPECT_TRUE(presets->Compare(a, b + 1).empty());
  EXPECT_TRUE(presets->Compare(0, b).empty());
}

TEST_F(Presets, MergeAppendsMissingKeysInByteOrder) {
  const std::string target = preset("t.qrp", {"Mid=target", "Preset Driver=old"});
  // The keys are deliberately out of order. In byte order capitals come before small letters, so
  // the missing ones are appended as Alpha, Beta, Zeta, beta, after the lines the target already
  // had.
  const uint32_t s = presets->Open(preset("s.qrp", {"Zeta=z", "Mid=source", "Alpha=a", "Preset Driver=new",
                                                   "beta=b", "Beta=B"}));
  const uint32_t t = presets->Open(target);
  ASSERT_TRUE(presets->Merge(s, t));
  // Existing keys keep their values; "Preset Driver" is like any other key.
  EXPECT_STREQ(presets->GetValue(t, "Mid"), "target");
  EXPECT_STREQ(presets->GetValue(t, "Preset Driver"), "old");
  EXPECT_STREQ(presets->GetValue(t, "Zeta"), "z");
  // Nothing was written yet.
  EXPECT_EQ(section(target), (Lines{"Mid=target", "Preset Driver=old"}));
  ASSERT_TRUE(presets->Save(t));
  EXPECT_EQ(section(target), (Lines{"Mid=target", "Preset Driver=old", "Alpha=a", "Beta=B", "Zeta=z", "beta=b"}));
  // Nothing is missing any more.
  EXPECT_FALSE(presets->Merge(s, t));
  EXPECT_FALSE(presets->Merge(s, t + 16));
  EXPECT_FALSE(presets->Merge(0, t));
}

TEST_F(Presets, SyncWithDefault) {
  const uint32_t def = presets->Open(preset("[Default].QRP", {"DriverVersion=3.0", "NewSetting=on"}));
  const uint32_t old = presets->Open(preset("old.qrp", {"DriverVersion=2.0"}));
  ASSERT_NE(def, 0u);
  ASSERT_NE(old, 0u);
  // No default yet.
  EXPECT_FALSE(presets->SyncWithDefault(old));
  presets->SetDefault(def);
  // Keys flow from the default into the given file as in Merge: NewSetting is added, while the
  // DriverVersion already there stays at 2.0.
  EXPECT_TRUE(presets->SyncWithDefault(old));
  EXPECT_STREQ(presets->GetValue(old, "NewSetting"), "on");
  EXPECT_STREQ(presets->GetValue(old, "DriverVersion"), "2.0");
  EXPECT_FALSE(presets->SyncWithDefault(old));
  // Closing the default leaves its number, which no longer names a file.
  const uint32_t other = presets->Open(preset("other.qrp", {"A=1"}));
  presets->Close(def);
  EXPECT_FALSE(presets->SyncWithDefault(other));
}

TEST_F(Presets, SaveAfterSaveAsWritesToTheOpenedPath) {
  const std::string p = preset("p.qrp", {"A=1"});
  const std::string other = (dir.path / "other.qrp").string();
  const uint32_t src = presets->Open(preset("src.qrp", {"B=2"}));
  const uint32_t h = presets->Open(p);
  // SaveAs writes a copy but does not change the path the handle belongs to, so the later Save
  // goes to p and other keeps only A=1.
  ASSERT_TRUE(presets->SaveAs(h, other));
  EXPECT_EQ(section(other), (Lines{"A=1"}));
  ASSERT_TRUE(presets->Merge(src, h));
  ASSERT_TRUE(presets->Save(h));
  EXPECT_EQ(section(p), (Lines{"A=1", "B=2"}));
  EXPECT_EQ(section(other), (Lines{"A=1"}));
}

TEST_F(Presets, SaveLeavesOtherSectionsAsTheyWere) {
  // The spaces around '=', the comments, the quotes and the blank line are details that would be
  // lost if the other sections were parsed and written out again.
  const std::string before = "; saved by the driver\r\n[Scanner]\r\nModel = X10\r\n\r\n[Preset]\r\nA=1\r\n\r\n"
                             "[Tail]\r\n; a comment\r\nz=\"quoted\"\r\n";
  const std::string p = dir.write("p.qrp", before);
  const uint32_t src = presets->Open(preset("src.qrp", {"B=2"}));
  const uint32_t h = presets->Open(p);
  ASSERT_TRUE(presets->Merge(src, h));
  ASSERT_TRUE(presets->Save(h));
  const std::string after = dir.read("p.qrp");
  // Everything outside the section is kept byte for byte.
  const size_t head = after.find("[Preset]\r\n");
  ASSERT_NE(head, std::string::npos) << after;
  EXPECT_EQ(after.substr(0, head), before.substr(0, before.find("[Preset]")));
  const size_t tail = after.find("[Tail]");
  ASSERT_NE(tail, std::string::npos) << after;
  EXPECT_EQ(after.substr(tail), before.substr(before.find("[Tail]")));
  EXPECT_EQ(section(p), (Lines{"A=1", "B=2"}));
  char value[32];
  GetPrivateProfileStringA("Scanner", "Model", "", value, sizeof value, p.c_str());
  EXPECT_STREQ(value, "X10");
}

TEST_F(Presets, UnknownHandles) {
  const uint32_t h = presets->Open(preset("p.qrp", {"A=1"}));
  // Zero is what a failed Open returns, h + 16 is the next number not yet given out, h + 1 lies
  // between two handles, and the last is the largest possible value.
  for (uint32_t bad : {0u, h + 16, h + 1, 0xFFFFFFFFu}) {
    // Clearing the error first makes sure that the code read afterwards was set by this call and
    // not by an earlier one.
    SetLastError(0);
    EXPECT_FALSE(presets->Save(bad)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << bad;
    SetLastError(0);
    EXPECT_FALSE(presets->SaveAs(bad, (dir.path / "x.qrp").string())) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << bad;
    EXPECT_STREQ(presets->GetValue(bad, "A"), "") << bad;
    // Close answers 0 here just as it does for an open handle, so its result does not tell whether
    // the handle was known.
    EXPECT_EQ(presets->Close(bad), 0) << bad;
  }
  // SaveAs must reject the handle before it creates the target file.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "x.qrp"));
  EXPECT_STREQ(presets->GetValue(h, "A"), "1");
}

TEST_F(Presets, AFailedWriteKeepsTheFileInMemory) {
  const std::string p = preset("p.qrp", {"A=1"});
  const uint32_t src = presets->Open(preset("src.qrp", {"B=2"}));
  const uint32_t h = presets->Open(p);
  ASSERT_TRUE(presets->Merge(src, h));
  // The parent folder does not exist, so the write fails. The merged B=2 has to survive this in
  // memory, and the Save that follows must still go to the opened path.
  EXPECT_FALSE(presets->SaveAs(h, (dir.path / "no such folder" / "p.qrp").string()));
  ASSERT_TRUE(presets->Save(h));
  EXPECT_EQ(section(p), (Lines{"A=1", "B=2"}));
}

}  // namespace
