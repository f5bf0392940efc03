// Context help: the class kinds, the help file found for a driver, the
// help of the controls of a dialog (WinHelp popups and the developer's
// simulation), and the HTML help topics.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "localefile.h"
#include "sdklib/dialogs.h"
#include "sdklib/help.h"
#include "sdklib/settings.h"
#include "testfiles.h"
#include "win32/folders.h"
#include "win32/registry.h"
#include "win32/ui/shell.h"

namespace {

using sdktest::RunnerDialog;
using Pairs = std::vector<std::pair<DWORD, DWORD>>;

// The path comes back without a trailing backslash, so callers add their own. The buffer starts
// zeroed, so a failed call gives an empty string rather than garbage.
std::string WindowsFolder() {
  char windows[260] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  return windows;
}

// The Windows path is mapped to the host's file system for creating the parent folders, while
// WriteText takes the Windows path itself. The content is a placeholder: the tests here check
// which name is found, not what the file holds.
void MakeFile(const std::string& windowsPath) {
  std::filesystem::create_directories(std::filesystem::path(win32::hostPath(windowsPath)).parent_path());
  WriteText(windowsPath, "help");
}

// A folder root of the test's own, empty at the start.
void FreshRoot() {
  // This must come before the lines that read VYX_ROOT. They pass the result of getenv straight to
  // the file system calls, which need a non-null string.
  UseOwnRoot();
  std::filesystem::remove_all(std::getenv("VYX_ROOT"));
  std::filesystem::create_directories(std::getenv("VYX_ROOT"));
}

// Returns copies in the order the calls were recorded and leaves the record as it is. A test that
// wants only new calls has to reset the record itself.
std::vector<win32::ui::HelpShellRecord> HelpCalls(const char* kind) {
  std::vector<win32::ui::HelpShellRecord> calls;
  for (const auto& r : win32::ui::helpShellRecord())
    if (r.call == kind) calls.push_back(r);
  return calls;
}

TEST(HelpClassKinds, ListedNamesOnly) {
  SDKHelpC help;
  // A new object starts disabled, with no flags and a null file name. The tests below that need
  // help on therefore enable it themselves.
  EXPECT_FALSE(help.IsEnabled());
  EXPECT_EQ(help.GetFlags(), 0u);
  EXPECT_EQ(help.GetHelpFile(), nullptr);
  for (const char* name : {"SDKCheckBox", "SDKComboBox", "SDKRadio", "SDKStatic", "SDKCustomColor", "SDKEdit"})
    EXPECT_EQ(help.ClassKind(name), SDK_HELPKIND_VALUE) << name;
  for (const char* name : {"SDKPushDlg", "SDKPreview", "SDKUpdateImg", "SDKTimer", "SDKAnimate"})
    EXPECT_EQ(help.ClassKind(name), SDK_HELPKIND_PLAIN) << name;
  for (const char* name : {"Button", "SDKDialogPanel", "Static", ""})
    EXPECT_EQ(help.ClassKind(name), SDK_HELPKIND_NONE) << name;
  // A class that merely shares a listed class's slot has no kind.
  const uint32_t size = help.KindTableSize();
  // The bounds keep the table within a sensible size, and a size of at least 27 also means
  // KindSlot is never called below with zero slots.
  ASSERT_GE(size, 27u);
  ASSERT_LT(size, 1024u);
  std::string twin;
  // Tries Other0, Other1 and so on until one falls into the slot of SDKCheckBox. A lookup that
  // trusted the slot alone would give this name the value kind, so the test proves that the name
  // is compared as well.
  for (int i = 0; twin.empty(); ++i) {
    const std::string name = "Other" + std::to_string(i);
    if (SDKHelpC::KindSlot(name.c_str(), size) == SDKHelpC::KindSlot("SDKCheckBox", size)) twin = name;
  }
  EXPECT_EQ(help.ClassKind(twin.c_str()), SDK_HELPKIND_NONE) << twin;
}

TEST(HelpClassKinds, NamesThatAlwaysShareASlotCannotBeTabled) {
  uint8_t* table = nullptr;
  const SDKHelpClassKindC** owners = nullptr;
  uint32_t size = 0;
  // "Ba" and "C@" hash alike (66 * 33 + 97 = 67 * 33 + 64).
  const SDKHelpClassKindC clash[] = {{"Ba", 2}, {"C@", 0}};
  // Both names sum to 2275 before any reduction to a table size, so growing the table cannot
  // separate them. The builder has to give up with an error code instead of searching on.
  try {
    SDKHelpC::BuildKindTable(clash, 2, table, owners, size);
    ADD_FAILURE() << "no table for names that always collide";
  } catch (int code) {
    EXPECT_EQ(code, VYX_ERR_SOFTWARE);
  }
  // After the throw the caller holds no table to free, which lets the same variables serve the
  // second build.
  EXPECT_EQ(table, nullptr);
  // These two sums differ by one, 2275 against 2276, so a table can be built and the smallest size
  // expected here is enough.
  const SDKHelpClassKindC fine[] = {{"Ba", 2}, {"Bb", 0}};
  SDKHelpC::BuildKindTable(fine, 2, table, owners, size);
  EXPECT_EQ(size, 27u);
  // The builder hands both arrays to its caller, who releases them with the array form of delete.
  delete[] table;
  delete[] owners;
}

// The suffix is the language id as four lower-case hex digits: 1031 is 0x0407 and gives _0407. US
// English (1033) and the unknown language 0 both give the plain name.
TEST(HelpFileName, ByLanguage) {
  struct Case {
    uint16_t language;
    const char* name;
  } cases[] = {{1031, "DRV_0407.chm"}, {1033, "DRV.chm"}, {0, "DRV.chm"}, {0x0c0a, "DRV_0c0a.chm"}};
  for (const Case& c : cases) {
    char name[64];
    SDKHelpC::HelpFileName("DRV", c.language, name, sizeof name);
    EXPECT_STREQ(name, c.name) << c.language;
  }
}

// The help file of a driver in a folder root of the test's own.
class HelpFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The new root has to be in place before the cache is reset, so that settings are read again
    // from it and not remembered from an earlier test.
    FreshRoot();
    SDKResetSettingsCache();
    // Pins the locale, so the host's own language cannot choose the help file.
    setenv("LC_ALL", "C", 1);
    folder = WindowsFolder() + "\\vyxhome\\help\\";
    // LocateHelpFile does not turn on help that is off, as NothingFound shows, so it is enabled up
    // front.
    help.Enable(true);
  }
  void TearDown() override {
    unsetenv("LC_ALL");
    SDKResetSettingsCache();
  }
  // Replaces a null name by a marker, since a std::string must not be built from null. A failed
  // lookup then shows up as a readable mismatch.
  std::string File() const { return help.GetHelpFile() ? help.GetHelpFile() : "(none)"; }

  sdktest::LocaleFiles locales;
  std::string folder;
  SDKHelpC help;
};

