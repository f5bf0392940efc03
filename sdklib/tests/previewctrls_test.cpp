// The preview rulers, the preview and update controls and the update image
// window on a driver of this process with the window and geometry tags, in
// dialogs made from templates and driven on the window system's clock.
#include "sdklib/previewctrls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "prevdriver.h"
#include "qorb/rtpagemem.h"
#include "sdklib/capabilities.h"
#include "sdklib/prevpaint.h"
#include "sdklib/pushctrls.h"
#include "sdklib/stdtags.h"
#include "win32/msgbox.h"
#include "win32/ui/controls.h"
#include "win32/ui/dialog.h"
#include "win32/ui/gdi.h"
#include "win32/ui/picture.h"
#include "win32/ui/template.h"

namespace {

using namespace prevtest;
using win32::ui::DialogItem;
using win32::ui::DialogTemplate;
using win32::ui::NameOrOrdinal;

// --- Rulers: scales, levels and ticks ------------------------------------------------------------

TEST(RulerScale, PixelsPerUnitOfEachUnit) {
  const SDKRatC dpi(100, 1);
  // 425 client pixels show an 850-pixel page at 100 dots per inch.
  EXPECT_DOUBLE_EQ(SDKRulerC::PixelsPerUnit(1, 425, dpi, 850), 50.0);
  EXPECT_DOUBLE_EQ(SDKRulerC::PixelsPerUnit(2, 425, dpi, 850), 50.0 / 2.540005);
  EXPECT_DOUBLE_EQ(SDKRulerC::PixelsPerUnit(3, 425, dpi, 850), 50.0 / 72.25433526);
  // Pixels count page pixels whatever the resolution.
  EXPECT_DOUBLE_EQ(SDKRulerC::PixelsPerUnit(0, 425, dpi, 850), 0.5);
  EXPECT_DOUBLE_EQ(SDKRulerC::PixelsPerUnit(7, 425, SDKRatC(300, 1), 850), 0.5);
  // No page width (no page size or resolution yet): no scale, no ticks.
  EXPECT_EQ(SDKRulerC::PixelsPerUnit(1, 425, dpi, 0), 0.0);
  EXPECT_EQ(SDKRulerC::PixelsPerUnit(0, 425, dpi, 0), 0.0);
  EXPECT_TRUE(SDKRulerC::Ticks(1, 0.0, 0, 425).empty());
}

TEST(RulerScale, LevelChosenForWidths) {
  struct Case {
    int32_t units;
    double c;
    int32_t end;
    int32_t level;
  };
  const Case cases[] = {
      // Inches: 50 px per inch on 425 px (1 digit): 1/8 ticks are 6.25 px
      // apart, 1/16 only 3.1 px with 8/16 = 25 px per number: level 6.
      {1, 50.0, 425, 6},
      {1, 200.0, 425, 8},  // 1/64 ticks 3.1 px apart
      {1, 5.0, 425, 3},    // two digits: numbers every 10 inches, half-inch ticks
      {1, 0.001, 425, 0},  // nothing fits: the coarsest
      // Centimetres at 50 / 2.540005 px: twentieths (0.98 px) and tenths
      // (1.97 px) are too close, half centimetres (9.8 px) fit.
      {2, 50.0 / 2.540005, 425, 3},
      {2, 100.0 / 2.540005, 425, 4},
      // Points at 50 / 72.25 px (three digits): 144 pt ticks 8.3 px apart.
      {3, 50.0 / 72.25433526, 425, 3},
      {3, 5.0 / 72.25433526, 425, 1},
      // Pixels of the page at half size: tens of pixels.
      {0, 0.5, 425, 4},
      {0, 5.0, 425, 5},
      {0, 0.05, 425, 3},  // levels 2 and 3 are alike: the finer is taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.units) + " " + std::to_string(c.c));
    EXPECT_EQ(SDKRulerC::ChooseLevel(c.units, c.c, c.end), c.level);
  }
}

std::string Describe(const std::vector<SDKRulerTickC>& ticks, size_t count) {
  std::string s;
  for (size_t i = 0; i < ticks.size() && i < count; ++i)
    s += std::to_string(ticks[i].position) + ":" + std::to_string(ticks[i].length) +
         (ticks[i].number >= 0 ? "#" + std::to_string(ticks[i].number) : "") + " ";
  return s;
}

TEST(RulerScale, TicksAndNumbersWhereTheTablesPutThem) {
  // Inches at 50 px (level 6: sixteenths, divisors 16, 8, 4, 2, 1 -> 16, 8, 6, 4, 2):
  // ticks every 1/16 inch (3.125 px), none at the start; "0" and every inch numbered.
  auto ticks = SDKRulerC::Ticks(1, 50.0, 0, 425);
  EXPECT_EQ(Describe(ticks, 10), "0:0#0 3:2 6:4 9:2 13:6 16:2 19:4 22:2 25:8 28:2 ");
  EXPECT_EQ(ticks[16].position, 50);
  EXPECT_EQ(ticks[16].length, 16);
  EXPECT_EQ(ticks[16].number, 1);
  EXPECT_EQ(ticks[128].position, 400);
  EXPECT_EQ(ticks[128].number, 8);
  EXPECT_EQ(ticks.back().position, 422);  // 135/16 in; 8.5 in falls on the end
  // Centimetres at 50 / 2.540005 px (level 3: halves, 20, 10, 2, 1 -> 16, 9, 6, 3):
  // numbers every 10 cm.
  ticks = SDKRulerC::Ticks(2, 50.0 / 2.540005, 0, 425);
  EXPECT_EQ(Describe(ticks, 4), "0:0#0 10:3 20:6 30:3 ");
  EXPECT_EQ(ticks[20].number, 10);
  EXPECT_EQ(ticks[20].position, 197);
  EXPECT_EQ(ticks[10].length, 9);
  EXPECT_EQ(ticks.back().position, 423);
  // Pixel units at 0.5: a number every 100 page pixels (50 client pixels), ticks of 10.
  ticks = SDKRulerC::Ticks(0, 0.5, 0, 425);
  EXPECT_EQ(Describe(ticks, 7), "0:0#0 5:3 10:3 15:3 20:3 25:6 30:3 ");
  EXPECT_EQ(ticks[10].position, 50);
  EXPECT_EQ(ticks[10].number, 100);
  EXPECT_EQ(ticks[10].length, 16);
  // A ruler starting elsewhere: positions count from its start, no tick at it.
  ticks = SDKRulerC::Ticks(0, 0.5, 50, 425);
  EXPECT_EQ(Describe(ticks, 2), "0:0#100 5:3 ");
}

// --- The preview and update controls ---------------------------------------------------------------

// The page sizes of the driver: Letter.
struct PageSizeTagC : SDKNamedTagC<SDKTagPageSizeC> {
  explicit PageSizeTagC(SDKDriverBaseC* d) : SDKNamedTagC(d, "PageSize") {}
  SDKChoiceBaseC* GetChoice() override { return new SDKChoiceListAsciiC(1, letter, letter[0], Restrictions()); }
  const char* GetAscii() override { return "Letter"; }
  SDKAsciiChoiceItemC letter[1] = {{"Letter", SDKPackSize(SDKRatC(17, 2)), SDKPackSize(SDKRatC(11, 1))}};
};

struct PreviewDriverC : AreaDriverC {
  PageSizeTagC pageSize{this};
  PreviewDriverC() { m_pPageSizeTag = &pageSize; }
};

// A paint callback of an application: resolution 100/1, a Letter page of
// 850 x 1100 pixels, and the display values it is given.
std::vector<std::pair<int32_t, intptr_t>> g_previewSets;
int32_t FakePage(int32_t code, intptr_t address, intptr_t) {
  const int32_t kind = code & 0xFFFF, tag = static_cast<int32_t>(static_cast<uint32_t>(code) >> 16);
  if (kind == SDK_PAINT_GETTAG) {
    auto* words = reinterpret_cast<int32_t*>(address);
    if (tag == 282 || tag == 283) words[0] = 100, words[1] = 1;
    if (tag == 256) words[0] = 850;
    if (tag == 257) words[0] = 1100;
    return 0;
  }
  if (kind == SDK_PAINT_SETTAG) g_previewSets.push_back({tag, address});
  return 0;
}

INT_PTR CALLBACK PlainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

class PreviewControls : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::resetMessageBoxes();
    for (const char* name : {"SDKPreview", "SDKUpdate", "SDKRuler", "SDKPrevImg", "SDKUpdateImg"})
      SDKRegisterControlClass(name, true);
    SDKSetCurrentDriver(&d);
    d.m_lDialogFlags = 0x8;
    d.SetArea(1, 0, {1, 1}, {1, 1}, {3, 1}, {4, 1});
    d.window.SetLong(0, 1);
    d.subWindow.SetLong(0, 0);
    g_previewSets.clear();
  }
  void TearDown() override {
    if (dialog) DestroyWindow(dialog);
    SDKSetCurrentDriver(nullptr);
    for (const char* name : {"SDKPreview", "SDKUpdate", "SDKRuler", "SDKPrevImg", "SDKUpdateImg"})
      SDKRegisterControlClass(name, false);
  }
  // A framed dialog of width x height dialog units holding one control of
  // the class at (x, y) of w x h units.
  HWND Open(const char* cls, const char* text, int16_t x, int16_t y, int16_t w, int16_t h, int16_t width = 300,
            int16_t height = 200, DWORD style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU) {
    DialogTemplate t;
    t.style = style | DS_SETFONT;
    t.title = "Preview";
    t.pointSize = 8;
    t.face = "MS Sans Serif";
    t.cx = width;
    t.cy = height;
    DialogItem item;
    item.cls = NameOrOrdinal::of(cls);
    item.title = NameOrOrdinal::of(text);
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    item.id = 1000;
    item.x = x;
    item.y = y;
    item.cx = w;
    item.cy = h;
    t.items.push_back(item);
    const std::vector<uint8_t> bin = win32::ui::writeDialogTemplate(t);
    dialog = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bin.data()), nullptr, PlainProc, 0);
    if (dialog) ShowWindow(dialog, SW_SHOW);
    return dialog;
  }
  HWND Control() const { return GetDlgItem(dialog, 1000); }
  SDKPreviewC* Host() const { return static_cast<SDKPreviewC*>(SDKCustCtrlC::FromWindow(Control())); }
  static RECT Window(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
  }
  static RECT Client(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
  }
  LRESULT Key(UINT message, WPARAM key) { return SendMessageA(Control(), message, key, 0); }

  PreviewDriverC d;
  HWND dialog = nullptr;
};

