// The template reader of the docked panels, over templates of the test
// driver module compiled by the resource compiler and templates written by
// the window system's template writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdklib/dlgtemplate.h"
#include "win32/module.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/dialog.h"
#include "win32/ui/prsht.h"

namespace {

// A flat copy of the item fields these tests compare. Position and size are left out and checked
// on the items themselves.
struct Seen {
  std::string cls, title;
  uint32_t style;
  int32_t id, placement;
};

// The copies keep the template's order, so comparing two lists checks the number and the order of
// the items along with their fields.
std::vector<Seen> Items(const SDKDialogTemplate& t) {
  std::vector<Seen> seen;
  for (const auto& item : t.items) seen.push_back({item->className, item->title, item->style, item->id, item->placement});
  return seen;
}

bool operator==(const Seen& a, const Seen& b) {
  return a.cls == b.cls && a.title == b.title && a.style == b.style && a.id == b.id && a.placement == b.placement;
}
// gtest prints the items with this when two lists differ. The style is compared but not printed,
// so look there when both printed lists read alike.
void PrintTo(const Seen& s, std::ostream* os) { *os << s.cls << "/" << s.title << "/" << s.id << "/" << s.placement; }

class TemplateReader : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests use the module without
  // checking it again.
  void SetUp() override {
    module = LoadLibraryA("sdktestdrv");
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override { FreeLibrary(module); }
  HMODULE module = nullptr;
};

// With its terminator "MS Sans Serif" takes 14 two-byte characters, 28 bytes, and "Tahoma" takes
// 7, 14 bytes. Items start on a four-byte boundary, so after otherwise equal headers one face
// needs two bytes of padding and the other none. A reader that skipped a fixed amount would
// misread the first item of one of them.
TEST_F(TemplateReader, FirstItemsAfterFacesOfEitherLength) {
  struct Case {
    const char* name;
    const char* face;
    std::vector<std::string> classes;
  } cases[] = {{"PANEL_SANS", "MS Sans Serif", {"STATIC", "LISTBOX"}},
               {"PANEL_EVEN", "Tahoma", {"STATIC", "BUTTON"}},
               {"PANEL_EX", "MS Shell Dlg", {"SDKCheckBox"}}};
  for (const Case& c : cases) {
    SDKDialogTemplate t(module);
    // Side 1 with an empty caption adds no items, so the indices below are those of the resource.
    ASSERT_TRUE(t.Load(c.name, SDKPanelSideC{"", 1}, false)) << c.name;
    EXPECT_EQ(t.face, c.face);
    EXPECT_EQ(t.pointSize, 8);
    ASSERT_EQ(t.items.size(), c.classes.size()) << c.name;
    for (size_t i = 0; i < c.classes.size(); ++i) EXPECT_EQ(t.items[i]->className, c.classes[i]) << c.name;
    EXPECT_EQ(t.items[0]->x, 4);
    EXPECT_EQ(t.items[0]->y, 4);
    EXPECT_EQ(t.items[0]->title, std::string(c.name) == "PANEL_EX" ? "OnOff,On,Lamp" : "First");
    EXPECT_EQ(t.extended, std::string(c.name) == "PANEL_EX" ? 1 : 0);
  }
  // The header alone.
  SDKDialogTemplate header(module);
  ASSERT_TRUE(header.LoadHeader("PANEL_RIGHT", SDKPanelSideC{}));
  EXPECT_EQ(header.cx, 300);
  EXPECT_EQ(header.cy, 30);
  // The count comes from the header, so it is already 5 while the item list is still empty.
  EXPECT_EQ(header.itemCount, 5);
  EXPECT_TRUE(header.items.empty());
  EXPECT_FALSE(SDKDialogTemplate(module).Load("NO_SUCH_PANEL", SDKPanelSideC{}, false));
}

TEST_F(TemplateReader, CaptionAndSeparatorBySide) {
  SDKDialogTemplate top(module);
  ASSERT_TRUE(top.Load("PANEL_SANS", SDKPanelSideC{"Scanner", 0}, false));
  // A caption puts a group box in front and the top side puts a separator at the end, both with id
  // -1. The two items between them take their expected style from the result itself, so these rows
  // test only class, title, id and placement.
  EXPECT_EQ(Items(top), (std::vector<Seen>{{"BUTTON", "Scanner", 0x50004007, -1, 2},
                                           {"STATIC", "First", top.items[1]->style, 1001, 0},
                                           {"LISTBOX", "", top.items[2]->style, 1002, 0},
                                           {"STATIC", "", 0x50000010, -1, 1}}));
  EXPECT_EQ(top.items[0]->exStyle, 0x4000u);
  EXPECT_EQ(top.items.back()->y, 40 - 2);
  EXPECT_EQ(top.items.back()->cx, 300);
  SDKDialogTemplate bottom(module);
  ASSERT_TRUE(bottom.Load("PANEL_EX", SDKPanelSideC{"Lamp", 3}, false));
  // The template has one item of its own; the other two are added for the caption and the side.
  ASSERT_EQ(bottom.items.size(), 3u);
  EXPECT_EQ(bottom.items[0]->style, 0x50000007u) << "the group box of an extended template";
  SDKDialogTemplate left(module);
  ASSERT_TRUE(left.Load("PANEL_SANS", SDKPanelSideC{"", 1}, false));
  EXPECT_EQ(left.items.size(), 2u) << "a left panel without a caption: its items only";
  SDKDialogTemplate right(module);
  ASSERT_TRUE(right.Load("PANEL_SANS", SDKPanelSideC{"", 2}, false));
  // Sides 1 and 2 get no separator, and an empty caption gets no group box.
  EXPECT_EQ(right.items.size(), 2u);
}

TEST_F(TemplateReader, TemplatesThatAreNoPanelsAndCutData) {
  EXPECT_FALSE(SDKDialogTemplate(module).Load("PANEL_CAPTION", SDKPanelSideC{}, false));
  // A menu or a class, and class ordinals.
  win32::ui::DialogTemplate base;
  // DS_SETFONT announces the point size and the face in the header; without it a template holds no
  // font fields.
  base.style = DS_SETFONT | WS_CHILD;
  base.pointSize = 8;
  base.face = "MS Sans Serif";
  base.cx = 100;
  base.cy = 20;
  win32::ui::DialogItem list;
  list.cls = win32::ui::NameOrOrdinal::number(0x83);
  list.id = 7;
  win32::ui::DialogItem odd;
  // The predefined class ordinals run from 0x80 to 0x85, so this is the first one past them. The
  // item is still read and counted, with an empty class name.
  odd.cls = win32::ui::NameOrOrdinal::number(0x86);
  odd.title = win32::ui::NameOrOrdinal::number(12);
  odd.id = 8;
  base.items = {list, odd};
  {
    const std::vector<uint8_t> data = win32::ui::writeDialogTemplate(base);
    SDKDialogTemplate t(module);
    ASSERT_TRUE(t.Read(data.data(), data.size(), SDKPanelSideC{"", 1}));
    ASSERT_EQ(t.items.size(), 2u);
    EXPECT_EQ(t.items[0]->className, "LISTBOX");
    EXPECT_EQ(t.items[1]->className, "") << "ordinal 0x86";
    EXPECT_EQ(t.items[1]->title, "") << "an ordinal title";
    // Cut anywhere, the template is refused without reading past the cut.
    for (size_t cut = 0; cut < data.size(); ++cut) {
      // The copy is exactly as long as the cut, so a memory checker can notice a read beyond it.
      // At cut 0 it is empty and data() may be null; the last cut drops a single byte.
      std::vector<uint8_t> part(data.begin(), data.begin() + static_cast<long>(cut));
      SDKDialogTemplate shortened(module);
      EXPECT_FALSE(shortened.Read(part.data(), part.size(), SDKPanelSideC{})) << cut;
    }
    SDKDialogTemplate wrongForm(module);
    EXPECT_FALSE(wrongForm.ReadEx(data.data(), data.size(), SDKPanelSideC{}));
  }
  // Field 0 names a class and field 1 a menu. Each is the one change to a template that was
  // accepted above, so the refusal can come from nothing else.
  for (int field = 0; field < 2; ++field) {
    win32::ui::DialogTemplate bad = base;
    (field ? bad.menu : bad.cls) = win32::ui::NameOrOrdinal::of("X");
    const std::vector<uint8_t> data = win32::ui::writeDialogTemplate(bad);
    EXPECT_FALSE(SDKDialogTemplate(module).Read(data.data(), data.size(), SDKPanelSideC{})) << field;
  }
}

// A sheet whose tab control the right-aligned items end at.
HWND sheetTab = nullptr;
LRESULT CALLBACK TemplateSheetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The variable is read when the message arrives, so the sheet can be created before its tab
  // control exists.
  if (message == PSM_GETTABCONTROL) return reinterpret_cast<LRESULT>(sheetTab);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(TemplateReader, ItemsAfterTheMarkerEndAtTheTabControl) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = TemplateSheetProc;
  wc.lpszClassName = "TestSheetWindow";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND sheet = CreateWindowExA(0, "TestSheetWindow", "", WS_POPUP, 0, 0, 600, 300, nullptr, nullptr, nullptr, nullptr);
  sheetTab = CreateWindowExA(0, "STATIC", "", WS_CHILD, 10, 20, 500, 200, sheet, nullptr, nullptr, nullptr);
  SDKDialogTemplate t(module);
  ASSERT_TRUE(t.Load("PANEL_RIGHT", SDKPanelSideC{"", 1}, false));
  SDKDialogTemplate plain(module);
  // Loaded just like t, this one is placed in a window without a tab control and gives the
  // unshifted layout to compare with.
  ASSERT_TRUE(plain.Load("PANEL_RIGHT", SDKPanelSideC{"", 1}, false));
  HWND noTab = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 600, 300, nullptr, nullptr, nullptr, nullptr);
  plain.PlaceItems(noTab, 0, 0);
  t.PlaceItems(sheet, 0, 0);
  // Dialog units to pixels: 6 per 4 across, 13 per 8 down.
  EXPECT_EQ(plain.items[2]->px, 90);
  EXPECT_EQ(plain.items[2]->pcx, 60);
  EXPECT_EQ(plain.items[2]->py, 7);
  EXPECT_EQ(t.items[0]->px, plain.items[0]->px) << "before the marker nothing moves";
  EXPECT_EQ(t.items[1]->px, plain.items[1]->px) << "the marker keeps its place";
  // The tab control starts at 10 and is 500 wide, so its right edge is at 510. The last item ends
  // there, and the items between it and the marker move by the same distance.
  EXPECT_EQ(t.items[4]->px + t.items[4]->pcx, 510);
  for (size_t i = 3; i <= 4; ++i) {
    EXPECT_EQ(t.items[i]->pcx, plain.items[i]->pcx);
    EXPECT_EQ(t.items[i]->px - (t.items[i - 1]->px + t.items[i - 1]->pcx),
              plain.items[i]->px - (plain.items[i - 1]->px + plain.items[i - 1]->pcx))
        << "the gaps stay";
  }
  // An offset moves every item.
  SDKDialogTemplate moved(module);
  ASSERT_TRUE(moved.Load("PANEL_RIGHT", SDKPanelSideC{"", 1}, false));
  moved.PlaceItems(noTab, 5, 7);
  // The offset is in pixels and is added after the conversion: 5 and 7 arrive unscaled.
  EXPECT_EQ(moved.items[0]->px, plain.items[0]->px + 5);
  EXPECT_EQ(moved.items[0]->py, plain.items[0]->py + 7);
  DestroyWindow(sheet);
  DestroyWindow(noTab);
  // The tab control is a child and goes with the sheet. The class can be unregistered only when no
  // window of it is left.
  UnregisterClassA("TestSheetWindow", nullptr);
}

}  // namespace
