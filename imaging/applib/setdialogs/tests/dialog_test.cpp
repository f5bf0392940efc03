// The page settings dialog as a window: its class, templates and texts, its
// place on the screen, the full and compact sizes, its endings and options,
// and the dialog procedure for dialogs an application makes itself.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "applib/dialogtest.h"
#include "fixture.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "qorb/rtlocale.h"
#include "win32/ui/picture.h"

namespace setdlgtest {
namespace {

// Checks the dialog from outside, through its exported calls, window messages and queued user
// actions, then looks at the windows, the record and the flag and position cells shared with it. A
// test usually sets page values, calls open(), queues driver actions and calls run() to work
// through them, because nothing queued happens before that loop starts. The destroy callback
// clears the fixture's record, so a test that opens several dialogs must end one before opening
// the next. The last test builds its own record and leaves the fixture's empty.
TEST_F(SetDialog, TheClassIsRegisteredWithTheRecordSlotAndTheDialogShowsTheTemplatesControls) {
  WNDCLASSA wc{};
  HMODULE module = GetModuleHandleA("setdialogs");
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(GetClassInfoA(module, "VyxmDlg", &wc));
  EXPECT_EQ(wc.style & (CS_HREDRAW | CS_VREDRAW), static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
  // The class reserves one pointer behind the dialog manager's own extra bytes. The record's
  // address sits there, at offset DLGWINDOWEXTRA, which is where it is read back after opening.
  EXPECT_EQ(wc.cbWndExtra, DLGWINDOWEXTRA + static_cast<int>(sizeof(void*)));
  EXPECT_EQ(reinterpret_cast<void*>(wc.lpfnWndProc), reinterpret_cast<void*>(GetProcAddress(module, "VyxmSetWndProc")));
  EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1)));
  EXPECT_EQ(wc.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(wc.hIcon, LoadIconA(nullptr, IDI_APPLICATION));

  open();
  char cls[32] = {};
  GetClassNameA(dialog(), cls, sizeof cls);
  EXPECT_STREQ(cls, "VyxmDlg");
  EXPECT_EQ(GetWindowLongPtrA(dialog(), DLGWINDOWEXTRA), reinterpret_cast<LONG_PTR>(record));
  char caption[64] = {};
  GetWindowTextA(dialog(), caption, sizeof caption);
  EXPECT_STREQ(caption, kCaption);
  EXPECT_TRUE(IsWindowVisible(dialog()));
  // The focus starts on Close. The Tab test further down relies on this, since it proves a move by
  // the focus no longer being on control 1.
  EXPECT_EQ(GetFocus(), item(1));
  EXPECT_TRUE(IsWindowEnabled(item(123)));  // disabled in the template, enabled by creation
  struct Label {
    int id;
    const char* text;
  } labels[] = {{223, "&Rotation:"}, {202, "&Mirror"},       {203, "&Invert"},       {204, "Scale to &Gray"},
                {224, "&Scaling:"},  {205, "Horz Pres"},     {207, "Vert Pres"},     {220, "White"},
                {221, "Black"},      {211, "&All Pages"},    {219, "Instant &Update"}, {122, "&Factory Defaults"},
                {123, "C&olor >>"},  {134, "Save As D&efaults"}, {1, "&Close"},      {119, "Red"},
                {120, "Green"},      {121, "Blue"},          {135, "Brightness"},    {140, "Contrast"},
                {127, "Move As Group"}, {129, "Oversca&n Color..."}, {133, "Options"}, {130, "&Dither"},
                {131, "Vie&w as Gray"}};
  for (const Label& l : labels) EXPECT_EQ(text(l.id), l.text) << l.id;
  // Control 218 carries the record's address as text for the dialog procedure, so the user must
  // not see it. The last test reads that text.
  EXPECT_FALSE(IsWindowVisible(item(218)));
  // The lists in order, each ending with "Mixed", with the scale values.
  EXPECT_EQ(applib::test::comboEntries(item(201)),
            (std::vector<std::string>{"Portrait:   0 degrees", "Landscape: 90 degrees", "180 degrees", "270 degrees",
                                      "Mixed"}));
  struct Scale {
    const char* text;
    int32_t value;
  } scales[] = {{"Fit To Window", 1}, {"Fit To Width", 0}, {"1 to 1", rational(1, 1)}, {"25 %", rational(25, 100)},
                {"50 %", rational(50, 100)}, {"75 %", rational(75, 100)}, {"100 %", rational(100, 100)},
                {"200 %", rational(200, 100)}};
  const auto entries = applib::test::comboEntries(item(216));
  // Eight fixed scales plus "Mixed" at index 8. The loop below covers indexes 0 to 7, so "Mixed"
  // has its text checked but not its item data.
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[8], "Mixed");
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(entries[static_cast<size_t>(i)], scales[i].text);
    // The item data is the value behind the text, so "25 %" must carry rational(25, 100).
    // Reordering the list without its data would leave the right words with the wrong scale.
    EXPECT_EQ(static_cast<int32_t>(SendMessageA(item(216), CB_GETITEMDATA, static_cast<WPARAM>(i), 0)), scales[i].value);
  }
  // An empty page shows the defaults: fit to window, upright, sliders at 0.
  EXPECT_EQ(text(216), "Fit To Window");
  EXPECT_EQ(selection(201), 0);
  EXPECT_EQ(text(209), "0");
}