TEST_F(HelpFile, TheLanguageNamesTheFile) {
  MakeFile(folder + "SDKHELPT.chm");
  MakeFile(folder + "SDKHELPT_0407.chm");
  // The driver name is given in lower case and the file is expected in capitals, so the lookup
  // also has to convert the name.
  help.LocateHelpFile("sdkhelpt", "");
  EXPECT_EQ(File(), folder + "SDKHELPT.chm") << "US English has no suffix";
  EXPECT_EQ(help.GetFlags(), SDK_HELP_HTML);
  EXPECT_TRUE(help.IsEnabled());
  locales.Use("HELPLANG", "language = 1031\n");
  // Clears the HTML flag left by the first lookup. The null base name that follows must work like
  // the empty one above.
  help.SetFlags(0);
  help.LocateHelpFile("sdkhelpt", nullptr);
  EXPECT_EQ(File(), folder + "SDKHELPT_0407.chm");
  // The base name, when given, names the file.
  MakeFile(folder + "OTHERBASE_0407.chm");
  help.LocateHelpFile("sdkhelpt", "otherBase");
  EXPECT_EQ(File(), folder + "OTHERBASE_0407.chm");
}

// The translation is looked up under the file name with its language suffix already added. Only
// the translated file exists in the folder, so falling back to the untranslated name would not
// pass.
TEST_F(HelpFile, ATranslationNamesAnotherFile) {
  MakeFile(folder + "ANDERE.chm");
  locales.Use("HELPNAME", "language = 1031\n\"SDKHELPT_0407.chm\" = \"ANDERE.chm\"\n");
  help.LocateHelpFile("SDKHELPT", "");
  EXPECT_EQ(File(), folder + "ANDERE.chm");
  EXPECT_TRUE(help.GetFlags() & SDK_HELP_HTML);
}

