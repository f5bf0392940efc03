// Tooltips of the driver's plain dialogs: the levels, the default callback,
// the message hook's relay, and the driver's tip texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "sdklib/tooltips.h"
#include "win32/ui/commctrl.h"

namespace {

using sdktest::RunnerDialog;

// The relayed messages the tooltip windows received, by window.
std::vector<std::pair<HWND, UINT>> relayed;
// The procedure that Record replaced. One slot serves all recorded tooltips, which holds as long
// as they share the procedure of one window class.
WNDPROC tooltipProc = nullptr;
LRESULT CALLBACK RecordingTooltip(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // TTM_RELAYEVENT carries a pointer to the original MSG in lParam; the inner message, such as
  // WM_MOUSEMOVE, is what gets recorded.
  if (message == TTM_RELAYEVENT && lParam) relayed.emplace_back(hwnd, reinterpret_cast<const MSG*>(lParam)->message);
  return CallWindowProcA(tooltipProc, hwnd, message, wParam, lParam);
}
// Each level has a tooltip window of its own, so a test calls this again after each create whose
// relays it wants to see.
void Record(HWND tooltip) {
  tooltipProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(tooltip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingTooltip)));
}

class Tooltips : public RunnerDialog {
 protected:
  void SetUp() override {
    RunnerDialog::SetUp();
    api = Export<SDKTestTooltipsProc>("SDKTestTooltips")();
    ASSERT_NE(api, nullptr);
    ASSERT_TRUE(api->init()) << "COMCTL32.DLL is in the module folder";
    // The list is global and would otherwise carry entries over from an earlier test.
    relayed.clear();
  }
  void TearDown() override {
    api->terminate();
    RunnerDialog::TearDown();
  }
  // Whether the top level's tooltip has a tool for window.
  bool HasTool(HWND window) const {
    SDKTooltipLevelC* top = api->top();
    if (!top || !top->tooltip) return false;
    char text[80] = {};
    TOOLINFOA tool{};
    // The tooltip finds a tool by the pair hwnd and uId; here uId is the control's window handle,
    // not its dialog id.
    tool.cbSize = sizeof tool;
    tool.hwnd = top->dialog;
    tool.uId = reinterpret_cast<UINT_PTR>(window);
    // The tooltip writes the tool's text through this pointer, so it needs a real buffer even
    // though the text is not looked at.
    tool.lpszText = text;
    return SendMessageA(top->tooltip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
  }
  // The driver's answer to a tooltip's request for window's text.
  std::string Ask(HWND window) const {
    // The request is built by hand and given straight to the driver, so no tip has to appear on
    // the screen.
    NMTTDISPINFOA request{};
    request.hdr.hwndFrom = api->top() ? api->top()->tooltip : nullptr;
    request.hdr.idFrom = reinterpret_cast<UINT_PTR>(window);
    request.hdr.code = TTN_GETDISPINFOA;
    // The text and the instance start with values the driver must replace: szText has to come back
    // empty, and hinst null when there is no tip.
    std::strcpy(request.szText, "stale");
    request.hinst = reinterpret_cast<HINSTANCE>(module);
    driver()->OnToolTipText(&request.hdr);
    EXPECT_STREQ(request.szText, "") << "the request is cleared first";
    if (!request.lpszText) {
      EXPECT_EQ(request.hinst, nullptr);
      return "";
    }
    EXPECT_EQ(request.hinst, reinterpret_cast<HINSTANCE>(module));
    return request.lpszText;
  }

  const SDKTestTooltipApi* api = nullptr;
};

TEST_F(Tooltips, EveryControlButALabelGetsATipWithTheDriversText) {
  // The checks run while the dialog is open; Press(IDOK) ends it, which is why the level count is
  // looked at again after Modal.
  Modal("TESTTIPS", 0, [this] {
    ASSERT_EQ(api->count(), 1) << "a plain dialog opens a level";
    SDKTooltipLevelC* top = api->top();
    ASSERT_NE(top->tooltip, nullptr);
    EXPECT_EQ(top->dialog, dialog);
    EXPECT_EQ(top->active, 1);
    char cls[64] = {};
    GetClassNameA(top->tooltip, cls, sizeof cls);
    EXPECT_STREQ(cls, "tooltips_class32");
    EXPECT_TRUE(GetWindowLongA(top->tooltip, GWL_STYLE) & TTS_ALWAYSTIP);
    EXPECT_FALSE(HasTool(Item(700))) << "a STATIC label";
    // For 701 and 702 the inner window needs a tool too, since mouse messages go to the window
    // under the cursor.
    for (HWND w : {Item(701), Inner(701), Item(702), Inner(702), Item(IDOK)}) EXPECT_TRUE(HasTool(w));

    EXPECT_EQ(Ask(Item(701)), "Switches the lamp");
    EXPECT_EQ(Ask(Inner(701)), "Switches the lamp");
    // The inner combo box of the custom control has no id of its own.
    EXPECT_EQ(Ask(Inner(702)), "The brightness of the scan");
    EXPECT_EQ(Ask(Item(IDOK)), "") << "no string, no tip";
    // A tool with a rectangle sets the tip's maximum width.
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    // With this flag uId is a window handle, the same value Ask puts into idFrom.
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = dialog;
    tool.uId = reinterpret_cast<UINT_PTR>(Item(700));
    tool.rect = RECT{0, 0, 150, 20};
    tool.lpszText = LPSTR_TEXTCALLBACKA;
    SendMessageA(top->tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    // Called for its effect only: the driver's answer sets the maximum width from the tool's
    // rectangle, 150 - 0 = 150.
    Ask(Item(700));
    EXPECT_EQ(SendMessageA(top->tooltip, TTM_GETMAXTIPWIDTH, 0, 0), 150);
    Press(IDOK);
  });
  EXPECT_EQ(api->count(), 0) << "the dialog's end drops its level";
}

TEST_F(Tooltips, TheHookRelaysMouseMessagesToTheActiveTopLevelOnly) {
  // This popup and its button stand in for a second dialog, so a level can be put above the modal
  // one without running another dialog.
  HWND other = CreateWindowExA(0, "STATIC", "Other", WS_POPUP | WS_VISIBLE, 300, 300, 100, 50, nullptr, nullptr,
                               nullptr, nullptr);
  HWND otherChild = CreateWindowExA(0, "BUTTON", "Child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, other, nullptr,
                                    nullptr, nullptr);
  auto post = [](HWND to, std::initializer_list<UINT> messages) {
    // Posted, not sent, so that the messages pass through the queue of the running dialog.
    for (UINT m : messages) PostMessageA(to, m, 0, MAKELPARAM(2, 2));
  };
  Modal("TESTTIPS", 0, [&] {
    HWND first = api->top()->tooltip;
    Record(first);
    // Of these eight and the move over the dialog itself, five are relayed: the double click, the
    // middle button, the key and the dialog's own move are not. The label has no tool, yet its
    // messages are relayed, so the hook does not depend on one.
    post(Item(700), {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP,
                     WM_MBUTTONDOWN, WM_KEYDOWN});
    post(dialog, {WM_MOUSEMOVE});
    // Each step checks what the posts of the step before led to. The handle first is copied
    // because it is a local of the enclosing lambda, which may have returned by then.
    ui.run([&, first] {
      EXPECT_EQ(relayed, (std::vector<std::pair<HWND, UINT>>{{first, WM_MOUSEMOVE},
                                                             {first, WM_LBUTTONDOWN},
                                                             {first, WM_LBUTTONUP},
                                                             {first, WM_RBUTTONDOWN},
                                                             {first, WM_RBUTTONUP}}));
      relayed.clear();
      // A level above: only its dialog's controls are relayed, to it.
      ASSERT_EQ(api->push(), 2);
      // The last argument makes the level active; the next step passes 0 for the opposite case.
      ASSERT_EQ(api->create(other, driver(), 1), 1);
      Record(api->top()->tooltip);
      post(Item(700), {WM_MOUSEMOVE});
      post(otherChild, {WM_MOUSEMOVE});
    });
    ui.run([&] {
      HWND second = api->top()->tooltip;
      // The first tooltip is still being recorded, so a relay of the label's move to the lower
      // level would show up here as a second entry.
      EXPECT_EQ(relayed, (std::vector<std::pair<HWND, UINT>>{{second, WM_MOUSEMOVE}}));
      relayed.clear();
      EXPECT_EQ(api->pop(), 2);
      // An inactive top level gets nothing.
      ASSERT_EQ(api->push(), 2);
      ASSERT_EQ(api->create(other, driver(), 0), 1);
      // Recorded although nothing is expected, as an empty list proves nothing about a tooltip
      // that is not watched.
      Record(api->top()->tooltip);
      post(otherChild, {WM_MOUSEMOVE});
      post(Item(700), {WM_MOUSEMOVE});
    });
    ui.run([&] {
      EXPECT_TRUE(relayed.empty());
      // With the pushed level gone, the dialog's own level is on top again when the dialog ends.
      EXPECT_EQ(api->pop(), 2);
    });
    Press(IDOK);
  });
  // Destroying the popup destroys its child button as well.
  DestroyWindow(other);
}

TEST_F(Tooltips, ASeventeenthLevelIsRefusedAndItsDialogHasNoTips) {
  // Levels are numbered from 1, so 0 is free to mean failure for push, pop and create.
  EXPECT_EQ(api->pop(), 0) << "no level to drop";
  EXPECT_EQ(api->create(nullptr, driver(), 1), 0) << "no level to create";
  // The levels are pushed without create, so their dialog and tooltip stay null; the checks inside
  // the dialog rely on this to show that it took none of them over.
  for (int32_t i = 1; i <= SDKTooltips::kMaxLevels; ++i) ASSERT_EQ(api->push(), i);
  EXPECT_EQ(api->push(), 0);
  Modal("TESTTIPS", 0, [this] {
    EXPECT_EQ(api->count(), SDKTooltips::kMaxLevels);
    EXPECT_EQ(api->top()->dialog, nullptr) << "the dialog got no level";
    EXPECT_EQ(api->top()->tooltip, nullptr);
    Press(IDOK);
  });
  EXPECT_EQ(api->count(), SDKTooltips::kMaxLevels) << "the dialog's end leaves the others' levels";
  // Pop answers the number of the level it drops, so the answers count down to 1.
  for (int32_t i = SDKTooltips::kMaxLevels; i >= 1; --i) EXPECT_EQ(api->pop(), i);
  EXPECT_EQ(api->count(), 0);
}

TEST_F(Tooltips, WithoutTheCommonControlsNoLevelIsOpened) {
  // Without "InitCommonControlsEx" the older initialisation serves; both
  // missing, or the library missing, leave tooltips off.
  api->terminate();
  win32::hideExport("comctl32", "InitCommonControlsEx");
  EXPECT_TRUE(api->init());
  api->terminate();
  // The newer export is still hidden from above, so from here both are missing.
  win32::hideExport("comctl32", "InitCommonControls");
  EXPECT_FALSE(api->init());
  // Both exports come back first, so that the next failure is due to the missing module alone.
  win32::clearHidden();
  win32::hideModule("comctl32");
  EXPECT_FALSE(api->init());
  // The library can be found again, but the last init failed and is not repeated, so the dialog
  // must open without a level.
  win32::clearHidden();
  Modal("TESTTIPS", 0, [this] {
    EXPECT_EQ(api->count(), 0);
    Press(IDOK);
  });
}

}  // namespace
