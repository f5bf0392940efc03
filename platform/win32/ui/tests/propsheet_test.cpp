// Property sheets: pages from templates, their notifications in order, the
// sheet's buttons and messages, modeless sheets and the layout, driven as a
// user would.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/module.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"
#include "win32/ui/template.h"

using win32::ui::Target;

namespace {

// What a page answers, and what it and the sheet's callback did, one line each.
struct PageSpec {
  std::string name;
  // TRUE refuses to let the page be left; 0 allows it.
  LRESULT killActive = 0;
  // A PSNRET_ value; the default 0 accepts the changes.
  LRESULT apply = 0;
  LRESULT queryCancel = 0;
  // A value other than 0 ends the query there, and the sender gets it as the result.
  LRESULT siblings = 0;
  bool addHelp = false;
};

// Shared by the page procedure, the callbacks and the tests. Entries pile up in the order the
// sheet sends its messages, until expectLog or a test empties it.
std::vector<std::string> g_log;

std::string codeName(UINT code) {
  switch (code) {
    case PSN_SETACTIVE: return "setactive";
    case PSN_KILLACTIVE: return "killactive";
    case PSN_APPLY: return "apply";
    case PSN_RESET: return "reset";
    case PSN_HELP: return "help";
    case PSN_QUERYCANCEL: return "querycancel";
    // Notification codes are negative numbers held in an unsigned field, so the cast makes an
    // unlisted one readable: 0xFFFFFFFF is logged as -1.
    default: return std::to_string(static_cast<int>(code));
  }
}

// One procedure serves the three pages. What differs between them is in the PageSpec reached
// through the page record's lParam, so a test steers a page by changing its spec, even while the
// sheet is open.
INT_PTR CALLBACK pageProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* psp = reinterpret_cast<PROPSHEETPAGEA*>(lp);
    auto* spec = reinterpret_cast<PageSpec*>(psp->lParam);
    // Later messages don't carry the page record, so the spec's address is kept in the window for
    // them.
    SetWindowLongPtrA(h, DWLP_USER, psp->lParam);
    g_log.push_back(spec->name + " init");
    // Changes the record the sheet passed in, while the page is being made. The layout test relies
    // on the sheet looking at the flag after this point.
    if (spec->addHelp) psp->dwFlags |= PSP_HASHELP;
    return TRUE;
  }
  auto* spec = reinterpret_cast<PageSpec*>(GetWindowLongPtrA(h, DWLP_USER));
  // Messages sent before WM_INITDIALOG find no spec stored yet and are left to default handling.
  if (!spec) return FALSE;
  if (msg == WM_NOTIFY) {
    auto* n = reinterpret_cast<PSHNOTIFY*>(lp);
    EXPECT_EQ(n->hdr.hwndFrom, GetParent(h));
    std::string line = spec->name + " " + codeName(n->hdr.code);
    // The parameter tells the two buttons apart: 1 when OK applies and closes, 0 when Apply keeps
    // the sheet open.
    if (n->hdr.code == PSN_APPLY) line += " " + std::to_string(n->lParam);
    g_log.push_back(line);
    LRESULT r = n->hdr.code == PSN_KILLACTIVE ? spec->killActive
                : n->hdr.code == PSN_APPLY    ? spec->apply
                : n->hdr.code == PSN_QUERYCANCEL ? spec->queryCancel : 0;
    // A dialog procedure's own return value just says that the message was handled. The answer the
    // sheet acts on has to be stored here, and 0 is stored as well so that an earlier answer does
    // not linger.
    SetWindowLongPtrA(h, DWLP_MSGRESULT, r);
    return TRUE;
  }
  if (msg == PSM_QUERYSIBLINGS) {
    g_log.push_back(spec->name + " siblings " + std::to_string(wp) + " " + std::to_string(lp));
    SetWindowLongPtrA(h, DWLP_MSGRESULT, spec->siblings);
    return TRUE;
  }
  return FALSE;
}