TEST_F(PreviewControls, LetterPageKeepsItsProportionAtTheAvailableHeight) {
  ASSERT_NE(Open("SDKPreview", "1", 150, 5, 140, 180), nullptr);
  SDKPreviewC* host = Host();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->m_Data.m_dwPageWidth, 850u);
  EXPECT_EQ(host->m_Data.m_dwPageLength, 1100u);
  ASSERT_NE(host->m_Data.m_hImage, nullptr);
  const RECT image = Client(host->m_Data.m_hImage);
  const RECT control = Window(Control());
  // The image fills the height left under the ruler band and the frame
  // margin down to the dialog's bottom, which stays where it was.
  EXPECT_EQ(Window(dialog).bottom, host->m_rcDialogAtCreation.bottom);
  POINT top{control.left, control.top};
  ScreenToClient(dialog, &top);
  EXPECT_EQ(image.bottom, Client(dialog).bottom - top.y - 24 - 8);
  EXPECT_GT(image.bottom, 180 * 13 / 8 - 24);
  EXPECT_EQ(image.right, image.bottom * 850 / 1100);
  // The rulers lie along the image, 24 pixels thick.
  const RECT h = Window(host->m_hHRuler), v = Window(host->m_hVRuler), i = Window(host->m_Data.m_hImage);
  EXPECT_EQ(h.left, i.left);
  EXPECT_EQ(h.right, i.right);
  EXPECT_EQ(h.bottom - h.top, 24);
  EXPECT_EQ(v.top, i.top);
  EXPECT_EQ(v.bottom, i.bottom);
  EXPECT_EQ(v.right - v.left, 24);
  EXPECT_EQ(i.left - control.left, 24);
  EXPECT_EQ(i.top - control.top, 24);
  EXPECT_TRUE(host->IsPreview());
  EXPECT_EQ(d.FindPreviewControl(), host);
  // The dialog holds the control with the frame margin.
  POINT right{i.right, i.bottom};
  ScreenToClient(dialog, &right);
  EXPECT_EQ(Client(dialog).right, right.x + 8);
}

