// Property sheets of the test driver module driven as a user drives them:
// the order of the handler calls, the sheet's buttons, the dialog flags, the
// page templates and titles, the caption, and the tag transaction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogfixture.h"
#include "sdklib/dialogs.h"
#include "sdklib/stdtags.h"
#include "sdklib/tooltips.h"
#include "win32/keys.h"
#include "win32/ui/commctrl.h"

namespace {

using sdktest::ControlDialog;
using win32::ui::Target;
using Calls = std::vector<std::string>;

// Opens property sheets of the test driver module and works them as a user would, checking which
// handlers run, what the tags hold afterwards and what the call returns. The call that shows a
// sheet does not return until the sheet closes, so a script is queued before it and runs inside
// the sheet's message loop. Steps that depend on an earlier one are queued in turn from the
// script, and the last has to close the sheet. Handler names gather in control->handlers and the
// messages sent to the module's callback in extensionCalls; both are emptied between stages to
// compare just what is new.
typedef int32_t (*SheetProc)(SDKDriverBaseC*, HWND, const char*, const char*, uint32_t);
// The ids returned end with a zero, which is where the reader of the list stops.
typedef const int32_t* (*PageListProc)(SDKDriverBaseC*, uint32_t);
typedef void (*CaptionProc)(SDKDriverBaseC*, const char*, char*, int32_t);

// Global because the callback below is a plain function and has no fixture to write to. SetUp
// empties it for each test.
std::vector<intptr_t> extensionCalls;
int32_t Extension(intptr_t, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  // Just the last parameter is kept, and just for this message with 273 in lParam1; other messages
  // are answered with 0 and leave no entry.
  if (message == VYX_DRV_CORE_MSG && lParam1 == 273) extensionCalls.push_back(lParam2);
  return 0;
}

constexpr const char* kPages = "PPG_GENERAL|PPG_LAYOUT|PPG_IMAGEPROCESSING_BIN";

class Sheet : public ControlDialog {
 protected:
  void SetUp() override {
    ControlDialog::SetUp();
    // Ends what the base class began, as the sheets here are opened from a driver without it.
    // TearDown begins it again before the base class cleans up.
    end(driver());
    sheetProc = Export<SheetProc>("SDKTestPropertySheet");
    ASSERT_NE(sheetProc, nullptr);
    extensionCalls.clear();
    *driver()->GetModuleRecord() = VyxModuleStruct{&Extension, 0x77};
  }
  void TearDown() override {
    // Handlers set by a test may refer to its local variables, which are gone by the time TearDown
    // runs.
    control->onHandler.clear();
    *driver()->GetModuleRecord() = VyxModuleStruct{};
    begin(driver());
    ControlDialog::TearDown();
  }
  int32_t Show(const char* pages, uint32_t flags, std::function<void()> script) {
    // Queued first because sheetProc blocks. If no window is active the assertion leaves this
    // lambda alone, and the script does not run.
    ui.run([this, script] {
      dialog = GetActiveWindow();
      ASSERT_NE(dialog, nullptr);
      script();
    });
    // Emptied just before the call, so the list a script sees starts with the sheet's own open
    // handler.
    control->handlers.clear();
    return sheetProc(driver(), nullptr, "Test sheet", pages, flags);
  }
  // A control of the page shown.
  HWND PageInner(int id) const {
    HWND page = reinterpret_cast<HWND>(SendMessageA(dialog, PSM_GETCURRENTPAGEHWND, 0, 0));
    // The id belongs to a holder window on the page, and the control to click or read is its first
    // child. The result is null if the holder is missing or has no child.
    return GetWindow(GetDlgItem(page, id), GW_CHILD);
  }
  // Hands over the calls and empties the list, so the next comparison covers just what ran in
  // between.
  Calls Take() {
    Calls calls = control->handlers;
    control->handlers.clear();
    return calls;
  }
  int Tab() const {
    return static_cast<int>(SendMessageA(reinterpret_cast<HWND>(SendMessageA(dialog, PSM_GETTABCONTROL, 0, 0)),
                                         TCM_GETCURSEL, 0, 0));
  }
  std::string TabText(int index) const {
    HWND tab = reinterpret_cast<HWND>(SendMessageA(dialog, PSM_GETTABCONTROL, 0, 0));
    char text[128] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    return text;
  }
  void Button(int id) {
    // Both steps are queued, so Button returns before the click happens. Its effect can be checked
    // only in an action queued after it.
    ui.run([this, id] { ASSERT_NE(GetDlgItem(dialog, id), nullptr) << id; });
    ui.run([this, id] { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); });
  }

