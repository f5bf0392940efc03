// The controls of the page settings dialog, driven as a user drives them:
// rotation and mirroring over the pages, the scale box with its typing,
// the sliders and their steps, the colour sliders, the three-state boxes
// and the commands.
#include <algorithm>

#include "fixture.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/shell.h"

namespace setdlgtest {
namespace {

std::vector<int32_t> scaleSets(const std::vector<VyxpViewSetRecord>& log) {
  std::vector<int32_t> out;
  for (const auto& s : log)
    if (s.tag == 4096) out.push_back(s.value);
  return out;
}

TEST_F(SetDialog, AllPagesShowsMixedRotationsAndOneChoiceTurnsEveryPage) {
  set(274, 2, 0);  // page 1: 90 degrees
  set(274, 5, 1);  // page 2: upright, mirrored
  open(VYXM_SET_ALLPAGES | VYXM_SET_INSTANT, 0, 2);
  EXPECT_EQ(selection(201), 4);
  EXPECT_EQ(text(201), "Mixed");
  EXPECT_EQ(check(202), static_cast<UINT>(BST_INDETERMINATE));
  ASSERT_EQ(VyxpTestLogViewSets(pages, 1), 0);
  driver.select(target(201), "180 degrees");
  run();
  EXPECT_EQ(value(274, 0), 3);
  EXPECT_EQ(value(274, 1), 7);  // keeps its mirror
  EXPECT_EQ(updates, 1);
  ASSERT_EQ(activeSeen.size(), 1u);
  EXPECT_EQ(activeSeen[0], view);  // the image window is active during the callback
  EXPECT_EQ(GetActiveWindow(), dialog());
  EXPECT_EQ(GetFocus(), item(201));  // the focus is back where the user left it
  for (const auto& s : sets()) EXPECT_EQ(s.single, 1);  // the orientation goes page by page
  // The same choice again changes no rotation: no callback.
  driver.select(target(201), "180 degrees");
  run();
  EXPECT_EQ(updates, 1);
  // Without All Pages only the current page turns.
  driver.click(target(211));
  run();
  EXPECT_EQ(flags & VYXM_SET_ALLPAGES, 0u);
  driver.select(target(201), "270 degrees");
  run();
  EXPECT_EQ(value(274, 0), 4);
  EXPECT_EQ(value(274, 1), 7);
}

TEST_F(SetDialog, MirrorAndTheThreeStateBoxesFollowTheirStates) {
  set(274, 2, 0);
  set(274, 6, 1);  // 90 degrees, mirrored
  set(1507, 0, 0);
  set(1507, 1, 1);
  set(1280, 1);
  open(VYXM_SET_ALLPAGES | VYXM_SET_INSTANT, 1, 2);
  EXPECT_EQ(check(202), static_cast<UINT>(BST_INDETERMINATE));
  EXPECT_EQ(check(203), static_cast<UINT>(BST_INDETERMINATE));
  EXPECT_EQ(check(130), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(check(131), static_cast<UINT>(BST_UNCHECKED));
  // Indeterminate takes the current page's (page 2's) value for every page.
  driver.click(target(202)).click(target(203));
  run();
  EXPECT_EQ(value(274, 0), 6);
  EXPECT_EQ(value(274, 1), 6);
  EXPECT_EQ(check(202), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(value(1507, VYXP_ALL_PAGES), 1);
  EXPECT_EQ(check(203), static_cast<UINT>(BST_CHECKED));
  // Ticked becomes clear and clear ticked.
  driver.click(target(202)).click(target(203));
  run();
  EXPECT_EQ(value(274, 0), 2);
  EXPECT_EQ(value(274, 1), 2);
  EXPECT_EQ(value(1507, VYXP_ALL_PAGES), 0);
  // Invert calls back with bit 5, View as Gray with bit 7 (the colour panel opens first).
  ASSERT_EQ(flagsSeen.size(), 4u);
  EXPECT_EQ(flagsSeen[1] & VYXM_SET_TONECHANGE, VYXM_SET_TONECHANGE);
  EXPECT_EQ(flagsSeen[0] & VYXM_SET_TONECHANGE, 0u);
  driver.click(target(123)).click(target(131)).click(target(130));
  run();
  EXPECT_EQ(value(1505, VYXP_ALL_PAGES), 1);
  EXPECT_EQ(value(1280, VYXP_ALL_PAGES), 0);
  ASSERT_EQ(flagsSeen.size(), 6u);
  EXPECT_EQ(flagsSeen[4] & (VYXM_SET_GRAYCHANGE | VYXM_SET_TONECHANGE), VYXM_SET_GRAYCHANGE);
  EXPECT_EQ(flagsSeen[5] & (VYXM_SET_GRAYCHANGE | VYXM_SET_TONECHANGE), 0u);
  EXPECT_EQ(flags & (VYXM_SET_GRAYCHANGE | VYXM_SET_TONECHANGE), 0u);
}

TEST_F(SetDialog, TypedScalesApplyInRangeAndWarnAbove) {
  struct Case {
    int32_t method;
    std::vector<int32_t> applied;
    int warnings;
    const char* shown;
  } cases[] = {
      {4, {rational(25, 100)}, 1, "25"},
      {1, {rational(2, 100), rational(25, 100), rational(250, 100)}, 0, "250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    win32::resetMessageBoxes();
    set(4098, c.method);
    set(4096, 1);
    open();
    ASSERT_EQ(VyxpTestLogViewSets(pages, 1), 0);
    win32::queueMessageBoxAnswer(IDOK);
    DWORD selected = 0;
    driver.type(target(216), "250").run([&] {
      selected = static_cast<DWORD>(SendMessageA(item(216), CB_GETEDITSEL, 0, 0));
    });
    run();
    EXPECT_EQ(scaleSets(sets()), c.applied);
    EXPECT_EQ(text(216), c.shown);
    const auto boxes = win32::messageBoxTranscript();
    ASSERT_EQ(static_cast<int>(boxes.size()), c.warnings);
    if (c.warnings) {
      EXPECT_EQ(boxes[0].text, "Scaling value must be between 4 and 200");
      EXPECT_EQ(boxes[0].caption, "Warning");
      EXPECT_EQ(boxes[0].owner, nullptr);
      EXPECT_EQ(boxes[0].type & (MB_TASKMODAL | MB_ICONWARNING), static_cast<UINT>(MB_TASKMODAL | MB_ICONWARNING));
      EXPECT_EQ(selected, static_cast<DWORD>(MAKELONG(0, 2)));  // "25" put back, selected
      EXPECT_EQ(GetFocus(), GetWindow(item(216), GW_CHILD));
    }
    ASSERT_EQ(VyxpTestLogViewSets(pages, 0), 0);
    EXPECT_EQ(VyxmSetDlgDestroy(record), 0);
    record = nullptr;
  }
}

TEST_F(SetDialog, ATypedScaleBelowTheRangeWaitsAndCloseRefusesIt) {
  set(4098, 4);
  open();
  ASSERT_EQ(VyxpTestLogViewSets(pages, 1), 0);
  win32::queueMessageBoxAnswer(IDOK);
  win32::queueMessageBoxAnswer(IDOK);
  driver.type(target(216), "1").key(VK_RETURN);  // Enter: Close, the default button
  run();
  EXPECT_TRUE(scaleSets(sets()).empty());
  ASSERT_NE(record, nullptr);  // Close refused
  EXPECT_TRUE(IsWindow(dialog()));
  EXPECT_EQ(win32::messageBoxTranscript().size(), 1u);
  EXPECT_EQ(win32::messageBoxTranscript()[0].text, "Scaling value must be between 4 and 200");
  EXPECT_EQ(VyxmSetDlgDestroy(record), -1);
  EXPECT_EQ(win32::messageBoxTranscript().size(), 2u);
  EXPECT_EQ(destroys, 0);
  // A valid value typed over it: the dialog can end.
  driver.type(target(216), "50");
  run();
  EXPECT_EQ(value(4096), rational(50, 100));
  EXPECT_EQ(VyxmSetDlgDestroy(record), 0);
  EXPECT_EQ(destroys, 1);
  EXPECT_EQ(record, nullptr);
}

TEST_F(SetDialog, TheScaleBoxShowsTheEntryOrThePercentageOrMixed) {
  struct Case {
    int32_t scale;
    int selected;
    const char* shown;
  } cases[] = {
      {rational(37, 100), -1, "37"},  {rational(1, 1), 2, "1 to 1"},    {0, 1, "Fit To Width"},
      {1, 0, "Fit To Window"},         {rational(50, 100), 4, "50 %"},  {rational(3, 2), -1, "150"},
  };
  open();
  for (const Case& c : cases) {
    set(4096, c.scale);
    ASSERT_EQ(VyxmSetDlgUpdate(record, view, pages, 0, 1, kCaption, reinterpret_cast<intptr_t>(this)), 0);
    EXPECT_EQ(selection(216), c.selected) << c.shown;
    EXPECT_EQ(text(216), c.shown);
  }
  // Two pages of different scales under All Pages: "Mixed", which choosing changes nothing.
  set(4096, rational(25, 100), 1);
  flags |= VYXM_SET_ALLPAGES;
  ASSERT_EQ(VyxmSetDlgUpdate(record, view, pages, 0, 2, kCaption, reinterpret_cast<intptr_t>(this)), 0);
  EXPECT_EQ(selection(216), 8);
  EXPECT_EQ(text(216), "Mixed");
}

TEST_F(SetDialog, MixedLeavesTheListsWhenTheyOpenAndAFocusLossShowsTheStoredScale) {
  set(274, 1, 0);
  set(274, 2, 1);
  set(4096, rational(50, 100), 0);
  set(4096, rational(75, 100), 1);
  open(VYXM_SET_ALLPAGES, 0, 2);
  ASSERT_EQ(SendMessageA(item(201), CB_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(text(216), "Mixed");
  driver.run([&] { SendMessageA(item(201), CB_SHOWDROPDOWN, TRUE, 0); })
      .run([&] { SendMessageA(item(201), CB_SHOWDROPDOWN, FALSE, 0); })
      .setFocus(target(216));
  run();
  EXPECT_EQ(SendMessageA(item(201), CB_GETCOUNT, 0, 0), 4);  // opening the rotation list removed it
  EXPECT_EQ(SendMessageA(item(216), CB_GETCOUNT, 0, 0), 8);  // focusing the scale box removed it
  // Leaving the box without typing shows the stored scale again: "Mixed".
  driver.setFocus(target(1));
  run();
  EXPECT_EQ(selection(216), 8);
  EXPECT_EQ(text(216), "Mixed");
  EXPECT_EQ(value(4096, 0), rational(50, 100));
  EXPECT_EQ(value(4096, 1), rational(75, 100));
  // A typed value is checked when the box loses the focus: in range it applies to every page.
  driver.type(target(216), "120").setFocus(target(1));
  run();
  EXPECT_EQ(value(4096, VYXP_ALL_PAGES), rational(120, 100));
  EXPECT_EQ(text(216), "120");
}

TEST_F(SetDialog, SliderStepsAreClampedToTheRange) {
  set(4098, 4);  // gray mode: brightness and contrast
  set(1282, 10);
  set(1281, 250);
  open(VYXM_SET_INSTANT);
  EXPECT_EQ(text(205), "Brightness");
  EXPECT_EQ(text(207), "Contrast");
  EXPECT_EQ(text(220), "Low");
  EXPECT_EQ(text(221), "High");
  EXPECT_EQ(sliderPosition(206), 10);
  driver.keyOn(target(206), VK_PRIOR);  // a page left: -10, clamped to -9
  run();
  EXPECT_EQ(value(1282), 1);
  EXPECT_EQ(sliderPosition(206), 1);
  EXPECT_EQ(text(209), "1");
  struct Case {
    int vk;
    int32_t contrast;
  } steps[] = {{VK_NEXT, 255}, {VK_LEFT, 254}, {VK_HOME, 1}, {VK_RIGHT, 2}, {VK_END, 255}, {VK_END, 255}};
  for (const Case& s : steps) {
    driver.keyOn(target(208), s.vk);
    run();
    EXPECT_EQ(value(1281), s.contrast) << s.vk;
    EXPECT_EQ(sliderPosition(208), s.contrast) << s.vk;
  }
  // One callback for every change, with bit 5; none for the last End (no step).
  EXPECT_EQ(updates, 6);
  for (uint32_t f : flagsSeen) EXPECT_EQ(f & VYXM_SET_TONECHANGE, VYXM_SET_TONECHANGE);
  // Normal mode: the preservation values, -128 to 127 and -1 to 1.
  driver.click(target(204));
  run();
  EXPECT_EQ(value(4098), 1);
  EXPECT_EQ(text(205), "Horz Pres");
  EXPECT_EQ(text(207), "Vert Pres");
  EXPECT_EQ(text(220), "White");
  EXPECT_EQ(text(221), "Black");
  driver.keyOn(target(206), VK_HOME).keyOn(target(208), VK_NEXT);
  run();
  EXPECT_EQ(value(4128), -128);
  EXPECT_EQ(value(4129), 1);  // a page of (1 - -1) / 25 = 0 is at least 1
  EXPECT_EQ(text(209), "-128");
}

TEST_F(SetDialog, ARefusedBrightnessKeepsTheSliderWhereItWas) {
  set(4098, 4);
  set(1282, 100);
  open();
  VyxpTestFailNext(22, -5033);
  driver.keyOn(target(206), VK_RIGHT);
  run();
  EXPECT_EQ(value(1282), 100);
  EXPECT_EQ(sliderPosition(206), 100);
  EXPECT_EQ(text(209), "100");
  driver.keyOn(target(206), VK_RIGHT);  // the next one goes through
  run();
  EXPECT_EQ(value(1282), 101);
  EXPECT_EQ(sliderPosition(206), 101);
}

TEST_F(SetDialog, ColourSlidersMoveTheirChannelOrTheGroup) {
  set(1491, 250);
  set(1492, 128);
  set(1493, 10);
  open(VYXM_SET_COLORPANEL);
  EXPECT_EQ(text(118), "250");
  EXPECT_EQ(text(116), "128");
  EXPECT_EQ(text(114), "10");
  driver.keyOn(target(103), VK_NEXT);  // green alone: +10
  run();
  EXPECT_EQ(value(1491), 250);
  EXPECT_EQ(value(1492), 138);
  EXPECT_EQ(value(1493), 10);
  driver.click(target(127)).keyOn(target(103), VK_PRIOR);  // back: -10 for the group
  run();
  EXPECT_EQ(record->moveAsGroup, 1);
  EXPECT_EQ(value(1491), 240);
  EXPECT_EQ(value(1492), 128);
  EXPECT_EQ(value(1493), 1);  // kept at the lowest value page memory takes
  set(1491, 250);
  set(1493, 10);
  ASSERT_EQ(VyxmSetDlgUpdate(record, view, pages, 0, 1, kCaption, reinterpret_cast<intptr_t>(this)), 0);
  driver.keyOn(target(103), VK_NEXT);
  run();
  EXPECT_EQ(value(1491), 255);
  EXPECT_EQ(value(1492), 138);
  EXPECT_EQ(value(1493), 20);
  EXPECT_EQ(sliderPosition(101), 255);
  EXPECT_EQ(sliderPosition(105), 20);
  EXPECT_EQ(text(114), "20");
  EXPECT_EQ(value(1488), -99);  // the contrasts are left alone
}

TEST_F(SetDialog, FactoryDefaultsSetsEveryTagInOrder) {
  set(274, 3);
  set(1282, 40);
  set(4096, rational(25, 100));
  struct Case {
    uint32_t flags;
    int32_t page;
  } cases[] = {{VYXM_SET_ALLPAGES, 0}, {0, 1}};
  const int32_t order[] = {274, 4096, 286, 287, 262, 1507, 1282, 1281, 4128, 4129,
                           4148, 1280, 1505, 1491, 1492, 1493, 1488, 1489, 1490};
  const int32_t values[] = {1, 1, 0, 0, 0, 0, 128, 128, 0, 0, 0, 1, 0, 128, 128, 128, 128, 128, 128};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    updates = 0;
    open(c.flags | VYXM_SET_INSTANT, 1, 2);
    ASSERT_EQ(VyxpTestLogViewSets(pages, 1), 0);
    driver.click(target(122));
    run();
    const auto log = sets();
    ASSERT_EQ(log.size(), std::size(order));
    for (size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i].tag, order[i]) << i;
      EXPECT_EQ(log[i].value, values[i]) << i;
      EXPECT_EQ(log[i].index, c.page);
      EXPECT_EQ(log[i].single, 0);
    }
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(text(216), "Fit To Window");
    EXPECT_EQ(sliderPosition(206), 0);
    ASSERT_EQ(VyxpTestLogViewSets(pages, 0), 0);
    EXPECT_EQ(VyxmSetDlgDestroy(record), 0);
    record = nullptr;
  }
  EXPECT_EQ(value(1282, 1), 128);
}

TEST_F(SetDialog, OverscanColourComesFromTheColourChooser) {
  set(4148, 0x00102030);
  win32::ui::resetCommonDialogs();
  open(VYXM_SET_COLORPANEL | VYXM_SET_INSTANT);
  win32::ui::ColorDialogAnswer answer;
  answer.color = 0x00C08040;
  driver.answerColorDialog(answer).click(target(129));
  run();
  EXPECT_EQ(value(4148), 0x00C08040);
  EXPECT_EQ(updates, 1);
  auto calls = win32::ui::commonDialogTranscript();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().kind, "color");
  EXPECT_EQ(calls.back().color, static_cast<COLORREF>(0x00102030));  // it started from the page's colour
  EXPECT_EQ(calls.back().owner, dialog());
  // Cancel leaves the colour.
  driver.click(target(129));
  run();
  EXPECT_EQ(value(4148), 0x00C08040);
  EXPECT_EQ(updates, 1);
}

TEST_F(SetDialog, SaveAsDefaultsCopiesThePagesAndResetsThePosition) {
  set(1282, 77);
  set(286, 15);
  set(287, 9);
  set(1508, 0);
  open(VYXM_SET_INSTANT);
  driver.click(target(134));
  run();
  int32_t v = 0;
  ASSERT_EQ(VyxpViewGet(defaults, 1282, 0, &v), 0);
  EXPECT_EQ(v, 77);
  for (auto [tag, want] : {std::pair{286, 0}, std::pair{287, 0}, std::pair{1508, 1}}) {
    ASSERT_EQ(VyxpViewGet(defaults, tag, 0, &v), 0);
    EXPECT_EQ(v, want) << tag;
  }
  EXPECT_EQ(value(286), 15);  // the page itself keeps its place
  EXPECT_EQ(updates, 0);
}

TEST_F(SetDialog, AllPagesAndInstantUpdateToggleTheirBitsAndHelpOpensTheHelpFile) {
  open();
  driver.click(target(219)).click(target(211));
  run();
  EXPECT_EQ(flags & (VYXM_SET_ALLPAGES | VYXM_SET_INSTANT), VYXM_SET_ALLPAGES | VYXM_SET_INSTANT);
  EXPECT_EQ(updates, 2);  // Instant Update on calls back at once, All Pages too
  win32::ui::resetHelpShellRecord();
  SendMessageA(dialog(), WM_COMMAND, 217, 0);
  ASSERT_EQ(VyxmSetDlgTagSet(record, 8448, reinterpret_cast<intptr_t>("VIEWER.HLP")), 0);
  ASSERT_EQ(VyxmSetDlgTagSet(record, 8449, 31), 0);
  SendMessageA(dialog(), WM_COMMAND, 217, 0);
  const auto help = win32::ui::helpShellRecord();
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0].file, "VYXHOME.HLP");
  EXPECT_EQ(help[0].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(help[0].data, 0u);
  EXPECT_EQ(help[0].hwnd, frame);
  EXPECT_EQ(help[1].file, "VIEWER.HLP");
  EXPECT_EQ(help[1].data, 31u);
}

}  // namespace
}  // namespace setdlgtest