// Serves both as the sheet's caption and as the name by which the driver and sheetWindow find it,
// so the two must stay the same.
constexpr const char* kCaption = "Scanner Properties";

// The tests queue driver actions first and then call PropertySheetA, which plays them while it
// blocks. Expectations inside run() therefore execute during that later call, in queue order, and
// changes to a spec made there affect the actions that follow.
class PropertySheetTest : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  HMODULE module = nullptr;
  // The page records point at these elements, so the vector must not grow or shrink after SetUp.
  std::vector<PageSpec> specs{{"general"}, {"scanner"}, {"paper"}};
  PROPSHEETPAGEA pages[3] = {};
  PROPSHEETHEADERA header{};
  Target sheet = Target::topLevel(kCaption);

  // Prepares a good three-page sheet without an Apply button. Tests alter the header, pages or
  // specs before they open it.
  void SetUp() override {
    g_log.clear();
    driver.setStallGrace(20);
    module = LoadLibraryA("uitestdlg");
    ASSERT_NE(module, nullptr);
    const char* names[] = {"PPG_GENERAL", "PPG_SCANNER", "PPG_PAPER"};
    for (int i = 0; i < 3; ++i) {
      pages[i].dwSize = sizeof(PROPSHEETPAGEA);
      pages[i].hInstance = module;
      pages[i].pszTemplate = names[i];
      pages[i].pfnDlgProc = pageProc;
      pages[i].lParam = reinterpret_cast<LPARAM>(&specs[static_cast<size_t>(i)]);
    }
    header.dwSize = sizeof header;
    // PSH_PROPSHEETPAGE says that the pages come as an array of records in ppsp, not as handles.
    // Tests that want the Apply button assign the flags anew without PSH_NOAPPLYNOW.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    header.hInstance = module;
    header.pszCaption = kCaption;
    header.nPages = 3;
    header.ppsp = pages;
  }
  void TearDown() override { FreeLibrary(module); }

  // Checks the log since the last look.
  void expectLog(std::vector<std::string> want) {
    EXPECT_EQ(g_log, want);
    // Emptied even after a mismatch, so one wrong step does not make the following checks fail
    // too.
    g_log.clear();
  }
  // Looks the window up afresh at each call and gives null once the sheet is gone, which tests use
  // to see that it closed.
  static HWND sheetWindow() { return win32::ui::findTopLevel(kCaption); }
  static HWND currentPage() {
    return reinterpret_cast<HWND>(SendMessageA(sheetWindow(), PSM_GETCURRENTPAGEHWND, 0, 0));
  }
  static std::string tabText(HWND tab, int i) {
    // Zeroed, so a tab that can't be read gives an empty string.
    char buf[64] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = buf;
    item.cchTextMax = sizeof buf;
    SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    return buf;
  }
  static RECT rectIn(HWND parent, HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    // Treats the rectangle as two points and converts them from screen coordinates, which the null
    // window stands for, to those of the parent.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
};

