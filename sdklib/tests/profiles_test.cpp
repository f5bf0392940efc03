// The preset tags and dialogs of the test driver module: the selection and
// its list, the check of the settings against the selected preset, the
// settings dialog's preset transaction, the new-preset dialog and the
// delete and import buttons.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "sdklib/choice.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "testfiles.h"
#include "win32/file.h"
#include "win32/msgbox.h"
#include "win32/path.h"
#include "win32/profile.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/prsht.h"

namespace fs = std::filesystem;

namespace {

using sdktest::ControlDialog;
using win32::ui::Target;

// The tests work on the driver module through functions fetched by name, for which these are the
// pointer types, and through tags. Settings are saved as a preset file, a preset is selected,
// settings are changed, and then the tags, the files in the presets folder and the recorded
// message boxes are compared with what is expected. A changed setting affects the displayed preset
// name only after the controls are updated, so the order of these calls matters.
typedef void (*DriverProc)(SDKDriverBaseC*);
typedef int32_t (*SelectProc)(SDKDriverBaseC*, const char*);
typedef int32_t (*ButtonProc)(SDKDriverBaseC*, HWND);

class Profiles : public ControlDialog {
 protected:
  // The root and the settings cache are renewed before the base class sets up, and driver() is
  // used only after that. The preset tags must be added before a test looks one up.
  void SetUp() override {
    UseOwnRoot();
    SDKResetSettingsCache();
    ControlDialog::SetUp();
    Export<DriverProc>("SDKTestAddProfileTags")(driver());
    select = Export<SelectProc>("SDKTestSelectProfile");
    update = Export<DriverProc>("SDKTestUpdateControls");
    // A failure here leaves SetUp early and skips the test body, but TearDown still runs. folder
    // is then an empty path, which Clean leaves alone.
    ASSERT_TRUE(select && update);
    // The plain templates; the presets folder is named after the model.
    driver()->m_lModelSection = 151;
    char path[1024];
    driver()->GetPresetFolder(path, sizeof path);
    folder = win32::hostPath(path);
    // Presets left by an earlier run would change the list counts and could already occupy a name
    // such as "N[2]".
    Clean(folder);
  }
  void TearDown() override {
    Clean(folder);
    ControlDialog::TearDown();
  }
  // Tests leave read-only presets behind, "[Default]" among them, so files get write permission
  // back before the tree is removed. A folder that does not exist is no error.
  static void Clean(const fs::path& where) {
    std::error_code error;
    if (!fs::exists(where, error)) return;
    for (const auto& entry : fs::recursive_directory_iterator(where, error))
      if (entry.is_regular_file()) chmod(entry.path().c_str(), 0644);
    fs::remove_all(where, error);
  }
  // Saves the current settings as a preset.
  void Save(const char* name) {
    // ProfileSave takes the name from this tag. A failed ASSERT returns from Save only, and the
    // calling test goes on.
    Tag("ProfileNewName")->SetAscii(name);
    ASSERT_EQ(driver()->ProfileSave(0), 0) << name;
  }
  // Takes the cleaned file name, not the text that was entered: "a_b_c_d" for "a/b:c.d".
  bool Exists(const std::string& name) const { return fs::exists(folder / (name + ".QRP")); }
  // The name as a user sees it, which can differ from the selection: "N[2]" for changed settings,
  // "N [Deleted]" for a missing file. Stored() gives the selection itself.
  std::string Shown() const { return Ascii("ProfileNameSelect"); }
  std::vector<std::string> Choices() const {
    ChoiceSetOwner choices(Tag("ProfileNameSelect")->GetChoice());
    std::vector<std::string> names;
    for (int32_t i = 0; i < choices->GetCount(); ++i) names.push_back(choices->GetAscii(i));
    return names;
  }
  bool Enabled() const { return Tag("ProfileUnprotectedEnabler")->IsApplicable(); }
  std::string Stored() const {
    // The same tag is read as in Shown(), but while this object lives the read gives the stored
    // name without the additions.
    SDKBypassScopeC bypass(driver());
    return Ascii("ProfileNameSelect");
  }
  // window is the button that was pressed; tests that do not follow the focus pass null.
  int32_t Button(const char* name, HWND window) { return Export<ButtonProc>(name)(driver(), window); }
  // Turns a thrown int into a return value, with 0 for no throw. Exceptions of other types pass
  // through and fail the test.
  template <class F>
  static int32_t Thrown(F f) {
    try {
      f();
    } catch (int code) {
      return code;
    }
    return 0;
  }