TEST_F(SetDialog, TheTitleIsCutTo95CharactersAndTheStringsAreTheLibrarys) {
  // The title is 120 characters, so 25 of them must be dropped both from the record's copy and
  // from the caption on the window.
  const std::string longTitle(120, 'T');
  flags = 0;
  // Created directly rather than through open(), which would pass kCaption as the title and leave
  // nothing to cut.
  ASSERT_EQ(VyxmSetDlgCreate(&record, frame, view, pages, 0, 1, longTitle.c_str(), reinterpret_cast<intptr_t>(this),
                             &flags, onUpdate, onDestroy, defaults, &position),
            0);
  EXPECT_EQ(std::string(record->title), std::string(95, 'T'));
  char caption[128] = {};
  GetWindowTextA(dialog(), caption, sizeof caption);
  EXPECT_EQ(std::string(caption), std::string(95, 'T'));
  HMODULE module = GetModuleHandleA("setdialogs");
  struct Entry {
    int number;
    const char* text;
  } strings[] = {{2101, "White"},     {2102, "Black"},    {2103, "Vert Pres"}, {2104, "Horz Pres"},
                 {2105, "Brightness"}, {2106, "Contrast"}, {2107, "Low"},       {2108, "High"},
                 {2111, "Scaling value must be between 4 and 200"},
                 {2112, "Scaling value must be between 2 and 400"}};
  // The strings are loaded from the library's own module by number, so renumbering one breaks this
  // test even when the dialog still looks right.
  for (const Entry& e : strings) {
    char buffer[128] = {};
    EXPECT_GT(LoadStringA(module, static_cast<UINT>(e.number), buffer, sizeof buffer), 0) << e.number;
    EXPECT_STREQ(buffer, e.text);
  }
  // Both templates are in the library.
  EXPECT_NE(FindResourceA(module, "VyxmPageSettingsDialog", MAKEINTRESOURCEA(5)), nullptr);
  EXPECT_NE(FindResourceA(module, "VyxmPageSettingsDialogLoc", MAKEINTRESOURCEA(5)), nullptr);
}