TEST_F(PropertySheetTest, PagesAreCreatedWhenFirstShownAndHearTheSwitchInOrder) {
  pages[1].dwFlags = PSP_USETITLE;
  pages[1].pszTitle = "Device";
  driver.run([&] {
    expectLog({"general init", "general setactive"});
    HWND tab = GetDlgItem(sheetWindow(), IDD_PROPSHEET_TAB);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tabText(tab, 0), "General");  // the template's caption
    EXPECT_EQ(tabText(tab, 1), "Device");   // PSP_USETITLE
    EXPECT_EQ(tabText(tab, 2), "Paper");
    EXPECT_EQ(GetParent(currentPage()), sheetWindow());
    EXPECT_TRUE(IsWindowVisible(currentPage()));
    EXPECT_FALSE(GetWindowLongA(currentPage(), GWL_STYLE) & WS_CAPTION);  // a child without its frame
  });
  // The old page must agree to go before the new one is even created, hence killactive ahead of
  // init.
  driver.selectTab(sheet, 1).run([&] {
    expectLog({"general killactive", "scanner init", "scanner setactive"});
    HWND tab = GetDlgItem(sheetWindow(), IDD_PROPSHEET_TAB);
    EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(GetDlgItem(currentPage(), 1002) != nullptr, true);  // the scanner page's check box
  });
  // Back to a page made before: no second WM_INITDIALOG; the others stay hidden.
  driver.selectTab(sheet, "General").run([&] {
    expectLog({"scanner killactive", "general setactive"});
    int shown = 0;
    // Walks the sheet's direct children and counts the visible ones of the dialog class, which are
    // pages. Buttons and the tab control have other classes.
    for (HWND c = GetWindow(sheetWindow(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      char cls[32] = {};
      GetClassNameA(c, cls, sizeof cls);
      if (std::string(cls) == "#32770" && IsWindowVisible(c)) ++shown;
    }
    EXPECT_EQ(shown, 1);
    specs[0].killActive = TRUE;  // the page refuses to be left
  });
  driver.selectTab(sheet, 2).run([&] {
    // A single line means the refusal stopped the switch early: the paper page was neither made
    // nor activated, and the tab selection is back at 0.
    expectLog({"general killactive"});
    EXPECT_EQ(SendMessageA(GetDlgItem(sheetWindow(), IDD_PROPSHEET_TAB), TCM_GETCURSEL, 0, 0), 0);
    EXPECT_NE(GetDlgItem(currentPage(), 1001), nullptr);  // still the general page's edit
    specs[0].killActive = 0;
  });
  driver.selectTab(sheet, "Paper").run([&] { expectLog({"general killactive", "paper init", "paper setactive"}); });
  // OK: the current page is left, then every page made applies, in order.
  driver.pressSheetButton(sheet, PSBTN_OK);
  // The queued actions run inside this call. It returns 1 after OK and 0 after Cancel.
  EXPECT_EQ(PropertySheetA(&header), 1);
  expectLog({"paper killactive", "general apply 1", "scanner apply 1", "paper apply 1"});
  EXPECT_EQ(sheetWindow(), nullptr);
}

TEST_F(PropertySheetTest, OkAndCancelAnswersKeepOrEndTheSheet) {
  // Starting at the second page leaves the first unmade, so the log begins with the scanner.
  header.nStartPage = 1;
  driver.run([&] { expectLog({"scanner init", "scanner setactive"}); });
  driver.selectTab(sheet, 2).run([&] {
    g_log.clear();
    specs[2].apply = PSNRET_INVALID_NOCHANGEPAGE;
  });
  // A page that keeps the sheet with PSNRET_INVALID_NOCHANGEPAGE: the current page stays.
  driver.selectTab(sheet, 0).pressSheetButton(sheet, PSBTN_OK).run([&] {
    // The first three entries belong to the tab switch, the rest to OK. Paper refuses last, after
    // the other two have applied, and the missing setactive shows that the sheet stayed on
    // general.
    expectLog({"paper killactive", "general init", "general setactive", "general killactive", "general apply 1",
               "scanner apply 1", "paper apply 1"});
    ASSERT_NE(sheetWindow(), nullptr);
    EXPECT_EQ(SendMessageA(GetDlgItem(sheetWindow(), IDD_PROPSHEET_TAB), TCM_GETCURSEL, 0, 0), 0);
    specs[2].apply = 0;
    specs[1].apply = PSNRET_INVALID;
  });
  // PSNRET_INVALID: the page that refused becomes current.
  driver.pressSheetButton(sheet, PSBTN_OK).run([&] {
    // Scanner's refusal ends the round, so paper is not asked this time, and scanner is activated
    // because the sheet moves to it.
    expectLog({"general killactive", "general apply 1", "scanner apply 1", "scanner setactive"});
    EXPECT_EQ(SendMessageA(GetDlgItem(sheetWindow(), IDD_PROPSHEET_TAB), TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(GetDlgItem(currentPage(), 1002) != nullptr, true);
    specs[1].queryCancel = TRUE;
  });
  // Cancel asks the current page only; a refusal keeps the sheet.
  driver.pressSheetButton(sheet, PSBTN_CANCEL).run([&] {
    expectLog({"scanner querycancel"});
    ASSERT_NE(sheetWindow(), nullptr);
    specs[1].queryCancel = 0;
  });
  // The close box is Cancel: every page made hears the reset.
  driver.close(sheet);
  EXPECT_EQ(PropertySheetA(&header), 0);
  // The current page is asked first and agrees. Then the three pages hear the reset in page order,
  // not in the order they were made.
  expectLog({"scanner querycancel", "general reset", "scanner reset", "paper reset"});
}

TEST_F(PropertySheetTest, EscapeCancelsAndApplyWaitsForAChange) {
  // Drops PSH_NOAPPLYNOW from the fixture's flags so that the Apply button is shown.
  header.dwFlags = PSH_PROPSHEETPAGE;
  driver.run([&] {
    g_log.clear();
    HWND apply = GetDlgItem(sheetWindow(), IDD_PROPSHEET_APPLYNOW);
    ASSERT_NE(apply, nullptr);
    EXPECT_TRUE(IsWindowVisible(apply));
    EXPECT_FALSE(IsWindowEnabled(apply));  // nothing changed yet
    SendMessageA(sheetWindow(), PSM_CHANGED, reinterpret_cast<WPARAM>(currentPage()), 0);
    EXPECT_TRUE(IsWindowEnabled(apply));
    SendMessageA(sheetWindow(), PSM_UNCHANGED, reinterpret_cast<WPARAM>(currentPage()), 0);
    EXPECT_FALSE(IsWindowEnabled(apply));
    SendMessageA(sheetWindow(), PSM_CHANGED, reinterpret_cast<WPARAM>(currentPage()), 0);
    // Sends the sheet's own window in place of a page. It must be ignored, or it would clear the
    // change that the real page has just reported.
    SendMessageA(sheetWindow(), PSM_UNCHANGED, reinterpret_cast<WPARAM>(sheetWindow()), 0);  // not a page of it
    EXPECT_TRUE(IsWindowEnabled(apply));
  });
  driver.selectTab(sheet, 1).pressSheetButton(sheet, PSBTN_APPLYNOW).run([&] {
    // The first three entries are the tab switch. Apply then asks the current page to be left and
    // applies the two pages made so far; paper was never shown and hears nothing.
    expectLog({"general killactive", "scanner init", "scanner setactive", "scanner killactive", "general apply 0",
               "scanner apply 0"});
    ASSERT_NE(sheetWindow(), nullptr);  // Apply keeps the sheet
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheetWindow(), IDD_PROPSHEET_APPLYNOW)));
  });
  driver.key(VK_ESCAPE);
  EXPECT_EQ(PropertySheetA(&header), 0);
  expectLog({"scanner querycancel", "general reset", "scanner reset"});
}