  SelectProc select = nullptr;
  DriverProc update = nullptr;
  fs::path folder;
};

// Slash, colon and dot each become an underscore. Saving and selecting clean alike, so the raw
// name still finds its file.
TEST_F(Profiles, ASelectionIsStoredCleaned) {
  Save("a/b:c.d");
  EXPECT_TRUE(Exists("a_b_c_d"));
  EXPECT_EQ(select(driver(), "a/b:c.d"), 0);
  EXPECT_EQ(Stored(), "a_b_c_d");
  EXPECT_EQ(Shown(), "a_b_c_d");
  EXPECT_EQ(Ascii("ProfileSetupName"), "a_b_c_d") << "every selection names the setup";
}

TEST_F(Profiles, SelectingTheDefaultOrANameWithoutAPreset) {
  Tag("Brightness")->SetDefault();
  const int32_t byDefault = Long("Brightness");
  Tag("Brightness")->SetLong(0, byDefault + 10);
  const int32_t bright = Long("Brightness");
  // If the setting had stayed at its default, the later comparisons could not tell the two presets
  // apart.
  ASSERT_NE(bright, byDefault);
  Save("Bright");
  EXPECT_EQ(select(driver(), "[Default]"), 0);
  EXPECT_EQ(Long("Brightness"), byDefault) << "the defaults are set";
  EXPECT_TRUE(Exists("[Default]")) << "the default preset is written";
  EXPECT_NE(GetFileAttributesA((folder / "[Default].QRP").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(Shown(), "[Default]");
  // Names without a preset are refused and change nothing.
  EXPECT_EQ(select(driver(), "Nothing"), -1);
  // A refusal can be negative or positive, so callers have to compare with 0 and not just look for
  // negative values.
  EXPECT_EQ(select(driver(), "zzz"), 1);
  EXPECT_EQ(Stored(), "[Default]");
  // A preset selected loads its values.
  EXPECT_EQ(select(driver(), "Bright"), 0);
  EXPECT_EQ(Long("Brightness"), bright);
}

TEST_F(Profiles, APresetDeletedOutsideTheDriver) {
  Save("N");
  Save("W");
  Save("R");
  ASSERT_EQ(select(driver(), "W"), 0);
  EXPECT_TRUE(Enabled()) << "a writable preset may be changed";
  ASSERT_EQ(select(driver(), "R"), 0);
  // The attribute changes after R was selected, so the enabler has to follow the file as it is
  // now, not as it was at selection.
  SetFileAttributesA((folder / "R.QRP").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(Enabled()) << "a read-only preset may not";
  ASSERT_EQ(select(driver(), "[Default]"), 0);
  EXPECT_FALSE(Enabled());
  ASSERT_EQ(select(driver(), "N"), 0);
  // No update of the controls follows: unlike changed settings, a missing file shows in the name
  // at once.
  fs::remove(folder / "N.QRP");
  EXPECT_EQ(Shown(), "N [Deleted]");
  EXPECT_FALSE(Enabled());
  const auto names = Choices();
  EXPECT_EQ(names.front(), "[Default]");
  EXPECT_EQ(names.back(), "N [Deleted]") << "the selection is offered as one more entry";
  // "[Default]", R and W are still there, and "N [Deleted]" takes the place of N: 3 + 1 = 4.
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(Tag("ProfileReadOnlyName")->GetAscii(), std::string("N [Deleted]"));
}

TEST_F(Profiles, ChangedSettingsShowANewNameAndOkSavesIt) {
  Tag("Brightness")->SetLong(0, 10);
  Save("N");
  ASSERT_EQ(select(driver(), "N"), 0);
  update(driver());
  EXPECT_EQ(Shown(), "N") << "the settings equal the preset";
  Tag("Brightness")->SetLong(0, 20);
  EXPECT_EQ(Shown(), "N") << "nothing is checked before the controls are refreshed";
  update(driver());
  EXPECT_EQ(Shown(), "N[2]");
  // The new name is only a proposal until something saves it; the selection stays N.
  EXPECT_EQ(Stored(), "N");
  // OK in a settings dialog with the preset transaction saves and selects it.
  const int32_t answer = Dialog(VYX_DRV_SET_DIALOG, 0x804, [this] { Press(IDOK); });
  EXPECT_EQ(answer, 0);
  ASSERT_TRUE(Exists("N[2]"));
  EXPECT_EQ(Stored(), "N[2]");
  EXPECT_EQ(Shown(), "N[2]");
  char value[32] = {};
  // Presets are read as INI files. The empty default makes a missing key fail the comparison.
  GetPrivateProfileStringA("Preset", "Brightness", "", value, sizeof value, (folder / "N[2].QRP").c_str());
  EXPECT_STREQ(value, "20");
  GetPrivateProfileStringA("Preset", "Brightness", "", value, sizeof value, (folder / "N.QRP").c_str());
  EXPECT_STREQ(value, "10") << "the preset selected before stays as it was";
}

TEST_F(Profiles, CancelPutsThePresetsFolderBack) {
  Save("N");
  ASSERT_EQ(select(driver(), "N"), 0);
  // Inside the dialog one preset is added and the selected one is removed, so Cancel has to undo
  // both a new file and a lost one.
  const int32_t answer = Dialog(VYX_DRV_SET_DIALOG, 0x804, [this] {
    Save("X");
    fs::remove(folder / "N.QRP");
    Press(IDCANCEL);
  });
  EXPECT_EQ(answer, VYX_ERR_CANCEL);
  EXPECT_TRUE(Exists("N"));
  EXPECT_FALSE(Exists("X"));
  EXPECT_EQ(Shown(), "N");
  // The snapshot must be closed after Cancel as well.
  EXPECT_EQ(driver()->m_bSnapshotActive, 0);
}

TEST_F(Profiles, TheNewPresetDialog) {
  Save("N");
  ASSERT_EQ(select(driver(), "[Default]"), 0);
  win32::resetMessageBoxes();
  // The steps are given before the button function is called, because that call stays in the modal
  // dialog until they close it.
  ui.run([this] {
    dialog = GetActiveWindow();
    EXPECT_EQ(Text(dialog), "New preset");
    EXPECT_EQ(Ascii("ProfileNewName"), "") << "no name is offered while the default is selected";
    // The answer is queued before OK is sent, since the message box opens and closes inside
    // SendMessageA. Each refused name must leave the dialog open for the next try.
    auto attempt = [this](const char* name, int answer) {
      Tag("ProfileNewName")->SetAscii(name);
      win32::queueMessageBoxAnswer(answer);
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
      EXPECT_TRUE(IsWindow(dialog)) << name;
    };
    attempt("[Default]", IDOK);
    attempt("N", IDNO);
    attempt("  ", IDOK);
    Tag("ProfileNewName")->SetAscii("Fresh");
    Press(IDOK);
  });
  EXPECT_EQ(Button("SDKProfileNewFunc", nullptr), 0);
  const auto boxes = win32::messageBoxTranscript();
  // One box for each of the three refused names; "Fresh" is saved without a question.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, "QORB Driver Presets");
  EXPECT_EQ(boxes[0].text, "The [Default] preset cannot be overwritten.");
  EXPECT_EQ(boxes[0].type & MB_ICONINFORMATION, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_EQ(boxes[1].text, "Do you want to overwrite this preset with the current settings?");
  EXPECT_EQ(boxes[1].type & 0xF, static_cast<UINT>(MB_YESNO));
  EXPECT_NE(boxes[2].text.find("4508"), std::string::npos) << boxes[2].text;
  EXPECT_TRUE(Exists("Fresh"));
  EXPECT_EQ(Shown(), "Fresh");
  // With a preset selected the dialog offers its name; Yes overwrites it.
  ui.run([this] {
    dialog = GetActiveWindow();
    EXPECT_EQ(Ascii("ProfileNewName"), "Fresh");
    win32::queueMessageBoxAnswer(IDYES);
    Press(IDOK);
  });
  EXPECT_EQ(Button("SDKProfileNewFunc", nullptr), 0);
  EXPECT_EQ(Shown(), "Fresh");
}

TEST_F(Profiles, ImportingThreeFilesOfWhichOneFails) {
  // This folder lies beside the presets folder, where Clean does not reach, so the test removes it
  // itself.
  const fs::path source = folder.parent_path() / "import";
  fs::create_directories(source);
  Save("b");
  for (const char* name : {"a", "b", "c"}) WriteText((source / (std::string(name) + ".QRP")).string(), name);
  win32::ui::FileDialogAnswer answer = win32::ui::FileDialogAnswer::ok({"a.QRP", "b.QRP", "c.QRP"});
  answer.folder = source.string();
  win32::ui::queueFileDialogAnswer(answer);
  // The error is thrown only after the whole list was tried: b fails in the middle, yet c is
  // imported.
  EXPECT_EQ(Thrown([&] { Button("SDKProfileImportFunc", nullptr); }), -4683);
  EXPECT_EQ(ReadText((folder / "a.QRP").string()), "a");
  EXPECT_EQ(ReadText((folder / "c.QRP").string()), "c");
  EXPECT_NE(ReadText((folder / "b.QRP").string()), "b") << "an existing preset is not overwritten";
  // One file, and a cancelled dialog.
  WriteText((source / "d.QRP").string(), "d");
  answer = win32::ui::FileDialogAnswer::ok({"d.QRP"});
  answer.folder = source.string();
  win32::ui::queueFileDialogAnswer(answer);
  EXPECT_EQ(Button("SDKProfileImportFunc", nullptr), 0);
  EXPECT_TRUE(Exists("d"));
  win32::ui::queueFileDialogAnswer(win32::ui::FileDialogAnswer::cancelled());
  // Cancelling the file dialog counts as success, not as an error.
  EXPECT_EQ(Button("SDKProfileImportFunc", nullptr), 0);
  fs::remove_all(source);
}

TEST_F(Profiles, DeletingTheSelectionSelectsTheDefaultAndMovesTheFocus) {
  Save("N");
  ASSERT_EQ(select(driver(), "N"), 0);
  Run("TESTDIALOG", [this] {
    HWND button = Item(201);
    SetFocus(button);
    win32::queueMessageBoxAnswer(IDNO);
    EXPECT_EQ(Button("SDKProfileDeleteFunc", button), 0);
    EXPECT_TRUE(Exists("N")) << "No keeps the preset";
    win32::queueMessageBoxAnswer(IDYES);
    EXPECT_EQ(Button("SDKProfileDeleteFunc", button), 0);
    EXPECT_FALSE(Exists("N"));
    EXPECT_EQ(Shown(), "[Default]");
    // The control after the button has the focus (its own window or a
    // window inside it).
    HWND next = GetNextDlgTabItem(dialog, button, FALSE);
    // GetNextDlgTabItem gives back the same control when there is no other, which would make the
    // focus check below meaningless.
    ASSERT_NE(next, button);
    EXPECT_TRUE(GetFocus() == next || IsChild(next, GetFocus()));
    Close();
  });
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].caption, "QORB Driver Presets");
  EXPECT_EQ(boxes[1].text, "Do you want to delete this preset?");
}

TEST_F(Profiles, ACancelledSheetForgetsThatTheSettingsChanged) {
  typedef int32_t (*SheetProc)(SDKDriverBaseC*, HWND, const char*, const char*, uint32_t);
  auto sheet = Export<SheetProc>("SDKTestPropertySheet");
  ASSERT_NE(sheet, nullptr);
  Tag("Brightness")->SetLong(0, 10);
  Save("N");
  ASSERT_EQ(select(driver(), "N"), 0);
  ui.run([this] {
    dialog = GetActiveWindow();
    Tag("Brightness")->SetLong(0, 20);
    update(driver());
    EXPECT_EQ(Shown(), "N[2]");
    ui.pressSheetButton(Target::window(dialog), PSBTN_CANCEL);
  });
  // The cancelled sheet returns 0, where the settings dialog returns VYX_ERR_CANCEL. Brightness
  // goes from 20 back to 10, and the name is N again without another update.
  EXPECT_EQ(sheet(driver(), nullptr, "Sheet", "PPG_GENERAL", 0), 0);
  EXPECT_EQ(Long("Brightness"), 10);
  EXPECT_EQ(Shown(), "N");
}

TEST_F(Profiles, SaveAsWritesTheDisplayedName) {
  auto saveAs = Export<int32_t (*)(SDKDriverBaseC*, uint32_t)>("SDKTestProfileSaveAs");
  ASSERT_NE(saveAs, nullptr);
  Tag("Brightness")->SetLong(0, 10);
  Save("N");
  ASSERT_EQ(select(driver(), "N"), 0);
  // Settings that equal the preset are written back over it.
  EXPECT_EQ(saveAs(driver(), 0), 0);
  EXPECT_FALSE(Exists("N[2]"));
  Tag("Brightness")->SetLong(0, 30);
  // Without this the displayed name would still be N, and the save would go there instead of to
  // "N[2]".
  update(driver());
  EXPECT_EQ(saveAs(driver(), 0), 0);
  EXPECT_TRUE(Exists("N[2]"));
  EXPECT_EQ(Shown(), "N[2]");
  EXPECT_EQ(Ascii("ProfileNewName"), "N[2]");
}

}  // namespace
