/*
 * Checks that the caption and child texts of a dialog are replaced by the selected translation,
 * both for a modal dialog run by VyxlDialogBox and for an open one passed to VyxlLocaliseDialog.
 * The fixture writes and opens a small localisation file, and the tests do the selecting. In the
 * modal test settingsProc records what it sees in g_seen, while the driver reads the shown dialog
 * and closes it with Escape.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "qorb/rtlocale.h"
#include "qorb/vyx.h"
#include "win32/module.h"
#include "win32/ui/all.h"
#include "win32/ui/driver.h"

namespace {

// The texts of the "SETTINGS" dialog of the window system's test module:
// caption, then each child's text in order.
std::vector<std::string> texts(HWND dialog) {
  std::vector<std::string> out;
  char buf[128];
  GetWindowTextA(dialog, buf, sizeof buf);
  out.push_back(buf);
  for (int id : {1002, 1003, IDOK, IDCANCEL}) {
    GetDlgItemTextA(dialog, id, buf, sizeof buf);
    out.push_back(buf);
  }
  return out;
}

struct Seen {
  LPARAM parameter = 0;
  std::vector<std::string> atInit;
  bool fontFirst = false;
  int messages = 0;
};
// Global because a dialog procedure is a plain function with no context of its own, and its one
// parameter is itself under test.
Seen g_seen;

INT_PTR settingsProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // The count is zero only for the first message, so later ones cannot overwrite fontFirst.
  if (g_seen.messages++ == 0) g_seen.fontFirst = m == WM_SETFONT;
  if (m == WM_INITDIALOG) {
    g_seen.parameter = lp;
    g_seen.atInit = texts(h);
    return TRUE;
  }
  if (m == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    // 31 and 32 differ from IDOK (1) and IDCANCEL (2), so the result proves that the value given
    // to EndDialog came back.
    EndDialog(h, LOWORD(wp) == IDOK ? 31 : 32);
    return TRUE;
  }
  return FALSE;
}

class LocalisedDialogs : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  HMODULE module = nullptr;
  std::string folder;
  void SetUp() override {
    driver.setStallGrace(20);
    module = LoadLibraryA("uitestdlg");
    ASSERT_NE(module, nullptr);
    char pattern[] = "/tmp/vyx_locale_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // VyxlOpenFile reads it. "OK" has no entry and must stay as it is.
    std::ofstream(folder + "/uitestdlg.loc") << "language = 1031\n"
                                               "\"Settings\" = \"Einstellungen\"\n"
                                               "\"&Duplex\" = \"&Beidseitig\"\n"
                                               "\"Cancel\" = \"Abbrechen\"\n";
    ASSERT_EQ(VyxlOpenFile((folder + "/uitestdlg.loc").c_str()), 0);
    g_seen = Seen();
  }
  // The selection outlives a test, so it is dropped here. The file goes before its folder, as
  // rmdir removes only empty directories.
  void TearDown() override {
    VyxlSelect(nullptr);
    std::remove((folder + "/uitestdlg.loc").c_str());
    rmdir(folder.c_str());
    FreeLibrary(module);
  }
};

TEST_F(LocalisedDialogs, Ordinal21LocalisesBeforeInitDialogWhenATranslationIsSelected) {
  struct Case {
    const char* selected;
    std::vector<std::string> texts;
  } cases[] = {
      {"uitestdlg", {"Einstellungen", "&Beidseitig", "hidden", "OK", "Abbrechen"}},
      {nullptr, {"Settings", "&Duplex", "hidden", "OK", "Cancel"}},  // no translation: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected ? c.selected : "none");
    VyxlSelect(c.selected);
    g_seen = Seen();
    std::vector<std::string> shown;
    // Set up beforehand because VyxlDialogBox returns only once the dialog has ended; the lambda
    // fills `shown` during that call.
    driver.run([&] { shown = texts(win32::ui::findTopLevel("#32770")); }).key(VK_ESCAPE);
    EXPECT_EQ(VyxlDialogBox(module, "SETTINGS", 0, reinterpret_cast<intptr_t>(&settingsProc), 0x77), 32);
    EXPECT_EQ(g_seen.parameter, 0x77);
    EXPECT_TRUE(g_seen.fontFirst);  // the procedure got WM_SETFONT before WM_INITDIALOG
    EXPECT_EQ(g_seen.atInit, c.texts);
    EXPECT_EQ(shown, c.texts);
  }
  EXPECT_EQ(VyxlDialogBox(module, "NO_SUCH", 0, reinterpret_cast<intptr_t>(&settingsProc), 0), -1);
}

TEST_F(LocalisedDialogs, Ordinal68LocalisesAnOpenDialog) {
  HWND dialog = CreateDialogParamA(module, "SETTINGS", nullptr,
                                   [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; }, 0);
  ASSERT_NE(dialog, nullptr);
  VyxlSelect(nullptr);
  // Having no selection is not an error: the call answers 0 and leaves the texts alone.
  EXPECT_EQ(VyxlLocaliseDialog(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(dialog))), 0);
  EXPECT_EQ(texts(dialog), (std::vector<std::string>{"Settings", "&Duplex", "hidden", "OK", "Cancel"}));
  VyxlSelect("uitestdlg");
  EXPECT_EQ(VyxlLocaliseDialog(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(dialog))), 0);
  EXPECT_EQ(texts(dialog), (std::vector<std::string>{"Einstellungen", "&Beidseitig", "hidden", "OK", "Abbrechen"}));
  DestroyWindow(dialog);
  EXPECT_EQ(VyxlLocaliseDialog(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(dialog))), VYX_ERR_PARAM);
}

}  // namespace