TEST_F(PreviewControls, WithoutAPageSizeTheImageKeepsItsRectangle) {
  // No page size yet: a page extent of 0, no proportion to keep and no scale.
  d.m_pPageSizeTag = nullptr;
  ASSERT_NE(Open("SDKPreview", "1", 150, 5, 140, 180), nullptr);
  SDKPreviewC* host = Host();
  EXPECT_EQ(host->m_Data.m_dwPageWidth, 0u);
  const RECT control = Client(Control()), image = Client(host->m_Data.m_hImage);
  EXPECT_EQ(image.right, control.right - 24);
  EXPECT_EQ(image.bottom, control.bottom - 24);
  EXPECT_EQ(control.right, 140 * 6 / 4);
  ASSERT_TRUE(win32::ui::paintWindow(dialog));
  EXPECT_EQ(host->m_Data.m_pHRuler->m_lPageWidth, 0);
  EXPECT_EQ(SDKRulerC::PixelsPerUnit(1, image.right, host->m_Data.m_XResolution, 0), 0.0);
}

TEST_F(PreviewControls, WithoutThePreviewTheDialogIsCutAtTheControl) {
  struct Case {
    const char* name;
    uint32_t flags;
    int16_t x, y;
    const char* text;
    bool cut;
  };
  const Case cases[] = {
      {"at the edges, no preview", 0, 150, 5, "1", true},
      {"elsewhere, no preview", 0, 60, 40, "1", false},
      {"elsewhere, forced fit", 0, 60, 40, "1,0,1", true},
      {"at the edges, preview and the top bit", 0x80000008u, 150, 5, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.m_lDialogFlags = static_cast<int32_t>(c.flags);
    const int16_t h = c.y == 5 ? 190 : 100;
    ASSERT_NE(Open("SDKPreview", c.text, c.x, c.y, c.x == 150 ? 145 : 100, h), nullptr);
    const RECT dlg = Window(dialog), control = Window(Control());
    if (c.cut) {
      EXPECT_EQ(dlg.right, control.left);
    } else {
      EXPECT_EQ(dlg.right - dlg.left, 300 * 6 / 4 + 6);  // 300 units and the frame
    }
    EXPECT_EQ(Host()->m_bFitDialog, 0);
    DestroyWindow(dialog);
    dialog = nullptr;
  }
}

TEST_F(PreviewControls, TagsHoldTheirValuesAroundTheCreation) {
  d.SetArea(1, 0, {3, 2}, {1, 1}, {3, 1}, {4, 1});
  d.window.SetLong(0, 1);
  d.subWindow.SetLong(0, 0);
  const auto before = d.Area(1, 0);
  d.window.SetLong(0, 1);
  ASSERT_NE(Open("SDKPreview", "1", 150, 5, 140, 180), nullptr);
  EXPECT_EQ(d.window.GetLong(0), 1);
  const auto after = d.Area(1, 0);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].num, before[i].num);
    EXPECT_EQ(after[i].den, before[i].den);
  }
}

