// The stamp tags in their controls: the graphic previews (loaded through
// the format manager, measured and drawn in the owner-drawn list box), the
// colour dialog's custom colours and the date-time pickers, each control
// created by the test in a window of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drvcore/stampgraphics.h"
#include "drvcore/tokens.h"
#include "qorb/rtpagemem.h"
#include "sdklib/custctrl.h"
#include "sdklib/linkctrls.h"
#include "stamppng.h"
#include "tagfixture.h"
#include "win32/path.h"
#include "win32/registry.h"
#include "win32/time.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/gdi.h"

namespace fs = std::filesystem;

namespace {

// The ids go into CreateWindowExA and again into the messages that the tests send by hand, where
// Windows would fill in the id of the control concerned.
constexpr int kListId = 700, kColourId = 701, kDateId = 702, kTimeId = 703;

// 0x00BBGGRR as a pixel 0x00RRGGBB.
uint32_t Pixel(COLORREF colour) {
  // Swaps the red and blue bytes and leaves green: RGB(200, 100, 50) is 0x003264C8 as a COLORREF
  // and 0x00C86432 as a pixel read from a canvas.
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// The tests create an SDK control with Control(), find the real list box, button or picker inside
// it with Inner(), and send the outer window the messages its child would send. The control works
// on the tag whose name is its window text, through the current driver set in SetUp(). The results
// are read back from the tags, the graphics list, the drawn pixels or the registry.
class StampControls : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    SetCapability(SDKCap::kStamp, true);
    SDKSetCurrentDriver(&d);
    m_pClasses = std::make_unique<SDKControlClassesC>();
    m_hParent = CreateWindowExA(0, "STATIC", "Stamp", WS_POPUP, 0, 0, 600, 700, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(m_hParent, nullptr);
    // The folder is needed in two forms: the host's form here for writing files, and
    // StampGraphicsFolder() as it is for the driver's own calls.
    m_Folder = win32::hostPath(StampGraphicsFolder());
    fs::create_directories(m_Folder);
  }
  void TearDown() override {
    // Destroying the parent destroys its child controls too. This comes first, while the control
    // classes and the current driver are still there for the controls' own clean-up. The check is
    // needed because SetUp() may have stopped before the window existed.
    if (m_hParent) DestroyWindow(m_hParent);
    m_pClasses.reset();
    SDKSetCurrentDriver(nullptr);
    DrvcoreTagFixture::TearDown();
  }
  HWND Control(const char* cls, const char* text, int id, int width = 300, int height = 600) {
    // For a child window the menu argument carries the control id, hence the cast to HMENU.
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE, 0, 0, width, height, m_hParent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  static HWND Inner(HWND control) { return GetWindow(control, GW_CHILD); }
  // Writes a pattern picture as a PNG into the stamps folder and returns its samples, so that a
  // test can compare drawn pixels with them. Call it before OfferGraphics(), which reads the
  // folder.
  StampPicture Picture(const std::string& name, int32_t width, int32_t length, int32_t channels = 1) {
    StampPicture picture = PatternPicture(width, length, channels);
    EXPECT_TRUE(WritePng(m_Folder + "/" + name, picture)) << name;
    return picture;
  }
  // The graphics of the stamps folder, offered on (the graphic setting on).
  void OfferGraphics() {
    d.m_pStampGraphics->Load(StampGraphicsFolder());
    // The file name tag applies only while the graphic is on. The assertion stops the test early
    // if the list box would have nothing to work with.
    d.m_StampGraphic = 1;
    ASSERT_TRUE(d.m_StampGraphicFilename.IsApplicable());
  }
  // A bitmap to draw into, and its pixels afterwards.
  struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    int width, height;
    Canvas(int w, int h) : width(w), height(h) {
      HDC screen = GetDC(nullptr);
      dc = CreateCompatibleDC(screen);
      // The bitmap is made from the screen's context. A fresh memory context holds a monochrome
      // bitmap, and one made compatible with it would have no colours.
      bitmap = CreateCompatibleBitmap(screen, w, h);
      ReleaseDC(nullptr, screen);
      old = SelectObject(dc, bitmap);
    }
    ~Canvas() {
      // A bitmap cannot be deleted while it is selected, so the old one goes back into the context
      // first, and the context is deleted last.
      SelectObject(dc, old);
      DeleteObject(bitmap);
      DeleteDC(dc);
    }
    std::vector<uint32_t> Pixels() const {
      BITMAPINFO request{};
      request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      request.bmiHeader.biWidth = width;
      // A negative height asks for the rows from top to bottom, so that y * width + x finds the
      // pixel at (x, y). With a positive height the picture would arrive upside down.
      request.bmiHeader.biHeight = -height;
      request.bmiHeader.biPlanes = 1;
      request.bmiHeader.biBitCount = 32;
      request.bmiHeader.biCompression = BI_RGB;
      std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
      HDC screen = GetDC(nullptr);
      GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &request, DIB_RGB_COLORS);
      ReleaseDC(nullptr, screen);
      // The fourth byte of a 32-bit BI_RGB pixel has no defined content. It is cleared so that
      // pixels can be compared with the values from Pixel().
      for (uint32_t& p : pixels) p &= 0xFFFFFF;
      return pixels;
    }
  };
  // The item data (the file name) of a list item.
  static const char* ItemName(HWND inner, int index) {
    return reinterpret_cast<const char*>(SendMessageA(inner, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  }
  // Items are looked up by name, so the tests do not depend on the order in which the folder's
  // files were listed. Gives -1 if the name is not there.
  static int FindItem(HWND inner, const std::string& name) {
    const int n = static_cast<int>(SendMessageA(inner, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
      if (ItemName(inner, i) && name == ItemName(inner, i)) return i;
    return -1;
  }
  // Fills in what Windows would send for an owner-drawn item, but leaves the width and height as
  // the caller set them. A test can thus see whether the control wrote them. The answer is 1 when
  // the item was measured.
  static LRESULT Measure(HWND control, HWND inner, int index, MEASUREITEMSTRUCT* item) {
    item->CtlType = ODT_LISTBOX;
    item->CtlID = kListId;
    item->itemID = static_cast<UINT>(index);
    item->itemData = reinterpret_cast<ULONG_PTR>(ItemName(inner, index));
    return SendMessageA(control, WM_MEASUREITEM, kListId, reinterpret_cast<LPARAM>(item));
  }
  static LRESULT Draw(HWND control, HWND inner, int index, const Canvas& canvas, bool selected) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_LISTBOX;
    item.CtlID = kListId;
    item.itemID = static_cast<UINT>(index);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = selected ? ODS_SELECTED : 0;
    item.hwndItem = inner;
    item.hDC = canvas.dc;
    // The item fills the whole canvas, so every pixel outside the picture shows the item's
    // background.
    item.rcItem = RECT{0, 0, canvas.width, canvas.height};
    item.itemData = reinterpret_cast<ULONG_PTR>(ItemName(inner, index));
    return SendMessageA(control, WM_DRAWITEM, kListId, reinterpret_cast<LPARAM>(&item));
  }
  // The scales (4096, 4097) the drawing attributes received.
  static std::vector<std::pair<int32_t, int32_t>> Scales(int32_t view) {
    std::vector<VyxpViewSetRecord> sets(64);
    // The log may report more records than the 64 there is room for, so the count is cut to 64
    // before the list is shortened to it.
    sets.resize(static_cast<size_t>(std::min<int32_t>(VyxpTestViewSets(view, sets.data(), 64), 64)));
    std::vector<std::pair<int32_t, int32_t>> scales;
    for (const VyxpViewSetRecord& s : sets)
      if (s.tag == VYXP_VIEW_SCALE_X || s.tag == VYXP_VIEW_SCALE_Y)
        scales.emplace_back(VyxpRationalNumerator(s.value), VyxpRationalDenominator(s.value));
    return scales;
  }

  std::unique_ptr<SDKControlClassesC> m_pClasses;
  HWND m_hParent = nullptr;
  std::string m_Folder;
};

// --- Loading a picture -------------------------------------------------------------------

TEST_F(StampControls, LoadPageGivesThePictureLibpngReads) {
  VyxToolsResources tools;
  // A set bit stands for something not yet obtained: all four are set at the start, kPage alone
  // remains after Initialize(), and it is cleared once a page has been loaded.
  EXPECT_EQ(tools.GetHeld(), 15u);
  ASSERT_TRUE(tools.Initialize());
  EXPECT_EQ(tools.GetHeld(), VyxToolsResources::kPage);
  struct Case {
    const char* name;
    int32_t width, length, channels;
    uint32_t mode;  // the render form of the samples as libpng gives them
  };
  for (const Case& c : {Case{"gray.png", 37, 23, 1, 0x7000000u}, Case{"colour.png", 29, 41, 3, 0x7300000u}}) {
    SCOPED_TRACE(c.name);
    Picture(c.name, c.width, c.length, c.channels);
    StampPicture expected;
    // The expected samples are read back from the file and not taken from the pattern, so both
    // sides of the comparison start from the same PNG.
    ASSERT_TRUE(ReadPng(m_Folder + "/" + c.name, &expected));
    const int32_t page = tools.LoadPage((StampGraphicsFolder() + c.name).c_str());
    ASSERT_NE(page, 0);
    EXPECT_EQ(tools.GetHeld() & VyxToolsResources::kPage, 0u);
    int32_t width = 0, length = 0;
    // 256 and 257 are the TIFF tag numbers of image width and length.
    EXPECT_EQ(VyxpPageGet(page, 256, &width), 0);
    EXPECT_EQ(VyxpPageGet(page, 257, &length), 0);
    EXPECT_EQ(width, expected.width);
    EXPECT_EQ(length, expected.length);
    // The lines are packed without padding: 37 bytes for the grey picture and 29 x 3 = 87 for the
    // coloured one. Neither is a multiple of four, so a renderer that padded its lines would be
    // noticed.
    const int32_t lineBytes = expected.width * expected.channels;
    std::vector<uint8_t> rendered(static_cast<size_t>(lineBytes) * static_cast<size_t>(expected.length));
    const RECT all{0, 0, expected.width, expected.length};
    // The answer is the number of lines rendered, which must be the full length of the picture.
    EXPECT_EQ(VyxpRender(page, 0, 0, &all, rendered.data(), lineBytes, 0, c.mode), expected.length);
    EXPECT_EQ(rendered, expected.pixels);
    // LoadPage() hands the page over to its caller, who has to free it.
    VyxpPageFree(page);
  }
  // A missing file, and one that is no PNG: no page.
  std::ofstream(m_Folder + "/broken.png") << "not a picture at all";
  // The stream that wrote broken.png was a temporary and is closed by now, so its content is on
  // disk before the file is loaded.
  EXPECT_EQ(tools.LoadPage((StampGraphicsFolder() + "missing.png").c_str()), 0);
  EXPECT_EQ(tools.LoadPage((StampGraphicsFolder() + "broken.png").c_str()), 0);
  tools.Release(0);
  EXPECT_FALSE(tools.IsInitialized());
  EXPECT_EQ(tools.GetHeld(), 15u);
}

// --- The owner-drawn list -----------------------------------------------------------------

TEST_F(StampControls, ListMeasuresAndDrawsThePictures) {
  Picture("tall.png", 100, 400);
  const StampPicture small = Picture("short.png", 100, 200);
  std::ofstream(m_Folder + "/broken.png") << "not a picture at all";
  // The folder is read here, so the three files have to exist already. The broken one is listed as
  // well, since its content is looked at only when it is measured.
  OfferGraphics();
  HWND control = Control("SDKOwnerDrawListBox", "StampGraphicFilename", kListId);
  ASSERT_NE(control, nullptr);
  HWND inner = Inner(control);
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(SendMessageA(inner, LB_GETCOUNT, 0, 0), 3);
  const int tall = FindItem(inner, "tall.png"), shortOne = FindItem(inner, "short.png"),
            broken = FindItem(inner, "broken.png");
  ASSERT_GE(tall, 0);
  ASSERT_GE(shortOne, 0);
  ASSERT_GE(broken, 0);

  // Measuring: the picture's width and its length + 6, at most 255.
  MEASUREITEMSTRUCT item{};
  EXPECT_EQ(Measure(control, inner, tall, &item), 1);
  EXPECT_EQ(item.itemWidth, 100u);
  // 400 lines + 6 would be 406, so the limit of 255 applies. The short picture below stays under
  // it with 200 + 6 = 206.
  EXPECT_EQ(item.itemHeight, 255u);
  item = MEASUREITEMSTRUCT{};
  EXPECT_EQ(Measure(control, inner, shortOne, &item), 1);
  EXPECT_EQ(item.itemWidth, 100u);
  EXPECT_EQ(item.itemHeight, 206u);
  // A file that does not read: no size, and the name stays listed.
  item = MEASUREITEMSTRUCT{};
  // Any value the control would not choose by itself: finding 17 again shows that the height was
  // left alone.
  item.itemHeight = 17;
  EXPECT_NE(Measure(control, inner, broken, &item), 1);
  EXPECT_EQ(item.itemHeight, 17u);
  EXPECT_EQ(item.itemWidth, 0u);
  EXPECT_TRUE(d.m_pStampGraphics->Find("broken.png"));
  // The entry stays in the list without a page; page 0 marks a picture that is not loaded.
  EXPECT_EQ(d.m_pStampGraphics->Find("broken.png")->GetPage(), 0);

  VyxToolsResources& tools = d.ToolsResources();
  ASSERT_TRUE(tools.IsInitialized());
  // The page numbers are kept for two checks: that measuring again does not load again, and that
  // the pages are really gone once the list is destroyed.
  const int32_t tallPage = d.m_pStampGraphics->Find("tall.png")->GetPage();
  const int32_t shortPage = d.m_pStampGraphics->Find("short.png")->GetPage();
  ASSERT_NE(tallPage, 0);
  ASSERT_NE(shortPage, 0);
  // Measured again: the page loaded before serves.
  item = MEASUREITEMSTRUCT{};
  EXPECT_EQ(Measure(control, inner, tall, &item), 1);
  EXPECT_EQ(d.m_pStampGraphics->Find("tall.png")->GetPage(), tallPage);

  // Drawing: the tall picture reduced to 250 lines (zoom 250/400).
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), window = GetSysColor(COLOR_WINDOW);
  // If the two colours were equal, the checks for a selected and an unselected background would
  // prove nothing.
  ASSERT_NE(Pixel(highlight), Pixel(window));
  {
    // Larger than the reduced picture, 62 x 250 at an offset of 3, so that background remains
    // visible to its right and below it.
    Canvas canvas(120, 270);
    VyxpTestLogViewSets(tools.GetAttributes(), 1);
    EXPECT_EQ(Draw(control, inner, tall, canvas, true), 1);
    // Both axes get the same scale, which keeps the proportions. It is passed as 250/400, not
    // reduced to 5/8.
    EXPECT_EQ(Scales(tools.GetAttributes()),
              (std::vector<std::pair<int32_t, int32_t>>{{250, 400}, {250, 400}}));
    const std::vector<uint32_t> pixels = canvas.Pixels();
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 120 + x]; };
    // The picture starts 3 pixels in from the left and the top, so these two points lie in the
    // margin and (33, 103) lies inside the picture.
    EXPECT_EQ(at(1, 1), Pixel(highlight));
    EXPECT_EQ(at(2, 100), Pixel(highlight));
    EXPECT_NE(at(3 + 30, 3 + 100), Pixel(highlight));
    // 100 x 250/400 = 62 columns, 250 lines: the rest stays in the highlight.
    EXPECT_EQ(at(3 + 62, 3 + 100), Pixel(highlight));
    EXPECT_EQ(at(3 + 30, 3 + 250), Pixel(highlight));
    VyxpTestLogViewSets(tools.GetAttributes(), 0);
  }
  // The short picture at 1/1, pixel for pixel 3 pixels in; not selected,
  // the item keeps the window colour.
  {
    // 200 lines are within the 250 allowed, so this picture is not reduced and can be compared
    // sample by sample.
    Canvas canvas(120, 220);
    VyxpTestLogViewSets(tools.GetAttributes(), 1);
    EXPECT_EQ(Draw(control, inner, shortOne, canvas, false), 1);
    EXPECT_EQ(Scales(tools.GetAttributes()), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 1}}));
    VyxpTestLogViewSets(tools.GetAttributes(), 0);
    const std::vector<uint32_t> pixels = canvas.Pixels();
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 120 + x]; };
    EXPECT_EQ(at(2, 2), Pixel(window));
    EXPECT_EQ(at(110, 50), Pixel(window));
    for (int y : {0, 1, 57, 199})
      for (int x : {0, 1, 42, 99}) {
        // The picture has one channel and is 100 samples wide. A grey sample appears in all three
        // colours: 0x40 is drawn as 0x404040. The points chosen include the first and last column
        // and line.
        const uint32_t g = small.pixels[static_cast<size_t>(y) * 100 + x];
        EXPECT_EQ(at(3 + x, 3 + y), (g << 16) | (g << 8) | g) << x << "," << y;
      }
  }
  // The focus alone draws nothing; a selection remembers its item.
  {
    Canvas canvas(10, 10);
    DRAWITEMSTRUCT focus{};
    focus.itemAction = ODA_FOCUS;
    focus.itemID = static_cast<UINT>(tall);
    focus.hDC = canvas.dc;
    focus.itemData = reinterpret_cast<ULONG_PTR>(ItemName(inner, tall));
    // An answer other than 1 means that the control did not draw. Changing only the action to
    // ODA_SELECT further down makes it draw and store the item number.
    EXPECT_NE(SendMessageA(control, WM_DRAWITEM, kListId, reinterpret_cast<LPARAM>(&focus)), 1);
    focus.itemAction = ODA_SELECT;
    focus.rcItem = RECT{0, 0, 10, 10};
    EXPECT_EQ(SendMessageA(control, WM_DRAWITEM, kListId, reinterpret_cast<LPARAM>(&focus)), 1);
    // The selected item is a member of the tag's own class, so the tag has to be cast to that
    // class first.
    EXPECT_EQ(static_cast<SDK_DRIVERC::StampGraphicFilenameC&>(d.m_StampGraphicFilename).m_lSelectedItem, tall);
  }

  // The list goes: every page freed, the resources given back.
  DestroyWindow(control);
  EXPECT_FALSE(tools.IsInitialized());
  EXPECT_EQ(tools.GetHeld(), 15u);
  for (int32_t i = 0; i < d.m_pStampGraphics->GetCount(); ++i) EXPECT_EQ(d.m_pStampGraphics->GetAt(i)->GetPage(), 0);
  int32_t value = 0;
  // Asking for a freed page gives a handle error. This shows that the pages themselves were freed
  // and not just forgotten by the list.
  EXPECT_EQ(VyxpPageGet(tallPage, 256, &value), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpPageGet(shortPage, 256, &value), VYXP_ERR_HANDLE);
  // And a new list starts again.
  control = Control("SDKOwnerDrawListBox", "StampGraphicFilename", kListId);
  inner = Inner(control);
  item = MEASUREITEMSTRUCT{};
  EXPECT_EQ(Measure(control, inner, FindItem(inner, "short.png"), &item), 1);
  EXPECT_EQ(item.itemHeight, 206u);
  EXPECT_TRUE(tools.IsInitialized());
  // The page is loaded afresh on the first measuring, which also sets the shared resources up
  // again.
  EXPECT_NE(d.m_pStampGraphics->Find("short.png")->GetPage(), 0);
  DestroyWindow(control);
  EXPECT_FALSE(tools.IsInitialized());
}

