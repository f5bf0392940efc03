// The check list in a dialog of the kit's test driver module, run by the
// kit's modal runner: "Patches" names the items A to D, whose switches are
// the long tags TA to TD (TD has a single choice). The choice set of
// "Patches" holds copies of its texts, which go when the set is released:
// under AddressSanitizer a list that kept the set's texts would fail here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogfixture.h"
#include "sdklib/listctrls.h"
#include "testctrltags.h"
#include "win32/ui/commctrl.h"

namespace {

using sdktest::MoreControlsDialog;

constexpr int kList = 1401, kPlainList = 1402, kSteps = 1403, kAnyText = 1404;

class CheckLists : public MoreControlsDialog {
 protected:
  void SetUp() override {
    MoreControlsDialog::SetUp();
    end(driver());
    // The check boxes as drawn in the kit's image library: six 16 x 16
    // images side by side.
    HBITMAP strip = static_cast<HBITMAP>(
        LoadImageA(driver()->m_hGlyphLib, "ZQ_IDC_IMG_CHECKLIST", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(strip, nullptr);
    glyphs = sdktest::BitmapPixels(strip, &glyphWidth, &glyphHeight);
    DeleteObject(strip);
    ASSERT_EQ(glyphWidth, 96);
    ASSERT_EQ(glyphHeight, 16);
  }
  void TearDown() override {
    begin(driver());
    MoreControlsDialog::TearDown();
  }

  SDKCheckListC* List(int id) const { return static_cast<SDKCheckListC*>(Control(id)); }
  std::vector<std::string> Texts(int id) const {
    std::vector<std::string> texts;
    HWND list = Inner(id);
    const LRESULT count = SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char text[64] = {};
      LVITEMA item{};
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      texts.push_back(text);
    }
    return texts;
  }
  RECT Row(int id, int index) const {
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageA(Inner(id), LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  // A click of the left button at x in a row of the list.
  void Click(int id, int index, int x) {
    const RECT r = Row(id, index);
    const LPARAM at = MAKELPARAM(x, (r.top + r.bottom) / 2);
    SendMessageA(Inner(id), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(Inner(id), WM_LBUTTONUP, 0, at);
  }
  void Key(int id, WPARAM key) { SendMessageA(Inner(id), WM_KEYDOWN, key, 0); }
  LRESULT Selected(int id) const {
    return SendMessageA(Inner(id), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
  }
  UINT StateImage(int id, int index) const {
    return static_cast<UINT>(
               SendMessageA(Inner(id), LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_STATEIMAGEMASK)) >>
           12;
  }
  // The list's pixels as painted now, by client coordinates.
  struct Picture {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0, dx = 0, dy = 0;
    uint32_t at(int x, int y) const {
      x += dx;
      y += dy;
      if (x < 0 || y < 0 || x >= width || y >= height) return 0xFF000000u;
      return pixels[static_cast<size_t>(y * width + x)] & 0xFFFFFF;
    }
  };
  Picture Paint(int id) const {
    Picture p;
    HWND list = Inner(id);
    win32::ui::paintWindow(dialog);
    win32::ui::windowPixels(list, &p.pixels, &p.width, &p.height);
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    RECT window;
    GetWindowRect(list, &window);
    p.dx = origin.x - window.left;
    p.dy = origin.y - window.top;
    return p;
  }
  // The check-box image a row shows: the one whose pixels, where they are
  // not the mask colour, all show 2 pixels right of the row's left edge;
  // -1 when none does.
  int ShownBox(int id, int index) const {
    const Picture p = Paint(id);
    const RECT r = Row(id, index);
    for (int k = 0; k < 6; ++k) {
      bool all = true;
      for (int y = 0; y < 16 && all; ++y)
        for (int x = 0; x < 16 && all; ++x) {
          const uint32_t g = glyphs[static_cast<size_t>(y * glyphWidth + k * 16 + x)];
          if (g == 0x008080u) continue;
          all = p.at(r.left + 2 + x, r.top + y) == g;
        }
      if (all) return k;
    }
    return -1;
  }
  static uint32_t Rgb(int sysColour) {
    const COLORREF c = GetSysColor(sysColour);
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }

  std::vector<uint32_t> glyphs;
  int glyphWidth = 0, glyphHeight = 0;
};

// Items are listed while their tags are visible, in the order of the
// choices; a tag shown again brings its item back in its place. Each item's
// tag is reached through the pointer-sized second value of its choice.
TEST_F(CheckLists, ItemsFollowTheirTagsVisibility) {
  TagAs<SDKTestLongListTagC>("TB")->m_bVisible = false;
  Modal("TESTCHECKLIST", 0x08, [this] {
    EXPECT_EQ(Texts(kList), (std::vector<std::string>{"A", "C", "D"}));
    TagAs<SDKTestLongListTagC>("TB")->m_bVisible = true;
    driver()->UpdateControls(1);
    EXPECT_EQ(Texts(kList), (std::vector<std::string>{"A", "B", "C", "D"}));
    const char* names[] = {"TA", "TB", "TC", "TD"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(List(kList)->GetItemTag(i), Tag(names[i])) << names[i];
    TagAs<SDKTestLongListTagC>("TC")->m_bVisible = false;
    driver()->UpdateControls(1);
    EXPECT_EQ(Texts(kList), (std::vector<std::string>{"A", "B", "D"}));
    // The value's item is selected from the start.
    EXPECT_EQ(Selected(kList), 0);
    EXPECT_EQ(List(kList)->FindItem(Tag("Patches")), 0);
    // Choices that are any text name no items, and no error.
    EXPECT_TRUE(Texts(kAnyText).empty());
    EXPECT_TRUE(win32::messageBoxTranscript().empty());
    Press(IDOK);
  });
}

// A click in the box column switches the item's tag between 0 and 1 and
// shows images 1 and 0; a tag with one choice cannot change (image 5); an
// item whose tag does not apply takes no click and shows image 2.
TEST_F(CheckLists, TheBoxColumnSwitchesTheItemsTag) {
  Tag("TA")->SetLong(0, 0);
  TagAs<SDKTestLongListTagC>("TC")->m_bApplicable = false;
  Modal("TESTCHECKLIST", 0x08, [this] {
    EXPECT_EQ(ShownBox(kList, 0), 0);
    Click(kList, 0, 5);
    EXPECT_EQ(Long("TA"), 1);
    EXPECT_EQ(StateImage(kList, 0), 2u);
    EXPECT_EQ(ShownBox(kList, 0), 1);
    Click(kList, 0, 5);
    EXPECT_EQ(Long("TA"), 0);
    EXPECT_EQ(ShownBox(kList, 0), 0);
    // The single choice.
    Click(kList, 3, 5);
    EXPECT_EQ(Long("TD"), 1);
    EXPECT_EQ(ShownBox(kList, 3), 5);
    // The grey item: neither its box nor its caption takes the click.
    EXPECT_EQ(ShownBox(kList, 2), 2);
    Click(kList, 2, 5);
    Click(kList, 2, 40);
    EXPECT_EQ(Long("TC"), 0);
    EXPECT_EQ(Ascii("Patches"), "A");
    EXPECT_EQ(Selected(kList), 0);
    // The space bar switches the selected item.
    Key(kList, VK_SPACE);
    EXPECT_EQ(Long("TA"), 1);
    Press(IDOK);
  });
}

// A click on the caption selects the item and writes its name into the
// control's tag; the arrow keys skip items whose tags do not apply and stop
// at the last one.
TEST_F(CheckLists, SelectingAnItemNamesItInTheTag) {
  TagAs<SDKTestLongListTagC>("TC")->m_bApplicable = false;
  Modal("TESTCHECKLIST", 0x08, [this] {
    Click(kList, 1, 40);
    EXPECT_EQ(Ascii("Patches"), "B");
    EXPECT_EQ(Selected(kList), 1);
    EXPECT_EQ(Long("TB"), 0) << "a caption click switches nothing";
    // The other list follows the value.
    EXPECT_EQ(Selected(kPlainList), 1);
    Key(kList, VK_DOWN);
    EXPECT_EQ(Ascii("Patches"), "D");
    EXPECT_EQ(Selected(kList), 3);
    Key(kList, VK_DOWN);
    EXPECT_EQ(Selected(kList), 3);
    Key(kList, VK_UP);
    EXPECT_EQ(Ascii("Patches"), "B");
    Key(kList, VK_HOME);
    EXPECT_EQ(Ascii("Patches"), "A");
    Key(kList, VK_END);
    EXPECT_EQ(Ascii("Patches"), "D");
    Press(IDOK);
  });
}

// A value typed into an "SDKEdit" that still has the focus is stored before
// the check list's selection moves.
TEST_F(CheckLists, AValueTypedIntoAnEditIsStoredBeforeTheSelectionMoves) {
  Tag("Steps")->SetLong(0, 10);
  Modal("TESTCHECKLIST", 0x08, [this] {
    SetFocus(Inner(kSteps));
    SetWindowTextA(Inner(kSteps), "77");
    EXPECT_EQ(Long("Steps"), 10);
    LVITEMA state{};
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(Inner(kList), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    EXPECT_EQ(Long("Steps"), 77);
    EXPECT_EQ(Ascii("Patches"), "B");
    EXPECT_EQ(GetFocus(), Inner(kList));
    Press(IDOK);
  });
}

// "showselalways" 0: without the focus the selected item looks like the
// others; with the focus, and in a list without the setting, it is
// highlighted.
TEST_F(CheckLists, ShowSelAlwaysZeroHidesTheSelectionWithoutTheFocus) {
  Modal("TESTCHECKLIST", 0x08, [this] {
    SetFocus(Item(IDOK));
    EXPECT_EQ(List(kPlainList)->m_lSelectionDisplay, 0);
    EXPECT_EQ(List(kList)->m_lSelectionDisplay, 1);
    const RECT r = Row(kList, 0);
    const int x = r.left + 30, y = (r.top + r.bottom) / 2;
    EXPECT_EQ(Paint(kList).at(x, y), Rgb(COLOR_HIGHLIGHT));
    EXPECT_EQ(Paint(kPlainList).at(x, y), Rgb(COLOR_WINDOW));
    SetFocus(Inner(kPlainList));
    EXPECT_EQ(Paint(kPlainList).at(x, y), Rgb(COLOR_HIGHLIGHT));
    Press(IDOK);
  });
}

// Without the kit's image library the boxes come from the runtime's,
// which is freed again once they are read.
TEST_F(CheckLists, TheBoxesComeFromTheRuntimesLibraryWithoutTheKits) {
  HMODULE kits = driver()->m_hGlyphLib;
  driver()->m_hGlyphLib = nullptr;
  Tag("TA")->SetLong(0, 1);
  Modal("TESTCHECKLIST", 0x08, [this] {
    EXPECT_EQ(ShownBox(kList, 0), 1);
    EXPECT_NE(List(kList)->m_hImages, nullptr);
    EXPECT_EQ(GetModuleHandleA("rtimg1"), nullptr);
    Press(IDOK);
  });
  driver()->m_hGlyphLib = kits;
}

}  // namespace