TEST_F(PreviewControls, KeysReachTheAreaOperationsOutsideSingleAreaMode) {
  ASSERT_NE(Open("SDKPreview", "1", 150, 5, 140, 180), nullptr);
  SDKPrevImgC* img = Host()->m_pImage;
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(Key(WM_GETDLGCODE, 0) & 0x81, 0x81);
  // Insert adds a scan area, Shift+Insert a settings area.
  Key(WM_KEYDOWN, VK_INSERT);
  EXPECT_EQ(d.front.GetLong(0), 2);
  Key(WM_KEYDOWN, VK_SHIFT);
  Key(WM_KEYDOWN, VK_INSERT);
  Key(WM_KEYUP, VK_SHIFT);
  EXPECT_EQ(d.subCount.GetLong(0), 1);
  // Tab walks the areas; Delete takes away the last settings area and answers 0.
  const int32_t window = d.window.GetLong(0), sub = d.subWindow.GetLong(0);
  EXPECT_EQ(Key(WM_CHAR, '\t'), 0);
  EXPECT_TRUE(d.window.GetLong(0) != window || d.subWindow.GetLong(0) != sub);
  d.window.SetLong(0, 2);
  img->Update();
  EXPECT_EQ(Key(WM_KEYDOWN, VK_DELETE), 0);
  EXPECT_EQ(d.front.GetLong(0), 1);

  // Single-area mode: the keys leave the areas alone ...
  Host()->m_Data.m_bSingleArea = 1;
  Key(WM_KEYDOWN, VK_INSERT);
  Key(WM_KEYDOWN, VK_DELETE);
  EXPECT_EQ(d.front.GetLong(0), 1);
  // ... but Esc, Ctrl+Z and Alt+Backspace put saved values back in every mode.
  struct Undo {
    const char* name;
    std::vector<std::pair<UINT, WPARAM>> keys;
  };
  const Undo undos[] = {
      {"Esc", {{WM_CHAR, 27}}},
      {"Ctrl+Z", {{WM_KEYDOWN, VK_CONTROL}, {WM_CHAR, 26}, {WM_KEYUP, VK_CONTROL}}},
      {"Alt+Backspace", {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSCHAR, '\b'}, {WM_SYSKEYUP, VK_MENU}}},
  };
  for (const Undo& u : undos) {
    SCOPED_TRACE(u.name);
    d.TagSaveValue(0);
    img->m_bValuesSaved = 1;
    d.units.SetLong(0, 3);
    for (auto [message, key] : u.keys) Key(message, key);
    EXPECT_EQ(img->m_bValuesSaved, 0);
    EXPECT_EQ(d.units.GetLong(0), 0);
  }
  // A plain 26 without Ctrl restores nothing.
  d.TagSaveValue(0);
  img->m_bValuesSaved = 1;
  Key(WM_CHAR, 26);
  EXPECT_EQ(img->m_bValuesSaved, 1);
  d.TagFlushValue(0);
}