// --- Colours --------------------------------------------------------------------------------

std::vector<uint8_t> RegistryColours() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quellon\\Qorb\\drivers\\Corvel", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  // Sixteen colours take 64 bytes. The buffer has room for twice that, so a value written too long
  // shows up as a wrong size and is not cut off unnoticed.
  std::vector<uint8_t> bytes(128);
  DWORD type = 0, size = 128;
  const LONG r = RegQueryValueExA(key, "CustomColors", nullptr, &type, bytes.data(), &size);
  RegCloseKey(key);
  // A missing key, a missing value and a value of another type all give an empty result, which the
  // tests read as "nothing stored".
  if (r != ERROR_SUCCESS || type != REG_BINARY) return {};
  bytes.resize(size);
  return bytes;
}

// A void function, as gtest's ASSERT needs. A failure in here leaves this helper only, and the
// calling test goes on.
void WriteRegistryColours(const std::vector<COLORREF>& colours) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quellon\\Qorb\\drivers\\Corvel", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "CustomColors", 0, REG_BINARY, reinterpret_cast<const BYTE*>(colours.data()),
                           static_cast<DWORD>(colours.size() * 4)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The colours as they lie in memory, four bytes each, which is also how the registry value is
// written. On a little-endian machine RGB(200, 100, 50) is the bytes C8 64 32 00.
std::vector<uint8_t> Bytes(const std::vector<COLORREF>& colours) {
  std::vector<uint8_t> bytes(colours.size() * 4);
  std::memcpy(bytes.data(), colours.data(), bytes.size());
  return bytes;
}