  SheetProc sheetProc = nullptr;
};

TEST_F(Sheet, HandlersRunInTheirOrder) {
  const int32_t answer = Show(kPages, 0, [this] {
    // The first page: the sheet's open handler, then the page's.
    EXPECT_EQ(control->handlers, (Calls{"OnSDKDialogOpen", "PPG_GENERAL_start", "Activate:PPG_GENERAL",
                                        "PPG_GENERAL_activate"}));
    control->handlers.clear();
    ui.selectTab(Target::window(dialog), 1);
    ui.run([this] {
      EXPECT_EQ(Take(), (Calls{"KillActive:PPG_GENERAL", "PPG_GENERAL_killactive", "PPG_LAYOUT_start",
                               "Activate:PPG_LAYOUT", "PPG_LAYOUT_activate"}));
      // A nonzero answer refuses to let the page go. It is set after the first switch has been
      // checked, so it affects the next one.
      control->answers["PPG_LAYOUT_killactive"] = 1;
    });
    // A page whose kill-active handler refuses keeps the user.
    ui.selectTab(Target::window(dialog), 2);
    ui.run([this] {
      // The third page shows neither start nor activate, and the tab selection is back at 1.
      EXPECT_EQ(Take(), (Calls{"KillActive:PPG_LAYOUT", "PPG_LAYOUT_killactive"}));
      EXPECT_EQ(Tab(), 1);
      // The page may be left again, and the refusal moves to the exit handler of the first page,
      // which is not the one shown when OK is pressed.
      control->answers["PPG_LAYOUT_killactive"] = 0;
      control->answers["PPG_GENERAL_exit"] = 1;
    });
    // OK refused by a page's exit handler: every page's exit (shown or not),
    // then the sheet's close; the sheet stays.
    ui.pressSheetButton(Target::window(dialog), PSBTN_OK);
    ui.run([this] {
      const Calls calls = Take();
      // The next line takes four elements from the front, so a shorter list must stop here. Calls
      // after those four are not compared.
      ASSERT_GE(calls.size(), 4u);
      EXPECT_EQ(Calls(calls.begin(), calls.begin() + 4),
                (Calls{"PPG_GENERAL_exit(none)", "PPG_LAYOUT_exit(none)", "PPG_IMAGEPROCESSING_BIN_exit(none)",
                       "OnSDKDialogClose"}));
      EXPECT_TRUE(IsWindow(dialog));
      // Shift goes down in the same action that checks the refusal, so the first press of OK ran
      // without it and the second runs with it.
      win32::setKeyDown(VK_SHIFT, true);
    });
    // Shift held overrides the refusal.
    ui.pressSheetButton(Target::window(dialog), PSBTN_OK);
  });
  // The simulated key state does not belong to the sheet and would otherwise stay down for later
  // tests.
  win32::setKeyDown(VK_SHIFT, false);
  EXPECT_EQ(answer, 0);
  // Before the sheet, then an accepted close at each press.
  EXPECT_EQ(extensionCalls, (std::vector<intptr_t>{272, 1, 1}));
  EXPECT_EQ(driver()->m_lDialogCount, 0);
}

