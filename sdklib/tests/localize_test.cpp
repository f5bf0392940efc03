// Window localisation: decimal texts, font texts, and a page whose
// font a translation replaces, rescaled with its controls.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "localefile.h"
#include "sdklib/driverbase.h"
#include "sdklib/localize.h"
#include "win32/module.h"
#include "win32/system.h"
#include "win32/ui/controls.h"
#include "win32/ui/dialog.h"
#include "win32/ui/gdi.h"

namespace {

// A length of 0 reads up to the first character that is not a digit, and a positive length also
// caps how many characters are read, so "12345" with 3 gives 123. Values out of range stop at
// INT32_MAX or INT32_MIN instead of wrapping, and the cap applies first: thirty digits with length
// 4 give 1234. Text without a leading number gives 0, which the caller cannot tell from a real
// "0".
TEST(Localize, ParseDecimalText) {
  struct Case {
    const char* text;
    int32_t length;
    int32_t value;
  } cases[] = {
      {"-12x", 0, -12},
      {"12345", 3, 123},
      {"-", 0, 0},
      {"", 0, 0},
      {"x12", 0, 0},
      {"8", 0, 8},
      {"2147483647", 0, INT32_MAX},
      {"2147483648", 0, INT32_MAX},
      {"-2147483648", 0, INT32_MIN},
      {"123456789012345678901234567890", 0, INT32_MAX},
      {"-123456789012345678901234567890", 0, INT32_MIN},
      {"123456789012345678901234567890", 4, 1234},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecimalText(c.text, c.length), c.value) << c.text << "/" << c.length;
}

// One point is 1/72 inch, so 8 points are 8 * 96 / 72 = 10.67 pixels, rounded to 11 and negated as
// GDI does for a character height. The way back takes 11 * 72 / 96 = 8.25 to 8. Inputs with the
// other sign, such as -5 points or a height of 13, come back unchanged.
TEST(Localize, PointsAndHeightsAtNinetySixDotsPerInch) {
  EXPECT_EQ(SDKPointsToHeight(8), -11);
  EXPECT_EQ(SDKPointsToHeight(12), -16);
  EXPECT_EQ(SDKPointsToHeight(0), 0);
  EXPECT_EQ(SDKPointsToHeight(-5), -5);
  EXPECT_EQ(SDKHeightToPoints(-11), 8);
  EXPECT_EQ(SDKHeightToPoints(-16), 12);
  EXPECT_EQ(SDKHeightToPoints(13), 13);
}

// A font text is a face name, a slash and a size in points; without the slash part no font is
// made. Asking twice gives the same handle, so the font is shared and the test does not delete it.
TEST(Localize, FontTexts) {
  EXPECT_EQ(SDKCreateFontFromSpec("MS Sans Serif"), nullptr);
  EXPECT_EQ(SDKCreateFontFromSpec(nullptr), nullptr);
  HFONT font = SDKCreateFontFromSpec("Arial/12");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(SDKCreateFontFromSpec("Arial/12"), font) << "one font per font text";
  LOGFONTA lf{};
  // GetObjectA returns the number of bytes it wrote, so this also proves that the whole structure
  // was filled.
  ASSERT_EQ(GetObjectA(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_STREQ(lf.lfFaceName, "Arial");
  EXPECT_EQ(lf.lfHeight, -16);
  EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
  char spec[64];
  ASSERT_TRUE(SDKGetFontSpec(font, spec, sizeof spec));
  EXPECT_STREQ(spec, "Arial/12");
  EXPECT_FALSE(SDKGetFontSpec(nullptr, spec, sizeof spec));
  EXPECT_STREQ(SDKGetVersionString(), "Tenvaro Version 2.6.12512.17005");
}

// What the recording "SDKEdit" saw of WM_SIZE.
LPARAM editSize = -1;
// The size is recorded on the way to the default procedure, which still handles the message. The
// value -1 stands for "no WM_SIZE yet"; as a real size it would mean 65535 by 65535 pixels.
LRESULT CALLBACK RecordingEdit(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE) editSize = lParam;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// TRUE for WM_INITDIALOG lets the dialog manager set the focus; FALSE for other messages leaves
// them to its default handling.
INT_PTR CALLBACK PageProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// A page of the test driver module under a localisation of the test.
class Localization : public ::testing::Test {
 protected:
  // The window class has to exist before Open, because a dialog template can only create controls
  // of registered classes. If an assertion fails here, gtest skips the test body but still runs
  // TearDown.
  void SetUp() override {
    module = LoadLibraryA("sdktestdrv");
    ASSERT_NE(module, nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingEdit;
    wc.lpszClassName = "SDKEdit";
    ASSERT_TRUE(RegisterClassA(&wc));
    // The variable is global and would otherwise carry a size over from the test before.
    editSize = -1;
  }
  // The page goes first: a class cannot be unregistered while one of its windows exists, and the
  // page was made from the module's template. The checks for null cover a failed SetUp and tests
  // that open no page.
  void TearDown() override {
    if (page) DestroyWindow(page);
    UnregisterClassA("SDKEdit", nullptr);
    if (module) FreeLibrary(module);
  }
  void Use(const std::string& base, const std::string& entries) { locales.Use(base, entries); }
  void Open() {
    page = CreateDialogParamA(module, "TESTLOCALIZE", nullptr, PageProc, 0);
    ASSERT_NE(page, nullptr);
  }
  // A child's rectangle in the page's client coordinates.
  RECT Place(int id) const {
    RECT r{};
    GetWindowRect(GetDlgItem(page, id), &r);
    // With a count of 2 the rectangle is mapped as its two corner points; the null source window
    // means screen coordinates.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // The message answers in screen coordinates for the list as it would drop, also while the list
  // is closed.
  RECT Dropped(int id) const {
    RECT r{};
    SendMessageA(GetDlgItem(page, id), CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&r));
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  static std::string Text(HWND window) {
    // Large enough for the text of 1100 characters that one test sets, with its terminator.
    char text[2048] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
  }

  // As a member this is built before SetUp loads the module and destroyed after TearDown, so the
  // localisation folder outlives the page.
  sdktest::LocaleFiles locales;
  HMODULE module = nullptr;
  HWND page = nullptr;
};

// The average width and the height of a font as the window system measures
// it, for the expected proportions.
void Measure(HFONT font, int& width, int& height) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  GetTextExtentPoint32A(dc, letters, 52, &size);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // The mean width of the 52 letters, rounded to the nearest pixel: an extent of 338 gives 338 /
  // 26 = 13 and (13 + 1) / 2 = 7.
  width = (size.cx / 26 + 1) / 2;
  height = tm.tmHeight;
  // The font has to leave the device context, since the caller may delete it and GDI does not
  // delete a selected font.
  SelectObject(dc, old);
  DeleteDC(dc);
}

TEST_F(Localization, ATranslatedFontEnlargesThePageAndItsControlsInProportion) {
  // The localisation file below does translate this text, so finding it unchanged shows that its
  // length kept it out, not a missing entry.
  const std::string longText(1100, 'x');
  Use("LOCTEST", "\"MS Sans Serif/8\" = \"MS Sans Serif/12\"\n"
                 "\"Scanner page\" = \"Scannerseite\"\n"
                 "\"Brightness\" = \"Helligkeit\"\n"
                 "\"Default\" = \"Standard\"\n"
                 "\"" + longText + "\" = \"kurz\"\n");
  Open();
  SetWindowTextA(GetDlgItem(page, 905), longText.c_str());
  HFONT oldFont = reinterpret_cast<HFONT>(SendMessageA(page, WM_GETFONT, 0, 0));
  ASSERT_NE(oldFont, nullptr);
  LOGFONTA lf{};
  GetObjectA(oldFont, sizeof lf, &lf);
  // Twelve points at 96 dots per inch. Only the height changes, so the two measurements differ by
  // size alone.
  lf.lfHeight = -16;
  HFONT bigger = CreateFontIndirectA(&lf);
  int ow, oh, nw, nh;
  Measure(oldFont, ow, oh);
  Measure(bigger, nw, nh);
  DeleteObject(bigger);
  // Without real growth the proportions below would also hold for a page that was left alone.
  ASSERT_GT(nw, ow);
  ASSERT_GT(nh, oh);

  RECT client{};
  GetClientRect(page, &client);
  std::map<int, RECT> before;
  for (int id : {901, 902, 904, 905}) before[id] = Place(id);
  // The combo box is kept apart because its window rectangle covers just the closed box, not the
  // list.
  const RECT combo = Place(903), dropped = Dropped(903);
  ASSERT_GT(dropped.bottom, combo.bottom) << "the list drops below the box";

  SDKLocalizeWindowTree(page);

  RECT now{};
  GetClientRect(page, &now);
  EXPECT_EQ(now.right, MulDiv(client.right, nw, ow));
  EXPECT_EQ(now.bottom, MulDiv(client.bottom, nh, oh));
  for (const auto& [id, r] : before) {
    const RECT n = Place(id);
    // Each edge is scaled by itself, not the size. With widths 6 and 8, edges 10 and 50 go to 13
    // and 67, a width of 54, while scaling the width 40 would give 53.
    EXPECT_EQ(n.left, MulDiv(r.left, nw, ow)) << id;
    EXPECT_EQ(n.top, MulDiv(r.top, nh, oh)) << id;
    EXPECT_EQ(n.right, MulDiv(r.right, nw, ow)) << id;
    EXPECT_EQ(n.bottom, MulDiv(r.bottom, nh, oh)) << id;
  }
  // The combo box is placed with its list: box and list grow together.
  const RECT list = Dropped(903);
  EXPECT_EQ(list.top, MulDiv(dropped.top, nh, oh));
  EXPECT_EQ(list.bottom, MulDiv(dropped.bottom, nh, oh));
  EXPECT_EQ(list.right, MulDiv(dropped.right, nw, ow));
  // The edit control hears its new size.
  const RECT edit = Place(904);
  EXPECT_EQ(editSize, MAKELPARAM(edit.right - edit.left, edit.bottom - edit.top));
  // Every child has the new font, a 12-point "MS Sans Serif".
  HFONT newFont = reinterpret_cast<HFONT>(SendMessageA(GetDlgItem(page, 902), WM_GETFONT, 0, 0));
  ASSERT_NE(newFont, nullptr);
  char spec[64];
  ASSERT_TRUE(SDKGetFontSpec(newFont, spec, sizeof spec));
  EXPECT_STREQ(spec, "MS Sans Serif/12");

  EXPECT_EQ(Text(page), "Scannerseite");
  EXPECT_EQ(Text(GetDlgItem(page, 901)), "Helligkeit");
  EXPECT_EQ(Text(GetDlgItem(page, 902)), "Standard");
  EXPECT_EQ(Text(GetDlgItem(page, 905)), longText) << "a text of more than 1023 characters is not localised";
}

// The translation has no size, so no font can be made from it, and neither geometry nor font may
// change.
TEST_F(Localization, ATranslationWithoutAFontLeavesTheWindowAsItWas) {
  Use("LOCTEST2", "\"MS Sans Serif/8\" = \"MS Sans Serif\"\n");
  Open();
  // Creating the page can already have sent the control a size, so recording starts afresh here.
  editSize = -1;
  RECT outer{}, child{};
  GetWindowRect(page, &outer);
  GetWindowRect(GetDlgItem(page, 902), &child);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(page, WM_GETFONT, 0, 0));
  SDKLocalizeFont(page);
  RECT outerAfter{}, childAfter{};
  GetWindowRect(page, &outerAfter);
  GetWindowRect(GetDlgItem(page, 902), &childAfter);
  EXPECT_TRUE(EqualRect(&outer, &outerAfter));
  EXPECT_TRUE(EqualRect(&child, &childAfter));
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(GetDlgItem(page, 902), WM_GETFONT, 0, 0)), font);
  EXPECT_EQ(editSize, -1);
}

// The panels of a sheet take the page's translated font, every panel of a
// side, also those after an id the layout left free.
TEST_F(Localization, PanelFontsReachEveryPanelOfASide) {
  Use("LOCTEST4", "\"MS Sans Serif/8\" = \"MS Sans Serif/12\"\n");
  Open();
  // Font texts share one handle, so comparing handles below is enough to tell who received the
  // translated font.
  HFONT translated = SDKCreateFontFromSpec("MS Sans Serif/12");
  ASSERT_NE(translated, nullptr);
  HWND sheet = CreateWindowExA(0, "STATIC", "Sheet", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(sheet, nullptr);
  // Each panel holds a control; panel and control show the page's own font
  // until they are localised, which gives the panel's controls the font.
  const WPARAM pageFont = static_cast<WPARAM>(SendMessageA(page, WM_GETFONT, 0, 0));
  ASSERT_NE(pageFont, 0u);
  std::vector<std::pair<int, HWND>> controls;
  // The gaps, such as 12 or 42 to 49, would hide 13 and 50 from a walk that stopped at the first
  // missing id.
  for (int id : {11, 13, 20, 21, 22, 35, 41, 50, 51}) {
    HWND panel = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 50, 10, sheet,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    HWND control = CreateWindowExA(0, "STATIC", "Text", WS_CHILD, 2, 2, 40, 6, panel,
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(1)), nullptr, nullptr);
    SendMessageA(panel, WM_SETFONT, pageFont, FALSE);
    SendMessageA(control, WM_SETFONT, pageFont, FALSE);
    controls.emplace_back(id, control);
  }
  SDKLocalizePanelFonts(sheet, page);
  for (const auto& [id, control] : controls) {
    const bool isPanel = id != 51;  // past the bottom side's ten
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)) == translated, isPanel) << id;
  }
  // This destroys the panels and their controls too; TearDown knows only the page.
  DestroyWindow(sheet);
}

