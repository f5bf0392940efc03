// The horizontal and vertical scroll bars in a dialog of the kit's test
// driver module: the scroll codes, a single choice, the scroll colour and
// errors shown with the driver's error base.
#include <gtest/gtest.h>

#include <string>

#include "dialogfixture.h"
#include "sdklib/editctrls.h"
#include "testctrltags.h"
#include "win32/ui/gdi.h"

namespace {

using sdktest::MoreControlsDialog;
using win32::ui::Target;

class ScrollBars : public MoreControlsDialog {
 protected:
  LRESULT Scroll(int id, UINT message, int code, int thumb = 0) {
    return SendMessageA(Item(id), message, MAKEWPARAM(code, thumb), reinterpret_cast<LPARAM>(Inner(id)));
  }
};

TEST_F(ScrollBars, ScrollCodesStepThroughTheChoices) {
  // 256 choices 0 to 255: a page is a tenth, 25.
  struct Case {
    int32_t from;
    int code;
    int thumb;
    int32_t to;
  } cases[] = {
      {128, SB_LINEUP, 0, 127},
      {128, SB_LINEDOWN, 0, 129},
      {128, SB_PAGEUP, 0, 103},
      {128, SB_PAGEDOWN, 0, 153},
      {128, SB_THUMBPOSITION, 40, 40},
      {128, SB_THUMBTRACK, 41, 41},
      {128, SB_TOP, 0, 1},
      {128, SB_BOTTOM, 0, 255},
      {128, SB_ENDSCROLL, 0, 128},
      {250, SB_PAGEDOWN, 0, 255},
      {3, SB_PAGEUP, 0, 0},
      {0, SB_LINEUP, 0, 0},
  };
  Run("TESTSCROLLS", [this, cases] {
    for (const Case& c : cases) {
      Tag("Steps")->SetLong(0, c.from);
      driver()->UpdateControls(1);
      EXPECT_EQ(GetScrollPos(Inner(702), SB_CTL), c.from);
      EXPECT_EQ(Scroll(702, WM_VSCROLL, c.code, c.thumb), 0);
      EXPECT_EQ(Long("Steps"), c.to) << c.from << " code " << c.code;
      // Tracking moves no thumb: the tag follows, the bar is set by the refresh.
      if (c.code != SB_THUMBTRACK && c.to != c.from) {
        EXPECT_EQ(GetScrollPos(Inner(702), SB_CTL), c.to) << c.code;
      }
    }
    // The horizontal bar: 8 choices, a page of 1; its own messages only.
    EXPECT_EQ(Long("ListResolution"), 75);
    Scroll(701, WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(Long("ListResolution"), 75);
    ui.scroll(Target::window(Inner(701)), SB_CTL, SB_PAGERIGHT);
    ui.run([this] {
      EXPECT_EQ(Long("ListResolution"), 100);
      Scroll(701, WM_HSCROLL, SB_RIGHT);
      EXPECT_EQ(Long("ListResolution"), 1200);
      Scroll(701, WM_HSCROLL, SB_LEFT);
      EXPECT_EQ(Long("ListResolution"), 100) << "left selects the second choice";
      int low = -1, high = -1;
      GetScrollRange(Inner(701), SB_CTL, &low, &high);
      EXPECT_EQ(low, 0);
      EXPECT_EQ(high, 7);
    });
    Close();
  });
}

// While the user drags the thumb the tag follows it, and the refresh after
// each step sets the bar to the value's position, except that the vertical
// bar leaves its thumb alone where it is being dragged to that position.
TEST_F(ScrollBars, TheRefreshMovesNoVerticalThumbBeingDragged) {
  struct Case {
    int id;
    UINT message;
    const char* tag;
    int32_t start;  // the value before the drag
    int track;      // the position the thumb is dragged to
    int shown;      // the bar's position after the refresh of the step
  } cases[] = {{702, WM_VSCROLL, "Steps", 128, 40, 128}, {701, WM_HSCROLL, "ListResolution", 75, 3, 3}};
  Run("TESTSCROLLS", [this, cases] {
    for (const Case& c : cases) {
      // A first drag leaves the bar's track position where the second ends.
      ui.scroll(Target::window(Inner(c.id)), SB_CTL, SB_THUMBTRACK, c.track);
      ui.run([this, c] {
        Tag(c.tag)->SetLong(0, c.start);
        driver()->UpdateControls(1);
        const int before = GetScrollPos(Inner(c.id), SB_CTL);
        EXPECT_NE(before, c.track) << c.tag;
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        ASSERT_TRUE(GetScrollInfo(Inner(c.id), SB_CTL, &info));
        EXPECT_EQ(info.nTrackPos, c.track) << c.tag;
        EXPECT_EQ(Scroll(c.id, c.message, SB_THUMBTRACK, c.track), 0);
        EXPECT_NE(Long(c.tag), c.start) << c.tag << ": the tag follows the thumb";
        EXPECT_EQ(GetScrollPos(Inner(c.id), SB_CTL), c.shown) << c.tag;
      });
    }
    Close();
  });
}

TEST_F(ScrollBars, ASingleChoiceDisablesTheBar) {
  Run("TESTSCROLLS", [this] {
    EXPECT_FALSE(IsWindowEnabled(Item(703)));
    EXPECT_FALSE(IsWindowEnabled(Inner(703)));
    EXPECT_TRUE(IsWindowEnabled(Item(701)));
    driver()->m_bScanning = true;
    driver()->UpdateControls(1);
    EXPECT_FALSE(IsWindowEnabled(Inner(701))) << "a scan disables the bar";
    driver()->m_bScanning = false;
    driver()->UpdateControls(1);
    EXPECT_TRUE(IsWindowEnabled(Inner(701)));
    EXPECT_TRUE(IsWindowEnabled(Item(701)));
    Close();
  });
}

TEST_F(ScrollBars, ScrollColourIsTheBackground) {
  Run("TESTSCROLLS", [this] {
    EXPECT_EQ(static_cast<SDKScrollC*>(Control(704))->m_ScrollColor, 0xFF0000u);
    EXPECT_EQ(static_cast<SDKScrollC*>(Control(701))->m_ScrollColor, 0xFFFFFFFFu) << "none";
    HDC dc = CreateCompatibleDC(nullptr);
    SetBkColor(dc, RGB(1, 2, 3));
    SendMessageA(Item(701), WM_CTLCOLORSCROLLBAR, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(Inner(701)));
    EXPECT_EQ(GetBkColor(dc), RGB(1, 2, 3));
    SendMessageA(Item(704), WM_CTLCOLORSCROLLBAR, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(Inner(704)));
    EXPECT_EQ(GetBkColor(dc), RGB(0, 0, 255));
    DeleteDC(dc);
    Close();
  });
}

TEST_F(ScrollBars, ErrorsAreComposedWithTheDriversErrorBase) {
  TagAs<SDKTestTextListTagC>("Papers")->m_lRefusal = -4401;
  Run("TESTSCROLLS", [this] {
    win32::resetMessageBoxes();
    Scroll(704, WM_HSCROLL, SB_LINERIGHT);
    const auto boxes = win32::messageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    // The bare code travels composed with the driver's base and reads back
    // as the code it was.
    EXPECT_EQ(boxes[0].text, "No page in the scanner (-4401)");
    EXPECT_EQ(boxes[0].caption, "Scanner Error");
    EXPECT_EQ(Ascii("Papers"), "Letter");
    Close();
  });
}

}  // namespace
