// The identity tags, the calibration message, the operator-log and profile
// tags, the multifeed alarm sound with its chooser and display text, and the
// help pages of the help buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdklib/help.h"
#include "sdklib/handleblock.h"
#include "tagfixture.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/path.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/shell.h"

namespace {

class IdentityTags : public DrvcoreTagFixture {
 protected:
  // Stores a text past the tag's gate and its own setter.
  static void StoreText(SDKTagBaseC& tag, const char* text) { static_cast<SDKTagAsciiC&>(tag).SDKTagAsciiC::SetAscii(text); }
  // Reads the copyright notice of a driver whose stored notice is text.
  std::string Copyright(const char* text) {
    StoreText(d.m_CopyrightInfo, text);
    return d.m_CopyrightInfo.UserGetAscii();
  }
};

TEST_F(IdentityTags, TheMakerIsVarnuAndTheModelTheScannersIdentification) {
  d.m_Manufacturer.SetAscii("Another maker");
  StoreText(d.m_Manufacturer, "Another maker");
  EXPECT_STREQ(d.m_Manufacturer.GetAscii(), "Varnu");
  EXPECT_STREQ(d.m_Manufacturer.UserGetAscii(), "Varnu");
  StoreText(d.m_ScannerID, "S1220");
  StoreText(d.m_ScannerModel, "something else");
  EXPECT_STREQ(d.m_ScannerModel.GetAscii(), "S1220");
  StoreText(d.m_ScannerID, "S1160");
  EXPECT_STREQ(d.m_ScannerModel.GetAscii(), "S1160");
}

// The notice is made once per process, from the first text that is not
// empty, with the year before the maker's name made 2025 (the fixture
// forgets the notice and the language kept for the process). Neither
// language inserts a no-break space: the name holds no blank.
class CopyrightNotice : public IdentityTags {
 protected:
  void Check() {
    EXPECT_EQ(Copyright(""), "") << "an empty notice leaves the notice unmade";
    EXPECT_EQ(Copyright("Copyright 2019 Quellon"), "Copyright 2025 Quellon");
    EXPECT_STREQ(d.m_CopyrightInfo.SDKTagAsciiC::GetAscii(), "Copyright 2025 Quellon") << "the value is rewritten";
    EXPECT_STREQ(d.m_CopyrightInfo.GetValueText(0, 0), "Copyright 2025 Quellon");
    // Later texts, of the same length or not: the first notice again.
    EXPECT_EQ(Copyright("Copyright 2021 Quellon"), "Copyright 2025 Quellon");
    EXPECT_EQ(Copyright("(C) 1999 Quellon, 2003 Quellon"), "Copyright 2025 Quellon");
  }
};

TEST_F(CopyrightNotice, EnglishUserInterface) {
  ASSERT_EQ(SetTranslations({}, 1033), 0);
  Check();
}

TEST_F(CopyrightNotice, JapaneseUserInterface) {
  ASSERT_EQ(SetTranslations({}, 1041), 0);
  {
    SDKLocaleScopeC scope(&d);
    ASSERT_EQ(SDKLocaleLanguage(), 1041);
  }
  Check();
}

// The calibration mode's message, from the module's strings, read at the
// mode as stored (its one choice would make every mode 2).
TEST_F(IdentityTags, TheCalibrationMessageByMode) {
  HMODULE module = LoadLibraryA("drvcore");
  ASSERT_NE(module, nullptr);
  SDK_DRIVERC::s_hInstance = module;
  const std::string messages[] = {
      "Calibration mode has not been selected.",
      "Place a calibration sheet in the feeder.",
      "Please place an A4 size 75-80 g/m2 or a Letter size 20 lb. bond paper in the input tray; make sure it is in "
      "the center of the input tray and in portrait orientation (i.e. short edge first)",
      "",
  };
  for (int32_t mode = 0; mode <= 3; ++mode) {
    SCOPED_TRACE(mode);
    d.m_CalMode.SDKTagLongC::SetLong(0, mode);
    EXPECT_EQ(d.m_CalModeMsg.UserGetAscii(), messages[mode]);
  }
  SDK_DRIVERC::s_hInstance = nullptr;
  FreeLibrary(module);
}

// The translations of the calibration message and the profile description.
TEST_F(IdentityTags, TranslatedMessageAndDescription) {
  HMODULE module = LoadLibraryA("drvcore");
  ASSERT_NE(module, nullptr);
  SDK_DRIVERC::s_hInstance = module;
  ASSERT_EQ(SetTranslations({{"Place a calibration sheet in the feeder.", "Legen Sie ein Kalibrierblatt ein."},
                             {"Colour documents", "Farbdokumente"}}),
            0);
  d.m_CalMode.SDKTagLongC::SetLong(0, 1);
  EXPECT_STREQ(d.m_CalModeMsg.UserGetAscii(), "Legen Sie ein Kalibrierblatt ein.");
  StoreText(d.m_ProfileNewDescription, "Colour documents");
  EXPECT_STREQ(d.m_ProfileNewDescription.UserGetAscii(), "Farbdokumente");
  StoreText(d.m_ProfileNewDescription, "Greyscale letters");
  EXPECT_STREQ(d.m_ProfileNewDescription.UserGetAscii(), "Greyscale letters") << "no translation";
  StoreText(d.m_ProfileNewDescription, nullptr);
  EXPECT_STREQ(d.m_ProfileNewDescription.UserGetAscii(), "");
  SDK_DRIVERC::s_hInstance = nullptr;
  FreeLibrary(module);
}

// --- Help pages -------------------------------------------------------------------------

class HelpPages : public IdentityTags {
 protected:
  void SetUp() override {
    IdentityTags::SetUp();
    d.m_Help.Enable(true);
    d.m_Help.SetFlags(SDK_HELP_HTML);
    d.m_Help.SetHelpFile("C:\\Help\\DRVCORE.chm");
    win32::ui::resetHelpShellRecord();
  }
  void TearDown() override {
    d.m_Help.SetHelpFile(nullptr);
    SetDialog(false);
    d.m_lDialogCount = 0;
    IdentityTags::TearDown();
  }
  // The help files and topics opened, in order.
  static std::vector<std::string> Opened() {
    std::vector<std::string> files;
    for (const auto& r : win32::ui::helpShellRecord()) {
      if (r.call == "HtmlHelp") files.push_back(r.file);
    }
    return files;
  }
};

TEST_F(HelpPages, EachOpenerOpensItsPage) {
  d.m_lDialogCount = 1;
  struct Case {
    bool (SDK_DRIVERC::*open)();
    const char* page;
  } const cases[] = {
      {&SDK_DRIVERC::ShowImprinterFormatHelp, "ImprinterFormat"},
      {&SDK_DRIVERC::ShowSetDialogHelp, "SETDIALOG"},
      {&SDK_DRIVERC::ShowSortingPatchHelp, "PPG_SORTINGPATCH"},
      {&SDK_DRIVERC::ShowSortingGeneralHelp, "PPG_SORTINGGENERAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    win32::ui::resetHelpShellRecord();
    EXPECT_TRUE((d.*c.open)());
    EXPECT_EQ(Opened(), std::vector<std::string>{std::string("C:\\Help\\DRVCORE.chm::/") + c.page + ".htm"});
    ASSERT_EQ(win32::ui::helpShellRecord().size(), 1u);
    EXPECT_EQ(win32::ui::helpShellRecord()[0].hwnd, GetDesktopWindow());
  }
}

// The profile help button opens the settings dialog's page from the sheet
// itself only, and always reads 0.
TEST_F(HelpPages, TheProfileHelpButton) {
  struct Case {
    const char* what;
    bool dialog;
    int32_t sheets, value;
    bool opens;
  } const cases[] = {
      {"one sheet", true, 1, 1, true},
      {"two nested sheets", true, 2, 1, false},
      {"no sheet", true, 0, 1, false},
      {"outside a dialog", false, 1, 1, false},
      {"0 in a sheet", true, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win32::ui::resetHelpShellRecord();
    SetDialog(c.dialog);
    d.m_lDialogCount = c.sheets;
    d.m_ProfileHelpButton.SetLong(0, c.value);
    EXPECT_EQ(Opened(), c.opens ? std::vector<std::string>{"C:\\Help\\DRVCORE.chm::/SETDIALOG.htm"}
                                : std::vector<std::string>{});
    EXPECT_EQ(d.m_ProfileHelpButton.UserGetLong(0), 0);
    EXPECT_EQ(d.m_ProfileHelpButton.GetValue(), 0);
  }
}

// --- Operator log ----------------------------------------------------------------------------

// A reset to defaults after the start keeps the logging switch; the log
// file is "<work folder>\<module>.yvlog" (in process the module is the test
// program) and the description empty.
TEST_F(IdentityTags, DefaultsOfTheLogTags) {
  ASSERT_TRUE(d.m_bStarted);
  d.SetFolderName("drvcore");  // the driver's work folder
  d.m_TurnOnLogging.SDKTagLongC::SetLong(0, 1);
  StoreText(d.m_LogDescription, "Shift two");
  StoreText(d.m_LogFileNameStr, "elsewhere.yvlog");
  {
    SDKBypassScopeC bypass(&d);
    d.m_TurnOnLogging.SetDefault();
    d.m_LogDescription.SetDefault();
    d.m_LogFileNameStr.SetDefault();
  }
  EXPECT_EQ(d.m_TurnOnLogging.UserGetLong(0), 1);
  EXPECT_STREQ(d.m_LogDescription.GetAscii(), "");
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").stem().string();
  const std::string folder = d.GetWorkFolder();
  const std::string name = d.m_LogFileNameStr.GetAscii();
  ASSERT_FALSE(folder.empty());
  const bool endsInSeparator = folder.back() == '\\' || folder.back() == '/';
  ASSERT_EQ(name.size(), folder.size() + (endsInSeparator ? 0 : 1) + program.size() + 6) << name;
  EXPECT_EQ(name.substr(0, folder.size()), folder);
  if (!endsInSeparator) {
    EXPECT_TRUE(name[folder.size()] == '\\' || name[folder.size()] == '/') << name;
  }
  EXPECT_EQ(name.substr(name.size() - program.size() - 6), program + ".yvlog");
  EXPECT_STREQ(d.m_LogFileNameStr.m_szText, name.c_str()) << "the tag's own copy";
  // Before the start the switch takes its default.
  SetStarted(false);
  d.m_TurnOnLogging.SDKTagLongC::SetLong(0, 1);
  {
    SDKBypassScopeC bypass(&d);
    d.m_TurnOnLogging.SetDefault();
  }
  SetStarted(true);
  EXPECT_EQ(d.m_TurnOnLogging.UserGetLong(0), 0);
}

// The log tags' own copies: the text set, or nothing when it does not fit
// (256 bytes for the description, 260 for the file name).
TEST_F(IdentityTags, TheLogTagsKeepACopyThatFits) {
  struct Case {
    SDKTagBaseC* tag;
    char* copy;
    size_t fits;
  } const cases[] = {
      {&d.m_LogDescription, d.m_LogDescription.m_szText, 255},
      {&d.m_LogFileNameStr, d.m_LogFileNameStr.m_szText, 259},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag->GetName());
    c.tag->SetAscii("Night shift");
    EXPECT_STREQ(c.copy, "Night shift");
    const std::string longest(c.fits, 'x');
    c.tag->SetAscii(longest.c_str());
    EXPECT_EQ(std::string(c.copy), longest);
    const std::string tooLong(c.fits + 1, 'y');
    c.tag->SetAscii(tooLong.c_str());
    EXPECT_STREQ(c.copy, "");
    EXPECT_EQ(std::string(c.tag->UserGetAscii()), tooLong) << "the value itself is kept whole";
  }
}

// --- The alarm sound ---------------------------------------------------------------------------

TEST_F(IdentityTags, TheSoundFilesDisplayText) {
  struct Case {
    const char* value;
    bool page;
    const char* shown;
  } const cases[] = {
      {"C:\\Windows\\media\\ding.wav", true, "Ding.wav"},
      {"C:\\Windows\\media\\ding.wav", false, "C:\\Windows\\media\\ding.wav"},
      {"chimes.wav", true, "Chimes.wav"},
      {"chimes.wav", false, "chimes.wav"},
      {"C:\\Sounds\\", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + (c.page ? " on the page" : ""));
    d.m_SoundFile.SetAscii(c.value);
    d.m_bMultifeedPageActive = c.page ? 1 : 0;
    EXPECT_STREQ(d.m_SoundFile.GetValueText(0, 0), c.shown);
    EXPECT_STREQ(d.m_SoundFile.GetAscii(), c.value) << "the value stays";
  }
  // A path of 260 bytes or more shows nothing.
  const std::string tooLong(260, 'a');
  d.m_SoundFile.SetAscii(tooLong.c_str());
  d.m_bMultifeedPageActive = 0;
  EXPECT_STREQ(d.m_SoundFile.GetValueText(0, 0), "");
}

// The default is what the tag found when it was made ("ding.wav" without
// the Windows media folder's file), and the chosen path follows the value.
TEST_F(IdentityTags, TheSoundFilesDefaultAndChosenPath) {
  d.m_SoundFile.SetAscii("C:\\Sounds\\bell.wav");
  EXPECT_STREQ(d.m_SoundFile.m_szSoundFile, "C:\\Sounds\\bell.wav");
  {
    SDKBypassScopeC bypass(&d);
    d.m_SoundFile.SetDefault();
  }
  EXPECT_STREQ(d.m_SoundFile.GetAscii(), d.m_SoundFile.m_szWork);
  EXPECT_STREQ(d.m_SoundFile.GetAscii(), "ding.wav");
  EXPECT_STREQ(d.m_SoundFile.m_szSoundFile, "ding.wav");
  const std::string tooLong(256, 'b');
  d.m_SoundFile.SetAscii(tooLong.c_str());
  EXPECT_STREQ(d.m_SoundFile.m_szSoundFile, "");
}

class SoundChooser : public IdentityTags {
 protected:
  void SetUp() override {
    IdentityTags::SetUp();
    win32::ui::resetCommonDialogs();
    win32::resetSoundRecord();
    page_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    d.m_hMultifeedPage = page_;
    d.m_bMultifeedPageActive = 1;
    SetDialog(true);
    wave_ = m_Root + "/alarm.wav";
    std::ofstream(wave_) << "RIFF";
    d.m_SoundFile.SetAscii("ding.wav");
  }
  void TearDown() override {
    SetDialog(false);
    d.m_hMultifeedPage = nullptr;
    d.m_bMultifeedPageActive = 0;
    DestroyWindow(page_);
    win32::ui::resetCommonDialogs();
    IdentityTags::TearDown();
  }
  HWND page_ = nullptr;
  std::string wave_;
};

TEST_F(SoundChooser, AChosenFileIsSetAndPlayedOnce) {
  win32::ui::queueFileDialogAnswer(win32::ui::FileDialogAnswer::ok({wave_}));
  d.m_SoundFileButton.SetLong(0, 1);
  const auto dialogs = win32::ui::commonDialogTranscript();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, "open");
  EXPECT_EQ(dialogs[0].owner, page_);
  EXPECT_EQ(dialogs[0].flags, 0x1804u);
  EXPECT_EQ(dialogs[0].filter, "Wave Files|*.wav|All Files|*.*");
  const std::string chosen = d.m_SoundFile.GetAscii();
  std::error_code error;
  EXPECT_TRUE(std::filesystem::equivalent(win32::hostPath(chosen), wave_, error)) << chosen;
  EXPECT_EQ(std::string(d.m_SoundFile.m_szSoundFile), chosen);
  const auto sounds = win32::soundRecord();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_FALSE(sounds[0].beep);
  EXPECT_EQ(sounds[0].name, chosen);
  EXPECT_EQ(sounds[0].flags, static_cast<DWORD>(SND_FILENAME));
  EXPECT_EQ(d.m_bMultifeedPageActive, 1) << "the page mark is put back";
  EXPECT_EQ(d.m_SoundFileButton.UserGetLong(0), 0);
}

TEST_F(SoundChooser, ACancelChangesNothing) {
  win32::ui::queueFileDialogAnswer(win32::ui::FileDialogAnswer::cancelled());
  d.m_SoundFileButton.SetLong(0, 1);
  EXPECT_EQ(win32::ui::commonDialogTranscript().size(), 1u);
  EXPECT_STREQ(d.m_SoundFile.GetAscii(), "ding.wav");
  EXPECT_TRUE(win32::soundRecord().empty());
  EXPECT_EQ(d.m_bMultifeedPageActive, 1);
  EXPECT_EQ(d.m_SoundFileButton.UserGetLong(0), 0);
  // Outside a dialog the button only stores 0.
  SetDialog(false);
  d.m_SoundFileButton.SetLong(0, 1);
  EXPECT_EQ(win32::ui::commonDialogTranscript().size(), 1u);
  EXPECT_EQ(d.m_SoundFileButton.UserGetLong(0), 0);
}

TEST(BitFlags, SetAddsTheMasksBits) {
  SDKBitFlagsC flags;
  flags.Assign(0x12);
  EXPECT_EQ(flags.Set(0x5), 0x17u);
  EXPECT_EQ(flags.Set(0x2), 0x17u);
  EXPECT_EQ(flags.Get(), 0x17u);
  EXPECT_EQ(flags.Set(0), 0x17u);
}

}  // namespace