TEST_F(SetDialog, AnotherLanguageTakesTheWiderTemplateAndTranslatedTexts) {
  const std::string path = std::filesystem::temp_directory_path() / "setdialogs-test.loc";
  {
    // The inner block closes the stream at its end, so the whole file is written out before
    // VyxlOpenFile reads it.
    std::ofstream loc(path);
    loc << "language = 1031\n"
        << "\"Mixed\" = \"Gemischt\"\n"
        << "\"180 degrees\" = \"180 Grad\"\n"
        << "\"Fit To Window\" = \"Ganzes Fenster\"\n"
        << "\"C&olor >>\" = \"&Farbe >>\"\n"
        << "\"Warning\" = \"Warnung\"\n"
        << "\"&Close\" = \"&Schliessen\"\n";
  }
  ASSERT_EQ(VyxlOpenFile(path.c_str()), 0);
  // The language is selected before the dialog is opened, because the template and the list texts
  // checked below are the ones in force at creation.
  ASSERT_EQ(VyxlSelect(path.c_str()), 0);
  ASSERT_EQ(VyxlLanguage(), 1031);
  set(4098, 4);
  open(VYXM_SET_COLORPANEL);
  // Measured with the colour panel open, as is the English dialog at the end, so the two widths
  // differ by template and not by panel state.
  const SIZE wide = windowSize();
  EXPECT_EQ(text(1), "&Schliessen");
  EXPECT_EQ(text(216), "Ganzes Fenster");
  const auto rotations = applib::test::comboEntries(item(201));
  ASSERT_EQ(rotations.size(), 5u);
  EXPECT_EQ(rotations[2], "180 Grad");
  EXPECT_EQ(rotations[4], "Gemischt");
  // The answer has to be waiting before the box appears. 900 lies above the upper limits of both
  // range messages, 200 and 400, so the typed scale brings up the warning.
  win32::queueMessageBoxAnswer(IDOK);
  driver.type(target(216), "900");
  run();
  ASSERT_EQ(win32::messageBoxTranscript().size(), 1u);
  EXPECT_EQ(win32::messageBoxTranscript()[0].caption, "Warnung");
  // The dialog was opened with the panel showing, so this click folds it away and the button
  // returns to its ">>" text, the one the language file translates.
  driver.click(target(123));
  run();
  EXPECT_EQ(text(123), "&Farbe >>");
  std::filesystem::create_directories("pictures");
  applib::test::picture(driver, Target::window(dialog()), "pictures/setdialogs-loc.png");
  run();
  EXPECT_EQ(VyxmSetDlgDestroy(record), 0);
  record = nullptr;
  // The selection belongs to the process and not to the dialog. It is reset here for the English
  // comparison, and later tests that expect English texts depend on it too.
  VyxlSelect(nullptr);
  // The English template is narrower.
  open(VYXM_SET_COLORPANEL);
  EXPECT_LT(windowSize().cx, wide.cx);
  EXPECT_EQ(text(1), "&Close");
}