TEST_F(PreviewControls, RulersFollowThePageAndMarkTheRange) {
  ASSERT_NE(Open("SDKPreview", "1", 150, 5, 140, 180), nullptr);
  SDKRulerC* ruler = Host()->m_Data.m_pHRuler;
  ASSERT_NE(ruler, nullptr);
  EXPECT_TRUE(ruler->m_bHorizontal);
  EXPECT_FALSE(Host()->m_Data.m_pVRuler->m_bHorizontal);
  ASSERT_TRUE(win32::ui::paintWindow(dialog));
  EXPECT_EQ(ruler->m_lPageWidth, 850);
  const RECT client = Client(Host()->m_hHRuler);
  EXPECT_EQ(ruler->m_lEnd, client.right);
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  auto column = [&](int x) {
    int marked = 0;
    for (int y = 2; y < h - 4; ++y) marked += (pixels[static_cast<size_t>(y * w + x)] & 0xFFFFFF) != 0xC0C0C0 ? 1 : 0;
    return marked;
  };
  // The image window marked its current area; the marks go.
  EXPECT_NE(ruler->m_rcRange.left, -1);
  ruler->MarkRange(nullptr);
  ASSERT_TRUE(win32::ui::windowPixels(Host()->m_hHRuler, &pixels, &w, &h));
  const std::vector<uint32_t> plain = pixels;
  // A pointer at 0 draws no marker.
  ruler->MovePointerMarker(0, 0);
  EXPECT_EQ(ruler->m_lPointer, -1);
  ASSERT_TRUE(win32::ui::windowPixels(Host()->m_hHRuler, &pixels, &w, &h));
  EXPECT_EQ(pixels, plain);
  // A range marks its two edges; an edge that stays is not drawn again
  // (which would erase its XOR line), the one that moves is erased.
  RECT range{103, 0, 151, 10};
  ruler->MarkRange(&range);
  range.right = 181;
  ruler->MarkRange(&range);
  ASSERT_TRUE(win32::ui::windowPixels(Host()->m_hHRuler, &pixels, &w, &h));
  // Border pixel offset: the window rectangle includes the 1-pixel border.
  EXPECT_GT(column(1 + 103), 0);
  EXPECT_GT(column(1 + 181), 0);
  EXPECT_EQ(column(1 + 151), column(1 + 150));
  ruler->MarkRange(nullptr);
  ASSERT_TRUE(win32::ui::windowPixels(Host()->m_hHRuler, &pixels, &w, &h));
  EXPECT_EQ(pixels, plain);
  // The scale changes with Units only: no repaint for an unchanged page.
  EXPECT_FALSE(GetUpdateRect(Host()->m_hHRuler, nullptr, FALSE));
  ruler->Update();
  EXPECT_FALSE(GetUpdateRect(Host()->m_hHRuler, nullptr, FALSE));
  d.units.SetLong(0, 1);
  ruler->Update();
  EXPECT_TRUE(GetUpdateRect(Host()->m_hHRuler, nullptr, FALSE));
}