TEST_F(HelpFile, TheRegistryNamesTheFolder) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvex\\SDKHELPT", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const std::string path = "C:\\Help\\Files";
  // The size of a REG_SZ value counts the terminating null, hence 13 characters and one more.
  RegSetValueExA(key, "HelpPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>(path.size() + 1));
  RegCloseKey(key);
  MakeFile(path + "\\SDKHELPT.chm");
  // The same name also exists in the default folder, so the test passes only if the registry's
  // folder is preferred.
  MakeFile(folder + "SDKHELPT.chm");
  help.LocateHelpFile("SDKHELPT", "");
  EXPECT_EQ(File(), path + "\\SDKHELPT.chm") << "a backslash is added to the folder";
}

// With no file, developer modes 1 and 2 keep help enabled so that it can be simulated, while 0 and
// 16 switch it off. In each case the file name is null and the WinHelp flag is added to the flags
// already set.
TEST_F(HelpFile, NothingFound) {
  struct Case {
    const char* devMode;
    bool enabled;
  } cases[] = {{"0", false}, {"2", true}, {"1", true}, {"16", false}};
  for (const Case& c : cases) {
    SDKWriteSettingString("Scanner", "SDKHelp.DevMode", c.devMode);
    // Needed in each round, because a case such as "0" leaves help disabled.
    help.Enable(true);
    help.SetFlags(0x1);
    help.LocateHelpFile("NOSUCHHELP", "");
    EXPECT_EQ(help.GetHelpFile(), nullptr) << c.devMode;
    EXPECT_EQ(help.GetFlags(), 0x1u | SDK_HELP_WINHELP) << c.devMode;
    EXPECT_EQ(help.IsEnabled(), c.enabled) << c.devMode;
  }
  // Help that was off stays off.
  SDKWriteSettingString("Scanner", "SDKHelp.DevMode", "2");
  help.Enable(false);
  help.LocateHelpFile("NOSUCHHELP", "");
  EXPECT_FALSE(help.IsEnabled());
}

// HTML help: the kit's ShowHelp, the viewer, and the library loaded on use.
TEST_F(HelpFile, HtmlHelpTopics) {
  const std::string viewerPath = WindowsFolder() + "\\vyxhome\\vyxhelp.exe";
  win32::ui::resetHelpShellRecord();
  {
    SDKHelpC fresh;
    EXPECT_EQ(fresh.ShowHTMLHelp(nullptr, "x.chm::/a.htm", HH_CLOSE_ALL, 0), 0);
    EXPECT_TRUE(HelpCalls("HtmlHelp").empty()) << "closing all before any load loads nothing";
    fresh.ShowHTMLHelp(nullptr, "x.chm::/a.htm", HH_DISPLAY_TOPIC, 0);
    // Once the first topic has loaded the library, closing all does reach it, even with a null
    // file. That makes two recorded calls, and the earlier close is not among them.
    fresh.ShowHTMLHelp(nullptr, nullptr, HH_CLOSE_ALL, 0);
    const auto calls = HelpCalls("HtmlHelp");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].file, "x.chm::/a.htm");
    EXPECT_EQ(calls[0].command, HH_DISPLAY_TOPIC);
    EXPECT_EQ(calls[1].command, HH_CLOSE_ALL);
  }
  // The viewer of the Windows folder takes the address instead.
  win32::ui::resetHelpShellRecord();
  // The viewer is created only now, so the calls above went to the library. Its presence alone
  // sends the next topic to ShellExecute.
  MakeFile(viewerPath);
  SDKHelpC viewer;
  EXPECT_EQ(viewer.ShowHTMLHelp(nullptr, "x.chm::/a.htm", HH_DISPLAY_TOPIC, 0), 0);
  EXPECT_TRUE(HelpCalls("HtmlHelp").empty());
  const auto started = HelpCalls("ShellExecute");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].file, viewerPath);
  EXPECT_EQ(started[0].parameters, " mk:@MSITStore:x.chm::/a.htm");
}

