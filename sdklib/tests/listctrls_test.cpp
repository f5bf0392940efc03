// The list box, the owner-drawn list box and the multi list in a dialog of
// the kit's test driver module, driven as a user drives them.
#include "sdklib/listctrls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "testctrltags.h"
#include "win32/ui/commctrl.h"

namespace {

using sdktest::MoreControlsDialog;
using win32::ui::Target;
using List = std::vector<std::string>;
using Calls = std::vector<std::string>;

class ListControls : public MoreControlsDialog {
 protected:
  static List ListItems(HWND list) {
    List items;
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char text[256] = {};
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
  // The items of an owner-drawn list: their data are texts.
  static List DataItems(HWND list) {
    List items;
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
      items.push_back(reinterpret_cast<const char*>(SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    return items;
  }
  // The multi list's items: text and data.
  static std::vector<std::pair<std::string, LPARAM>> Bits(HWND view) {
    std::vector<std::pair<std::string, LPARAM>> items;
    const LRESULT count = SendMessageA(view, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char text[64] = {};
      LVITEMA item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = static_cast<int>(i);
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessageA(view, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
      items.emplace_back(text, item.lParam);
    }
    return items;
  }
  Calls TakeInterfaceCalls() {
    Calls calls;
    calls.swap(control->interfaceCalls);
    return calls;
  }
  // The pixel at the left of an item's row of a list view, as 0x00RRGGBB.
  uint32_t RowPixel(int id, int index) {
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageA(Inner(id), LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&row));
    POINT at{row.left + 2, (row.top + row.bottom) / 2};
    MapWindowPoints(Inner(id), Item(id), &at, 1);
    RECT box;
    GetWindowRect(Item(id), &box);
    const std::vector<uint32_t> pixels = Pixels(Item(id));
    const size_t width = static_cast<size_t>(box.right - box.left);
    return pixels.at(static_cast<size_t>(at.y) * width + static_cast<size_t>(at.x)) & 0xFFFFFF;
  }
  static uint32_t Rgb(int colourIndex) {
    const COLORREF c = GetSysColor(colourIndex);
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }
};

TEST_F(ListControls, FirstAndSecondNumbersFilterTheChoices) {
  Run("TESTLISTS", [this] {
    // %600%: the divisors of 600, the first and the last; %400 adds its multiples.
    EXPECT_EQ(ListItems(Inner(601)), (List{"75", "100", "150", "200", "300", "600", "1200"}));
    EXPECT_EQ(ListItems(Inner(602)), (List{"75", "100", "150", "200", "300", "400", "600", "1200"}));
    EXPECT_EQ(ListItems(Inner(603)), (List{"75", "100", "150", "200", "300", "400", "600", "1200"}));
    // Choices 5, 0, 4, 7, 12: a choice 0 divides nothing, a %b of 0 has no
    // multiples, 0 is a multiple of 4.
    EXPECT_EQ(ListItems(Inner(604)), (List{"5", "4", "12"}));
    EXPECT_EQ(ListItems(Inner(605)), (List{"5", "12"}));
    EXPECT_EQ(ListItems(Inner(606)), (List{"5", "0", "4", "12"}));
    EXPECT_EQ(SendMessageA(Inner(601), LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Text(Item(601)), "75");
    EXPECT_TRUE(GetWindowLongA(Inner(601), GWL_STYLE) & LBS_NOTIFY);
    EXPECT_TRUE(GetWindowLongA(Inner(601), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    ui.select(Target::window(Inner(601)), "600");
    ui.run([this] {
      EXPECT_EQ(Long("ListResolution"), 600);
      EXPECT_EQ(SendMessageA(Inner(603), LB_GETCURSEL, 0, 0), 6) << "the other lists follow";
    });
    Close();
  });
}

TEST_F(ListControls, RefillWhenTheChoiceKeysChange) {
  auto* papers = TagAs<SDKTestTextListTagC>("Papers");
  auto* dpi = TagAs<SDKTestLongListTagC>("ListResolution");
  Run("TESTLISTS", [this, papers, dpi] {
    driver()->UpdateControls(1);
    // A text tag: the same count, other texts.
    papers->SetTexts({"Letter", "Legal", "B5"});
    // A long tag keeping its count, first and last values.
    dpi->SetValues({75, 110, 150, 200, 300, 400, 600, 1200});
    driver()->UpdateControls(1);
    EXPECT_EQ(ListItems(Inner(607)), (List{"Letter", "Legal", "B5"}));
    EXPECT_EQ(ListItems(Inner(603)), (List{"75", "100", "150", "200", "300", "400", "600", "1200"}));
    // A new first value is a change.
    dpi->SetValues({50, 110, 150, 200, 300, 400, 600, 1200});
    driver()->UpdateControls(1);
    EXPECT_EQ(ListItems(Inner(603)), (List{"50", "110", "150", "200", "300", "400", "600", "1200"}));
    Close();
  });
}

TEST_F(ListControls, DoubleClickCallsTheFunctionOfTheFirstText) {
  control->handlers.clear();
  Run("TESTLISTS", [this] {
    ui.doubleClick(Target::window(Inner(607)));
    ui.run([this] {
      EXPECT_EQ(control->handlers, Calls{"ScanNow"});
      EXPECT_EQ(control->callDriver, driver());
      EXPECT_EQ(control->callWindow, reinterpret_cast<uintptr_t>(Item(607)));
    });
    Close();
  });
}

TEST_F(ListControls, OwnerDrawnListKeepsItsOwnTexts) {
  auto* graphics = TagAs<SDKTestDrawTagC>("Graphics");
  Run("TESTLISTS", [this, graphics] {
    Calls calls = TakeInterfaceCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "OnCreate");
    EXPECT_FALSE(GetWindowLongA(Inner(608), GWL_STYLE) & LBS_HASSTRINGS);
    EXPECT_EQ(DataItems(Inner(608)), (List{"logo.png", "seal.png", "stamp.png"}));
    const auto* first = reinterpret_cast<const char*>(SendMessageA(Inner(608), LB_GETITEMDATA, 0, 0));
    EXPECT_NE(first, graphics->GetChoiceText(0, 0)) << "a copy, not the tag's text";
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_LISTBOX;
    measure.itemID = 0;
    measure.itemData = reinterpret_cast<ULONG_PTR>(first);
    EXPECT_EQ(SendMessageA(Item(608), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)), 1);
    EXPECT_EQ(measure.itemHeight, 20u + 8u);
    Pixels(Item(608));
    calls = TakeInterfaceCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Measure:logo.png");
    for (const char* name : {"Draw:logo.png", "Draw:seal.png", "Draw:stamp.png"})
      EXPECT_NE(std::find(calls.begin(), calls.end(), name), calls.end()) << name;
    // The tag's texts go; the list still draws its own.
    graphics->SetTexts({"photo.png", "mark.png", "badge.png"});
    InvalidateRect(Inner(608), nullptr, TRUE);
    Pixels(Item(608));
    calls = TakeInterfaceCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Draw:seal.png"), calls.end());
    // A refresh refills the list (other texts); a selection writes the item's text.
    driver()->UpdateControls(1);
    EXPECT_EQ(DataItems(Inner(608)), (List{"photo.png", "mark.png", "badge.png"}));
    ui.select(Target::window(Inner(608)), 1);
    ui.run([this] {
      EXPECT_EQ(Ascii("Graphics"), "mark.png");
      EXPECT_EQ(SendMessageA(Inner(608), LB_GETCURSEL, 0, 0), 1);
    });
    Close();
  });
  EXPECT_EQ(control->interfaceCalls.back(), "OnDestroy");
}

TEST_F(ListControls, OwnerDrawnListShowsTagIdentities) {
  driver()->m_Controls.m_bTagDisplay = 1;
  Run("TESTLISTS", [this] {
    EXPECT_EQ(DataItems(Inner(608)), (List{"[tag#5026] logo.png", "[tag#5026] seal.png", "[tag#5026] stamp.png"}));
    EXPECT_EQ(SendMessageA(Inner(608), LB_GETCURSEL, 0, 0), 0);
    ui.select(Target::window(Inner(608)), 2);
    ui.run([this] { EXPECT_EQ(Ascii("Graphics"), "stamp.png"); });
    Close();
  });
}

TEST_F(ListControls, MultiListSwitchesBits) {
  Tag("Sides")->SetLong(0, 5);
  Tag("Feeds")->SetLong(0, 4);
  Tag("Percent")->SetLong(0, 0);
  Run("TESTLISTS", [this] {
    using Items = std::vector<std::pair<std::string, LPARAM>>;
    EXPECT_EQ(Bits(Inner(609)), (Items{{"Front", 1}, {"Back", 2}, {"Top", 4}}));
    // A bit without a name has no item; the next keeps its bit.
    EXPECT_EQ(Bits(Inner(610)), (Items{{"Tray", 1}, {"Belt", 4}}));
    // A tag that names fewer bits than its range holds (no element 1):
    // the list ends there, without an error.
    EXPECT_EQ(Bits(Inner(614)), (Items{{"0", 1}}));
    EXPECT_TRUE(win32::messageBoxTranscript().empty());
    ui.clickItem(Target::window(Inner(609)), 2);
    ui.run([this] {
      EXPECT_EQ(Long("Sides"), 1);
      Tag("Sides")->SetLong(0, 4);
    });
    // The only bit set, in a range from 0: cleared.
    ui.clickItem(Target::window(Inner(609)), 2);
    ui.run([this] { EXPECT_EQ(Long("Sides"), 0); });
    // In a range from 1: refused.
    ui.clickItem(Target::window(Inner(610)), 1);
    ui.run([this] {
      EXPECT_EQ(Long("Feeds"), 4);
      EXPECT_EQ(static_cast<SDKMultiListBoxC*>(Control(610))->ToggleItem(1), 0);
      EXPECT_EQ(static_cast<SDKMultiListBoxC*>(Control(610))->ToggleItem(0), 5);
    });
    // The space bar switches the item the user is on, also after the list
    // was rebuilt.
    ui.clickItem(Target::window(Inner(609)), 1);
    ui.keyOn(Target::window(Inner(609)), VK_SPACE);
    ui.run([this] { EXPECT_EQ(Long("Sides"), 0); });
    Close();
  });
}

TEST_F(ListControls, ShowSelAlwaysSetsHowSetBitsShowWithoutTheFocus) {
  Tag("Sides")->SetLong(0, 1);
  Run("TESTLISTS", [this] {
    struct Case {
      int id;
      int32_t display;
      bool showSelAlways;
      int colour;
    } cases[] = {
        {609, 2, true, COLOR_BTNFACE},    // the default
        {611, 2, true, COLOR_BTNFACE},    // "gray"
        {612, 0, false, COLOR_WINDOW},    // "0"
        {613, 1, true, COLOR_HIGHLIGHT},  // the properties' "true"
    };
    ui.setFocus(Target::window(GetDlgItem(dialog, IDOK)));
    ui.run([this, cases] {
      for (const Case& c : cases) {
        EXPECT_EQ(static_cast<SDKMultiListBoxC*>(Control(c.id))->m_lSelectionDisplay, c.display) << c.id;
        EXPECT_EQ((GetWindowLongA(Inner(c.id), GWL_STYLE) & LVS_SHOWSELALWAYS) != 0, c.showSelAlways) << c.id;
        EXPECT_EQ(RowPixel(c.id, 0), Rgb(c.colour)) << c.id << ": the set bit";
        EXPECT_EQ(RowPixel(c.id, 1), Rgb(COLOR_WINDOW)) << c.id << ": a bit not set";
      }
    });
    Close();
  });
}

}  // namespace