// A control of a page notifies the page too (a list view of its rows), here
// before the sheet's first notice: the notice is not the sheet's, so the
// sheet is still found by its own (the page is activated and left through
// its handlers) and the control keeps its window data.
TEST_F(Sheet, APageControlsNoticeIsNotTheSheets) {
  HWND child = nullptr;
  // Runs inside the page's start handler, so the notice arrives while the page is still being set
  // up.
  control->onHandler["PPG_GENERAL_start"] = [&child](HWND page) {
    child = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 10, 10, page, nullptr, nullptr, nullptr);
    // A recognisable value in the control's window data; if the page took the sender for the sheet
    // and stored something there, the later check would see it.
    SetWindowLongPtrA(child, GWLP_USERDATA, 0x5eed);
    NMHDR notice{};
    notice.hwndFrom = child;
    notice.code = LVN_INSERTITEM;
    SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice));
  };
  Show(kPages, 0, [this, &child] {
    EXPECT_EQ(control->handlers, (Calls{"OnSDKDialogOpen", "PPG_GENERAL_start", "Activate:PPG_GENERAL",
                                        "PPG_GENERAL_activate"}));
    EXPECT_EQ(GetWindowLongPtrA(child, GWLP_USERDATA), 0x5eed);
    control->handlers.clear();
    ui.selectTab(Target::window(dialog), 1);
    ui.run([this] {
      EXPECT_EQ(Take(), (Calls{"KillActive:PPG_GENERAL", "PPG_GENERAL_killactive", "PPG_LAYOUT_start",
                               "Activate:PPG_LAYOUT", "PPG_LAYOUT_activate"}));
      EXPECT_EQ(Tab(), 1);
    });
    ui.pressSheetButton(Target::window(dialog), PSBTN_CANCEL);
  });
  // The handler holds a reference to the local child, so it is dropped while that variable still
  // exists.
  control->onHandler.clear();
}

TEST_F(Sheet, ButtonsCancelAndTheCloseBox) {
  Tag("OnOff")->SetAscii("Off");
  // 0x200 adds the Copy button that is pressed below, and 0x4 makes Cancel come back as an error
  // code; the second sheet, without it, returns 0.
  const int32_t answer = Show(kPages, 0x200 | 0x4, [this] {
    Take();
    // Turns the tag from Off to On, so that the Default button has something to put back.
    ui.run([this] { SendMessageA(PageInner(301), BM_CLICK, 0, 0); });
    ui.run([this] { EXPECT_EQ(Ascii("OnOff"), "On"); });
    Button(SDK_ID_COPY);
    Button(SDK_ID_DEFAULT);
    ui.run([this] {
      EXPECT_EQ(Take(), (Calls{"OnCopyButton:PPG_GENERAL", "ResetToDefaults:PPG_GENERAL"}));
      EXPECT_EQ(Ascii("OnOff"), "Off") << "Default sets every tag to its default";
      SendMessageA(dialog, WM_COMMAND, IDHELP, 0);
      EXPECT_EQ(Take(), (Calls{"ShowHelp:PPG_GENERAL"}));
      // Titles and topics from "Title,TOPIC" captions.
      EXPECT_EQ(TabText(0), "General");
      EXPECT_EQ(TabText(1), "Layout");
      EXPECT_EQ(TabText(2), "Image Processing");
    });
    ui.selectTab(Target::window(dialog), 2);
    ui.run([this] {
      Take();
      SendMessageA(dialog, WM_COMMAND, IDHELP, 0);
      EXPECT_EQ(Take(), (Calls{"ShowHelp:PPG_IMAGEPROCESSING"}));
      // Default has just set the tag to Off, the value it had before the sheet. It is changed once
      // more so that the restore on Cancel can be seen.
      Tag("OnOff")->SetAscii("On");
    });
    ui.pressSheetButton(Target::window(dialog), PSBTN_CANCEL);
  });
  EXPECT_EQ(answer, VYX_ERR_CANCEL) << "flag 0x4";
  Calls calls = Take();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 4),
            (Calls{"PPG_GENERAL_exitcancel(none)", "PPG_LAYOUT_exitcancel(none)",
                   "PPG_IMAGEPROCESSING_BIN_exitcancel(none)", "OnSDKDialogCancel"}));
  EXPECT_EQ(Ascii("OnOff"), "Off") << "Cancel restores";
  // A cancelled sheet reports 2 where an accepted one reports 1; the 272 comes first in both.
  EXPECT_EQ(extensionCalls, (std::vector<intptr_t>{272, 2}));

  // The close box runs the pages' exit-cancel handlers only.
  extensionCalls.clear();
  EXPECT_EQ(Show(kPages, 0,
                 [this] {
                   Take();
                   ui.close(Target::window(dialog));
                 }),
            0);
  calls = Take();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3),
            (Calls{"PPG_GENERAL_exitcancel(none)", "PPG_LAYOUT_exitcancel(none)",
                   "PPG_IMAGEPROCESSING_BIN_exitcancel(none)"}));
  // The whole list is searched, since the cancel handler could also come after the three entries
  // compared above.
  for (const std::string& call : calls) EXPECT_NE(call, "OnSDKDialogCancel");
  EXPECT_EQ(extensionCalls, (std::vector<intptr_t>{272}));
}