class ContextHelp : public RunnerDialog {
 protected:
  void SetUp() override {
    RunnerDialog::SetUp();
    FreshRoot();
    SDKResetSettingsCache();
    // The driver module's settings cache is reset through its own export, in addition to the call
    // made directly from the test.
    Export<void (*)()>("SDKTestResetSettingsCache")();
    win32::ui::resetHelpShellRecord();
    win32::resetSoundRecord();
    driver()->m_Help.Enable(true);
    driver()->m_Help.SetFlags(SDK_HELP_WINHELP);
    // The name is set directly instead of being located, so no such file has to exist. The tests
    // compare only the recorded name.
    driver()->m_Help.SetHelpFile("C:\\Help\\TESTDRV.hlp");
  }
  void TearDown() override {
    // The driver's help is put back to its initial state while the driver is still there, before
    // the base class tears down.
    driver()->m_Help.Enable(false);
    driver()->m_Help.SetFlags(0);
    driver()->m_Help.SetHelpFile(nullptr);
    RunnerDialog::TearDown();
  }
  // F1 on a window, and a right click at the middle of a window reported by
  // another (the window under the mouse as the system gives it).
  void F1(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = GetDlgCtrlID(window);
    info.hItemHandle = window;
    info.MousePos = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // SendMessage returns only after the dialog has handled the message, so the structure on the
    // stack stays valid for as long as it is needed.
    SendMessageA(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
  }
  // The message carries two independent facts: the window said to be clicked and a screen point
  // taken from another window. Passing different windows tests that the point decides when the
  // reported one is a group box or the dialog.
  void RightClick(HWND reported, HWND at) {
    RECT r{};
    GetWindowRect(at, &r);
    SendMessageA(dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(reported),
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  }
  // The WinHelp calls since the last look.
  std::vector<win32::ui::HelpShellRecord> WinHelps() {
    auto calls = HelpCalls("WinHelp");
    // Clears the whole record, including any HtmlHelp and ShellExecute calls, so those must be
    // read before this is called.
    win32::ui::resetHelpShellRecord();
    return calls;
  }
};

TEST_F(ContextHelp, ThePopupOfTheControlConcerned) {
  Modal("TESTHELP", 0, [this] {
    // A label without a help id gives the help of the control after it, a
    // value control the help id of its tag.
    F1(Item(601));
    auto calls = WinHelps();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].hwnd, Item(602));
    EXPECT_EQ(calls[0].file, "C:\\Help\\TESTDRV.hlp");
    EXPECT_EQ(calls[0].command, HELP_WM_HELP);
    EXPECT_EQ(calls[0].pairs, (Pairs{{602, 5012}}));
    // The inner button climbs to its custom control.
    F1(Inner(602));
    calls = WinHelps();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pairs, (Pairs{{602, 5012}}));
    // A right click inside a group box: the control under the point.
    RightClick(Item(603), Item(604));
    calls = WinHelps();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].hwnd, Item(604));
    EXPECT_EQ(calls[0].pairs, (Pairs{{604, 5014}}));
    // An id set on the window itself is used as the context id, here for a control that gets it at
    // run time.
    SetWindowContextHelpId(Item(605), 0x1234);
    RightClick(Item(603), Item(605));
    calls = WinHelps();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pairs, (Pairs{{605, 0x1234}}));
    // A right click on the dialog itself finds the child under the point.
    RightClick(dialog, Item(602));
    calls = WinHelps();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pairs, (Pairs{{602, 5012}}));
    // No context id: nothing.
    F1(Item(IDCANCEL));
    EXPECT_TRUE(WinHelps().empty());
    EXPECT_TRUE(win32::soundRecord().empty()) << "no beep outside the developer mode";
    Press(IDOK);
  });
}

// The topic goes through the driver's ShowHelp handler with the dialog's template name, whichever
// control F1 was pressed on, as no panel is involved here.
TEST_F(ContextHelp, HtmlHelpOpensTheDialogsTopic) {
  driver()->m_Help.SetFlags(SDK_HELP_HTML);
  control->handlers.clear();
  Modal("TESTHELP", 0, [this] {
    F1(Item(602));
    EXPECT_EQ(control->handlers, (std::vector<std::string>{"ShowHelp:TESTHELP"}));
    EXPECT_TRUE(WinHelps().empty());
    Press(IDOK);
  });
}

