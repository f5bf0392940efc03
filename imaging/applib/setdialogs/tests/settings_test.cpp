// The page settings in INI files: each key of the table written in its kind
// and read back, the text forms a restore accepts, the defaults of missing
// keys, and writes that fail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "qorb/rtpagemem.h"
#include "setdialogs/setdialogs.h"
#include "win32/path.h"
#include "win32/profile.h"

namespace {

// The path has the Windows form. The profile and settings calls take it as it stands, while mkdir,
// remove and ifstream need the host's own path and so go through win32::hostPath.
constexpr char kFile[] = "C:\\viewer\\pages.ini";

// Each test starts with no INI file and two new views. Most tests save from pages and restore into
// copy, so a value found in copy has come through the file.
class SettingsFile : public ::testing::Test {
 protected:
  int32_t pages = 0, copy = 0;
  void SetUp() override {
    mkdir(win32::hostPath("C:\\viewer").c_str(), 0777);
    // The file outlives a test; a key left by an earlier one would hide a missing write.
    std::remove(win32::hostPath(kFile).c_str());
    ASSERT_EQ(VyxpViewNew(&pages, 1), 0);
    ASSERT_EQ(VyxpViewNew(&copy, 1), 0);
  }
  void TearDown() override {
    VyxpViewFree(pages);
    VyxpViewFree(copy);
  }
  std::string key(const char* name) const {
    char text[80] = {};
    GetPrivateProfileStringA("Page", name, "<none>", text, sizeof text, kFile);
    return text;
  }
  void write(const char* name, const char* text) const { ASSERT_TRUE(WritePrivateProfileStringA("Page", name, text, kFile)); }
  // The answer of VyxpViewGet is dropped on purpose of the sentinel: -99 coming back means the
  // call stored nothing in v. No expected setting may therefore have the value -99.
  int32_t get(int32_t view, int32_t tag, int32_t page = 0) const {
    int32_t v = -99;
    VyxpViewGet(view, tag, page, &v);
    return v;
  }
};

// A scale packs its numerator in the low 16 bits and its denominator in the high 16: 25 | (100 <<
// 16) is 6553625 and is written "25/100". Other kinds are written as signed decimals, so
// 0xFF102030 appears as -15720400.
struct Key {
  int32_t tag;
  const char* name;
  int32_t value;
  const char* text;
};
// Every setting of the table, in its order, with a value and its INI text.
const Key kKeys[] = {
    {4096, "ScaleX", 25 | (100 << 16), "25/100"},
    {4097, "ScaleY", 3 | (2 << 16), "3/2"},
    {286, "XPosition", -40, "-40"},
    {287, "YPosition", 120, "120"},
    {274, "Orientation", 6, "6"},
    {4098, "ScaleMethod", 4, "4"},
    {4128, "PreserveX", -128, "-128"},
    {4129, "PreserveY", 1, "1"},
    {1282, "NewBrightness", 200, "200"},
    {1281, "Contrast", 55, "55"},
    {1507, "Invert", 1, "1"},
    {1508, "PageSelected", 0, "0"},
    {4148, "Overscan", static_cast<int32_t>(0xFF102030u), "-15720400"},
    {1491, "NewRedBrightness", 10, "10"},
    {1492, "NewGreenBrightness", 20, "20"},
    {1493, "NewBlueBrightness", 30, "30"},
    {1488, "RedContrast", 40, "40"},
    {1489, "GreenContrast", 50, "50"},
    {1490, "BlueContrast", 60, "60"},
    {1280, "Dither", 0, "0"},
    {1505, "ViewAsGray", 1, "1"},
};

TEST_F(SettingsFile, EveryKeyIsWrittenInItsKindAndReadBack) {
  for (const Key& k : kKeys) ASSERT_EQ(VyxpViewSet(pages, k.tag, 2, 1, k.value), 0) << k.name;
  ASSERT_EQ(VyxmSettingsSaveFile(pages, 2, "Page", kFile, 0), 0);
  for (const Key& k : kKeys) EXPECT_EQ(key(k.name), k.text) << k.name;
  // Saved from page 2 and restored to page 5: the section name is given by the caller, so the page
  // number need not match.
  ASSERT_EQ(VyxmSettingsRestoreFile(copy, 5, "Page", kFile, 0), 0);
  for (const Key& k : kKeys) {
    EXPECT_EQ(get(copy, k.tag, 5), k.value) << k.name;
    EXPECT_EQ(get(copy, k.tag, 0), -99) << k.name;  // the given page alone
  }
  // The order of the file is the table's.
  std::ifstream in(win32::hostPath(kFile));
  // Collects the text before each '=' and skips the section line, which has none.
  std::string line, order;
  while (std::getline(in, line))
    if (line.find('=') != std::string::npos) order += line.substr(0, line.find('=')) + ",";
  std::string want;
  for (const Key& k : kKeys) want += std::string(k.name) + ",";
  EXPECT_EQ(order, want);
}

TEST_F(SettingsFile, OneTagAloneAndTheFitScalesSurviveTheRoundTrip) {
  // Scale 1 has an empty high half, hence "1/0"; it must not be reduced or refused for its zero
  // denominator.
  struct Case {
    int32_t scale;
    const char* text;
  } cases[] = {{1, "1/0"}, {0, "0/0"}, {25 | (100 << 16), "25/100"}, {1 | (1 << 16), "1/1"}};
  for (const Case& c : cases) {
    ASSERT_EQ(VyxpViewSet(pages, 4096, 0, 1, c.scale), 0);
    // A last argument of 0 means the whole table; a tag limits the call to that setting.
    ASSERT_EQ(VyxmSettingsSaveFile(pages, 0, "Page", kFile, 4096), 0);
    EXPECT_EQ(key("ScaleX"), c.text);
    EXPECT_EQ(key("ScaleY"), "<none>");  // one tag alone
    // copy is not renewed between cases. Neighbouring scales differ, so a restore that stored
    // nothing would leave the former value and fail the next check.
    ASSERT_EQ(VyxmSettingsRestoreFile(copy, 0, "Page", kFile, 4096), 0);
    EXPECT_EQ(get(copy, 4096), c.scale) << c.text;
  }
  // A tag outside the table writes and reads nothing.
  EXPECT_EQ(VyxmSettingsSaveFile(pages, 0, "Page", kFile, 9999), 0);
  EXPECT_EQ(key("9999"), "<none>");
  EXPECT_EQ(VyxmSettingsRestoreFile(copy, 0, "Page", kFile, 9999), 0);
}

TEST_F(SettingsFile, RestoreReadsTheTextFormsAndDefaultsMissingKeys) {
  struct Case {
    const char* name;
    const char* text;  // null: the key is missing
    int32_t tag, value;
  } cases[] = {
      {"ScaleX", "25/100", 4096, 25 | (100 << 16)},
      {"ScaleY", "25 / 100", 4097, 25 | (100 << 16)},
      {"ScaleMethod", nullptr, 4098, 4},
      {"Orientation", "-3", 274, -99},  // refused by page memory: not stored
      {"XPosition", "-17", 286, -17},
      {"Overscan", "-1", 4148, -1},
      {"Overscan", "4294967295", 4148, -1},
      {"NewBrightness", nullptr, 1282, 128},
      {"PageSelected", "", 1508, 1},
      {"Dither", nullptr, 1280, 1},
  };
  for (const Case& c : cases) {
    // Both the file and the view are renewed, so neither a key nor a stored value carries over to
    // the next case.
    std::remove(win32::hostPath(kFile).c_str());
    VyxpViewFree(copy);
    ASSERT_EQ(VyxpViewNew(&copy, 1), 0);
    // For a missing key another one is written, so that the file and its section exist and the key
    // alone is absent.
    if (c.text) write(c.name, c.text);
    else write("Other", "1");
    // The answer is 0 even for the orientation that page memory refuses; the refusal shows only in
    // the value read next.
    EXPECT_EQ(VyxmSettingsRestoreFile(copy, 0, "Page", kFile, c.tag), 0);
    EXPECT_EQ(get(copy, c.tag), c.value) << c.name << " " << (c.text ? c.text : "(missing)");
  }
}

TEST_F(SettingsFile, AWriteThatFailsAnswers4512AndStops) {
  // A stored value other than the default 128 gives the save something real to write.
  ASSERT_EQ(VyxpViewSet(pages, 1282, 0, 1, 90), 0);
  // Both ways of saving are tried, the whole table and one tag, since each must pass the failure
  // on.
  EXPECT_EQ(VyxmSettingsSaveFile(pages, 0, "Page", "C:\\no such folder\\pages.ini", 0), -4512);
  EXPECT_EQ(VyxmSettingsSaveFile(pages, 0, "Page", "C:\\no such folder\\pages.ini", 1282), -4512);
  // A page that holds nothing writes the defaults.
  ASSERT_EQ(VyxmSettingsSaveFile(copy, 0, "Page", kFile, 0), 0);
  // The default scale is 1 with a zero high half, the same form as in the round trip above.
  EXPECT_EQ(key("ScaleX"), "1/0");
  EXPECT_EQ(key("NewBrightness"), "128");
  EXPECT_EQ(key("Dither"), "1");
}

}  // namespace