TEST_F(PropertySheetTest, CallbackSeesTheSheetWithItsTabsBeforeAnyPage) {
  // Static because the callback has to be a plain function pointer, and a lambda that captures
  // can't become one.
  static std::vector<std::string> calls;
  calls.clear();
  header.dwFlags |= PSH_USECALLBACK;
  header.pfnCallback = [](HWND h, UINT msg, LPARAM lp) -> int {
    if (msg == PSCB_PRECREATE) {
      // At this stage there is no window, and lParam points to the sheet's dialog template in
      // memory. Reading it back shows that the caption is already in it.
      auto* data = reinterpret_cast<const uint8_t*>(lp);
      auto t = win32::ui::readDialogTemplate(data, win32::ui::dialogTemplateSize(data, 1u << 20));
      calls.push_back(std::string("precreate ") + (h ? "window" : "none") + " " + (t ? t->title : "?"));
      return 0;
    }
    if (msg != PSCB_INITIALIZED) return 0;
    HWND tab = reinterpret_cast<HWND>(SendMessageA(h, PSM_GETTABCONTROL, 0, 0));
    // Records the state at this moment: three tabs, no current page and an empty log, so no page
    // has been created yet.
    calls.push_back("initialized tabs=" + std::to_string(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0)) +
                    " page=" + std::to_string(SendMessageA(h, PSM_GETCURRENTPAGEHWND, 0, 0)) +
                    " log=" + std::to_string(g_log.size()));
    // A translation of the tab texts, as a caller does here.
    char text[] = "Allgemein";
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    // Sent before the first page exists. The queued check then finds the new text, so later steps
    // of the sheet's start must not write the tab texts again.
    SendMessageA(tab, TCM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return 0;
  };
  driver.run([&] {
    EXPECT_EQ(tabText(GetDlgItem(sheetWindow(), IDD_PROPSHEET_TAB), 0), "Allgemein");
  });
  driver.pressSheetButton(sheet, PSBTN_CANCEL);
  EXPECT_EQ(PropertySheetA(&header), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"precreate none Scanner Properties", "initialized tabs=3 page=0 log=0"}));
}

