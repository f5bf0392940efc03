// The comparison of two preset profiles by the driver's rules.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "drvcore/driver.h"
#include "ownroot.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "trace.h"

namespace {

// Compares pairs of small preset files through a driver that is created but not started. Differ
// writes both texts under the test's root and passes the paths to CompareProfileINIFiles, where
// true means the profiles differ. The keys of the first file lead the comparison, so swapping the
// arguments can change the answer. The last test asks SDKProfileEntryIsDirty, which decides about
// a single key, directly.
class ProfilesTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    driver_.reset(dynamic_cast<SDK_DRIVERC*>(CreateDriverObject()));
  }
  std::string Profile(const char* name, const std::string& lines) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path) << "[Preset]\n" << lines;
    return path;
  }
  // Both files are rewritten on each call. The path strings are temporaries that live until the
  // full expression ends, so their c_str() pointers hold during the comparison.
  bool Differ(const std::string& a, const std::string& b) {
    return driver_->CompareProfileINIFiles(Profile("a.qrp", a).c_str(), Profile("b.qrp", b).c_str());
  }
  std::unique_ptr<SDK_DRIVERC> driver_;
};

TEST_F(ProfilesTest, TheDriversRules) {
  struct Case {
    const char* a;
    const char* b;
    bool differ;
  };
  // Order matters within a row: SnapToSize from 0 to 1 is no difference, from 1 to 0 it is. A key
  // whose spelling misses a special rule falls back to comparing values, so "compression" with 4
  // and 1 differs while "Compression(1)" does not.
  const Case cases[] = {
      {"Brightness=5\nProfileNameSelect=x\nPreset Description=one\n",
       "Brightness=5\nProfileNameSelect=y\nPreset Description=two\n", false},
      {"PRESET DRIVER=a\n", "Preset Driver=b\n", false},  // ignored keys in any case
      {"ScanType=1\n", "ScanType=2\n", false},
      {"ScanType=3\n", "ScanType=0\n", false},
      {"ScanType=1\n", "ScanType=0\n", true},
      {"ScanType=1\n", "", true},  // the second file lacks it
      {"SnapToSize=0\n", "SnapToSize=1\n", false},
      {"SnapToSize=1\n", "SnapToSize=0\n", true},
      {"Mode=Color\n", "Mode=COLOR\n", false},  // letter case
      {"Mode=Color\n", "Mode=Gray\n", true},
      {"Compression(1)=4\n", "Compression(1)=1\n", false},
      {"compression=4\n", "compression=1\n", true},  // kinds by exact name
      {"SoundFile=a.wav\n", "SoundFile=b.wav\n", false},
      {"PoweroffTimeoutenabled=1\n", "PoweroffTimeoutenabled=0\n", false},
      {"PowerOffTimeoutEnabled=1\n", "PowerOffTimeoutEnabled=0\n", true},
      {"SequentialCounter=5\nSequentialCounterStr=a\n", "SequentialCounter=6\nSequentialCounterStr=b\n", false},
      {"ACDAmount=1\nDFLengthAutoSet=1\n", "ACDAmount=2\nDFLengthAutoSet=0\n", false},
      {"Brightness=5\n", "Brightness=5\nContrast=9\n", false},  // only in the second file
      {"", "Brightness=1\n", false},
      {"Brightness=1\n", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Differ(c.a, c.b), c.differ) << c.a << " / " << c.b;
}

// The comparison's three lines are messages of the runtime (QORB_MSG), as
// the entry test's lines are.
TEST_F(ProfilesTest, TheComparisonTracesInTheRuntimesCategory) {
  TraceFile trace;
  EXPECT_TRUE(Differ("Mode=Color\n", "Mode=Gray\n"));
  EXPECT_FALSE(Differ("Mode=Color\n", "Mode=Color\n"));
  const std::string text = trace.text();
  // Returns the whole trace line around a text. On the first line rfind finds no line break, and
  // npos + 1 wraps to 0, the start of the text. A text that is absent gives a marker without the
  // category, so the check below fails and prints what was sought.
  auto lineOf = [&](const std::string& part) {
    const size_t at = text.find(part);
    if (at == std::string::npos) return std::string("<missing> ") + part;
    const size_t start = text.rfind('\n', at) + 1;
    return text.substr(start, text.find('\n', at) - start);
  };
  for (const char* part : {"CompareProfileINIFiles Enter", "CompareProfileINIFiles Profiles Different key[Mode] : Color != Gray",
                           "CompareProfileINIFiles Profiles Same or No Check", "SDKProfileEntryIsDirty: \"Mode\" = true"})
    EXPECT_NE(lineOf(part).find(" 6:QORB_MSG "), std::string::npos) << lineOf(part);
}

TEST_F(ProfilesTest, EntryKinds) {
  EXPECT_FALSE(driver_->SDKProfileEntryIsDirty("StampGraphicFilename(2)", "a", "b"));
  EXPECT_FALSE(driver_->SDKProfileEntryIsDirty("SplitDocumentLengthMaxUI", "1", "2"));
  EXPECT_TRUE(driver_->SDKProfileEntryIsDirty("SplitDocumentLengthMin", "1", "2"));
  // A null second value stands for a key the other file lacks, as in the table's row with ScanType
  // in the first file alone.
  EXPECT_TRUE(driver_->SDKProfileEntryIsDirty("ScanType", "1", nullptr));
  EXPECT_TRUE(driver_->SDKProfileEntryIsDirty("SnapToSize", "", "0"));
}

}  // namespace
