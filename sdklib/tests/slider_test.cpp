// The slider in a dialog of the kit's test driver module: its tick marks,
// page steps on the virtual clock, thumb tracking, the value's position, and
// the popup that closes itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "sdklib/editctrls.h"
#include "testctrltags.h"
#include "win32/ui/commctrl.h"

namespace {

using sdktest::MoreControlsDialog;
using win32::ui::Target;

// Scroll sends the control the message a trackbar sends its parent: WM_HSCROLL with the trackbar's
// handle in lParam. It goes to Item, the outer window, and not to Inner, the trackbar in it. The
// message itself does not move the thumb, so a new Pos after a Scroll shows that the control moved
// it.
class Sliders : public MoreControlsDialog {
 protected:
  // The cast is unchecked: the id must be that of a slider in the open dialog.
  SDKHSliderC* Slider(int id) const { return static_cast<SDKHSliderC*>(Control(id)); }
  // The thumb position travels in the high word of wParam and matters for SB_THUMBTRACK and
  // SB_THUMBPOSITION; the other codes leave it 0.
  LRESULT Scroll(int id, int code, int thumb = 0) {
    return SendMessageA(Item(id), WM_HSCROLL, MAKEWPARAM(code, thumb), reinterpret_cast<LPARAM>(Inner(id)));
  }
  LRESULT Pos(int id) const { return SendMessageA(Inner(id), TBM_GETPOS, 0, 0); }
};

TEST_F(Sliders, TickMarksAndPageSizes) {
  Run("TESTSLIDERS", [this] {
    // "@5" over 101 choices: (100 / 5 + 1) = 21 rounded down to 20, which
    // the pages follow.
    EXPECT_EQ(Slider(901)->m_lPageSize, 20);
    // With a mark every 20 positions over 0 to 100, the marks are 0, 20, 40, 60, 80 and 100.
    EXPECT_EQ(SendMessageA(Inner(901), TBM_GETNUMTICS, 0, 0), 6);
    EXPECT_TRUE(GetWindowLongA(Inner(901), GWL_STYLE) & TBS_AUTOTICKS);
    // "auto": automatic tick marks at every position, no frequency sent.
    EXPECT_TRUE(GetWindowLongA(Inner(902), GWL_STYLE) & TBS_AUTOTICKS);
    EXPECT_EQ(Slider(902)->m_lTickFrequency, -1);
    // The two counted are the marks at the ends, which remain when a trackbar's ticks are cleared.
    EXPECT_EQ(SendMessageA(Inner(902), TBM_GETNUMTICS, 0, 0), 2) << "cleared at creation, no frequency sent";
    EXPECT_EQ(SendMessageA(Inner(903), TBM_GETTHUMBLENGTH, 0, 0), 20) << "the window text's thumb length";
    // Positions count the choices from 0, so 101 choices end at 100.
    EXPECT_EQ(SendMessageA(Inner(901), TBM_GETRANGEMAX, 0, 0), 100);
    // One choice: shown, disabled.
    EXPECT_TRUE(IsWindowVisible(Item(904)));
    EXPECT_FALSE(IsWindowEnabled(Item(904)));
    EXPECT_FALSE(IsWindowEnabled(Inner(904)));
    // Puts the first page step well past the 150 ms within which a page step is ignored.
    ui.advance(1000);
    ui.run([this] {
      Scroll(901, SB_PAGEDOWN);
      EXPECT_EQ(Long("Percent"), 20);
      EXPECT_EQ(Pos(901), 20);
    });
    Close();
  });
}

// The clock runs 1000, 1100, 1200 ms. The page down at 1000 is accepted, the one at 1100 is
// ignored, and the one at 1200 is accepted again.
TEST_F(Sliders, PageStepsCloserThan150MsAreIgnored) {
  Run("TESTSLIDERS", [this] {
    ui.advance(1000);
    ui.run([this] {
      Scroll(903, SB_PAGEDOWN);
      EXPECT_EQ(Long("Hundreds"), 200);
    });
    ui.advance(100);
    ui.run([this] {
      Scroll(903, SB_PAGEDOWN);
      EXPECT_EQ(Long("Hundreds"), 200) << "100 ms after the last accepted step";
      Scroll(903, SB_LINEDOWN);
      EXPECT_EQ(Long("Hundreds"), 300) << "line steps are not held back";
      Scroll(903, SB_PAGEUP);
      EXPECT_EQ(Long("Hundreds"), 200) << "the other direction has its own time";
    });
    // Now 200 ms after the accepted step but 100 ms after the ignored one. The step passes only if
    // an ignored step does not restart the wait.
    ui.advance(100);
    ui.run([this] {
      Scroll(903, SB_PAGEDOWN);
      EXPECT_EQ(Long("Hundreds"), 300) << "200 ms after the first";
      // The jumps to the last and first choice follow a page step at the same clock time, so they
      // are not held back either.
      Scroll(903, SB_BOTTOM);
      EXPECT_EQ(Long("Hundreds"), 1500);
      Scroll(903, SB_TOP);
      EXPECT_EQ(Long("Hundreds"), 100);
    });
    Close();
  });
}

TEST_F(Sliders, TrackingWritesEveryPositionAndThumbPositionWritesAgain) {
  auto* hundreds = TagAs<SDKTestLongListTagC>("Hundreds");
  Run("TESTSLIDERS", [this, hundreds] {
    // Position n stands for the choice 100 * (n + 1): 3 gives 400, 4 gives 500 and 5 gives 600.
    for (int thumb : {3, 4, 5}) {
      Scroll(903, SB_THUMBTRACK, thumb);
      EXPECT_EQ(Long("Hundreds"), 100 * (thumb + 1));
    }
    // At the current position tracking writes nothing; the final position
    // writes (here refused, so the refusal shows).
    hundreds->m_lRefusal = VYX_ERR_PARAM;
    // Empties the transcript so that it holds just the boxes shown from here on.
    win32::resetMessageBoxes();
    Scroll(903, SB_THUMBTRACK, 5);
    EXPECT_TRUE(win32::messageBoxTranscript().empty());
    Scroll(903, SB_THUMBPOSITION, 5);
    EXPECT_EQ(win32::messageBoxTranscript().size(), 1u);
    hundreds->m_lRefusal = 0;
    Close();
  });
}

TEST_F(Sliders, TheThumbShowsTheValuesPosition) {
  // Set before the dialog opens, so the first check covers the position given at creation: 700 is
  // the seventh choice, position 6.
  Tag("Hundreds")->SetLong(0, 700);
  Run("TESTSLIDERS", [this] {
    EXPECT_EQ(Pos(903), 6);
    Tag("Hundreds")->SetLong(0, 1500);
    // Brings the tag's new value into the controls; 1500 is the fifteenth choice, position 14.
    driver()->UpdateControls(1);
    EXPECT_EQ(Pos(903), 14);
    // A value whose text none of the choices has: the thumb goes to 0
    // rather than staying where it was.
    auto* hundreds = TagAs<SDKTestLongListTagC>("Hundreds");
    hundreds->m_ValueText = "1450";
    driver()->UpdateControls(1);
    EXPECT_EQ(Pos(903), 0);
    // The tag's long is still 1500, which would be position 14. The thumb at 13 shows that the
    // choice is found by its text and not by the number.
    hundreds->m_ValueText = "1400";
    driver()->UpdateControls(1);
    EXPECT_EQ(Pos(903), 13) << "a choice's text again";
    hundreds->m_ValueText.clear();
    Close();
  });
}

// Labels with a middle mark: one label centred under the middle tick mark,
// the choice's text there or the control's own text.
TEST_F(Sliders, TheMiddleLabelSitsUnderTheMiddleMark) {
  Run("TESTSLIDERS", [this] {
    struct Case {
      int id;
      const char* text;
    } cases[] = {{907, "50"}, {908, "Half"}};
    for (const Case& c : cases) {
      SDKHSliderC* slider = Slider(c.id);
      ASSERT_NE(slider->m_hTickLabel, nullptr) << c.id;
      EXPECT_TRUE(slider->m_bMiddleLabel) << c.id;
      // Ticks every 25 over 0 to 100: the marks 25, 50 and 75 inside.
      ASSERT_EQ(SendMessageA(Inner(c.id), TBM_GETNUMTICS, 0, 0), 5) << c.id;
      // Collects what is left of the control's child windows without the trackbar and the two end
      // labels. A label under 25 or 75 would turn up here.
      std::vector<HWND> others;
      for (HWND child = GetWindow(Item(c.id), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (child != Inner(c.id) && child != slider->m_hLowLabel && child != slider->m_hHighLabel)
          others.push_back(child);
      EXPECT_EQ(others, std::vector<HWND>{slider->m_hTickLabel}) << c.id << ": one label between the ends";
      EXPECT_EQ(Text(slider->m_hTickLabel), c.text);
      EXPECT_TRUE(GetWindowLongA(slider->m_hTickLabel, GWL_STYLE) & SS_CENTER);
      RECT r;
      GetWindowRect(slider->m_hTickLabel, &r);
      // Mapping two points converts the whole rectangle from screen coordinates to the control's.
      MapWindowPoints(nullptr, Item(c.id), reinterpret_cast<POINT*>(&r), 2);
      // TBM_GETTICPOS leaves out the first mark, so index 0 is 25 and index 1 is 50, the middle.
      // The result is in the trackbar's client coordinates, so comparing it with the label counts
      // on the trackbar starting at the control's left edge.
      const int mark = static_cast<int>(SendMessageA(Inner(c.id), TBM_GETTICPOS, 1, 0));
      EXPECT_LE(std::abs((r.left + r.right) / 2 - mark), 2) << c.id;
      RECT track;
      GetClientRect(Inner(c.id), &track);
      EXPECT_GE(r.top, track.bottom) << c.id << ": under the trackbar";
    }
    Close();
  });
}

TEST_F(Sliders, LabelsOnTopOrUnderTheTrackbar) {
  Run("TESTSLIDERS", [this] {
    SDKHSliderC* top = Slider(905);
    ASSERT_NE(top->m_hLowLabel, nullptr);
    ASSERT_NE(top->m_hHighLabel, nullptr);
    const int labelHeight = top->m_LabelSize.cy;
    // With a height of 0 the check of the trackbar's top below would pass without any room for
    // labels.
    EXPECT_GT(labelHeight, 0);
    auto rectIn = [this](HWND child, int id) {
      RECT r;
      GetWindowRect(child, &r);
      MapWindowPoints(nullptr, Item(id), reinterpret_cast<POINT*>(&r), 2);
      return r;
    };
    EXPECT_EQ(rectIn(top->m_hLowLabel, 905).top, 0);
    EXPECT_EQ(rectIn(Inner(905), 905).top, labelHeight) << "the trackbar under the labels";
    EXPECT_EQ(Text(top->m_hLowLabel), "0");
    EXPECT_EQ(Text(top->m_hHighLabel), "100");
    // Ticks every 25: the inner marks 25, 50, 75 are labelled under their marks.
    std::vector<std::string> texts;
    // The walk follows the order of the child windows, so the labels must come in the order of
    // their marks: the count of texts so far gives the mark's index, 0 for "25".
    for (HWND child = GetWindow(Item(905), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (child == Inner(905) || child == top->m_hLowLabel || child == top->m_hHighLabel) continue;
      texts.push_back(Text(child));
      const RECT r = rectIn(child, 905);
      const int index = static_cast<int>(texts.size()) - 1;
      const int mark = static_cast<int>(SendMessageA(Inner(905), TBM_GETTICPOS, static_cast<WPARAM>(index), 0));
      EXPECT_LE(std::abs((r.left + r.right) / 2 - mark), 1) << Text(child);
      EXPECT_EQ(r.top, 0);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"25", "50", "75"}));
    // Under the trackbar, with texts of the dialog's own.
    SDKHSliderC* below = Slider(906);
    EXPECT_EQ(Text(below->m_hLowLabel), "Low");
    EXPECT_EQ(Text(below->m_hHighLabel), "High");
    RECT track;
    GetClientRect(Inner(906), &track);
    // The relayout leaves one pixel between them.
    EXPECT_GE(rectIn(below->m_hLowLabel, 906).top, track.bottom);
    EXPECT_LE(rectIn(below->m_hLowLabel, 906).top, track.bottom + 1);
    ui.savePicture(Target::window(dialog), (std::filesystem::current_path() / "sdksliders_dialog.png").string());
    Close();
  });
  // file_size throws when the file is missing, which fails the test as well.
  EXPECT_GT(std::filesystem::file_size(std::filesystem::current_path() / "sdksliders_dialog.png"), 0u);
}

TEST_F(Sliders, APopupClosesWhenTheUserLeavesIt) {
  Run("TESTSLIDERS", [this] {
    struct Case {
      const char* what;
      int key;  // 0: a click
      int modifiers;
      // Read for clicks alone; the key cases leave it false.
      bool inside;
      bool closes;
    } cases[] = {
        {"Esc", VK_ESCAPE, 0, false, true},
        {"Tab", VK_TAB, 0, false, true},
        {"Enter", VK_RETURN, 0, false, true},
        {"Left", VK_LEFT, 0, false, false},
        {"Alt+Down", VK_DOWN, win32::ui::kAlt, false, true},
        {"a click inside", 0, 0, true, false},
        {"a click outside", 0, 0, false, true},
    };
    for (const Case& c : cases) {
      RECT box;
      GetWindowRect(Item(903), &box);
      HWND popup = CreateWindowExA(WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE, "SDKHSlider", "Hundreds", 0x90000018, box.left,
                                   box.bottom, 150, 30, dialog, nullptr, module, nullptr);
      ASSERT_NE(popup, nullptr) << c.what;
      HWND track = static_cast<SDKHSliderC*>(SDKCustCtrlC::FromWindow(popup))->m_hInner;
      // With the capture the popup's trackbar also gets mouse clicks outside its own window, which
      // is how it can notice that the user left.
      EXPECT_EQ(GetCapture(), track);
      // Alt goes down as a key of its own before Down arrives with the Alt modifier.
      if (c.key == VK_DOWN) ui.keyOn(Target::window(track), VK_MENU, win32::ui::kAlt);
      if (c.key) {
        ui.keyOn(Target::window(track), c.key, c.modifiers);
      } else {
        RECT r;
        GetWindowRect(track, &r);
        ui.clickAt(c.inside ? POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}
                            : POINT{r.right + 40, r.bottom + 40});
      }
      ui.run([this, popup, c] {
        EXPECT_EQ(IsWindow(popup) == FALSE, c.closes) << c.what;
        // Left and the click inside leave the popup open; it must go before the next case creates
        // its own and expects the capture.
        if (IsWindow(popup)) DestroyWindow(popup);
        // The flag is shared state that outlives the popup, so it is cleared to keep Alt+Down from
        // affecting the cases after it.
        SDKAltFlag() = false;
      });
    }
    Close();
  });
}

}  // namespace