TEST_F(PropertySheetTest, LayoutPutsPagesInTheTabAreaAndButtonsInARowAtTheBottomRight) {
  // Without PSH_NOAPPLYNOW and with PSH_HASHELP the row has four buttons. The fixture's default
  // would hide two of them.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_HASHELP;
  pages[1].dwFlags = PSP_HASHELP;
  specs[2].addHelp = true;  // the page adds PSP_HASHELP to its record when it is made
  driver.run([&] {
    HWND s = sheetWindow();
    HWND tab = reinterpret_cast<HWND>(SendMessageA(s, PSM_GETTABCONTROL, 0, 0));
    ASSERT_EQ(tab, GetDlgItem(s, 12320));
    RECT t = rectIn(s, tab);
    RECT client{};
    GetClientRect(s, &client);
    // The page sits in the tab control's display area.
    RECT area = t;
    // FALSE converts a window rectangle to the display area inside it, changing the rectangle in
    // place.
    SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    RECT page = rectIn(s, currentPage());
    EXPECT_EQ(page.left, area.left);
    EXPECT_EQ(page.top, area.top);
    EXPECT_LE(page.right, area.right);
    EXPECT_LE(page.bottom, area.bottom);
    // The display area holds the largest page (PPG_SCANNER: 200 x 120 units = 300 x 195
    // pixels), and the tab control is as wide as the row of four buttons.
    EXPECT_EQ(area.bottom - area.top, 195);
    // That is 318 pixels, more than the 300 of the widest page, so here the buttons set the width
    // and the page need not reach the area's right edge.
    EXPECT_EQ(t.right - t.left, 4 * 75 + 3 * 6);
    // OK, Cancel, Apply, Help: one row under the tab control, the last ending at its right edge.
    int ids[] = {IDOK, IDCANCEL, IDD_PROPSHEET_APPLYNOW, IDHELP};
    RECT b[4];
    for (int i = 0; i < 4; ++i) {
      HWND button = GetDlgItem(s, ids[i]);
      ASSERT_NE(button, nullptr) << ids[i];
      EXPECT_TRUE(IsWindowVisible(button)) << ids[i];
      b[i] = rectIn(s, button);
      EXPECT_EQ(b[i].top, b[0].top);
      EXPECT_EQ(b[i].bottom - b[i].top, b[0].bottom - b[0].top);
    }
    EXPECT_GT(b[0].top, t.bottom);
    EXPECT_EQ(b[3].right, t.right);
    // Taken from the first pair and then required of the other two, so the row is evenly spaced
    // without fixing the distance here.
    int gap = b[1].left - b[0].right;
    EXPECT_GT(gap, 0);
    EXPECT_EQ(b[2].left - b[1].right, gap);
    EXPECT_EQ(b[3].left - b[2].right, gap);
    EXPECT_EQ(client.bottom - b[0].bottom, t.left);  // the same margin below as around the tab control
    EXPECT_EQ(client.right - t.right, t.left);
    char ok[16] = {};
    GetDlgItemTextA(s, IDOK, ok, sizeof ok);
    EXPECT_STREQ(ok, "OK");
    // Help follows the current page's PSP_HASHELP.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(s, IDHELP)));
  });
  driver.selectTab(sheet, 1).run([&] { EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheetWindow(), IDHELP))); });
  driver.selectTab(sheet, 2).run([&] {
    // This page sets its flag while being created, so the sheet must read the page record after
    // WM_INITDIALOG and not rely on a copy made earlier.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheetWindow(), IDHELP)));
    g_log.clear();
  });
  driver.pressSheetButton(sheet, PSBTN_HELP).run([&] { expectLog({"paper help"}); });
  driver.pressSheetButton(sheet, PSBTN_CANCEL);
  EXPECT_EQ(PropertySheetA(&header), 0);
}