// The mode is a set of bits. 1 asks with OK and Cancel, 2 asks with Yes, No and Cancel, 16 selects
// the context menu style and 32 the WM_HELP style. So 17 is 16 + 1: a box, then HELP_CONTEXTMENU
// on OK. Mode 16 alone shows no box but still changes the style, although F1 sends WM_HELP.
TEST_F(ContextHelp, TheDevelopersSimulation) {
  struct Case {
    const char* devMode;
    bool file;
    int answer;  // the box's answer, 0 when no box shows
    UINT type;
    int command;  // the WinHelp command, -1 when nothing is asked
  } cases[] = {
      {"2", false, IDYES, MB_YESNOCANCEL | MB_ICONINFORMATION, -1},
      {"2", true, IDYES, MB_YESNOCANCEL | MB_ICONINFORMATION, HELP_CONTEXTMENU},
      {"2", true, IDNO, MB_YESNOCANCEL | MB_ICONINFORMATION, HELP_WM_HELP},
      {"2", true, IDCANCEL, MB_YESNOCANCEL | MB_ICONINFORMATION, -1},
      {"17", true, IDOK, MB_OKCANCEL | MB_ICONINFORMATION, HELP_CONTEXTMENU},
      {"33", true, IDOK, MB_OKCANCEL | MB_ICONINFORMATION, HELP_WM_HELP},
      {"1", true, IDCANCEL, MB_OKCANCEL | MB_ICONINFORMATION, -1},
      {"16", true, 0, 0, HELP_CONTEXTMENU},
  };
  for (const Case& c : cases) {
    SDKWriteSettingString("Scanner", "SDKHelp.DevMode", c.devMode);
    driver()->m_Help.SetHelpFile(c.file ? "C:\\Help\\TESTDRV.hlp" : nullptr);
    win32::resetMessageBoxes();
    // The answer is queued before the dialog opens, because the box appears while F1 is still
    // being handled.
    if (c.answer) win32::queueMessageBoxAnswer(c.answer);
    Modal("TESTHELP", 0, [this, c] {
      F1(Item(602));
      const auto boxes = win32::messageBoxTranscript();
      if (c.answer) {
        EXPECT_EQ(boxes.size(), 1u) << c.devMode;
        // The dialog has to be closed on this early way out too, since OK is what ends the modal
        // run.
        if (boxes.empty()) return Press(IDOK);
        EXPECT_EQ(boxes[0].caption, "SDKHelp");
        EXPECT_EQ(boxes[0].type, c.type) << c.devMode;
        char head[256];
        // The context id is shown in hex and decimal, 0x1394 being 5012, and the window handle is
        // cut to 32 bits. Without a file the first line names the simulation instead.
        std::snprintf(head, sizeof head, "%s\nOnOff\nhwnd     : 0x%08x\n\nControlID: 602\n\nContextID: 0x1394 (5012)\n\n",
                      c.file ? "C:\\Help\\TESTDRV.hlp" : "Simulating help file",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(Item(602))));
        const std::string tail = c.type == (MB_YESNOCANCEL | MB_ICONINFORMATION)
                                     ? "Yes = help style = WM_CONTEXTMENU\nNo = help style = WM_HELP\nCancel = "
                                       "don't show help"
                                     : "";
        EXPECT_EQ(boxes[0].text, head + tail) << c.devMode;
      } else {
        EXPECT_TRUE(boxes.empty()) << c.devMode;
      }
      const auto calls = WinHelps();
      if (c.command < 0) {
        EXPECT_TRUE(calls.empty()) << c.devMode << "/" << c.answer;
      } else {
        EXPECT_EQ(calls.size(), 1u) << c.devMode << "/" << c.answer;
        if (calls.empty()) return Press(IDOK);
        EXPECT_EQ(calls[0].command, static_cast<UINT>(c.command)) << c.devMode << "/" << c.answer;
        EXPECT_EQ(calls[0].pairs, (Pairs{{602, 5012}}));
      }
      Press(IDOK);
    });
  }
  // A control without a context id beeps in the developer mode.
  SDKWriteSettingString("Scanner", "SDKHelp.DevMode", "1");
  Modal("TESTHELP", 0, [this] {
    F1(Item(IDCANCEL));
    const auto sounds = win32::soundRecord();
    // The sounds are not reset in this test, so a count of one also means that none of the cases
    // above beeped.
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_TRUE(sounds[0].beep);
    EXPECT_EQ(sounds[0].type, 0u);
    EXPECT_TRUE(WinHelps().empty());
    Press(IDOK);
  });
}