TEST_F(Sheet, DialogFlags) {
  // 0x100 takes the Default button away, 0x200 adds Copy, 0x4000 shows Apply and 0x400 opens the
  // second page.
  struct Case {
    uint32_t flags;
    bool defaultButton, copyButton, apply;
    int startTab;
  } cases[] = {{0, true, false, false, 0},
               {0x100, false, false, false, 0},
               {0x200, true, true, false, 0},
               {0x4000, true, false, true, 0},
               {0x400, true, false, false, 1}};
  for (const Case& c : cases) {
    Show(kPages, c.flags, [this, c] {
      EXPECT_EQ(GetDlgItem(dialog, SDK_ID_DEFAULT) != nullptr, c.defaultButton) << c.flags;
      EXPECT_EQ(GetDlgItem(dialog, SDK_ID_COPY) != nullptr, c.copyButton) << c.flags;
      HWND apply = GetDlgItem(dialog, 12321);
      // Apply may exist and be hidden, so its visibility is compared and not merely its presence.
      EXPECT_EQ(apply && IsWindowVisible(apply), c.apply) << c.flags;
      EXPECT_EQ(Tab(), c.startTab) << c.flags;
      ui.pressSheetButton(Target::window(dialog), PSBTN_CANCEL);
    });
  }
  // The order of the bottom buttons.
  auto pageList = Export<PageListProc>("SDKTestPageList");
  auto list = [&](uint32_t flags) {
    std::vector<int32_t> ids;
    for (const int32_t* p = pageList(driver(), flags); *p; ++p) ids.push_back(*p);
    return ids;
  };
  // 8466 is no button but parts the left group from the right: 6 is Default and 7 Copy on one
  // side, 1 and 2 are OK and Cancel on the other.
  EXPECT_EQ(list(0), (std::vector<int32_t>{6, 8466, 1, 2}));
  EXPECT_EQ(list(0x100 | 0x200 | 0x4000), (std::vector<int32_t>{7, 8466, 1, 2, 12321}));
  driver()->m_Help.Enable(true);
  driver()->m_Help.SetFlags(SDK_HELP_HTML);
  // Help, id 9, needs both the flag 0x2000 and enabled help; with help turned off the same flag
  // adds nothing.
  EXPECT_EQ(list(0x2000), (std::vector<int32_t>{6, 8466, 1, 2, 9}));
  driver()->m_Help.Enable(false);
  EXPECT_EQ(list(0x2000), (std::vector<int32_t>{6, 8466, 1, 2}));
}