TEST_F(StampControls, ColourDialogKeepsTheCustomColoursInTheRegistry) {
  d.m_ImprinterEnable = 1;
  d.m_StampBorder = 1;
  std::vector<COLORREF> stored(16);
  // Sixteen different colours, from 0x010203 to 0x102030. No byte runs over into the next, so a
  // wrong order or a lost entry would be seen.
  for (size_t i = 0; i < 16; ++i) stored[i] = static_cast<COLORREF>(0x010203 * (i + 1));
  WriteRegistryColours(stored);
  // Both colour tags go through the same steps, because they share the one registry value.
  for (SDKTagBaseC* tag : {static_cast<SDKTagBaseC*>(&d.m_StampTextColor), static_cast<SDKTagBaseC*>(&d.m_StampBorderColor)}) {
    const char* name = tag->GetName();
    SCOPED_TRACE(name);
    // The transcript is emptied for each tag, so that the count of dialogs shown starts again from
    // nothing.
    win32::ui::resetCommonDialogs();
    HWND control = Control("SDKCustomColor", name, kColourId, 60, 20);
    ASSERT_NE(control, nullptr);
    auto click = [&] {
      SendMessageA(control, WM_COMMAND, MAKEWPARAM(kColourId, BN_CLICKED), reinterpret_cast<LPARAM>(Inner(control)));
    };
    // Unchanged custom colours: the dialog opens full with the stored ones,
    // and nothing is written (the value removed meanwhile stays removed).
    win32::ui::ColorDialogAnswer same;
    same.color = RGB(10, 20, 30);
    // The answer has to be queued before the click: the dialog opens and closes inside
    // SendMessageA, with no chance to answer it later.
    win32::ui::queueColorDialogAnswer(same);
    WriteRegistryColours(stored);
    click();
    std::vector<win32::ui::CommonDialogRecord> shown = win32::ui::commonDialogTranscript();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].flags & CC_FULLOPEN);
    EXPECT_EQ(shown[0].custom, stored);
    // The chosen colour reaches the tag as the plain COLORREF number, here 0x1E140A or 1971210.
    EXPECT_EQ(tag->GetLong(0), static_cast<int32_t>(RGB(10, 20, 30)));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quellon\\Qorb\\drivers\\Corvel", 0, KEY_WRITE, &key),
              ERROR_SUCCESS);
    // With the value gone, a needless write would bring it back. Comparing against the old content
    // could not tell an equal rewrite from no write.
    RegDeleteValueA(key, "CustomColors");
    RegCloseKey(key);
    win32::ui::queueColorDialogAnswer(same);
    click();
    EXPECT_TRUE(RegistryColours().empty()) << "written though unchanged";
    // Changed ones are written, all 64 bytes.
    WriteRegistryColours(stored);
    win32::ui::ColorDialogAnswer changed;
    changed.color = RGB(1, 1, 1);
    changed.custom = stored;
    // One changed entry of the sixteen is enough to have the whole value written.
    changed.custom[3] = RGB(200, 100, 50);
    win32::ui::queueColorDialogAnswer(changed);
    click();
    EXPECT_EQ(RegistryColours(), Bytes(changed.custom));
    // A cancelled dialog writes nothing.
    win32::ui::ColorDialogAnswer cancel;
    cancel.cancel = true;
    // The cancelled dialog also holds changed colours, so writing them by mistake would be visible
    // in the registry.
    cancel.custom.assign(16, RGB(9, 9, 9));
    win32::ui::queueColorDialogAnswer(cancel);
    click();
    EXPECT_EQ(RegistryColours(), Bytes(changed.custom));
    DestroyWindow(control);
  }
}

