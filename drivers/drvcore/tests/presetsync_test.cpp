// The preset synchronisation: out-of-date presets of a temporary preset
// folder take the keys of "[Default].QRP" they lack.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "handover.h"
#include "drvcore/driver.h"
#include "ownroot.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "trace.h"
#include "win32/file.h"
#include "win32/folders.h"

namespace {

// Runs the driver's preset handling against real files in a folder of its own. SetUp creates and
// starts the driver, names its folder and model, then asks it for the preset path and keeps that
// in folder_. The tests write presets there with Put, call the driver, and judge the result by the
// files' text, their attributes and the trace lines. folder_ is read once, so a test that changes
// the model or the folder lookup still compares with the original path.
class PresetSyncTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    driver_.reset(dynamic_cast<SDK_DRIVERC*>(CreateDriverObject()));
    driver_->NewDriver();
    HandOver(*driver_);
    driver_->StartDriver();
    // The folder name and the scanner's identification are the last two parts of the preset path,
    // so both are set before GetPresetFolder is asked below.
    driver_->SetFolderName("drvcore");
    // The model is the scanner's identification.
    driver_->m_ScannerID.SetAscii("VARNU T6100 scanner");
    char folder[260];
    driver_->GetPresetFolder(folder, sizeof folder);
    folder_ = folder;
    // An output stream creates no folders: without this the writes in Put would fail silently.
    std::filesystem::create_directories(folder_);
  }
  // Overwrites a file of the same name. The stream is a temporary that closes at the end of its
  // statement, so the file is complete on disk before the driver reads it.
  std::string Put(const std::string& name, const std::string& lines) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path) << "[Preset]\n" << lines;
    return path;
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::unique_ptr<SDK_DRIVERC> driver_;
  std::string folder_;
};

TEST_F(PresetSyncTest, ThePresetFolder) {
  EXPECT_NE(folder_.find("QORB Drivers"), std::string::npos) << folder_;
  EXPECT_EQ(std::filesystem::path(folder_).filename(), "VARNU T6100") << "without its \" scanner\"";
  EXPECT_EQ(std::filesystem::path(folder_).parent_path().filename(), "drvcore");
  // The scanner's model names one folder: separators in it cannot lead
  // elsewhere.
  const std::filesystem::path parent = std::filesystem::path(folder_).parent_path();
  // In the first row the ending " scanner" goes and each slash becomes an underscore, giving
  // ".._.._Windows". The last model has no separator to replace, but ".." by itself would still
  // name the parent folder, so it becomes "_".
  for (const auto& [model, name] : std::vector<std::pair<const char*, const char*>>{
           {"../../Windows scanner", ".._.._Windows"}, {"..\\x", ".._x"}, {"..", "_"}}) {
    driver_->m_ScannerID.SetAscii(model);
    char folder[260];
    driver_->GetPresetFolder(folder, sizeof folder);
    EXPECT_EQ(std::filesystem::path(folder), parent / name) << model;
  }
}

// The common application-data folder holds the presets; a system without
// one has them under the Windows folder's "vyxhome".
TEST_F(PresetSyncTest, ThePresetFolderUnderTheCommonFolderOrTheWindowsFolder) {
  namespace fs = std::filesystem;
  const fs::path tail = fs::path("QORB Drivers") / "Presets" / "drvcore" / "VARNU T6100";
  EXPECT_EQ(fs::path(folder_), fs::path(win32::specialFolder(CSIDL_COMMON_APPDATA)) / tail);
  char windows[260] = {};
  ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
  // The lookup fails just for the one read between these two calls. The short-buffer check further
  // down compares with folder_, which was read while the lookup worked.
  win32::failFolderLookup(CSIDL_COMMON_APPDATA);
  char folder[260] = {};
  driver_->GetPresetFolder(folder, sizeof folder);
  win32::failFolderLookup(-1);
  EXPECT_EQ(fs::path(folder), fs::path(windows) / "vyxhome" / tail);
  // A buffer too short for the path holds its beginning, terminated.
  char shortBuffer[8];
  // Filled with a letter so that the terminator has to come from the call: 7 characters of the
  // path and a NUL fill the 8 bytes.
  std::memset(shortBuffer, 'x', sizeof shortBuffer);
  driver_->GetPresetFolder(shortBuffer, sizeof shortBuffer);
  EXPECT_EQ(std::string(shortBuffer), folder_.substr(0, 7));
}

// A preset file is imported into the preset folder under its own name; an
// existing preset of that name stays, and a path without a folder names no
// file to take.
TEST_F(PresetSyncTest, ProfileImportCopiesAPresetIntoTheFolder) {
  namespace fs = std::filesystem;
  // Two levels above the preset folder, beside "drvcore", so a file found in folder_ later can
  // only have been copied there.
  const fs::path outside = fs::path(folder_).parent_path().parent_path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "night.qrp") << "[Preset]\nBrightness=9\n";
  std::ofstream(outside / "day.qrp") << "[Preset]\nBrightness=1\n";
  // The two day.qrp files differ in Brightness, 4 here and 1 outside, so the text read back tells
  // whether the import replaced the existing one.
  Put("day.qrp", "Brightness=4\n");
  struct Row {
    std::string source;
    int32_t answer;
    std::string kept;  // the file of that name in the folder afterwards, or ""
  } rows[] = {
      {(outside / "night.qrp").string(), 0, "[Preset]\nBrightness=9\n"},
      {(outside / "day.qrp").string(), -4683, "[Preset]\nBrightness=4\n"},
      {"night2.qrp", -4683, ""},
      {(outside / "missing.qrp").string(), -4683, ""},
      {outside.string() + "/", -4683, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(driver_->ProfileImport(row.source.c_str()), row.answer);
    const fs::path copied = fs::path(folder_) / fs::path(row.source).filename();
    if (row.kept.empty()) {
      // For the source that ends in a slash the file name is empty and the joined path is the
      // preset folder itself, which exists. The second condition keeps that row from failing.
      EXPECT_FALSE(fs::exists(copied) && !fs::path(row.source).filename().empty());
    } else {
      EXPECT_EQ(Read(copied.string()), row.kept);
    }
  }
  // A Windows path: the name follows its last backslash.
  std::ofstream(outside / "evening.qrp") << "[Preset]\nBrightness=6\n";
  // The folder part may hold slashes, but the name starts after the backslash. Cut at the last
  // slash, the copy would be called "outside\evening.qrp" and the read below would find nothing.
  EXPECT_EQ(driver_->ProfileImport((outside.string() + "\\evening.qrp").c_str()), 0);
  EXPECT_EQ(Read(folder_ + "/evening.qrp"), "[Preset]\nBrightness=6\n");
}