TEST_F(Sheet, OkRemembersThePageAndKeepsTheValues) {
  Tag("OnOff")->SetAscii("Off");
  Show(kPages, 0, [this] {
    ui.run([this] { SendMessageA(PageInner(301), BM_CLICK, 0, 0); });
    ui.selectTab(Target::window(dialog), 2);
    ui.pressSheetButton(Target::window(dialog), PSBTN_OK);
  });
  EXPECT_EQ(Ascii("OnOff"), "On");
  // The next sheet opens on the page of the last OK; without the
  // transaction a cancelled sheet leaves the values.
  Show(kPages, 0x20, [this] {
    EXPECT_EQ(Tab(), 2);
    Tag("OnOff")->SetAscii("Off");
    ui.pressSheetButton(Target::window(dialog), PSBTN_CANCEL);
  });
  EXPECT_EQ(Ascii("OnOff"), "Off");
  // Leaves by OK on the first page, so that the remembered page is the first one again and not
  // page 2.
  Show(kPages, 0, [this] {
    ui.selectTab(Target::window(dialog), 0);
    ui.pressSheetButton(Target::window(dialog), PSBTN_OK);
  });
}

// A sheet left without OK leaves the profile as it was before it: the mark
// that the settings differ from the selected profile's file goes with the
// values; OK keeps both.
TEST_F(Sheet, LeavingWithoutOkClearsTheProfilesModifiedMark) {
  auto* profile = dynamic_cast<SDKTagProfileNameSelectC*>(driver()->m_pProfileNameSelectTag);
  ASSERT_NE(profile, nullptr);
  enum Leave { kOk, kCancel, kCloseBox };
  struct Case {
    Leave leave;
    uint32_t flags;
    uint8_t modified;
  } cases[] = {{kCancel, 0, 0}, {kCloseBox, 0, 0}, {kOk, 0, 1},
               // Without the transaction nothing is put back, the mark neither.
               {kCancel, 0x20, 1}};
  for (const Case& c : cases) {
    // The mark is 0 when the sheet opens and becomes 1 in an action while it is showing, so a
    // final 0 means that the earlier state was put back.
    profile->SetModified(0);
    Show(kPages, c.flags, [this, profile, c] {
      ui.run([profile] { profile->SetModified(1); });
      if (c.leave == kCloseBox)
        ui.close(Target::window(dialog));
      else
        ui.pressSheetButton(Target::window(dialog), c.leave == kOk ? PSBTN_OK : PSBTN_CANCEL);
    });
    EXPECT_EQ(profile->IsModified(), c.modified) << c.leave << " flags " << c.flags;
  }
  // The last row ends with the mark set, so it is cleared for what follows.
  profile->SetModified(0);
}

TEST_F(Sheet, TheModelsPageTemplateNamesItsHandlers) {
  // The list says PPG_MODEL, but the handlers carry the name of the template found for the model,
  // PPG_MODEL_150.
  Show("PPG_MODEL|PPG_GENERAL", 0, [this] {
    EXPECT_EQ(Take(), (Calls{"OnSDKDialogOpen", "PPG_MODEL_150_start", "Activate:PPG_MODEL_150",
                             "PPG_MODEL_150_activate"}));
    EXPECT_EQ(TabText(0), "Model");
    ui.pressSheetButton(Target::window(dialog), PSBTN_CANCEL);
  });
}

TEST_F(Sheet, PageLists) {
  // An empty name between two bars is kept, one after the last bar is not. Empty text gives an
  // empty list, while text that starts with "<propertysheet>" gives null.
  struct Case {
    const char* text;
    std::vector<std::string> pages;
    bool array;
  } cases[] = {{"A|B", {"A", "B"}, true},      {"A||B", {"A", "", "B"}, true}, {"A|", {"A"}, true},
               {"", {}, true},                 {"<propertysheet>A|B", {}, false}, {"A|<propertysheet", {"A", "<propertysheet"}, true}};
  for (const Case& c : cases) {
    std::vector<PROPSHEETPAGEA>* pages = SDKParsePageList(c.text);
    ASSERT_EQ(pages != nullptr, c.array) << c.text;
    std::vector<std::string> names;
    if (pages)
      for (PROPSHEETPAGEA& entry : *pages) {
        EXPECT_EQ(entry.dwSize, sizeof(PROPSHEETPAGEA));
        // The page's lParam carries a name allocated with new[], and whoever takes the list has to
        // delete it.
        char* name = reinterpret_cast<char*>(entry.lParam);
        names.push_back(name);
        delete[] name;
      }
    EXPECT_EQ(names, c.pages) << c.text;
  }
  // Emptied because pages left here would carry pointers to names that have already been deleted.
  SDKSheetPages().clear();
}