TEST_F(SetDialog, ThePositionIsKeptOnTheScreenAndFollowsMoves) {
  struct Case {
    int x, y;
    // These say on which axes the requested corner is too near the screen's edge for the dialog to
    // stay there, which decides the checks made below.
    bool fitsRight, fitsBottom;
  } cases[] = {{100, 120, false, false}, {1270, 1000, true, true}, {-40, -5, false, false}};
  for (const Case& c : cases) {
    // The cell packs x into the low 16 bits and y into the high 16, both signed. For x = -40 and y
    // = -5 it becomes 0xFFFBFFD8, and the int16_t casts below turn the halves back into negative
    // or positive numbers.
    position = (static_cast<uint32_t>(c.x) & 0xFFFF) | (static_cast<uint32_t>(c.y) << 16);
    open();
    RECT r;
    GetWindowRect(dialog(), &r);
    const int width = r.right - r.left;
    // The cell is read again after opening because creation writes the corrected corner back. From
    // -40, -5 it must come back as 0, 0, and from 1270, 1000 with an x that lets the whole width
    // end by 1280.
    const int x = static_cast<int16_t>(position & 0xFFFF), y = static_cast<int16_t>(position >> 16);
    EXPECT_EQ(r.left, x);
    EXPECT_EQ(r.top, y);
    if (c.fitsRight) {
      EXPECT_LE(r.left + width, 1280);
    } else {
      EXPECT_EQ(x, std::max(c.x, 0));
    }
    if (!c.fitsBottom) {
      EXPECT_EQ(y, std::max(c.y, 0));
    }
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    // A move goes into the cell.
    SetWindowPos(dialog(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // 300 and 200 pack to 0x00C8012C. The cell is updated by the move itself, before the dialog is
    // closed.
    EXPECT_EQ(position, (300u | (200u << 16)));
    // Command 2 is what the tests send to end a dialog at once, without the driver or a message
    // loop. The destroy callback has cleared the record by the time the call returns, so the next
    // round can open.
    SendMessageA(dialog(), WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
    EXPECT_EQ(record, nullptr);
  }
}

TEST_F(SetDialog, TheColourPanelTogglesTheFullAndCompactSizesAndBitSix) {
  open();
  const SIZE compact = windowSize();
  // Compact: Close and Color reach the right and bottom edges less a margin.
  RECT closeRect, colorRect, dlgRect;
  GetWindowRect(item(1), &closeRect);
  GetWindowRect(item(123), &colorRect);
  GetWindowRect(dialog(), &dlgRect);
  EXPECT_GT(dlgRect.right, std::max(closeRect.right, colorRect.right));
  // The margin must be between 1 and 19 pixels, measured from whichever of the two buttons reaches
  // further right.
  EXPECT_LT(dlgRect.right - std::max(closeRect.right, colorRect.right), 20);
  RECT redSlider;
  GetWindowRect(item(101), &redSlider);
  EXPECT_GE(redSlider.left, dlgRect.right);  // the panel lies outside
  // Lying outside the window is not enough: a control that is merely out of sight could still be
  // reached with Tab, so those in the folded panel must be disabled as well.
  EXPECT_FALSE(IsWindowEnabled(item(130)));
  EXPECT_FALSE(IsWindowEnabled(item(131)));
  EXPECT_FALSE(IsWindowEnabled(item(127)));

  SIZE full{};
  // The size is taken by a queued step after the click, inside the loop. The lambda holds full by
  // reference, so the variable must stay alive until run() returns.
  driver.click(target(123)).run([&] { full = windowSize(); });
  run();
  EXPECT_GT(full.cx, compact.cx + 100);
  EXPECT_GT(full.cy, compact.cy);
  EXPECT_EQ(flags & VYXM_SET_COLORPANEL, VYXM_SET_COLORPANEL);
  EXPECT_EQ(text(123), "<< C&olor");
  EXPECT_TRUE(IsWindowEnabled(item(130)));
  EXPECT_TRUE(IsWindowEnabled(item(127)));
  driver.setStallGrace(20);
  std::filesystem::create_directories("pictures");
  applib::test::picture(driver, Target::window(dialog()), "pictures/setdialogs-full.png");
  driver.click(target(123));
  run();
  // Folding must bring back exactly the first size. A difference of a few pixels would add up with
  // repeated clicks.
  EXPECT_EQ(windowSize().cx, compact.cx);
  EXPECT_EQ(windowSize().cy, compact.cy);
  EXPECT_EQ(flags & VYXM_SET_COLORPANEL, 0u);
  EXPECT_EQ(text(123), "C&olor >>");
  EXPECT_FALSE(IsWindowEnabled(item(131)));
  applib::test::picture(driver, Target::window(dialog()), "pictures/setdialogs-compact.png");
  run();

  // The flag word keeps the panel open for the next dialog, which opens full.
  SendMessageA(dialog(), WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
  open(VYXM_SET_COLORPANEL);
  EXPECT_EQ(windowSize().cx, full.cx);
  EXPECT_EQ(text(123), "<< C&olor");
  // Bit 8 hides the Color button.
  SendMessageA(dialog(), WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
  open(VYXM_SET_NOCOLORBUTTON);
  EXPECT_FALSE(IsWindowVisible(item(123)));
}

TEST_F(SetDialog, EndingsRunTheDestroyCallbackOnceAndFreeTheRecord) {
  struct Case {
    const char* how;
    // The action gets the fixture as an argument, since the endings need its driver, its message
    // loop or its record.
    std::function<void(SetDialog&)> end;
  } cases[] = {
      {"Close", [](SetDialog& t) { t.driver.click(t.target(1)); t.run(); }},
      {"Escape", [](SetDialog& t) { t.driver.keyOn(t.target(1), VK_ESCAPE); t.run(); }},
      {"close box", [](SetDialog& t) { t.driver.close(Target::window(t.dialog())); t.run(); }},
      {"Destroy", [](SetDialog& t) { EXPECT_EQ(VyxmSetDlgDestroy(t.record), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // The count is reset for each ending, so the check for 1 catches both a missing callback and
    // one run twice in the same ending.
    destroys = 0;
    open();
    // The handle is saved first because dialog() returns null once the callback has cleared the
    // record.
    HWND window = dialog();
    c.end(*this);
    EXPECT_EQ(destroys, 1);
    EXPECT_EQ(destroyedWindow, window);
    EXPECT_FALSE(IsWindow(window));
    record = nullptr;
  }
  // Destroying a null record counts as success, so an application may call it without checking
  // first.
  EXPECT_EQ(VyxmSetDlgDestroy(nullptr), 0);
}

TEST_F(SetDialog, OptionsReadAndSetTheWindowsAndTheHelpFile) {
  open();
  HWND got = nullptr;
  struct Case {
    int32_t option;
    HWND want;
  } windows[] = {{8192, dialog()}, {8193, frame}, {8194, view}};
  for (const Case& c : windows) {
    ASSERT_EQ(VyxmSetDlgTagGet(record, c.option, &got), 0);
    EXPECT_EQ(got, c.want) << c.option;
  }
  // Text and window handles both travel through the one intptr_t argument. The frame stands in as
  // the new view here, to show that the record really changes.
  EXPECT_EQ(VyxmSetDlgTagSet(record, 8194, reinterpret_cast<intptr_t>(frame)), 0);
  EXPECT_EQ(record->view, frame);
  char help[VYXM_SET_HELPFILE_SIZE];
  // The buffer is filled with x first, so an empty result proves that the call wrote a terminator
  // and did not just leave a zeroed buffer alone.
  std::memset(help, 'x', sizeof help);
  ASSERT_EQ(VyxmSetDlgTagGet(record, 8448, help), 0);
  EXPECT_STREQ(help, "");  // none set
  ASSERT_EQ(VyxmSetDlgTagSet(record, 8448, reinterpret_cast<intptr_t>("VIEWER.HLP")), 0);
  ASSERT_EQ(VyxmSetDlgTagSet(record, 8449, 42), 0);
  ASSERT_EQ(VyxmSetDlgTagGet(record, 8448, help), 0);
  EXPECT_STREQ(help, "VIEWER.HLP");
  EXPECT_NE(record->helpFile, nullptr);
  int32_t context = 0;
  ASSERT_EQ(VyxmSetDlgTagGet(record, 8449, &context), 0);
  EXPECT_EQ(context, 42);
  // A help file name longer than the buffer is cut.
  const std::string longName(400, 'h');
  ASSERT_EQ(VyxmSetDlgTagSet(record, 8448, reinterpret_cast<intptr_t>(longName.c_str())), 0);
  ASSERT_EQ(VyxmSetDlgTagGet(record, 8448, help), 0);
  // The getter is given no buffer size, so callers must supply VYXM_SET_HELPFILE_SIZE bytes. At
  // most one less than that is text, and the last byte is the terminator.
  EXPECT_EQ(std::strlen(help), static_cast<size_t>(VYXM_SET_HELPFILE_SIZE - 1));
  // Unknown options answer -5001 on both the get and the set side.
  EXPECT_EQ(VyxmSetDlgTagGet(record, 8450, &context), -5001);
  EXPECT_EQ(VyxmSetDlgTagSet(record, 4096, 1), -5001);
}

TEST_F(SetDialog, UpdateShowsAnotherPageOnlyWithEverythingGiven) {
  set(274, 2, 1);
  set(1507, 1, 1);
  open(0, 0, 2);
  EXPECT_EQ(selection(201), 0);
  EXPECT_EQ(check(203), static_cast<UINT>(BST_UNCHECKED));
  // Returning 0 does not mean the page was shown: a call with no view or no record also returns 0.
  // The record's page has to be checked to tell them apart.
  EXPECT_EQ(VyxmSetDlgUpdate(record, nullptr, pages, 1, 2, "Page 2", 7), 0);  // no view window: nothing
  EXPECT_EQ(record->page, 0);
  EXPECT_EQ(VyxmSetDlgUpdate(nullptr, view, pages, 1, 2, "Page 2", 7), 0);
  // The complete call passes the fixture as its last argument, since the callbacks cast their user
  // value back to it. Teardown still closes this dialog, and the destroy callback runs then.
  EXPECT_EQ(VyxmSetDlgUpdate(record, view, pages, 1, 2, "Page 2", reinterpret_cast<intptr_t>(this)), 0);
  // Pages count from 0, so index 1 is the one captioned "Page 2". Its values were set before
  // opening, while page 0 was left without them.
  EXPECT_EQ(record->page, 1);
  EXPECT_EQ(selection(201), 1);
  EXPECT_EQ(check(203), static_cast<UINT>(BST_CHECKED));
  char caption[32] = {};
  GetWindowTextA(dialog(), caption, sizeof caption);
  EXPECT_STREQ(caption, "Page 2");
}

// A scale typed out of range and refused in one dialog, whose focus then
// left for the Color button, is nothing typed in the next dialog: its
// update shows the other page.
TEST_F(SetDialog, AScaleLeftTypedInADialogDoesNotHoldBackTheNextOnesUpdates) {
  open();
  win32::queueMessageBoxAnswer(IDOK);
  driver.type(target(216), "900");
  run();
  ASSERT_EQ(win32::messageBoxTranscript().size(), 1u);  // refused
  // The click moves the focus off the scale box while the refused text is pending, which is the
  // state that must not outlive this dialog.
  driver.click(target(123));
  run();
  EXPECT_EQ(VyxmSetDlgDestroy(record), 0);
  record = nullptr;

  set(274, 2, 1);
  open(0, 0, 2);
  EXPECT_EQ(selection(201), 0);
  EXPECT_EQ(VyxmSetDlgUpdate(record, view, pages, 1, 2, "Page 2", reinterpret_cast<intptr_t>(this)), 0);
  EXPECT_EQ(selection(201), 1);
  char caption[32] = {};
  GetWindowTextA(dialog(), caption, sizeof caption);
  EXPECT_STREQ(caption, "Page 2");
}

// The application's activation gives the parent window a position refresh
// that neither moves, sizes nor reorders it; its deactivation none.
TEST_F(SetDialog, TheApplicationsActivationRefreshesTheParentsPosition) {
  open();
  RECT before;
  GetWindowRect(frame, &before);
  HWND above = GetWindow(frame, GW_HWNDPREV);
  // Creating and showing windows can itself send position messages to the frame, so the log is
  // emptied just before the messages under test.
  framePositionFlags.clear();
  SendMessageA(dialog(), WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_TRUE(framePositionFlags.empty()) << "deactivated";
  SendMessageA(dialog(), WM_ACTIVATEAPP, TRUE, 0);
  ASSERT_EQ(framePositionFlags.size(), 1u);
  const UINT kept = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
  // Only these three bits are compared, so further flags may be set. The rectangle and the z-order
  // neighbour are then checked separately for the actual effect.
  EXPECT_EQ(framePositionFlags[0] & kept, kept);
  RECT after;
  GetWindowRect(frame, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_EQ(GetWindow(frame, GW_HWNDPREV), above);
}

TEST_F(SetDialog, CharactersOnTheDialogGoToTheParentAndTheMessageTestNeedsARecord) {
  open();
  SendMessageA(dialog(), WM_CHAR, 'n', 0);
  SendMessageA(dialog(), WM_CHAR, 'p', 0);
  EXPECT_EQ(charsToFrame, "np");
  // A mouse press on the dialog or its frame closes both drop-down lists.
  for (UINT press : {static_cast<UINT>(WM_LBUTTONDOWN), static_cast<UINT>(WM_NCLBUTTONDOWN)}) {
    SendMessageA(item(201), CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageA(item(216), CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageA(dialog(), press, 0, 0);
    EXPECT_EQ(SendMessageA(item(201), CB_GETDROPPEDSTATE, 0, 0), 0) << press;
    EXPECT_EQ(SendMessageA(item(216), CB_GETDROPPEDSTATE, 0, 0), 0) << press;
  }
  MSG m{};
  // Zero means the message was not handled, so a host loop can make this call before any dialog
  // exists and still dispatch the message itself.
  EXPECT_EQ(VyxmSetDlgMessage(nullptr, &m), 0);
  // Tab moves the focus through the dialog: the dialog manager took the key.
  m.hwnd = item(1);
  m.message = WM_KEYDOWN;
  m.wParam = VK_TAB;
  EXPECT_NE(VyxmSetDlgMessage(record, &m), 0);
  EXPECT_NE(GetFocus(), item(1));
}

TEST_F(SetDialog, AnApplicationsOwnDialogFindsItsRecordThroughTheHiddenControl) {
  // The application owns this record. It is zeroed so that members not filled in below start
  // empty, and it must be complete before the window is created, because its address goes in as
  // the creation parameter.
  auto* mine = static_cast<VyxmSetDlg*>(std::calloc(1, sizeof(VyxmSetDlg)));
  mine->parent = frame;
  mine->view = view;
  mine->pageMemory = pages;
  mine->pageCount = 1;
  mine->user = reinterpret_cast<intptr_t>(this);
  mine->flags = &flags;
  mine->update = onUpdate;
  mine->destroy = onDestroy;
  std::snprintf(mine->title, sizeof mine->title, "%s", kCaption);
  // With this flag a click on a setting reaches the update callback straight away, which is why
  // one click on Invert gives exactly one update below.
  flags = VYXM_SET_INSTANT;
  HWND own = CreateDialogParamA(GetModuleHandleA("setdialogs"), "VyxmPageSettingsDialog", frame, VyxmSetDlgProc,
                                reinterpret_cast<LPARAM>(mine));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(mine->dialog, own);
  char hidden[32] = {};
  GetDlgItemTextA(own, 218, hidden, sizeof hidden);
  char expected[17];
  // The hidden text is the address as four groups of four hex digits, lowest 16 bits first.
  // 0x00007F1234ABCDEF becomes "CDEF34AB7F120000". Each group's terminator is overwritten by the
  // next group, and the last one fills the 17th byte.
  const uint64_t address = reinterpret_cast<uintptr_t>(mine);
  for (int g = 0; g < 4; ++g)
    std::snprintf(expected + 4 * g, 5, "%04X", static_cast<unsigned>((address >> (16 * g)) & 0xFFFF));
  EXPECT_STREQ(hidden, expected);
  // Its commands reach the handlers: Invert ticks and the page takes it.
  ShowWindow(own, SW_SHOW);
  // The fixture's record is null here, so target() and item() style helpers that go through it are
  // no use, and run() dispatches the messages without VyxmSetDlgMessage.
  driver.click(Target::window(GetDlgItem(own, 203)));
  run();
  EXPECT_EQ(value(1507), 1);
  EXPECT_EQ(updates, 1);
  // Close ends the dialog and leaves the record to the application.
  driver.click(Target::window(GetDlgItem(own, 1)));
  run();
  EXPECT_FALSE(IsWindow(own));
  EXPECT_EQ(destroys, 1);
  // The dialog clears its handle in the record but does not free the record, so reading it here is
  // valid and the free below is the only one.
  EXPECT_EQ(mine->dialog, nullptr);
  std::free(mine);
}

}  // namespace
}  // namespace setdlgtest