TEST_F(PropertySheetTest, WithoutApplyAndHelpOkAndCancelEndTheRow) {
  // The fixture's default flags apply. The two unused buttons still exist but are hidden, so
  // Cancel is the one that has to line up with the tab control's right edge.
  driver.run([&] {
    HWND s = sheetWindow();
    RECT t = rectIn(s, GetDlgItem(s, IDD_PROPSHEET_TAB));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(s, IDD_PROPSHEET_APPLYNOW)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(s, IDHELP)));
    EXPECT_EQ(rectIn(s, GetDlgItem(s, IDCANCEL)).right, t.right);
  });
  driver.pressSheetButton(sheet, PSBTN_APPLYNOW);
  // The driver's exception travels out through PropertySheetA. The sheet's window must be gone
  // afterwards even though no button ended it.
  EXPECT_THROW(PropertySheetA(&header), win32::ui::StallError);  // a hidden button cannot be pressed
  driver.clearActions();
  EXPECT_EQ(sheetWindow(), nullptr);
}

TEST_F(PropertySheetTest, QuerySiblingsReachesEveryPageMadeAndCancelToCloseLeavesOnlyClose) {
  static WNDPROC previous = nullptr;
  header.dwFlags |= PSH_USECALLBACK;
  // A caller that subclasses the sheet and asks the pages as the sheet goes.
  header.pfnCallback = [](HWND h, UINT msg, LPARAM) -> int {
    if (msg != PSCB_INITIALIZED) return 0;
    // Saved before the replacement goes in, because the new procedure passes each message on to
    // it.
    previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(h, GWLP_WNDPROC));
    SetWindowLongPtrA(h, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                        // The query runs before its line is added, so the pages' own entries come
                        // ahead of the answer. It also needs the pages to be alive still while the
                        // sheet is being destroyed.
                        if (m == WM_DESTROY) g_log.push_back("destroy answer " + std::to_string(SendMessageA(w, PSM_QUERYSIBLINGS, 2, 0)));
                        return CallWindowProcA(previous, w, m, wp, lp);
                      }));
    return 0;
  };
  driver.selectTab(sheet, 2).run([&] {
    g_log.clear();
    // Every page made hears it, in order, until one answers.
    EXPECT_EQ(SendMessageA(sheetWindow(), PSM_QUERYSIBLINGS, 5, 6), 0);
    // The tab went straight from the first page to the third, so scanner was never made and is
    // skipped.
    expectLog({"general siblings 5 6", "paper siblings 5 6"});
    specs[0].siblings = 9;
    EXPECT_EQ(SendMessageA(sheetWindow(), PSM_QUERYSIBLINGS, 1, 0), 9);
    // General's 9 ends the query, so paper is not asked.
    expectLog({"general siblings 1 0"});
    specs[0].siblings = 0;

    SendMessageA(sheetWindow(), PSM_CANCELTOCLOSE, 0, 0);
    char ok[16] = {};
    GetDlgItemTextA(sheetWindow(), IDOK, ok, sizeof ok);
    EXPECT_STREQ(ok, "Close");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheetWindow(), IDCANCEL)));
  });
  // Escape and the close box no longer cancel.
  driver.key(VK_ESCAPE).close(sheet).run([&] {
    EXPECT_TRUE(g_log.empty());
    ASSERT_NE(sheetWindow(), nullptr);
  });
  driver.pressSheetButton(sheet, PSBTN_OK);
  EXPECT_EQ(PropertySheetA(&header), 1);
  // OK still works under its new label and returns 1. The two siblings entries come from the query
  // sent during WM_DESTROY, and both pages answer 0.
  expectLog({"paper killactive", "general apply 1", "paper apply 1", "general siblings 2 0", "paper siblings 2 0",
             "destroy answer 0"});
}