TEST_F(Sheet, CaptionsKeepTheCallersText) {
  auto caption = Export<CaptionProc>("SDKTestSheetCaption");
  ASSERT_NE(caption, nullptr);
  Tag("ScannerID")->SetAscii("Model 7");
  Tag("Config_1")->SetAscii("NO DEVICES FOUND");
  // %1 takes the device text and %s or %S the scanner's name alone. One mark is replaced, so "%S
  // and %s" keeps its second. In "100%% %1" the first percent sign is no mark, and the text stays
  // as it is, while "%1 at 100%%" ends in a single sign.
  struct Case {
    const char* format;
    const char* shown;
  } cases[] = {{"Properties for %1", "Properties for Model 7 <Simulated>"},
               {"%s settings", "Model 7 settings"},
               {"%S and %s", "Model 7 and %s"},
               {"100%% %1", "100%% %1"},
               {"%1 at 100%%", "Model 7 <Simulated> at 100%"},
               {"Plain", "Plain"},
               {"%d things", "%d things"}};
  for (const Case& c : cases) {
    const std::string format = c.format;
    char shown[256] = {};
    caption(driver(), format.c_str(), shown, sizeof shown);
    EXPECT_STREQ(shown, c.shown) << c.format;
    EXPECT_EQ(format, c.format);
  }
  // With a device in Config_1 its text replaces %1, and neither the scanner's name nor
  // "<Simulated>" appears.
  Tag("Config_1")->SetAscii("Scanner on USB");
  char shown[256] = {};
  caption(driver(), "Properties for %1", shown, sizeof shown);
  EXPECT_STREQ(shown, "Properties for Scanner on USB");
  // A sheet shows its caption.
  Show("PPG_GENERAL", 0, [this] {
    char text[128] = {};
    GetWindowTextA(dialog, text, sizeof text);
    EXPECT_STREQ(text, "Test sheet");
    ui.pressSheetButton(Target::window(dialog), PSBTN_CANCEL);
  });
}

}  // namespace

namespace {

typedef int32_t (*ModalProc)(SDKDriverBaseC*, HWND, const char*, uint32_t);

TEST_F(Sheet, TheModalRunnerShowsAPageListAsASheet) {
  auto modal = Export<ModalProc>("SDKTestModalDialog");
  Tag("ScannerID")->SetAscii("Model 7");
  // Queued by hand because this sheet is opened through the modal runner and not through Show.
  ui.run([this] {
    dialog = GetActiveWindow();
    char text[128] = {};
    GetWindowTextA(dialog, text, sizeof text);
    EXPECT_STREQ(text, "Model 7 sheet");
    ui.pressSheetButton(Target::window(dialog), PSBTN_CANCEL);
  });
  // The text after the comma is the caption's format, so "%s sheet" becomes "Model 7 sheet". The
  // second call has no comma and gets the "Properties for" caption.
  EXPECT_EQ(modal(driver(), nullptr, "PPG_GENERAL|PPG_LAYOUT,%s sheet", 0x80 | 0x4), VYX_ERR_CANCEL);
  ui.run([this] {
    dialog = GetActiveWindow();
    char text[128] = {};
    GetWindowTextA(dialog, text, sizeof text);
    EXPECT_STREQ(text, "Properties for Model 7");
    ui.pressSheetButton(Target::window(dialog), PSBTN_OK);
  });
  EXPECT_EQ(modal(driver(), nullptr, "PPG_GENERAL", 0x80), 0);
}

}  // namespace