// A sheet's texts: a dialog panel (ids 11 to 42) has its children localised
// instead of itself.
TEST_F(Localization, SheetTextsLocaliseThePanelsChildren) {
  Use("LOCTEST3", "\"Sheet\" = \"Blatt\"\n\"Panel\" = \"Feld\"\n\"Inside\" = \"Innen\"\n\"Other\" = \"Anders\"\n");
  HWND sheet = CreateWindowExA(0, "STATIC", "Sheet", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(sheet, nullptr);
  auto child = [](HWND parent, const char* text, int id) {
    return CreateWindowExA(0, "STATIC", text, WS_CHILD, 0, 0, 50, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  };
  // "Panel" has a translation in the file, so its unchanged text below proves that the panel
  // itself was skipped.
  HWND panel = child(sheet, "Panel", 11);
  HWND inside = child(panel, "Inside", 100);
  // The first id past the dialog panels, so this window's own text is translated.
  HWND other = child(sheet, "Other", 43);
  SDKLocalizeSheetTexts(sheet);
  EXPECT_EQ(Text(sheet), "Blatt");
  EXPECT_EQ(Text(panel), "Panel");
  EXPECT_EQ(Text(inside), "Innen");
  EXPECT_EQ(Text(other), "Anders");
  DestroyWindow(sheet);
}

}  // namespace