// --- Date and time pickers ------------------------------------------------------------------

TEST_F(StampControls, PickersShowAndWriteTheSpecificDateAndTime) {
  d.m_ImprinterEnable = 1;
  d.m_StampSpecificDateActive = 1;
  d.m_StampSpecificTimeActive = 1;
  d.m_StampSpecificTime = "2024.3.15.5.14.30.0.0";
  // A text that is no date, so that the date picker gets nothing from its tag while the time
  // picker does.
  d.m_StampSpecificDate = "not a date";
  HWND time = Control("SDKDateTimePicker", "StampSpecificTime", kTimeId, 80, 20);
  HWND date = Control("SDKDateTimePicker", "StampSpecificDate", kDateId, 100, 20);
  ASSERT_NE(time, nullptr);
  ASSERT_NE(date, nullptr);
  d.UpdateControls(1);
  auto* timeControl = static_cast<SDKDateTimePickerC*>(SDKCustCtrlC::FromWindow(time));
  auto* dateControl = static_cast<SDKDateTimePickerC*>(SDKCustCtrlC::FromWindow(date));
  ASSERT_TRUE(timeControl);
  ASSERT_TRUE(dateControl);
  // The time tag supplies a format for its picker. The date tag supplies none, as its GetFormat()
  // answer further down confirms.
  EXPECT_EQ(timeControl->m_CurrentFormat, "HH:mm");
  EXPECT_EQ(dateControl->m_CurrentFormat, "mm/dd/yyyy") << "the date picker keeps its own format";
  SYSTEMTIME shown{};
  EXPECT_EQ(SendMessageA(Inner(time), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&shown)), GDT_VALID);
  EXPECT_EQ(shown.wHour, 14);
  EXPECT_EQ(shown.wMinute, 30);
  // The time tag holds a full date as well, and the picker is given all of it, not just hour and
  // minute.
  EXPECT_EQ(shown.wYear, 2024);

  // The tags' answers as the picker asks them.
  SYSTEMTIME got{};
  auto& dateTag = static_cast<SDK_DRIVERC::StampSpecificDateC&>(d.m_StampSpecificDate);
  auto& timeTag = static_cast<SDK_DRIVERC::StampSpecificTimeC&>(d.m_StampSpecificTime);
  EXPECT_TRUE(timeTag.GetTime(&got));
  EXPECT_EQ(got.wDay, 15);
  EXPECT_EQ(got.wDayOfWeek, 5);
  // All eight numbers are needed, which rules out "2024.3.15", and the hyphen is not taken as a
  // separator. The slash, tried next, is.
  for (const char* text : {"not a date", "", "2024.3.15", "2024-3-15-5-14-30"}) {
    d.m_StampSpecificDate = text;
    EXPECT_FALSE(dateTag.GetTime(&got)) << text;
  }
  d.m_StampSpecificDate = "2024/3/15/5/14/30/0/0";
  EXPECT_TRUE(dateTag.GetTime(&got));
  char format[128];
  EXPECT_FALSE(dateTag.GetFormat(format, sizeof format));
  EXPECT_TRUE(timeTag.GetFormat(format, sizeof format));
  EXPECT_STREQ(format, "HH:mm");
  // "HH:mm" needs six bytes with its terminating zero, so a buffer of five is refused.
  EXPECT_FALSE(timeTag.GetFormat(format, 5));

  // A change in the picker is written back as the tag's text.
  NMDATETIMECHANGE change{};
  change.nmhdr.hwndFrom = Inner(time);
  change.nmhdr.idFrom = kTimeId;
  change.nmhdr.code = DTN_DATETIMECHANGE;
  change.dwFlags = GDT_VALID;
  // SYSTEMTIME has the weekday before the day, the tag's text has it after: month 6, weekday 1,
  // day 21 become "6.21.1". The weekday is passed on as given and not worked out from the date.
  change.st = SYSTEMTIME{2025, 6, 1, 21, 9, 45, 12, 7};
  SendMessageA(time, WM_NOTIFY, kTimeId, reinterpret_cast<LPARAM>(&change));
  EXPECT_STREQ(d.m_StampSpecificTime.GetValue(), "2025.6.21.1.9.45.12.7");
  change.nmhdr.hwndFrom = Inner(date);
  change.nmhdr.idFrom = kDateId;
  change.st = SYSTEMTIME{2023, 12, 0, 31, 0, 0, 0, 0};
  SendMessageA(date, WM_NOTIFY, kDateId, reinterpret_cast<LPARAM>(&change));
  EXPECT_STREQ(d.m_StampSpecificDate.GetValue(), "2023.12.31.0.0.0.0.0");

  // Dropping the date picker down limits it to dates from 1 January 1970.
  SYSTEMTIME range[2] = {};
  // The first half of a before-and-after check: no lower limit is set until the drop-down
  // notification arrives.
  EXPECT_EQ(SendMessageA(Inner(date), DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(range)) & GDTR_MIN, 0u);
  NMHDR drop{Inner(date), static_cast<UINT_PTR>(kDateId), DTN_DROPDOWN};
  SendMessageA(date, WM_NOTIFY, kDateId, reinterpret_cast<LPARAM>(&drop));
  EXPECT_TRUE(SendMessageA(Inner(date), DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(range)) & GDTR_MIN);
  EXPECT_EQ(range[0].wYear, 1970);
  EXPECT_EQ(range[0].wMonth, 1);
  EXPECT_EQ(range[0].wDay, 1);
  // 1 January 1970 was a Thursday, which is 4 when Sunday is 0.
  EXPECT_EQ(range[0].wDayOfWeek, 4);
  // The time picker's drop-down sets no range.
  drop.hwndFrom = Inner(time);
  drop.idFrom = kTimeId;
  SendMessageA(time, WM_NOTIFY, kTimeId, reinterpret_cast<LPARAM>(&drop));
  EXPECT_EQ(SendMessageA(Inner(time), DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(range)) & GDTR_MIN, 0u);
}

}  // namespace
