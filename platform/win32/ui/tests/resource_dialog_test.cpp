/*
 * These tests load the module UITESTDLG and check what its dialog templates, icons and cursors
 * become, by parsing the template bytes, running modal dialogs and creating modeless ones. A modal
 * test queues its input on the driver before it opens the dialog, because the call returns only
 * once a queued action has ended the dialog. What the test wants to see of the open dialog is
 * copied out by a queued action or by the dialog procedure and compared afterwards. Modeless
 * dialogs are destroyed by the test that made them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win32/errors.h"
#include "win32/format.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/ui/driver.h"
#include "win32/ui/all.h"
#include "win32/ui/template.h"

using win32::ui::Target;

namespace {

class ResourceDialogTest : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  HMODULE module = nullptr;
  void SetUp() override {
    driver.setStallGrace(20);
    module = LoadLibraryA("UITESTDLG");
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override { FreeLibrary(module); }

  // Parses the raw RT_DIALOG bytes without creating a window. Bytes that do not parse record a
  // failure and give an empty template, so a caller should assert the item count before it indexes
  // the items.
  win32::ui::DialogTemplate read(LPCSTR name) {
    HRSRC r = FindResourceA(module, name, RT_DIALOG);
    EXPECT_NE(r, nullptr);
    auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, r)));
    auto t = win32::ui::readDialogTemplate(data, SizeofResource(module, r));
    EXPECT_TRUE(t.has_value());
    return t ? *t : win32::ui::DialogTemplate();
  }
};

// Ends a dialog with 10 for OK and 20 for Cancel. These differ from the button ids 1 and 2 and
// from the failure value -1, so a test can tell that the value given to EndDialog came through.
// Escape arrives here as IDCANCEL too.
INT_PTR endResourceOnButtons(HWND h, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(h, LOWORD(wp) == IDOK ? 10 : 20);
    return TRUE;
  }
  return FALSE;
}

TEST_F(ResourceDialogTest, AMissingTemplateAnswersMinusOneWith1814) {
  // Cleared first so that an error left by earlier code cannot satisfy the check below.
  SetLastError(0);
  EXPECT_EQ(DialogBoxParamA(module, "NO_SUCH_DIALOG", nullptr, endResourceOnButtons, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  char text[256] = {};
  EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 1814, 0, text, sizeof text, nullptr), 0u);
  EXPECT_NE(std::strstr(text, "resource name"), nullptr);
  // The modeless call reports failure by a null handle, where the modal one answers -1.
  EXPECT_EQ(CreateDialogParamA(module, MAKEINTRESOURCEA(999), nullptr, endResourceOnButtons, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(ResourceDialogTest, TemplatesCompiledFromTextReadBackItemByItem) {
  win32::ui::DialogTemplate settings = read("settings");  // names ignore letter case
  EXPECT_FALSE(settings.extended);
  EXPECT_EQ(settings.title, "Settings");
  EXPECT_EQ(settings.face, "MS Sans Serif");
  EXPECT_EQ(settings.style, DS_MODALFRAME | WS_POPUP | WS_SYSMENU | WS_CAPTION | DS_SETFONT);
  ASSERT_EQ(settings.items.size(), 7u);
  // A classic template keeps ids in 16 bits, so an id of -1 reads back as 0xFFFF. The extended
  // template below has 32-bit ids, and there the same id stays -1.
  EXPECT_EQ(settings.items[1].id, 0xFFFF);
  EXPECT_EQ(settings.items[3].style & WS_VISIBLE, 0u);  // NOT WS_VISIBLE
  EXPECT_EQ(win32::ui::classOfOrdinal(settings.items[4].cls.ordinal), "ComboBox");

  win32::ui::DialogTemplate lamp = read(MAKEINTRESOURCEA(132));
  EXPECT_TRUE(lamp.extended);
  EXPECT_EQ(lamp.helpId, 9000u);
  EXPECT_EQ(lamp.face, "MS Shell Dlg");
  ASSERT_EQ(lamp.items.size(), 3u);
  EXPECT_TRUE(lamp.items[0].title.isOrdinal);
  EXPECT_EQ(lamp.items[0].title.ordinal, 101);
  EXPECT_EQ(lamp.items[0].id, -1);
  EXPECT_EQ(lamp.items[1].helpId, 0x10000421u);

  win32::ui::DialogTemplate panel = read("PANEL");
  EXPECT_EQ(panel.face, "Arial");
  ASSERT_EQ(panel.items.size(), 1u);
  // Two little-endian words, 7 and 8; the size word in front of them is not part of creationData.
  EXPECT_EQ(panel.items[0].creationData, (std::vector<uint8_t>{7, 0, 8, 0}));
}

TEST_F(ResourceDialogTest, ModalDialogFromAModuleDrivenByTheTestDriver) {
  std::string tree;
  // These actions are only queued here and run in this order while the dialog's loop waits. The
  // window tree has to be taken before Return, which ends the dialog.
  driver.type(Target::item(1001, "Settings"), "scan01")
      .click(Target::item(1002, "Settings"))
      .run([&] { tree = win32::ui::windowTree(win32::ui::findTopLevel("Settings")); })
      .key(VK_RETURN);
  struct Seen {
    std::string name;
    UINT duplex = 0;
  } seen;
  // The lambda captures nothing, as a dialog procedure is a plain function pointer, so the address
  // of seen travels as the init parameter and is kept in DWLP_USER. seen outlives the modal call,
  // which keeps that pointer valid.
  EXPECT_EQ(DialogBoxParamA(module, "SETTINGS", nullptr,
                            [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
                              if (m == WM_INITDIALOG) SetWindowLongPtrA(h, DWLP_USER, lp);
                              if (m == WM_COMMAND && LOWORD(wp) == IDOK) {
                                // The controls are read before endResourceOnButtons ends the
                                // dialog.
                                auto* s = reinterpret_cast<Seen*>(GetWindowLongPtrA(h, DWLP_USER));
                                char text[32];
                                GetDlgItemTextA(h, 1001, text, sizeof text);
                                s->name = text;
                                s->duplex = IsDlgButtonChecked(h, 1002);
                              }
                              return endResourceOnButtons(h, m, wp, lp);
                            },
                            reinterpret_cast<LPARAM>(&seen)),
            10);
  EXPECT_EQ(seen.name, "scan01");
  EXPECT_EQ(seen.duplex, static_cast<UINT>(BST_CHECKED));
  EXPECT_NE(tree.find("\"#32770\" id=0 \"Settings\""), std::string::npos) << tree;
  // 0x40020000 is WS_CHILD with WS_GROUP; the missing 0x10000000 is WS_VISIBLE.
  EXPECT_NE(tree.find("\"Static\" id=1003 \"hidden\" style=0x40020000"), std::string::npos) << tree;
  EXPECT_NE(tree.find("\"Static\" id=65535 \"Name:\""), std::string::npos) << tree;
  // 0x50010003 is WS_CHILD, WS_VISIBLE and WS_TABSTOP with BS_AUTOCHECKBOX, the type that checks
  // itself on a click, which is why the procedure needs no code for it.
  EXPECT_NE(tree.find("\"Button\" id=1002 \"&Duplex\" style=0x50010003"), std::string::npos) << tree;
}

TEST_F(ResourceDialogTest, NumberedTemplateCentredWithHelpIdsAndAnOrdinalIcon) {
  RECT r{};
  DWORD help = 0;
  std::string iconText;
  driver.run([&] {
    HWND lamp = win32::ui::findTopLevel("Lamp");
    GetWindowRect(lamp, &r);
    help = GetWindowContextHelpId(GetDlgItem(lamp, 1010));
    char text[16];
    // The first child is the template's first item, the icon, whose title is the ordinal 101 and
    // reads back as "#101".
    GetWindowTextA(GetWindow(lamp, GW_CHILD), text, sizeof text);
    iconText = text;
  }).click(Target::labelled("Cancel", "Lamp"));
  EXPECT_EQ(DialogBoxParamA(module, MAKEINTRESOURCEA(132), nullptr, endResourceOnButtons, 0), 20);
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  // Halving the right edge gives the centre only for a work area that starts at 0. One pixel is
  // allowed for rounding: in a width of 1024, a dialog from 361 to 662 has its centre at 511, not
  // 512.
  EXPECT_LE(std::abs((r.left + r.right) / 2 - work.right / 2), 1);  // DS_CENTER
  EXPECT_LE(std::abs((r.top + r.bottom) / 2 - work.bottom / 2), 1);
  EXPECT_EQ(help, 0x10000421u);
  EXPECT_EQ(iconText, "#101");
}

TEST_F(ResourceDialogTest, AChildPanelFromAModule) {
  HWND host = CreateDialogParamA(module, "SETTINGS", nullptr,
                                 [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; }, 0);
  ASSERT_NE(host, nullptr);
  HWND panel = CreateDialogParamA(module, "PANEL", host,
                                  [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; }, 0);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(GetParent(panel), host);
  EXPECT_TRUE(GetWindowLongA(panel, GWL_STYLE) & static_cast<LONG>(WS_CHILD));
  // WS_EX_CONTROLPARENT is what lets the tab search below go into the panel's own controls.
  EXPECT_TRUE(GetWindowLongA(panel, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_CONTROLPARENT));
  LOGFONTA lf{};
  ASSERT_TRUE(win32::ui::fontRecord(reinterpret_cast<HFONT>(SendMessageA(panel, WM_GETFONT, 0, 0)), &lf));
  EXPECT_STREQ(lf.lfFaceName, "Arial");
  // The panel's check box is part of the host's tab order.
  ShowWindow(panel, SW_SHOW);
  HWND box = GetDlgItem(panel, 1020);
  // The search passes over hidden windows, so the panel has to be shown first.
  HWND next = GetNextDlgTabItem(host, GetDlgItem(host, IDCANCEL), FALSE);
  EXPECT_EQ(next, box);
  DestroyWindow(host);
  EXPECT_FALSE(IsWindow(panel));
}

std::vector<uint8_t> g_created;
// Keeps a copy of the creation data of the last control created. The copy includes the size word:
// for n = 4 it takes 2 + 4 = 6 bytes.
LRESULT dataControlProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
    auto* p = static_cast<const uint8_t*>(cs->lpCreateParams);
    g_created.clear();
    // The creation data arrives by address, its size word first.
    if (p) {
      uint16_t n;
      // Copied bytewise because the data need not be aligned for a 16-bit read.
      std::memcpy(&n, p, 2);
      g_created.assign(p, p + 2 + n);
    }
  }
  return DefWindowProcA(h, m, w, l);
}

TEST_F(ResourceDialogTest, ControlsOfANamedClassReceiveTheirCreationData) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = dataControlProc;
  wc.lpszClassName = "DataCtl";
  // The class stays registered for the life of the process, so a repeated run of this test must
  // not register it again.
  if (!GetClassInfoA(nullptr, "DataCtl", &wc)) {
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  win32::ui::DialogTemplate t = read("PANEL");
  // Only the class of the panel's one control changes; its id 1020 and its creation data stay and
  // are written back into the new template.
  t.items[0].cls = win32::ui::NameOrOrdinal::of("DataCtl");
  std::vector<uint8_t> bin = win32::ui::writeDialogTemplate(t);
  HWND host = CreateDialogParamA(module, "SETTINGS", nullptr,
                                 [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bin.data()), nullptr,
                                       [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0),
            nullptr);  // a child panel needs a parent
  HWND panel = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bin.data()), host,
                                          [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(panel, nullptr);
  // The size word 4 comes first, then the words 7 and 8.
  EXPECT_EQ(g_created, (std::vector<uint8_t>{4, 0, 7, 0, 8, 0}));
  char name[16];
  GetClassNameA(GetDlgItem(panel, 1020), name, sizeof name);
  EXPECT_STREQ(name, "DataCtl");
  DestroyWindow(host);
}

}  // namespace

namespace {

TEST_F(ResourceDialogTest, IconsAndCursorsComeFromTheModulesResources) {
  HICON icon = LoadIconA(module, "MainIcon");  // names ignore letter case
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconA(module, "MAINICON"), icon);  // one shared handle
  win32::ui::IconDetails d;
  ASSERT_TRUE(win32::ui::iconDetails(icon, &d));
  EXPECT_EQ(d.width, 32);  // the 32 x 32 image, not the 16 x 16 one
  EXPECT_FALSE(d.cursor);
  HCURSOR dropper = LoadCursorA(module, "ZQ_CURSOR_DROPPER");
  ASSERT_NE(dropper, nullptr);
  ASSERT_TRUE(win32::ui::iconDetails(dropper, &d));
  EXPECT_TRUE(d.cursor);
  EXPECT_EQ(d.width, 32);
  EXPECT_EQ(d.height, 32);
  EXPECT_EQ(d.hotspot.x, 2);
  EXPECT_EQ(d.hotspot.y, 29);
  EXPECT_TRUE(DestroyCursor(dropper));  // a shared cursor outlives DestroyCursor
  EXPECT_TRUE(win32::ui::iconDetails(LoadCursorW(module, u"zq_cursor_dropper"), &d));
  // Missing ones, and an icon asked for as a cursor, answer null.
  struct Missing {
    const char* name;
    bool cursor;
  } missing[] = {{"NO_SUCH", false}, {"NO_SUCH", true}, {"MAINICON", true}, {"ZQ_CURSOR_DROPPER", false}};
  // The last two entries name resources that exist, but as the other kind: icons and cursors are
  // looked up by type as well as by name.
  for (const Missing& m : missing) {
    SetLastError(0);
    EXPECT_EQ(m.cursor ? LoadCursorA(module, m.name) : LoadIconA(module, m.name), nullptr) << m.name;
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND) << m.name;
  }
  // Without a module only the system's predefined cursors can be found, and 123 is not one of
  // them.
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(123)), nullptr);
  SetCursor(dropper);
  EXPECT_EQ(GetCursor(), dropper);
}

TEST_F(ResourceDialogTest, WideEntryPointsConvertNamesAndTexts) {
  driver.run([] {
    // The action runs inside the modal loop started further down, so the active window is that
    // dialog.
    HWND d = GetActiveWindow();
    EXPECT_TRUE(SetDlgItemTextW(d, 1001, u"Gr\u00fc\u00dfe \u263A"));
    char narrow[64] = {};
    GetDlgItemTextA(d, 1001, narrow, sizeof narrow);
    // Narrow text is expected as UTF-8. The literal is split before the "e" because a hex escape
    // would otherwise take it in as one more digit.
    EXPECT_STREQ(narrow, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x98\xba");
    char16_t wide[64] = {};
    // The count is in UTF-16 units, 7 here, while the same text takes 11 bytes in the narrow
    // buffer.
    EXPECT_EQ(GetDlgItemTextW(d, 1001, wide, 64), 7u);
    EXPECT_EQ(std::u16string(wide), u"Gr\u00fc\u00dfe \u263A");
    EXPECT_EQ(GetDlgItemTextW(d, 4242, wide, 64), 0u);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(FindWindowW(u"#32770", u"Settings"), d);
  });
  driver.key(VK_ESCAPE);
  EXPECT_EQ(DialogBoxParamW(module, u"Settings", nullptr, endResourceOnButtons, 0), 20);
  // This call fails before any loop starts, so it needs no queued action.
  EXPECT_EQ(DialogBoxParamW(module, u"NO_SUCH", nullptr, endResourceOnButtons, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // The pointer holds the number 132 rather than a string, so the cast to the wide type changes
  // nothing.
  HWND modeless = CreateDialogParamW(module, reinterpret_cast<LPCWSTR>(MAKEINTRESOURCEA(132)), nullptr,
                                     endResourceOnButtons, 0);
  ASSERT_NE(modeless, nullptr);
  HWND child = CreateWindowExW(0, u"Static", u"\u00e9t\u00e9", WS_CHILD, 0, 0, 10, 10, modeless, nullptr, nullptr,
                               nullptr);
  char text[16] = {};
  GetWindowTextA(child, text, sizeof text);
  EXPECT_STREQ(text, "\xc3\xa9t\xc3\xa9");
  DestroyWindow(modeless);
}

}  // namespace
