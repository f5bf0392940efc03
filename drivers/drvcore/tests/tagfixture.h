// The tag test fixture of drvcore: a driver object of this process, opened
// and started, with a folder root of the test's own (so its settings files
// live in a temporary folder), and setters for what choice builders and tag
// rules read: the capability record (by word and by SDKCap name), the
// dialog state, the bypass and started flags, the driver's state members,
// the settings chain, the user language and the localisation of rtlocale.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "handover.h"
#include "qorb/testsupport.h"
#include "drvcore/driver.h"
#include "drvcore/testsupport.h"
#include "sdklib/capabilities.h"
#include "sdklib/choice.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "win32/folders.h"
#include "win32/module.h"
#include "win32/path.h"

class DrvcoreTagFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // ctest runs tests side by side: a root (and so settings files,
    // temporary folder and presets) of the test's own.
    // The root the process had is given back at the end, so that the next
    // test of the process makes its own root beside this one.
    const char* shared = std::getenv("VYX_ROOT");
    m_RootBefore = shared ? std::optional<std::string>(shared) : std::nullopt;
    m_RootMoved = true;
    m_Root = (shared ? std::string(shared) : std::string("/tmp/drvcore_tests")) + "/" + TestName();
    std::filesystem::create_directories(m_Root);
    setenv("VYX_ROOT", m_Root.c_str(), 1);
    SDKResetSettingsCache();
    // No translation an earlier test of the process loaded, and no value
    // the driver keeps once per process that an earlier test's driver read.
    CloseLocaleFiles();
    DrvcoreTestForgetFirstReads();
    d.NewDriver();
    BeforeStart();
    if (HasFatalFailure()) return;
    HandOver(d);
    d.StartDriver();
  }
  // Runs in the test's own root once the driver is made, before it starts:
  // for settings the driver reads once, when it starts or first needs them.
  virtual void BeforeStart() {}
  void TearDown() override {
    unsetenv("LC_ALL");
    // (A fixture of its own set-up, which leaves the root alone, has none to
    // give back.)
    if (m_RootMoved && m_RootBefore)
      setenv("VYX_ROOT", m_RootBefore->c_str(), 1);
    else if (m_RootMoved)
      unsetenv("VYX_ROOT");
    SDKResetSettingsCache();
    CloseLocaleFiles();
    DrvcoreTestForgetFirstReads();
  }
  static std::string TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
  }
  // rtlocale keeps the files it opened for the process and ignores a second
  // open of a module's file: closed, the next open reads the file again.
  static void CloseLocaleFiles() {
    HMODULE runtime = LoadLibraryA("rtlocale");
    ASSERT_NE(runtime, nullptr);
    auto close = reinterpret_cast<decltype(&VyxlTestCloseFiles)>(GetProcAddress(runtime, "VyxlTestCloseFiles"));
    ASSERT_NE(close, nullptr);
    close();
    FreeLibrary(runtime);
  }

  // --- The capability record ------------------------------------------------
  void SetCapabilityWord(int word, uint32_t value) { d._capabilitydata[word] = value; }
  void SetCapabilities(uint32_t fill) {
    for (uint32_t& w : d._capabilitydata) w = fill;
  }
  void SetCapability(SDKCapBitC cap, bool on) {
    const uint32_t mask = 1u << cap.bit;
    if (on)
      d._capabilitydata[cap.word] |= mask;
    else
      d._capabilitydata[cap.word] &= ~mask;
  }
  // Every scan type offered: the kit's list of the scanner's scan types, and
  // the flatbed and rear camera that the driver's own list asks for
  // (automatic, flatbed, front, both sides and back).
  void OfferEveryScanType() {
    for (int32_t i = 0; i < SDK_CAP_SCAN_TYPES; ++i) d.m_lScanTypes[i] = i;
    d.m_lScanTypesCount = SDK_CAP_SCAN_TYPES;
    SetCapability(SDKCap::kPaperSourceFlatbed, true);
    SetCapability(SDKCap::kCameraTypeRear, true);
  }
  // The kit's capability record: the feeder word, the palette flags and
  // the feed-orientation axis mode.
  void SetFeederFlags(uint32_t flags) { d.m_dwFeederFlags = flags; }
  void SetPaletteCaps(int32_t flags) { d.m_lPaletteFlags = flags; }
  void SetFeedOrientation(bool on) { d.m_lAxisMode = on ? 1 : 0; }

  // --- Driver state ---------------------------------------------------------
  void SetDialog(bool active, int32_t flags = 0) {
    d.m_bDialogActive = active ? 1 : 0;
    d.m_lDialogFlags = flags;
  }
  void SetBypass(bool on) { d.m_bBypassRules = on ? 1 : 0; }
  void SetStarted(bool on) { d.m_bStarted = on; }
  // Whether the session begin has read the scanner's capabilities.
  void SetCapabilitiesKnown(bool on) { d.m_bCapabilitiesKnown = on ? 1 : 0; }
  void SetMoreDialogPages(int32_t on) { d.m_bMoreDialogPages = on; }
  void SetStampTextPageActive(bool on) { d.m_bStampTextPageActive = on ? 1 : 0; }
  // The imprinter page flag, raised while the imprinter page is shown.
  void SetImprinterPageActive(bool on) { d.m_bIAPending[0] = on ? 1 : 0; }
  // The stamp-graphic manager holds count graphics, "graphic0.png" on
  // (no folder).
  void SetStampGraphicCount(int32_t count) {
    StampGraphicManager graphics(d.m_pStampGraphics->GetMaximum());
    for (int32_t i = 0; i < count; ++i) graphics.Add("graphic" + std::to_string(i) + ".png");
    *d.m_pStampGraphics = graphics;
  }
  void SetSimplifiedUI(bool on) { d.m_bSimplifiedUI = on ? 1 : 0; }
  void SetStandardUI(bool on) { d.m_bStandardUI = on ? 1 : 0; }

  // --- Settings, language, localisation ---------------------------------------
  // A setting in the user's settings file (the first of the chain).
  bool WriteSetting(const char* section, const char* key, const char* value) {
    return SDKWriteSettingString(section, key, value);
  }
  // The user language, as a locale name ("de_DE"); the win32 layer reads it
  // from the environment.
  void SetUserLanguage(const char* locale) { setenv("LC_ALL", locale, 1); }
  // Writes the driver's localisation file with the translations given and
  // opens it; the driver's localisation scope selects it.
  int32_t SetTranslations(const std::vector<std::pair<std::string, std::string>>& pairs, int language = 1031) {
    std::string name = d.m_szModuleName;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string path = m_Root + "/" + name + ".loc";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "language = " << language << "\n";
    for (const auto& p : pairs) out << '"' << p.first << "\" = \"" << p.second << "\"\n";
    out.close();
    return SDKOpenLocaleFile(path.c_str());
  }

  // --- Page sizes ---------------------------------------------------------------
  // The scanner's widest and longest page in 1/1200 inch, as its session
  // reports them, and the page sizes it then takes.
  void SetScannerSizes(uint32_t width, uint32_t length) {
    d.m_dwMaxScanWidth = width;
    d.m_dwMaxScanLength = length;
    d.ApplyScanWidths();
    d.FilterPageSizes(SDKRatC(static_cast<int32_t>(length), 1200));
  }
  // The master table's "Scanner's Maximum" entry as width x length inches,
  // offered again.
  void SetMaximumPage(SDKRatC width, SDKRatC length) {
    d.m_pPageSizes[d.m_lPageSizeCount - 1] =
        SDKAsciiChoiceItemC("Scanner's Maximum", SDKPackSize(width), SDKPackSize(length));
    d.FilterPageSizes(SDKRatC(static_cast<int32_t>(d.m_dwMaxScanLength), 1200));
  }

  // --- Choices ----------------------------------------------------------------
  ChoiceSetOwner ChoicesOf(SDKTagBaseC& tag) { return ChoiceSetOwner(tag.GetChoice()); }
  static std::vector<int32_t> Longs(SDKChoiceBaseC* set) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < set->GetCount(); ++i) values.push_back(set->GetLong(i));
    return values;
  }
  // A tag's offered values and its default, compared and printed as one.
  struct Offered {
    std::vector<int32_t> values;
    int32_t defaultValue;
    bool operator==(const Offered&) const = default;
    friend void PrintTo(const Offered& o, std::ostream* out) {
      *out << "{";
      for (int32_t v : o.values) *out << ' ' << v;
      *out << " } default " << o.defaultValue;
    }
  };
  Offered Of(SDKTagBaseC& tag) {
    ChoiceSetOwner set = ChoicesOf(tag);
    return {Longs(set.get()), set->GetLongDefault(0)};
  }

  std::string m_Root;
  // VYX_ROOT before the test, given back at its end when SetUp moved it.
  std::optional<std::string> m_RootBefore;
  bool m_RootMoved = false;
  SDK_DRIVERC d;
};

// A tag class whose choices are the values given, so that texts of values
// outside the tag's own set can be read.
template <class Tag>
class OfferingC : public Tag {
 public:
  OfferingC(SDKDriverBaseC* driver, std::vector<int32_t> values) : Tag(driver), m_Values(std::move(values)) {}
  SDKChoiceBaseC* GetChoice() override {
    return SDKNewLongList(static_cast<int32_t>(m_Values.size()), m_Values.data(), m_Values[0], nullptr);
  }

 private:
  std::vector<int32_t> m_Values;
};