namespace {

TEST_F(Sheet, NoSheetWithoutTheCommonControls) {
  Tag("OnOff")->SetAscii("On");
  // First the one function is missing and then the whole library; both must end the same way.
  for (int hide : {0, 1}) {
    if (hide == 0)
      win32::hideExport("comctl32", "PropertySheetA");
    else
      win32::hideModule("comctl32.dll");
    // No window shows: nothing is queued, and a loop would stall.
    EXPECT_EQ(sheetProc(driver(), nullptr, "Test sheet", kPages, 0x4), 0) << hide;
    EXPECT_EQ(Ascii("OnOff"), "On");
    EXPECT_TRUE(control->handlers.empty());
    EXPECT_EQ(extensionCalls, std::vector<intptr_t>{});
    EXPECT_EQ(driver()->m_lDialogCount, 0);
    // The values saved for the sheet went with it: no copy stays behind.
    try {
      // With no saved copy the restore throws, so reaching the next line means that one was left.
      Tag("OnOff")->RestoreValue();
      ADD_FAILURE() << "a saved copy was left behind " << hide;
    } catch (int32_t e) {
      EXPECT_EQ(e, VYX_ERR_PARAM) << hide;
    }
    // Undone in each pass, so the second hides the library alone and the sheet after the loop
    // finds everything in place.
    win32::clearHidden();
  }
  EXPECT_EQ(Show(kPages, 0, [this] { ui.pressSheetButton(Target::window(dialog), PSBTN_OK); }), 0);
  // The list was empty until now, so these two entries come from the sheet that did open.
  EXPECT_EQ(extensionCalls, (std::vector<intptr_t>{272, 1}));
}

}  // namespace

namespace {

TEST_F(Sheet, ShiftAndControlShowTagIdentities) {
  // Both keys are down before the sheet opens and are released once it has closed, so they cover
  // the filling of its controls.
  win32::setKeyDown(VK_SHIFT, true);
  win32::setKeyDown(VK_CONTROL, true);
  Show("PPG_GENERAL", 0, [this] {
    EXPECT_EQ(Text(PageInner(301)), "Tag#5012  Val=On");
    ui.pressSheetButton(Target::window(dialog), PSBTN_CANCEL);
  });
  win32::setKeyDown(VK_SHIFT, false);
  win32::setKeyDown(VK_CONTROL, false);
  // The display mode is still set after the sheet is gone and the keys are up.
  EXPECT_EQ(driver()->m_Controls.m_bTagDisplay, 1);
}

}  // namespace

namespace {

// Pages open a tooltip level as they become active and drop it as they are
// left; the sheet's end leaves none.
TEST_F(Sheet, PagesPushAndPopATooltipLevel) {
  const SDKTestTooltipApi* api = Export<SDKTestTooltipsProc>("SDKTestTooltips")();
  ASSERT_TRUE(api->init());
  // Asks the sheet anew at each call, so after a tab change it gives the new page, while first
  // keeps the old one.
  auto page = [this] { return reinterpret_cast<HWND>(SendMessageA(dialog, PSM_GETCURRENTPAGEHWND, 0, 0)); };
  Show(kPages, 0, [&] {
    ASSERT_EQ(api->count(), 1);
    EXPECT_EQ(api->top()->dialog, page());
    EXPECT_NE(api->top()->tooltip, nullptr);
    HWND first = page();
    ui.selectTab(Target::window(dialog), 1);
    ui.run([&] {
      // Still one level and not two: the page that was left has dropped its own before or while
      // the new one opened another.
      ASSERT_EQ(api->count(), 1);
      EXPECT_EQ(api->top()->dialog, page());
      EXPECT_NE(page(), first);
    });
    ui.pressSheetButton(Target::window(dialog), PSBTN_OK);
  });
  EXPECT_EQ(api->count(), 0);
  // A sheet cancelled from its close box leaves no level either.
  Show(kPages, 0, [&] {
    EXPECT_EQ(api->count(), 1);
    ui.run([this] { SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); });
  });
  EXPECT_EQ(api->count(), 0);
  // Pairs with the init at the top, after the last count has been read.
  api->terminate();
}

}  // namespace