// The kit's ShowHelp: the topic of the HTML help file, owned by the
// window's grandparent or the desktop.
TEST_F(ContextHelp, TheKitsShowHelp) {
  driver()->m_Help.SetFlags(SDK_HELP_HTML);
  driver()->m_Help.SetHelpFile("C:\\Help\\TESTDRV.chm");
  HWND top = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND middle = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 50, 50, top, nullptr, nullptr, nullptr);
  HWND leaf = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 10, 10, middle, nullptr, nullptr, nullptr);
  // The qualified name calls the base class version directly, bypassing the test driver's override
  // that only records the handler.
  EXPECT_EQ(driver()->SDKDriverBaseC::ShowHelp(nullptr, "PPG_GENERAL"), 0);
  EXPECT_EQ(driver()->SDKDriverBaseC::ShowHelp(leaf, "PPG_LAYOUT"), 0);
  EXPECT_EQ(driver()->SDKDriverBaseC::ShowHelp(middle, "PPG_LAYOUT"), 0);
  auto calls = HelpCalls("HtmlHelp");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].file, "C:\\Help\\TESTDRV.chm::/PPG_GENERAL.htm");
  EXPECT_EQ(calls[0].command, HH_DISPLAY_TOPIC);
  EXPECT_EQ(calls[0].hwnd, GetDesktopWindow());
  EXPECT_EQ(calls[1].file, "C:\\Help\\TESTDRV.chm::/PPG_LAYOUT.htm");
  EXPECT_EQ(calls[1].hwnd, top);
  // The middle window has a parent but nothing above it, so the desktop becomes the owner, as it
  // does for a null window.
  EXPECT_EQ(calls[2].hwnd, GetDesktopWindow()) << "a window without a grandparent";
  // Nothing without HTML help or with help off.
  win32::ui::resetHelpShellRecord();
  driver()->m_Help.SetFlags(SDK_HELP_WINHELP);
  driver()->SDKDriverBaseC::ShowHelp(nullptr, "PPG_GENERAL");
  driver()->m_Help.SetFlags(SDK_HELP_HTML);
  driver()->m_Help.Enable(false);
  driver()->SDKDriverBaseC::ShowHelp(nullptr, "PPG_GENERAL");
  EXPECT_TRUE(HelpCalls("HtmlHelp").empty());
  // Destroying the top window also destroys its child and grandchild.
  DestroyWindow(top);
}

// With HTML help, context help opens the topic of the panel the control
// sits on (its name in the panel window's second pointer-sized word).
TEST_F(ContextHelp, APanelsTopic) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  // Room for two pointer-sized words of 8 bytes each. The name goes into the second, at offset
  // sizeof(LONG_PTR).
  wc.cbWndExtra = 16;
  wc.lpszClassName = "SDKDialogPanel";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND frame = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND sheet = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND panel = CreateWindowExA(0, "SDKDialogPanel", "", WS_CHILD, 0, 0, 200, 50, frame, nullptr, nullptr, nullptr);
  HWND button = CreateWindowExA(0, "BUTTON", "", WS_CHILD, 0, 0, 50, 20, panel, nullptr, nullptr, nullptr);
  // The window keeps only the address of the name, so the text must outlive the panel.
  static const char kName[] = "IDD_PANEL_TOP";
  SetWindowLongPtrA(panel, sizeof(LONG_PTR), reinterpret_cast<LONG_PTR>(kName));
  SDKDlgParamsC params(driver(), "PPG_GENERAL");
  // The frame's user data points at a local object, which must stay alive as long as help may be
  // asked for this frame.
  SetWindowLongPtrA(frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&params));
  // Pairs of control id and help id, closed by a pair of zeros.
  const uint32_t pairs[4] = {1, 2, 0, 0};
  driver()->m_Help.SetFlags(SDK_HELP_HTML);
  control->handlers.clear();
  driver()->m_Help.ShowContextHelp(frame, button, WM_HELP, pairs);
  EXPECT_TRUE(control->handlers.empty()) << "the parameters know no sheet";
  params.m_hSheet = sheet;
  driver()->m_Help.ShowContextHelp(frame, button, WM_HELP, pairs);
  EXPECT_EQ(control->handlers, (std::vector<std::string>{"ShowHelp:IDD_PANEL_TOP"}));
  // Both styles at once: nothing.
  control->handlers.clear();
  driver()->m_Help.SetFlags(SDK_HELP_HTML | SDK_HELP_WINHELP);
  driver()->m_Help.ShowContextHelp(frame, button, WM_HELP, pairs);
  EXPECT_TRUE(control->handlers.empty());
  EXPECT_TRUE(WinHelps().empty());
  // The panel and button go with the frame, but the sheet is a separate popup and needs its own
  // call. The class can be unregistered only after its last window is gone.
  DestroyWindow(frame);
  DestroyWindow(sheet);
  UnregisterClassA("SDKDialogPanel", nullptr);
}

}  // namespace