// Three presets meet defaults of version 2.0: one older, one without a version, one equal.
// Synchronising adds missing keys and overwrites none, so old.qrp gains Contrast=7 but keeps
// Brightness=3 where the defaults say 5.
TEST_F(PresetSyncTest, OutOfDatePresetsGetTheDefaultsKeys) {
  Put("[Default].QRP", "DriverVersion=2.0\nBrightness=5\nContrast=7\n");
  const std::string old = Put("old.qrp", "DriverVersion=1.0\nBrightness=3\n");
  const std::string none = Put("none.qrp", "Brightness=3\n");
  const std::string current = Put("current.qrp", "DriverVersion=2.0\nBrightness=3\n");
  // A read-only preset is written and stays read-only.
  SetFileAttributesA(old.c_str(), FILE_ATTRIBUTE_READONLY);
  TraceFile trace;
  driver_->SyncPresets();
  const std::string updated = Read(old);
  EXPECT_NE(updated.find("Contrast=7"), std::string::npos) << updated;
  EXPECT_NE(updated.find("Brightness=3"), std::string::npos) << "the preset keeps its values";
  EXPECT_NE(GetFileAttributesA(old.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "read-only again";
  EXPECT_NE(Read(none).find("Contrast=7"), std::string::npos) << "a preset without a version is synchronised";
  EXPECT_EQ(Read(current).find("Contrast=7"), std::string::npos) << "the same version is not";
  EXPECT_EQ(trace.count("versions match. update not required."), 1u);
  // The two are old.qrp and none.qrp; current.qrp gave the "versions match" line, and the defaults
  // file is not counted as a preset.
  EXPECT_EQ(trace.count("syncing "), 2u) << trace.text();
  SetFileAttributesA(old.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A read-only preset gets all its attributes back after it was written; a
// hidden one that is not read-only loses them.
TEST_F(PresetSyncTest, AttributesAfterTheSave) {
  Put("[Default].QRP", "DriverVersion=2.0\nContrast=7\n");
  const std::string locked = Put("locked.qrp", "DriverVersion=1.0\n");
  const std::string hidden = Put("hidden.qrp", "DriverVersion=1.0\n");
  ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  driver_->SyncPresets();
  EXPECT_NE(Read(locked).find("Contrast=7"), std::string::npos);
  EXPECT_NE(Read(hidden).find("Contrast=7"), std::string::npos);
  EXPECT_EQ(GetFileAttributesA(locked.c_str()), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  // Windows reports NORMAL when no other attribute is set, so equality shows that the hidden
  // attribute has gone.
  EXPECT_EQ(GetFileAttributesA(hidden.c_str()), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Contrast arrives only if "2.0a" and "2.0A" count as different versions.
TEST_F(PresetSyncTest, VersionsDifferingInCaseDiffer) {
  Put("[Default].QRP", "DriverVersion=2.0a\nContrast=7\n");
  const std::string preset = Put("p.qrp", "DriverVersion=2.0A\n");
  driver_->SyncPresets();
  EXPECT_NE(Read(preset).find("Contrast=7"), std::string::npos);
}

TEST_F(PresetSyncTest, NothingToDo) {
  // The defaults file is found in lower case too. Being alone in the folder, it would otherwise be
  // taken for a preset and "no presets found." would not be traced.
  Put("[default].qrp", "DriverVersion=2.0\nContrast=7\n");
  {
    TraceFile trace;
    driver_->SyncPresets();
    EXPECT_EQ(trace.count("no presets found."), 1u);
    EXPECT_EQ(trace.count("PresetManager"), 0u);
  }
  const std::string preset = Put("p.qrp", "DriverVersion=1.0\n");
  SDKWriteSettingString("Scanner", SDK_DRIVERC::ModuleKey("SyncPresets"), "0");
  // With the tools library dropped, a synchronisation that gets as far as needing it leaves a
  // trace line. The count is 0 while the setting is "0" and 1 after it is set to "1", which shows
  // that the setting is tested first. One trace spans both runs.
  driver_->m_pUtilkit.reset();
  TraceFile trace;
  driver_->SyncPresets();
  EXPECT_EQ(trace.count("disabled via SetScan.ini."), 1u);
  EXPECT_EQ(trace.count("could not load utilkit.dll."), 0u) << "stopped before the tools library";
  EXPECT_EQ(Read(preset).find("Contrast"), std::string::npos);
  SDKWriteSettingString("Scanner", SDK_DRIVERC::ModuleKey("SyncPresets"), "1");
  driver_->SyncPresets();
  EXPECT_EQ(trace.count("could not load utilkit.dll."), 1u);
}

}  // namespace