TEST_F(PropertySheetTest, ModelessSheetAnswersItsWindowAndStaysAfterOk) {
  HWND owner = CreateWindowExA(0, "#32770", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 600, 500, nullptr, nullptr, nullptr,
                               nullptr);
  header.dwFlags |= PSH_MODELESS;
  header.hwndParent = owner;
  // With PSH_MODELESS the call returns at once, and its result is the sheet's window instead of 1
  // or 0.
  auto h = reinterpret_cast<HWND>(PropertySheetA(&header));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h, sheetWindow());
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(IsWindowEnabled(owner));  // not modal
  EXPECT_EQ(GetWindow(h, GW_OWNER), owner);
  expectLog({"general init", "general setactive"});
  // Centred on the owner.
  RECT o{}, r{};
  GetWindowRect(owner, &o);
  GetWindowRect(h, &r);
  // Halving whole numbers can round the two centres differently, hence the tolerance of one pixel.
  EXPECT_NEAR((r.left + r.right) / 2, (o.left + o.right) / 2, 1);

  specs[0].apply = PSNRET_INVALID_NOCHANGEPAGE;  // as a modeless caller keeps its sheet after applying
  // No call blocks for a modeless sheet, so the test pumps messages itself. The quit message ends
  // that loop once the button press has been handled.
  driver.pressSheetButton(sheet, PSBTN_OK).run([] { PostQuitMessage(0); });
  MSG m;
  // IsDialogMessage goes first so that the sheet gets its keyboard handling; what it doesn't take
  // is dispatched as usual.
  while (GetMessageA(&m, nullptr, 0, 0))
    if (!IsDialogMessageA(h, &m)) DispatchMessageA(&m);
  expectLog({"general killactive", "general apply 1"});
  // The refused OK leaves the sheet in use, so it still has a current page.
  EXPECT_NE(SendMessageA(h, PSM_GETCURRENTPAGEHWND, 0, 0), 0);

  specs[0].apply = 0;
  driver.pressSheetButton(sheet, PSBTN_OK).run([] { PostQuitMessage(0); });
  while (GetMessageA(&m, nullptr, 0, 0))
    if (!IsDialogMessageA(h, &m)) DispatchMessageA(&m);
  expectLog({"general killactive", "general apply 1"});
  // Ended: no current page; the window stays for its owner to destroy.
  EXPECT_TRUE(IsWindow(h));
  // This 0 is how a modeless caller learns that the sheet has ended and that it must destroy the
  // window.
  EXPECT_EQ(SendMessageA(h, PSM_GETCURRENTPAGEHWND, 0, 0), 0);
  DestroyWindow(h);
  EXPECT_FALSE(IsWindow(h));
  DestroyWindow(owner);
}