TEST_F(PreviewControls, TheImageWindowMarksTheRulers) {
  ASSERT_NE(Open("SDKPreview", "1", 150, 5, 140, 180), nullptr);
  SDKPreviewC* host = Host();
  SDKRulerC* h = host->m_Data.m_pHRuler;
  SDKRulerC* v = host->m_Data.m_pVRuler;
  HWND image = host->m_Data.m_hImage;
  // Painting marks the current area's edges on both rulers.
  ASSERT_TRUE(win32::ui::paintWindow(dialog));
  RECT area{};
  ASSERT_TRUE(host->m_pImage->GetClientRect(1, 0, area));
  EXPECT_EQ(h->m_rcRange.left, area.left);
  EXPECT_EQ(h->m_rcRange.right, area.right);
  EXPECT_EQ(v->m_rcRange.top, area.top);
  EXPECT_EQ(v->m_rcRange.bottom, area.bottom);
  // The pointer lines follow the mouse, one pixel before it.
  SendMessageA(image, WM_MOUSEMOVE, 0, MAKELPARAM(40, 70));
  EXPECT_EQ(h->m_lPointer, 39);
  EXPECT_EQ(v->m_lPointer, 69);
  // Losing the focus takes them away.
  SendMessageA(image, WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(h->m_lPointer, -1);
  EXPECT_EQ(v->m_lPointer, -1);
  // A move of the area marks where it went.
  SendMessageA(image, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(area.left + 10, area.top + 10));
  SendMessageA(image, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(area.left + 11, area.top + 11));
  SendMessageA(image, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(area.left + 31, area.top + 11));
  RECT moved{};
  ASSERT_TRUE(host->m_pImage->GetClientRect(1, 0, moved));
  EXPECT_GT(moved.left, area.left);
  EXPECT_EQ(h->m_rcRange.left, moved.left);
  EXPECT_EQ(h->m_rcRange.right, moved.right);
  SendMessageA(image, WM_LBUTTONUP, 0, MAKELPARAM(area.left + 31, area.top + 11));
}

TEST_F(PreviewControls, ColourPickingThroughTheHost) {
  ASSERT_NE(Open("SDKPreview", "1", 150, 5, 140, 180), nullptr);
  SDKPreviewC* host = Host();
  d.picking.SetLong(0, 0);
  host->EnterColorPick();
  EXPECT_EQ(host->m_pImage->m_lMode, 7);
  EXPECT_EQ(d.picking.GetLong(0), 1);
  EXPECT_EQ(d.m_lPreviewMarker, d.pickLevel.GetLong(0));
  // The rulers do not follow while picking.
  EXPECT_EQ(host->m_Data.m_bRulers, 0);
  // Space leaves it keeping the colour; Leave without keep restores 5813.
  Key(WM_KEYDOWN, VK_SPACE);
  EXPECT_EQ(host->m_pImage->m_lMode, 0);
  EXPECT_EQ(d.picking.GetLong(0), 1);
  EXPECT_EQ(host->m_Data.m_bRulers, 1);
  d.picking.SetLong(0, 0);
  host->EnterColorPick();
  EXPECT_EQ(d.picking.GetLong(0), 1);
  host->LeaveColorPick(false);
  EXPECT_EQ(d.picking.GetLong(0), 0);
  EXPECT_EQ(d.m_lPreviewMarker, SDK_PREVIEW_UNSET);
}

// A preview started from the driver: colour picking in the dialog's preview
// control and the preview flag; without a preview control nothing changes.
TEST_F(PreviewControls, StartingAPreviewFromTheDriver) {
  d.picking.SetLong(0, 0);
  EXPECT_EQ(d.StartPreview(0), 0);
  EXPECT_EQ(d.StartPreviewAt(1), 0);
  EXPECT_EQ(StaticSelectColorBegin(&d, nullptr), 0);
  EXPECT_EQ(d.m_bPreviewDone, 0);
  EXPECT_EQ(d.picking.GetLong(0), 0);
  EXPECT_EQ(d.m_lPreviewMarker, SDK_PREVIEW_UNSET);

  ASSERT_NE(Open("SDKPreview", "1", 150, 5, 140, 180), nullptr);
  SDKPreviewC* host = Host();
  EXPECT_EQ(d.StartPreview(0), 0);
  EXPECT_EQ(d.m_bPreviewDone, 1);
  EXPECT_EQ(host->m_pImage->m_lMode, 7);
  EXPECT_EQ(d.picking.GetLong(0), 1);
  // Leaving without keeping the colour.
  d.m_bPreviewDone = 0;
  EXPECT_EQ(d.StartPreviewAt(0), 0);
  EXPECT_EQ(d.m_bPreviewDone, 1);
  EXPECT_EQ(host->m_pImage->m_lMode, 0);
  EXPECT_EQ(d.picking.GetLong(0), 0);
  // The colour button of a dialog begins picking the same way.
  d.m_bPreviewDone = 0;
  EXPECT_EQ(StaticSelectColorBegin(&d, nullptr), 0);
  EXPECT_EQ(d.m_bPreviewDone, 1);
  EXPECT_EQ(host->m_pImage->m_lMode, 7);
  EXPECT_EQ(StaticSelectColorBegin(nullptr, nullptr), 0);
  d.StartPreviewAt(1);
  EXPECT_EQ(host->m_pImage->m_lMode, 0);
  EXPECT_EQ(d.picking.GetLong(0), 1);
}

TEST_F(PreviewControls, APictureOfThePreviewWithRulers) {
  // A Letter page of 850 x 1100 gray pixels through the kit's paint callback.
  const int32_t page = NewGrayPage([](int x, int y) { return static_cast<uint8_t>((x / 50 + y / 50) % 2 ? 235 : 180); });
  ASSERT_NE(page, 0);
  VyxpPageSet(page, 282, VyxpRational(100, 1, 1));
  d.m_pPaintCallback = &SDKPreviewPaintCallback;
  d.m_lPaintValue = page;
  d.units.SetLong(0, 1);
  ASSERT_NE(Open("SDKPreview", "1", 150, 5, 140, 180), nullptr);
  ShowWindow(dialog, SW_SHOW);
  const auto path = std::filesystem::current_path() / "sdkpreview_control.png";
  ASSERT_TRUE(win32::ui::saveWindowPicture(dialog, path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 0u);
  DestroyWindow(dialog);
  dialog = nullptr;
  d.m_pPaintCallback = nullptr;
  EXPECT_EQ(VyxpPageFree(page), 0);
}

// --- The update control and its window ------------------------------------------------------------

class UpdateControls : public PreviewControls {
 protected:
  void SetUp() override {
    PreviewControls::SetUp();
    d.m_pPaintCallback = &FakePage;
    d.front.SetLong(0, 2);
    d.SetArea(2, 0, {5, 1}, {5, 1}, {2, 1}, {2, 1});
    d.window.SetLong(0, 1);
    d.subWindow.SetLong(0, 0);
  }
  SDKUpdateImgC* Img() const { return static_cast<SDKUpdateImgC*>(Host()->m_pImage); }
  void Mouse(UINT message, int x, int y) {
    SendMessageA(Host()->m_Data.m_hImage, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(x, y));
  }
};

TEST_F(UpdateControls, ArrowsSelectAreasAndScroll) {
  d.zoom.SetLong(0, 2);  // twice the base view: half a page in view
  ASSERT_NE(Open("SDKUpdate", "ignored", 150, 5, 140, 180), nullptr);
  SDKPreviewC* host = Host();
  EXPECT_FALSE(host->IsPreview());
  EXPECT_EQ(host->m_Data.m_bRulers, 0);
  EXPECT_EQ(host->m_hHRuler, nullptr);
  EXPECT_EQ(Key(WM_GETDLGCODE, 0) & 0x87, 0x87);
  // The largest scan area (8.5 x 11 in at 100 dpi) is the page.
  EXPECT_EQ(host->m_Data.m_dwPageWidth, 850u);
  HWND image = host->m_Data.m_hImage;
  EXPECT_EQ(GetScrollPos(image, SB_HORZ), 1);
  Key(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(d.window.GetLong(0), 2);
  EXPECT_EQ(GetScrollPos(image, SB_VERT), 51);
  // Without settings areas Right goes on to the next scan area (back to 1).
  Key(WM_KEYDOWN, VK_RIGHT);
  EXPECT_EQ(d.window.GetLong(0), 1);
  EXPECT_EQ(GetScrollPos(image, SB_HORZ), 51);
  Key(WM_KEYDOWN, VK_UP);
  EXPECT_EQ(d.window.GetLong(0), 2);
  EXPECT_EQ(GetScrollPos(image, SB_VERT), 1);
  // The view follows the scroll position: a horizontal offset was given.
  bool offset = false;
  for (auto [tag, value] : g_previewSets) offset |= tag == 286 && value > 0;
  EXPECT_TRUE(offset);
}

TEST_F(UpdateControls, ASelectionATenthWideMagnifiesTenTimes) {
  ASSERT_NE(Open("SDKUpdate", "", 150, 5, 140, 180), nullptr);
  SDKUpdateImgC* img = Img();
  const int32_t base = img->m_lMagnification;
  ASSERT_GT(base, 0);
  // A right press without a selection does nothing.
  Mouse(WM_RBUTTONDOWN, 5, 5);
  EXPECT_EQ(img->m_lMagnification, base);
  Mouse(WM_LBUTTONDOWN, 10, 10);
  // The view of the window as it is now (the press focused the control).
  const int32_t width = Client(Host()->m_Data.m_hImage).right;
  int32_t before = img->m_lMagnification;
  Mouse(WM_MOUSEMOVE, 10 + width / 20, 40);
  EXPECT_EQ(img->m_bSelection, 1);
  Mouse(WM_LBUTTONUP, 10 + width / 10, 40);
  ASSERT_EQ(Client(Host()->m_Data.m_hImage).right, width);
  before = img->m_lMagnification;
  Mouse(WM_RBUTTONDOWN, 20, 20);
  // The selection's magnification (ten times) is kept as the zoom level,
  // from which the refresh that follows computes the view again.
  const int64_t selected = int64_t{before} * width / (width / 10);
  EXPECT_EQ(d.zoom.GetLong(0), (selected - before) * 2 / before);
  EXPECT_EQ(img->m_lMagnification, before + d.zoom.GetLong(0) * before / 2);
  EXPECT_NEAR(img->m_lMagnification / static_cast<double>(before), 10.0, 0.5);
  EXPECT_EQ(img->m_bSelection, 0);
  EXPECT_NE(d.zoom.GetLong(0), 0);
  // Held at 16384.
  for (int i = 0; i < 6; ++i) {
    Mouse(WM_LBUTTONDOWN, 0, 0);
    Mouse(WM_LBUTTONUP, 2, 2);
    Mouse(WM_RBUTTONDOWN, 1, 1);
  }
  EXPECT_EQ(img->m_lMagnification, 16384);
}

TEST_F(UpdateControls, WithoutAPaintCallbackTheMouseDoesNothing) {
  d.m_pPaintCallback = nullptr;
  ASSERT_NE(Open("SDKUpdate", "", 150, 5, 140, 180), nullptr);
  SDKUpdateImgC* img = Img();
  const int32_t m = img->m_lMagnification;
  Mouse(WM_LBUTTONDOWN, 10, 10);
  Mouse(WM_LBUTTONUP, 30, 30);
  EXPECT_EQ(img->m_bSelection, 0);
  Mouse(WM_RBUTTONDOWN, 20, 20);
  EXPECT_EQ(img->m_lMagnification, m);
}

TEST_F(UpdateControls, InsertChangesNothingDeleteAndTabActOnTheTags) {
  ASSERT_NE(Open("SDKUpdate", "", 150, 5, 140, 180), nullptr);
  Key(WM_KEYDOWN, VK_INSERT);
  Key(WM_KEYDOWN, VK_SHIFT);
  Key(WM_KEYDOWN, VK_INSERT);
  Key(WM_KEYUP, VK_SHIFT);
  EXPECT_EQ(d.front.GetLong(0), 2);
  EXPECT_EQ(d.subCount.GetLong(0), 0);
  EXPECT_EQ(Key(WM_CHAR, '\t'), 0);
  EXPECT_EQ(d.window.GetLong(0), 2);
  EXPECT_EQ(Key(WM_KEYDOWN, VK_DELETE), 0);
  EXPECT_EQ(d.front.GetLong(0), 1);
  EXPECT_EQ(d.window.GetLong(0), 1);
}

}  // namespace