TEST_F(PropertySheetTest, BadHeadersFailAndPagesWithoutATemplateAreLeftOut) {
  // Each case spoils one thing in an otherwise good sheet, so a failure can be put down to that
  // change.
  struct Case {
    const char* what;
    std::function<void(PROPSHEETHEADERA&, PROPSHEETPAGEA*)> change;
  } cases[] = {
      {"small header", [](PROPSHEETHEADERA& h, PROPSHEETPAGEA*) { h.dwSize = 12; }},
      {"no pages", [](PROPSHEETHEADERA& h, PROPSHEETPAGEA*) { h.nPages = 0; }},
      {"too many pages", [](PROPSHEETHEADERA& h, PROPSHEETPAGEA*) { h.nPages = MAXPROPPAGES + 1; }},
      {"page handles", [](PROPSHEETHEADERA& h, PROPSHEETPAGEA*) { h.dwFlags &= ~PSH_PROPSHEETPAGE; }},
      {"small page", [](PROPSHEETHEADERA&, PROPSHEETPAGEA* p) { p[1].dwSize = 8; }},
      {"no template at all",
       [](PROPSHEETHEADERA&, PROPSHEETPAGEA* p) {
         for (int i = 0; i < 3; ++i) p[i].pszTemplate = "NO_SUCH_PAGE";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PROPSHEETHEADERA h = header;
    // Fresh copies for each case, with the header pointed at the copied pages. Otherwise one
    // case's damage would carry over, or a change to a page would not reach the call.
    PROPSHEETPAGEA p[3] = {pages[0], pages[1], pages[2]};
    h.ppsp = p;
    c.change(h, p);
    // Cleared first, so a value other than 0 afterwards was set during the call.
    SetLastError(0);
    EXPECT_EQ(PropertySheetA(&h), -1);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_TRUE(g_log.empty());
  }
  EXPECT_EQ(PropertySheetA(nullptr), -1);

  // One page without its template: the sheet shows the others.
  pages[1].pszTemplate = "NO_SUCH_PAGE";
  driver.run([&] {
    HWND tab = GetDlgItem(sheetWindow(), IDD_PROPSHEET_TAB);
    // The page that could not be loaded gets no tab at all, and paper moves up from index 2 to
    // index 1.
    EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(tabText(tab, 1), "Paper");
  });
  driver.pressSheetButton(sheet, PSBTN_OK);
  EXPECT_EQ(PropertySheetA(&header), 1);
}

TEST_F(PropertySheetTest, PagesFromTemplatesInMemoryAndTheModuleExport) {
  // A page template given by address (PSP_DLGINDIRECT), chosen as the start page by its title.
  win32::ui::DialogTemplate t;
  // The caption style is there for the title, which becomes the tab text and is also what the
  // start page is found by.
  t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
  t.title = "Memory";
  t.pointSize = 8;
  t.face = "MS Sans Serif";
  t.cx = 100;
  t.cy = 50;
  win32::ui::DialogItem edit;
  edit.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  edit.x = edit.y = 4;
  edit.cx = 60;
  edit.cy = 12;
  edit.id = 77;
  edit.cls = win32::ui::NameOrOrdinal::number(0x81);
  t.items.push_back(edit);
  // The page record points into this buffer, so it has to stay alive and unchanged until the sheet
  // has closed.
  std::vector<uint8_t> bytes = win32::ui::writeDialogTemplate(t);
  // The record keeps its procedure and its lParam, so this page still logs as paper although its
  // tab says Memory.
  pages[2].dwFlags = PSP_DLGINDIRECT;
  pages[2].pResource = reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data());
  header.dwFlags |= PSH_USEPSTARTPAGE;
  header.pStartPage = "Memory";

  HMODULE comctl = LoadLibraryA("comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  using Sheet = INT_PTR (*)(LPCPROPSHEETHEADERA);
  // Calls the function through the module's export table, as a program that binds it at run time
  // would, so the lookup is tested along with the sheet.
  auto bound = reinterpret_cast<Sheet>(GetProcAddress(comctl, "PropertySheetA"));
  ASSERT_NE(bound, nullptr);
  driver.run([&] {
    // General does not appear, since a start page chosen by title is made without the first page
    // being shown before it.
    expectLog({"paper init", "paper setactive"});
    EXPECT_NE(GetDlgItem(currentPage(), 77), nullptr);
    EXPECT_EQ(tabText(GetDlgItem(sheetWindow(), IDD_PROPSHEET_TAB), 2), "Memory");
  });
  driver.pressSheetButton(sheet, PSBTN_CANCEL);
  EXPECT_EQ(bound(&header), 0);
  expectLog({"paper querycancel", "paper reset"});
  FreeLibrary(comctl);
}

}  // namespace
