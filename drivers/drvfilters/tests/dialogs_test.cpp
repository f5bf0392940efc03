// drvfilters' dialogs as a user drives them: the module opened through its
// VyxMain, the filter-list dialog opened by its tags, the parameter dialogs
// opened from it, every dialog saved as a picture in the build folder;
// message boxes answered and read through the window system's queue and
// transcript. Also each template read back against the dialogs as they are
// described here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "drvfilters/driver.h"
#include "fixture.h"
#include "msxml/msxml.h"
#include "qorb/vyx.h"
#include "sdklib/handleblock.h"
#include "win32/com.h"
#include "win32/keys.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/resource.h"
#include "win32/ui/all.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"
#include "win32/ui/template.h"

namespace {

namespace fs = std::filesystem;
using win32::ui::Target;

// Windows are found by their title, so this has to equal the caption in the ZQIPDIALOG row of
// Dialogs(); the template test holds that caption against the resource.
constexpr char kListDialog[] = "IP Configure Dialog";

// --- The templates -------------------------------------------------------------------------------

struct Item {
  // KindOf turns this into a window class and style bits. The comparison is in lower case, so the
  // capitals here are for reading only.
  const char* kind;  // LTEXT, GROUPBOX, PUSHBUTTON, DEFPUSHBUTTON, or a custom class
  // Controls that no code looks up carry -1, which repeats within a dialog, so an id alone does
  // not identify a row.
  int32_t id;
  // For the SDK controls the title is an argument list that starts with a tag or function name, as
  // in "DilationDiagonal,1,Diagonal". A null pointer marks a slider, whose long title the template
  // test puts together from a tag name and kSlider.
  const char* text;
  // Dialog units as the template stores them, not pixels.
  int x, y, cx, cy;
  // Both flags are compared in both directions: an item left at false must have WS_VISIBLE set,
  // and must not be a bitmap button.
  bool hidden = false;
  bool bitmap = false;
};

// One expected template. The items stand in the order of the resource, because the test pairs them
// by index; moving a control in the resource means moving its row here too.
struct Dialog {
  const char* name;
  const char* caption;
  int cx, cy;
  const char* face;
  std::vector<Item> items;
};

// Names for the two trailing flags of Item. They are positional, so a bitmap button has to spell
// out its hidden flag first.
constexpr bool kHidden = true, kBitmap = true;
// The part of a slider's title after "LineHCurvature," or "LineVCurvature,"; both sliders share
// it, so a change to one slider's properties needs a second constant.
constexpr char kSlider[] =
    "<?xml?><properties thumbsize=\"20\" label=\"1\" pagesize=\"25\" ticks=\"@50\" lowtext=\"Straight\" "
    "hightext=\"High\"/>";

// Built on the first call and kept for the whole run. Ids are unique within a dialog at best: 1066
// is the list of selected filters in ZQIPDIALOG but the Decode Symbol box in DLG_BARCODE, so an id
// means something only together with its dialog. In DLG_LINEREMOVAL the buttons come before the
// last three controls, as in the resource.
const std::vector<Dialog>& Dialogs() {
  static const std::vector<Dialog> dialogs = {
      {"ZQIPDIALOG", "IP Configure Dialog", 371, 186, "MS Sans Serif",
       {{"LTEXT", -1, "Available &Filters", 7, 7, 70, 10},
        {"SDKListBox", 1040, "FiltersAvailable,FilterAdd_Click", 7, 20, 109, 160},
        {"SDKPushFunc", 1041, "FilterAdd_Click,Add =>,CanAddFilter", 123, 20, 45, 24, kHidden},
        {"SDKPushFunc", 1043, "FilterRemove_Click,<= Remove,FiltersSelected", 123, 49, 45, 24, kHidden},
        {"LTEXT", -1, "&Selected Filters", 175, 7, 74, 10},
        {"SDKListBox", 1066, "FiltersSelected,FilterConfigure_Click", 175, 20, 116, 160},
        {"PUSHBUTTON", 1, "OK", 314, 20, 50, 14},
        {"PUSHBUTTON", 2, "Cancel", 314, 39, 50, 14},
        {"SDKPushFunc", 1047, "FilterConfigure_Click,&Configure...,FiltersConfigureEnabled", 297, 57, 67, 24, kHidden},
        {"SDKPushFunc", 1048, "FilterMoveUp_Click,IDB_UPARROW", 297, 20, 11, 16, kHidden, kBitmap},
        {"SDKPushFunc", 1071, "FilterMoveDown_Click,IDB_DOWNARROW", 297, 35, 11, 16, kHidden, kBitmap}}},
      {"DLG_BARCODE", "Barcode Detection", 285, 170, "MS Shell Dlg",
       {{"GROUPBOX", -1, "Symbologies To Check", 6, 6, 270, 72},
        {"SDKCheckBox", 1040, "BarcodeAll,1,&All", 12, 18, 84, 14},
        {"SDKCheckBox", 1065, "Barcode3of9,1,&3 Of 9", 12, 32, 54, 14},
        {"SDKCheckBox", 1053, "BarcodeInterleaved25,1,&I25", 12, 46, 54, 14},
        {"SDKCheckBox", 1054, "BarcodeCode128,1,Cod&e 128", 12, 60, 54, 14},
        {"SDKCheckBox", 1055, "BarcodeCodeABar,1,CODABA&R", 78, 32, 54, 14},
        {"SDKCheckBox", 1056, "BarcodeUPCA,1,&UPC-A", 78, 46, 54, 14},
        {"SDKCheckBox", 1057, "BarcodeEAN8,1,EAN&8", 78, 60, 54, 14},
        {"SDKCheckBox", 1058, "BarcodeCode9of3,1,Code &9 Of 3", 144, 32, 54, 14},
        {"SDKCheckBox", 1059, "BarcodeUPCE,1,U&PC-E", 144, 46, 54, 14},
        {"SDKCheckBox", 1060, "BarcodeEAN13,1,EA&N13", 144, 60, 54, 14},
        {"SDKCheckBox", 1061, "BarcodeAddon2,1,Addon&2", 210, 32, 54, 14},
        {"SDKCheckBox", 1062, "BarcodeAddon5,1,Addon&5", 210, 46, 54, 14},
        {"GROUPBOX", -1, "Orientation", 6, 84, 108, 54},
        {"SDKCheckBox", 1041, "BarcodeHorizontal,1,&Horizontal", 12, 96, 72, 14},
        {"SDKCheckBox", 1063, "BarcodeVertical,1,&Vertical", 12, 108, 72, 14},
        {"SDKCheckBox", 1064, "BarcodeDiagonal,1,&Diagonal", 12, 120, 72, 14},
        {"GROUPBOX", -1, "Options", 120, 84, 156, 54},
        {"SDKCheckBox", 1066, "BarcodeDecodeSymbol,1,Decode &Symbol", 126, 96, 114, 14},
        {"SDKCheckBox", 1067, "BarcodeModeEnhanced,1,Enhanced Mode", 126, 108, 114, 14},
        {"SDKCheckBox", 1068, "BarcodeUseChecksum,1,Use Chec&ksum", 126, 120, 114, 14},
        {"DEFPUSHBUTTON", 1, "OK", 174, 150, 50, 14},
        {"PUSHBUTTON", 2, "Cancel", 228, 150, 50, 14}}},
      {"DLG_DILATION", "Dilation", 279, 176, "MS Shell Dlg",
       {{"GROUPBOX", -1, "Direction", 6, 6, 132, 60},
        {"SDKCheckBox", 1067, "DilationHorizontal,1,Horizontal", 12, 18, 108, 14},
        {"SDKCheckBox", 1068, "DilationVertical,1,Vertical", 12, 30, 108, 14},
        {"SDKCheckBox", 1069, "DilationDiagonal,1,Diagonal", 12, 42, 108, 14},
        {"LTEXT", -1, "Number of &Passes", 6, 78, 58, 8},
        {"SDKEdit", 1070, "DilationPassCount", 6, 90, 60, 14},
        {"DEFPUSHBUTTON", 1, "OK", 162, 150, 50, 14},
        {"PUSHBUTTON", 2, "Cancel", 222, 150, 50, 14}}},
      {"DLG_EROSION", "Erosion", 279, 176, "MS Shell Dlg",
       {{"GROUPBOX", -1, "Direction", 6, 6, 132, 60},
        {"SDKCheckBox", 1067, "ErosionHorizontal,1,Horizontal", 12, 18, 108, 14},
        {"SDKCheckBox", 1068, "ErosionVertical,1,Vertical", 12, 30, 108, 14},
        {"SDKCheckBox", 1069, "ErosionDiagonal,1,Diagonal", 12, 42, 108, 14},
        {"LTEXT", -1, "Number of &Passes", 6, 78, 58, 8},
        {"SDKEdit", 1070, "ErosionPassCount", 6, 90, 60, 14},
        {"DEFPUSHBUTTON", 1, "OK", 162, 150, 50, 14},
        {"PUSHBUTTON", 2, "Cancel", 222, 150, 50, 14}}},
      {"DLG_LINEREMOVAL", "Line Removal", 393, 188, "MS Shell Dlg",
       {{"GROUPBOX", -1, "Mode", 6, 6, 90, 156},
        {"SDKCheckBox", 1040, "LineModeRemove,1,&Remove", 12, 18, 72, 12},
        {"SDKCheckBox", 1041, "LineModeRepair,1,Re&pair", 12, 36, 72, 12},
        {"SDKCheckBox", 1042, "LineModeReconstruct,1,Reconstr&uct", 12, 54, 72, 12},
        {"SDKCheckBox", 1043, "LineModeRemoveForm,1,Remove &Form", 12, 72, 72, 12},
        {"GROUPBOX", -1, "Horizontal", 102, 6, 138, 156},
        {"SDKCheckBox", 1044, "LineHEnable,1,&Enable", 108, 18, 90, 12},
        {"SDKCheckBox", 1045, "LineHStraightLine,1,&Straight line algorithm", 108, 36, 90, 12},
        {"LTEXT", 1068, "Mi&n Length:", 108, 54, 90, 8},
        {"SDKEdit", 1046, "LineHMinLength", 108, 66, 60, 12},
        {"LTEXT", 1069, "Ma&x Gap:", 108, 84, 90, 8},
        {"SDKEdit", 1047, "LineHMaxGap", 108, 96, 60, 12},
        {"LTEXT", 1070, "Curv&ature:", 108, 114, 90, 8},
        {"SDKHSlider", 1048, nullptr, 108, 126, 96, 30},
        {"GROUPBOX", -1, "Vertical", 246, 6, 138, 156},
        {"SDKCheckBox", 1049, "LineVEnable,1,Ena&ble", 252, 18, 96, 12},
        {"SDKCheckBox", 1050, "LineVStraightLine,1,S&traight line algorithm", 252, 36, 96, 12},
        {"LTEXT", 1071, "Min &Length:", 252, 54, 96, 8},
        {"SDKEdit", 1051, "LineVMinLength", 252, 66, 60, 12},
        {"LTEXT", 1072, "Max &Gap:", 252, 84, 96, 8},
        {"SDKEdit", 1052, "LineVMaxGap", 252, 96, 60, 12},
        {"LTEXT", 1073, "Cur&vature:", 252, 114, 96, 8},
        {"DEFPUSHBUTTON", 1, "OK", 282, 168, 50, 14},
        {"PUSHBUTTON", 2, "Cancel", 336, 168, 50, 14},
        {"SDKEdit", 1054, "LineHCurvature,<spin>", 204, 126, 30, 12},
        {"SDKHSlider", 1055, nullptr, 252, 126, 96, 30},
        {"SDKEdit", 1056, "LineVCurvature,<spin>", 348, 126, 30, 12}}},
      {"DLG_NOISEREMOVAL", "Noise Removal", 279, 176, "MS Shell Dlg",
       {{"SDKEdit", 1067, "NoiseMaxHeight", 12, 18, 36, 12},
        {"DEFPUSHBUTTON", 1, "OK", 162, 150, 50, 14},
        {"PUSHBUTTON", 2, "Cancel", 222, 150, 50, 14},
        {"LTEXT", -1, "Max &Height:", 12, 6, 108, 8},
        {"LTEXT", -1, "Max &Width:", 12, 36, 108, 8},
        {"LTEXT", -1, "Max A&rea:", 12, 66, 34, 8},
        {"LTEXT", -1, "Min &Separation:", 12, 96, 108, 8},
        {"SDKEdit", 1068, "NoiseMaxWidth", 12, 48, 36, 12},
        {"SDKEdit", 1069, "NoiseMaxAreaPercent", 12, 78, 36, 12},
        {"SDKEdit", 1070, "NoiseMinSeparation", 12, 108, 36, 12}}},
      {"DLG_SMOOTHING", "Smoothing", 279, 176, "MS Shell Dlg",
       {{"GROUPBOX", -1, "Flags", 6, 6, 132, 60},
        {"SDKCheckBox", 1067, "SmoothingTrimFirst,1,&Trim first", 12, 18, 108, 14},
        {"SDKCheckBox", 1068, "SmoothingCornerBlack,1,Corner &black", 12, 30, 108, 14},
        {"SDKCheckBox", 1069, "SmoothingCornerWhite,1,Corner &white", 12, 42, 108, 14},
        {"DEFPUSHBUTTON", 1, "OK", 162, 150, 50, 14},
        {"PUSHBUTTON", 2, "Cancel", 222, 150, 50, 14}}},
  };
  return dialogs;
}

// The class name a kind has in a template and the style bits that tell the
// static and button kinds apart.
struct Kind {
  // Lower case, to match what ClassOf returns.
  std::string cls;
  // A control fits when (style & mask) == bits. With both left at 0 the check reads 0 == 0 and
  // passes, which is how the custom classes skip it.
  DWORD mask = 0, bits = 0;
};

// The type of a static control sits in the low five bits of its style and that of a button in the
// low four, so the masks drop flags such as WS_TABSTOP before comparing. Any other kind is taken
// as a class name: "SDKCheckBox" gives "sdkcheckbox" with no style check.
Kind KindOf(const std::string& kind) {
  if (kind == "LTEXT") return {"static", 0x1F, SS_LEFT};
  if (kind == "GROUPBOX") return {"button", 0xF, BS_GROUPBOX};
  if (kind == "PUSHBUTTON") return {"button", 0xF, BS_PUSHBUTTON};
  if (kind == "DEFPUSHBUTTON") return {"button", 0xF, BS_DEFPUSHBUTTON};
  std::string lower;
  // The detour through unsigned char keeps a negative char out of tolower, for which such a value
  // is undefined.
  for (char c : kind) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {lower};
}

// A template stores a class either as an ordinal, the short form for the system's own controls, or
// as text. Both are brought to one lower-case name, so the test does not depend on which form the
// resource uses.
std::string ClassOf(const win32::ui::DialogItem& item) {
  std::string name = item.cls.isOrdinal ? win32::ui::classOfOrdinal(item.cls.ordinal) : item.cls.text;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

TEST(DrvfiltersTemplates, EachTemplateReadsBackAsDescribed) {
  HMODULE module = LoadLibraryA("drvfilters");
  ASSERT_NE(module, nullptr);
  for (const Dialog& d : Dialogs()) {
    SCOPED_TRACE(d.name);
    HRSRC resource = FindResourceA(module, d.name, RT_DIALOG);
    ASSERT_NE(resource, nullptr);
    // The pointer leads into the loaded module and needs no release of its own, but it is good
    // only until FreeLibrary below. The resource's size goes along to tell the reader where the
    // data ends.
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, resource)));
    const auto read = win32::ui::readDialogTemplate(data, SizeofResource(module, resource));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->title, d.caption);
    EXPECT_EQ(read->cx, d.cx);
    EXPECT_EQ(read->cy, d.cy);
    EXPECT_EQ(read->face, d.face);
    EXPECT_EQ(read->pointSize, 8);
    // WS_CAPTION consists of two bits, so it is compared with itself; a plain non-zero test would
    // accept a window that has only a border.
    EXPECT_TRUE((read->style & WS_POPUP) && (read->style & WS_CAPTION) == WS_CAPTION && !(read->style & WS_CHILD));
    // An assertion rather than an expectation, because the loop below indexes the read items by
    // the expected count.
    ASSERT_EQ(read->items.size(), d.items.size());
    for (size_t i = 0; i < d.items.size(); ++i) {
      const Item& want = d.items[i];
      const win32::ui::DialogItem& item = read->items[i];
      // The index is part of the trace because the id is -1 for many labels and group boxes.
      SCOPED_TRACE("control " + std::to_string(i) + " (" + std::to_string(want.id) + ")");
      const Kind kind = KindOf(want.kind);
      EXPECT_EQ(ClassOf(item), kind.cls);
      EXPECT_EQ(item.style & kind.mask, kind.bits);
      EXPECT_EQ(item.id, want.id);
      EXPECT_FALSE(item.title.isOrdinal);
      if (want.text) {
        // Only the two sliders have no text in the table: 1048 is the horizontal one, and the
        // other, 1055, falls to the vertical tag.
        EXPECT_EQ(item.title.text, want.text);
      } else {
        // A slider: its tag, then its properties.
        EXPECT_EQ(item.title.text, std::string(want.id == 1048 ? "LineHCurvature," : "LineVCurvature,") + kSlider);
      }
      EXPECT_EQ(item.x, want.x);
      EXPECT_EQ(item.y, want.y);
      EXPECT_EQ(item.cx, want.cx);
      EXPECT_EQ(item.cy, want.cy);
      EXPECT_EQ((item.style & WS_VISIBLE) == 0, want.hidden);
      // The BS_BITMAP bit means something else on edit and static controls, so it counts only on
      // the push buttons; without the class check an edit field with automatic scrolling would
      // look like a bitmap button.
      EXPECT_EQ((item.style & BS_BITMAP) != 0 && kind.cls == "sdkpushfunc", want.bitmap);
    }
  }
  // The messages of the measurement checks.
  char text[512];
  const struct {
    uint32_t id;
    const char* text;
  } messages[] = {{5000, "Empty string is not a valid measurement"},
                  {5001, "Measurement must begin with a number"},
                  {5002, "Measurement has unrecognized units"},
                  {5003, "You must specify the units"}};
  for (const auto& m : messages) {
    // LoadStringA returns the number of characters copied and 0 for a missing string, so this
    // stops before a stale buffer is compared.
    ASSERT_GT(LoadStringA(module, m.id, text, sizeof text), 0) << m.id;
    EXPECT_STREQ(text, m.text);
  }
  FreeLibrary(module);
  // The bitmaps of the move buttons are the kit's image library's: black
  // arrows (the tip at the top or the bottom) on the buttons' face colour,
  // loaded as the buttons load them.
  HMODULE glyphs = LoadLibraryA("glyphlib");
  ASSERT_NE(glyphs, nullptr);
  // A memory device context, needed because GetPixel reads through a context and not from a bitmap
  // directly.
  HDC dc = CreateCompatibleDC(nullptr);
  for (const bool up : {true, false}) {
    const char* name = up ? "ZQ_IDB_UPARROW" : "ZQ_IDB_DOWNARROW";
    // With these two flags together the colour of the bitmap's first pixel is replaced by the
    // button face colour. That is why the background is compared with COLOR_3DFACE below and not
    // with a fixed grey.
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(glyphs, name, IMAGE_BITMAP, 0, 0, LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS));
    ASSERT_NE(bitmap, nullptr) << name;
    BITMAP info{};
    ASSERT_NE(GetObjectA(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 9);
    EXPECT_EQ(info.bmHeight, 9);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The glyph is 9 by 9 and the down arrow is the up arrow mirrored top to bottom, so row r
    // becomes 8 - r: the tip moves from row 1 to row 7, the stem from 7 to 1.
    const int tip = up ? 1 : 7, stem = up ? 7 : 1;
    // Background samples: two opposite corners, the left end of the tip's row, the pixel right
    // beside the tip, and one left of the stem. The fourth shows that the tip has not widened by
    // its own row.
    for (const auto& [x, y] : {std::pair{0, 0}, {8, 8}, {0, tip}, {3, tip}, {2, stem}})
      EXPECT_EQ(GetPixel(dc, x, y), GetSysColor(COLOR_3DFACE)) << name << " " << x << "," << y;
    // Arrow samples: the tip and the stem in the middle column 4, and the left end of the head in
    // column 0, which lies in row 5 for the up arrow and in the mirrored row 8 - 5 = 3 for the
    // down arrow.
    for (const auto& [x, y] : {std::pair{4, tip}, {0, up ? 5 : 3}, {4, stem}})
      EXPECT_EQ(GetPixel(dc, x, y), RGB(0, 0, 0)) << name << " " << x << "," << y;
    // The bitmap has to leave the context first, since DeleteObject fails on one that is still
    // selected.
    SelectObject(dc, old);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  FreeLibrary(glyphs);
}

// --- The exit routine where the module's texts are missing ---------------------------------------

// The exported callback as the kit calls it.
extern "C" int32_t DLG_LINEREMOVAL_exit(SDKDriverBaseC* driver, HWND window);

using DrvfiltersOwnTexts = FilterDriverTest;

// A driver object of the test program shows its messages from the test
// program's texts, which lack the measurement messages.
TEST_F(DrvfiltersOwnTexts, AMessageTheStringTableLacks) {
  // The exit routine is called directly on the fixture's driver with no window, so no dialog is
  // involved: tags go in, and the return value and the message transcript come out.
  Start();
  win32::resetMessageBoxes();
  // A number without a unit is refused, and the refusal is returned as VYX_ERR_CANCEL.
  Tag("LineHMinLength")->SetAscii("1.5");
  EXPECT_EQ(DLG_LINEREMOVAL_exit(d, nullptr), VYX_ERR_CANCEL);
  // The first length is now good and the bad text sits in a tag of the other direction, so a check
  // that ended at the first good value would return 0 here.
  Tag("LineHMinLength")->SetAscii("2 mm");
  Tag("LineVMaxGap")->SetAscii("x");
  EXPECT_EQ(DLG_LINEREMOVAL_exit(d, nullptr), VYX_ERR_CANCEL) << "later tags are checked too";
  // Points are accepted as a unit too, so with both tags repaired the routine returns 0 and shows
  // nothing.
  Tag("LineVMaxGap")->SetAscii("3pt");
  EXPECT_EQ(DLG_LINEREMOVAL_exit(d, nullptr), 0);
  // Two refusals and one pass make two boxes. Both carry the same substitute text although their
  // causes differ, since neither message is found among the test program's texts.
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, "ZQIP2Config");
    EXPECT_EQ(box.text, "An unknown error occured.");
    EXPECT_EQ(box.type, MB_OK);
  }
}

// --- The dialogs at work ----------------------------------------------------------------------

// An owner window of the dialogs that keeps the commands it is sent.
std::vector<WPARAM> g_OwnerCommands;
// A window procedure has no access to the fixture, hence the global list. The whole wParam is
// kept: it equals a bare button id only when the notification code in its high word is 0.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) g_OwnerCommands.push_back(wParam);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Drives the module through its entry point while reading the driver object behind the handle
// directly. Actions on a dialog have to be queued before the message that opens it, because that
// message returns only when the dialog has closed.
class DrvfiltersDialogs : public FilterModuleTest {
 protected:
  void SetUp() override {
    FilterModuleTest::SetUp();
    record = VyxModuleStruct{nullptr, 0};
    // There is no handle yet, so null is passed; the new one comes back in record.value, which
    // Send uses from here on.
    ASSERT_EQ(entry(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
    // 1290 is ScannerID and 5981, set next, is ScannerModel. Both are set after the driver has
    // started and before any dialog opens.
    ASSERT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(1290, 0), reinterpret_cast<intptr_t>("DRVCORE")), 0);
    ASSERT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(5981, 0), reinterpret_cast<intptr_t>("VARNU T6100")), 0);
    // Tests count the boxes in the transcript from zero and rely on Shift being up, so nothing may
    // carry over from an earlier test.
    win32::resetMessageBoxes();
    win32::resetKeys();
    g_OwnerCommands.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "DrvfiltersOwner";
    // The class is registered again for every test and not unregistered here, so a later test may
    // find it already present. The result is therefore not checked; the assertion on the window
    // below covers a class that is really missing.
    RegisterClassA(&wc);
    // The owner is never shown. It is there to be named by HwndParent and to receive commands.
    owner = CreateWindowExA(0, "DrvfiltersOwner", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    fs::create_directories(DRVFILTERS_PICTURES);
    // The application's part: the common controls (the sliders' trackbars).
    InitCommonControls();
  }
  // The key state and the COM failure are reset first, since a test that stopped halfway may have
  // left Shift down or object creation failing, and the driver's shutdown should not run under
  // either.
  void TearDown() override {
    win32::resetKeys();
    win32::comFailCreation(S_OK);
    // The value is still 0 when SetUp failed to create a driver, and then there is nothing to end.
    // The owner window goes after the driver, so it outlives whatever the driver might still hold
    // of it.
    if (record.value) {
      EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
    }
    DestroyWindow(owner);
    FilterModuleTest::TearDown();
  }
  // Both parameters travel as intptr_t, so pointers such as strings and result addresses are cast
  // by the caller, and a result variable must have the width that the tag writes.
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return entry(reinterpret_cast<void*>(record.value), message, lParam1, lParam2);
  }
  // The module's driver object, read in place.
  SDK_DRIVERC* Driver() { return static_cast<SDK_DRIVERC*>(reinterpret_cast<VyxHandleBlock*>(record.value)->driver); }
  // Finds tags by name because most filter tags, DilationDiagonal for one, have no number and
  // cannot be reached through Send.
  SDKTagBaseC* Tag(const char* name) { return Driver()->FindTagByName(name); }
  // The names of the selected entries in list order, taken from the driver and thus readable after
  // the dialog has closed, unlike Items.
  std::vector<std::string> Order() { return Driver()->m_FiltersSelected.GetOrder(); }

  // Opens the filter-list dialog as the main driver does (FilterConfigureDlg
  // set to 1, HwndParent naming the owner); script runs as the dialog's
  // first action and queues what follows. A step that opens another dialog
  // is followed by In(next): next runs as that dialog's first action (the
  // windows of a dialog exist only once it is open).
  void ListDialog(const std::function<void()>& script) {
    // This is needed before each opening: FilterConfigureDlg clears HwndParent once its dialog has
    // closed.
    ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(5955, 0), reinterpret_cast<intptr_t>(owner)), 0);
    // Queued ahead of the message below, which would otherwise open a dialog with nobody to
    // operate it. The script is captured by value.
    In([script] {
      ASSERT_NE(win32::ui::findTopLevel(kListDialog), nullptr);
      script();
    });
    // Returns only after the dialog has closed, so code after a ListDialog call sees the finished
    // session.
    ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(5410, 0), 1), 0);
    EXPECT_EQ(win32::ui::findTopLevel(kListDialog), nullptr) << "the dialog closed";
  }
  // A phase runs after the function that queued it may have returned. Locals of an enclosing phase
  // must therefore be captured by value, as dialog, clicked and good are below.
  void In(std::function<void()> phase) { ui.run(std::move(phase)); }
  // A control of an open dialog, and the window inside a custom control.
  static HWND Control(const char* caption, int id) { return GetDlgItem(win32::ui::findTopLevel(caption), id); }
  // The SDK controls wrap the real button, edit or list box as their first child, and messages
  // such as BM_GETCHECK have to go to that child. For a plain button there is no child and the
  // result is null.
  static HWND Inner(const char* caption, int id) { return GetWindow(Control(caption, id), GW_CHILD); }
  // Queued steps in an open dialog: an item of a list chosen by its text, a
  // click on a button (the button inside a custom control), text typed.
  void Choose(int list, const std::string& text) { ui.select(Target::window(Inner(kListDialog, list)), text); }
  // The window is looked up now, while the click itself waits in the queue. The dialog must
  // therefore be open when this is called, which is why steps in a newly opened dialog go into an
  // In. OK and Cancel are plain buttons without a child, so for them the control itself is
  // clicked.
  void Click(const char* caption, int id) {
    HWND inner = Inner(caption, id);
    ui.click(Target::window(inner ? inner : Control(caption, id)));
  }
  // The tests rely on typed text replacing what the field held: "1.5" followed by "1.5 cm" has to
  // leave "1.5 cm".
  void Type(const char* caption, int id, const std::string& text) {
    ui.type(Target::window(Inner(caption, id)), text);
  }
  // Queued like a click, so the picture shows the dialog as the steps queued before it have left
  // it.
  void Picture(const char* caption, const std::string& file) {
    ui.savePicture(Target::topLevel(caption), (fs::path(DRVFILTERS_PICTURES) / file).string());
  }
  // The items of a list box of the filter-list dialog.
  static std::vector<std::string> Items(int list) {
    // Reads at once instead of queuing. After a Click or AddFilter the call belongs in a following
    // In, or it would see the list from before that step.
    HWND box = Inner(kListDialog, list);
    std::vector<std::string> items;
    const LRESULT count = SendMessageA(box, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      // LB_GETTEXT is not told the size of the buffer, so list texts have to stay below 128
      // characters; the longest type name here has 19.
      char text[128] = {};
      SendMessageA(box, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
  // Adds a filter as the user does: chosen in the available list, then Add.
  void AddFilter(const char* type) {
    // The list takes the plain type name, and the entry that results is numbered: adding "Line
    // Removal" to a list without one gives "Line Removal 1".
    Choose(1040, type);
    Click(kListDialog, 1041);
  }
  // Opens the parameter dialog of the filter chosen in the selected list;
  // follow it with In.
  void Configure(const std::string& name) {
    // Needs an entry name with its number, not a type. The button is on only for types that have a
    // parameter dialog.
    Choose(1066, name);
    Click(kListDialog, 1047);
  }
  std::string WorkFile() { return ReadFile(Driver()->m_WorkFileName); }

  win32::ui::Driver ui;
  VyxModuleStruct record{};
  HWND owner = nullptr;
};

TEST_F(DrvfiltersDialogs, MeasurementsAreCheckedOnOk) {
  ListDialog([this] {
    Picture(kListDialog, "ZQIPDIALOG.png");
    AddFilter("Line Removal");
    Configure("Line Removal 1");
    In([this] {
      Picture("Line Removal", "DLG_LINEREMOVAL.png");
      // No unit: the message (answered OK), and the dialog stays.
      Type("Line Removal", 1046, "1.5");
      // The answer must be waiting before the click, because the message box holds up everything
      // until it is answered.
      win32::queueMessageBoxAnswer(IDOK);
      Click("Line Removal", IDOK);
      In([this] {
        const auto boxes = win32::messageBoxTranscript();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "ZQIP2Config");
        EXPECT_EQ(boxes[0].text, "You must specify the units");
        EXPECT_EQ(boxes[0].type & MB_TYPEMASK, MB_OK);
        EXPECT_EQ(boxes[0].owner, win32::ui::findTopLevel("Line Removal"));
        // The unit given: OK closes, the entry takes the text.
        Type("Line Removal", 1046, "1.5 cm");
        Click("Line Removal", IDOK);
        In([this] {
          EXPECT_EQ(win32::ui::findTopLevel("Line Removal"), nullptr);
          // The entry keeps the text as typed, unit included; only the work file converts it to
          // inches.
          EXPECT_NE(Driver()->m_FiltersSelected.Find("Line Removal 1")->GetParameters().find("LineHMinLength=1.5 cm"),
                    std::string::npos);
          // A direction switched off reads its lengths empty: OK passes
          // them over.
          Configure("Line Removal 1");
          In([this] {
            // Clears LineHEnable. The horizontal lengths then no longer apply and read as their
            // disabled value, the empty text, which the check would refuse in a direction that is
            // switched on.
            Click("Line Removal", 1044);
            In([this] {
              EXPECT_EQ(std::string(Tag("LineHMinLength")->GetAscii()), "");
              Click("Line Removal", IDOK);
              In([this] {
                EXPECT_EQ(win32::ui::findTopLevel("Line Removal"), nullptr);
                // Noise removal: an empty height.
                AddFilter("Noise Removal");
                Configure("Noise Removal 1");
                In([this] {
                  Picture("Noise Removal", "DLG_NOISEREMOVAL.png");
                  // One Backspace is expected to leave the field empty, which the message about
                  // the empty string then confirms.
                  ui.keyOn(Target::window(Inner("Noise Removal", 1067)), VK_BACK);
                  win32::queueMessageBoxAnswer(IDOK);
                  Click("Noise Removal", IDOK);
                  In([this] {
                    const auto boxes = win32::messageBoxTranscript();
                    ASSERT_EQ(boxes.size(), 2u);
                    EXPECT_EQ(boxes[1].text, "Empty string is not a valid measurement");
                    EXPECT_NE(win32::ui::findTopLevel("Noise Removal"), nullptr);
                    // Cancelling drops the emptied height, so the entry keeps the default that the
                    // work file is checked for at the end.
                    Click("Noise Removal", IDCANCEL);
                    In([this] { Click(kListDialog, IDOK); });
                  });
                });
              });
            });
          });
        });
      });
    });
  });
  // Still two: OK with the horizontal direction switched off added no box.
  EXPECT_EQ(win32::messageBoxTranscript().size(), 2u);
  // The work file: centimetres in inches, the switched-off direction without
  // its lengths.
  const std::string work = WorkFile();
  EXPECT_NE(work.find("name=\"LineHEnable\" value=\"0\""), std::string::npos) << work;
  EXPECT_EQ(work.find("LineHMinLength"), std::string::npos) << work;
  // The inch sign of the default 1/100" is written as "in", and the fraction stays a fraction.
  EXPECT_NE(work.find("name=\"NoiseMaxHeight\" value=\"1/100in\""), std::string::npos) << work;
}

TEST_F(DrvfiltersDialogs, ASessionChangesTheParametersTheWorkFileKeeps) {
  // Set before the entry exists. A new entry starts from the tags as they stand, so the box is
  // expected to be checked although the tag's default is 0.
  Tag("DilationDiagonal")->SetLong(0, 1);
  ListDialog([this] {
    AddFilter("Dilation");
    Configure("Dilation 1");
    In([this] {
      EXPECT_EQ(Items(1066), std::vector<std::string>{"Dilation 1"});
      Picture("Dilation", "DLG_DILATION.png");
      EXPECT_EQ(SendMessageA(Inner("Dilation", 1069), BM_GETCHECK, 0, 0), BST_CHECKED) << "the entry's values";
      // Clears the box again, which is the 0 the work file must show for DilationDiagonal.
      Click("Dilation", 1069);
      Type("Dilation", 1070, "5");
      Click("Dilation", IDOK);
      In([this] { Click(kListDialog, IDOK); });
    });
  });
  const std::string work = WorkFile();
  const size_t h = work.find("DilationHorizontal\" value=\"1\""), v = work.find("DilationVertical\" value=\"1\""),
               d = work.find("DilationDiagonal\" value=\"0\""), p = work.find("DilationPassCount\" value=\"5\"");
  // Checking only the last position is enough. npos is the largest value, so if an earlier piece
  // were missing, the chain of < comparisons below would fail at it.
  ASSERT_NE(p, std::string::npos) << work;
  EXPECT_TRUE(h < v && v < d && d < p) << work;
  // Nobody set this tag directly: FilterConfigureDlg switches the filters on when its dialog
  // leaves an entry selected.
  EXPECT_EQ(Tag("FilterEnabled")->GetLong(0), 1) << "a filter is selected";
}

// The symbologies apply only while "All" is cleared: until then their boxes
// are off and show them checked.
TEST_F(DrvfiltersDialogs, TheSymbologiesOfTheBarcodeDialogFollowAll) {
  ListDialog([this] {
    AddFilter("Barcode Detection");
    Configure("Barcode Detection 1");
    In([this] {
      const char* const dialog = "Barcode Detection";
      Picture(dialog, "DLG_BARCODE.png");
      // Three of the eleven symbologies: Barcode3of9, BarcodeInterleaved25 and BarcodeAddon5.
      // Their disabled value is 1, so they show checked whatever is stored.
      for (int id : {1065, 1053, 1062}) {
        EXPECT_FALSE(IsWindowEnabled(Inner(dialog, id))) << id;
        EXPECT_EQ(SendMessageA(Inner(dialog, id), BM_GETCHECK, 0, 0), BST_CHECKED) << id;
      }
      // The orientation boxes have no rule tied to BarcodeAll and stay usable throughout.
      EXPECT_TRUE(IsWindowEnabled(Inner(dialog, 1064)));
      // BarcodeAll is 1 by default, so this click clears it. What follows goes into a new In
      // because the boxes change only once the click has been carried out.
      Click(dialog, 1040);
      In([this, dialog] {
        for (int id : {1065, 1053, 1062}) EXPECT_TRUE(IsWindowEnabled(Inner(dialog, id))) << id;
        Click(dialog, 1065);
        Click(dialog, 1062);
        In([this, dialog] {
          Picture(dialog, "DLG_BARCODE-some.png");
          Click(dialog, IDOK);
          In([this] { Click(kListDialog, IDOK); });
        });
      });
    });
  });
  const std::string parameters = Driver()->m_FiltersSelected.Find("Barcode Detection 1")->GetParameters();
  // The closing semicolon is part of each piece, so the value is matched to its end. The pieces
  // left at 1 show that clearing two symbologies did not touch their neighbours.
  for (const char* piece : {"BarcodeAll=0;", "Barcode3of9=0;", "BarcodeInterleaved25=1;", "BarcodeAddon2=1;",
                            "BarcodeAddon5=0;"})
    EXPECT_NE(parameters.find(piece), std::string::npos) << piece << " in " << parameters;
  EXPECT_NE(WorkFile().find("name=\"BarcodeAddon5\" value=\"0\""), std::string::npos) << WorkFile();
}

TEST_F(DrvfiltersDialogs, CancelGivesBackTheListOfTheStart) {
  // A first session is ended with OK so that the start list is not empty; otherwise Cancel could
  // not be told apart from simply clearing the list.
  ListDialog([this] {
    AddFilter("Skeleton");
    Click(kListDialog, IDOK);
  });
  ListDialog([this] {
    AddFilter("Erosion");
    AddFilter("Smoothing");
    In([this] {
      EXPECT_EQ(Items(1066), (std::vector<std::string>{"Skeleton 1", "Erosion 1", "Smoothing 1"}));
      Click(kListDialog, IDCANCEL);
    });
  });
  EXPECT_EQ(Order(), std::vector<std::string>{"Skeleton 1"});
}

TEST_F(DrvfiltersDialogs, ShiftOnAParameterDialogAlsoAnswersTheListDialog) {
  // OK has to come first, as it leaves "Smoothing 1" behind. The second round adds another
  // Smoothing and cancels, so the single entry at the end proves both the keeping and the giving
  // back.
  for (int button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
    g_OwnerCommands.clear();
    ListDialog([this, button] {
      AddFilter("Smoothing");
      Configure("Smoothing 1");
      In([this, button] {
        Picture("Smoothing", "DLG_SMOOTHING.png");
        // Takes effect at once, while the click is still queued, so Shift is down when the click
        // is handled. No click for the list dialog is queued: if it did not answer by itself,
        // ListDialog would not return.
        win32::setKeyDown(VK_SHIFT, true);
        Click("Smoothing", button);
      });
    });
    // Released before the next round, whose clicks in the list dialog should find the key up.
    win32::setKeyDown(VK_SHIFT, false);
    // The list dialog answered the same way and passed it on to its owner.
    MSG message;
    while (PeekMessageA(&message, owner, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    EXPECT_EQ(g_OwnerCommands, std::vector<WPARAM>{static_cast<WPARAM>(button)});
  }
  EXPECT_EQ(Order(), std::vector<std::string>{"Smoothing 1"}) << "the OK kept it, the Cancel gave it back";
}

TEST_F(DrvfiltersDialogs, AParameterDialogShowsTheTagsOrSetsThemFromItsEntry) {
  // A new entry: the dialog shows the tags as they are and leaves them.
  Tag("ErosionPassCount")->SetLong(0, 7);
  // The 7 set above is not the default, so the dialog can show it only by taking it from the tag.
  ListDialog([this] {
    AddFilter("Erosion");
    Configure("Erosion 1");
    In([this] {
      char text[16] = {};
      GetWindowTextA(Inner("Erosion", 1070), text, sizeof text);
      EXPECT_STREQ(text, "7");
      EXPECT_EQ(Tag("ErosionPassCount")->GetLong(0), 7);
      Picture("Erosion", "DLG_EROSION.png");
      Click("Erosion", IDCANCEL);
      In([this] { Click(kListDialog, IDOK); });
    });
  });
  // An entry read from the file: its parameters set the tags.
  const std::string folder = Tag("FilterFolder")->GetAscii();
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the next message is sent.
  std::ofstream(folder + "/zqfilters.xml")
      << "<zqfilters><zqfilter type=\"Erosion\" displayname=\"From file\">"
         "<param name=\"ErosionPassCount\" value=\"3\"/></zqfilter></zqfilters>";
  // The session below finds "From file" in the list only if the driver has read the file by then,
  // and this message is the one step between writing and looking.
  ASSERT_EQ(Send(VYX_DRV_CORE_MSG, CORE_MSG_SHEETSTART, 272), 0);
  // Differs from the 3 in the file, so a 3 in the dialog and in the tag can only have come from
  // the entry.
  Tag("ErosionPassCount")->SetLong(0, 9);
  ListDialog([this] {
    Configure("From file");
    In([this] {
      char text[16] = {};
      GetWindowTextA(Inner("Erosion", 1070), text, sizeof text);
      EXPECT_STREQ(text, "3");
      EXPECT_EQ(Tag("ErosionPassCount")->GetLong(0), 3);
      Click("Erosion", IDCANCEL);
      In([this] { Click(kListDialog, IDCANCEL); });
    });
  });
}

TEST_F(DrvfiltersDialogs, ListsButtonsAndDoubleClicks) {
  ListDialog([this] {
    // Nothing selected: only Add is on.
    EXPECT_TRUE(IsWindowVisible(Control(kListDialog, 1041)));
    EXPECT_TRUE(IsWindowEnabled(Inner(kListDialog, 1041)));
    EXPECT_FALSE(IsWindowEnabled(Inner(kListDialog, 1043)));
    EXPECT_FALSE(IsWindowEnabled(Inner(kListDialog, 1047)));
    EXPECT_EQ(Items(1040), (std::vector<std::string>{"Barcode Detection", "Border Removal", "Dilation", "Erosion",
                                                     "Halftone Removal", "Hole Removal", "Invert Image",
                                                     "Line Removal", "Noise Removal", "Patchcode Detection",
                                                     "Skeleton", "Smoothing"}));
    // A double click in the available list adds the type under the
    // cursor (the middle of the list).
    HWND available = Inner(kListDialog, 1040);
    RECT box;
    GetClientRect(available, &box);
    // Asks the list which row lies at its middle, the point the double click hits. The row depends
    // on the font and the height of the list, so its name is worked out and not written down.
    const LRESULT at = SendMessageA(available, LB_ITEMFROMPOINT, 0, MAKELPARAM(box.right / 2, box.bottom / 2));
    // The index is in the low word of the answer. at() throws if it lies past the last item, where
    // [] would read beyond the vector.
    const std::string clicked = Items(1040).at(LOWORD(at));
    ui.doubleClick(Target::window(available));
    In([this, clicked] {
      EXPECT_EQ(Items(1066), std::vector<std::string>{clicked + " 1"});
      AddFilter("Skeleton");
      AddFilter("Dilation");
      // Skeleton has no parameters: its configure button is off, and a
      // double click on it opens nothing.
      Choose(1066, "Skeleton 1");
      In([this, clicked] {
        EXPECT_FALSE(IsWindowEnabled(Inner(kListDialog, 1047)));
        ui.doubleClick(Target::window(Inner(kListDialog, 1066)));
        In([this, clicked] {
          // Compares the active window with the list dialog, since a parameter dialog would have
          // become active on opening.
          EXPECT_EQ(GetActiveWindow(), win32::ui::findTopLevel(kListDialog)) << "nothing opened";
          EXPECT_EQ(std::string(Tag("FiltersSelected")->GetAscii()), "Skeleton 1");
          // The move buttons show the kit's arrows and move the selected
          // entry.
          for (int id : {1048, 1071}) {
            EXPECT_TRUE(IsWindowVisible(Control(kListDialog, id))) << id;
            EXPECT_NE(SendMessageA(Inner(kListDialog, id), BM_GETIMAGE, IMAGE_BITMAP, 0), 0) << id;
          }
          // From clicked, Skeleton, Dilation one step down gives clicked, Dilation, Skeleton. The
          // two steps up that follow bring Skeleton to the front. Its staying selected is part of
          // the check, as nothing chooses it again in between.
          Click(kListDialog, 1071);
          In([this, clicked] {
            EXPECT_EQ(Items(1066), (std::vector<std::string>{clicked + " 1", "Dilation 1", "Skeleton 1"}));
            Click(kListDialog, 1048);
            Click(kListDialog, 1048);
            In([this, clicked] {
              EXPECT_EQ(Items(1066), (std::vector<std::string>{"Skeleton 1", clicked + " 1", "Dilation 1"}));
              Picture(kListDialog, "ZQIPDIALOG-filters.png");
              // A double click on Dilation configures it.
              Choose(1066, "Dilation 1");
              In([this] {
                EXPECT_TRUE(IsWindowEnabled(Inner(kListDialog, 1047)));
                ui.doubleClick(Target::window(Inner(kListDialog, 1066)));
                In([this] {
                  EXPECT_NE(win32::ui::findTopLevel("Dilation"), nullptr);
                  Click("Dilation", IDCANCEL);
                  // Remove takes the selected entry out.
                  In([this] {
                    // Dilation is still the selected entry after its dialog was cancelled, so it
                    // is the one removed and the other two remain.
                    Click(kListDialog, 1043);
                    In([this] {
                      EXPECT_EQ(Items(1066).size(), 2u);
                      EXPECT_EQ(Items(1066).front(), "Skeleton 1");
                      Click(kListDialog, IDOK);
                    });
                  });
                });
              });
            });
          });
        });
      });
    });
  });
  EXPECT_EQ(Order().size(), 2u);
}

TEST_F(DrvfiltersDialogs, AListThatCannotBeWrittenKeepsTheDialogOpen) {
  ListDialog([this] {
    AddFilter("Dilation");
    Click(kListDialog, IDOK);
  });
  const std::string good = WorkFile();
  ASSERT_NE(good.find("Dilation 1"), std::string::npos);
  ListDialog([this, good] {
    AddFilter("Erosion");
    In([this, good] {
      // Set only once the dialog is open and the filter added, and limited to the XML writer's
      // class, so what fails is writing the list on OK.
      win32::comFailCreation(REGDB_E_CLASSNOTREG, &CLSID_MXXMLWriter60);
      win32::queueMessageBoxAnswer(IDOK);
      Click(kListDialog, IDOK);
      In([this, good] {
        EXPECT_NE(win32::ui::findTopLevel(kListDialog), nullptr) << "the dialog stays";
        const auto boxes = win32::messageBoxTranscript();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "ZQIP2Config");
        EXPECT_EQ(boxes[0].text, "The filter list could not be saved.");
        // Compared as a whole: a failed save must leave the file as it was, neither emptied nor
        // half written.
        EXPECT_EQ(WorkFile(), good) << "the last good list";
        // Once creation works again the same OK must succeed. The dialog still holds the added
        // entry, which the work file then shows.
        win32::comFailCreation(S_OK);
        Click(kListDialog, IDOK);
      });
    });
  });
  EXPECT_NE(WorkFile().find("Erosion 1"), std::string::npos);
}

TEST_F(DrvfiltersDialogs, FilterConfigureDlgOpensOverHwndParentAndStoresNothing) {
  HWND shownOver = nullptr;
  In([this, &shownOver] {
    // Asked while the dialog is open, as the window is gone by the time the message returns. The
    // local is captured by reference, which holds because it outlives that message.
    shownOver = GetWindow(win32::ui::findTopLevel(kListDialog), GW_OWNER);
    AddFilter("Smoothing");
    Click(kListDialog, IDOK);
  });
  ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(5955, 0), reinterpret_cast<intptr_t>(owner)), 0);
  ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(5410, 0), 1), 0);
  EXPECT_EQ(shownOver, owner);
  // Starts at -1 so that a 0 afterwards must have been written by the call.
  int32_t value = -1;
  ASSERT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(5410, 0), reinterpret_cast<intptr_t>(&value)), 0);
  EXPECT_EQ(value, 0) << "the request is not stored";
  // HwndParent carries a window handle, so this read needs a variable as wide as a pointer where
  // the other tags fill an int32_t.
  intptr_t parent = -1;
  ASSERT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(5955, 0), reinterpret_cast<intptr_t>(&parent)), 0);
  EXPECT_EQ(parent, 0) << "the parent is forgotten";
  ASSERT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(5409, 0), reinterpret_cast<intptr_t>(&value)), 0);
  EXPECT_EQ(value, 1) << "a filter is selected";
  // 0 opens nothing, nor does 1 under the bypass flag (a dialog would find
  // no answer queued and fail the test).
  ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(5410, 0), 0), 0);
  {
    // The flag holds until the end of this block. Under it SetLong returns before it reaches the
    // dialog.
    SDKBypassScopeC bypass(Driver());
    Tag("FilterConfigureDlg")->SetLong(0, 1);
  }
  // Without a parent the dialog opens over the foreground window.
  SetForegroundWindow(owner);
  // A precondition of the next part: with HwndParent empty, the driver asks for the foreground
  // window.
  ASSERT_EQ(GetForegroundWindow(), owner);
  shownOver = nullptr;
  In([this, &shownOver] {
    shownOver = GetWindow(win32::ui::findTopLevel(kListDialog), GW_OWNER);
    Click(kListDialog, IDCANCEL);
  });
  ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(5410, 0), 1), 0);
  EXPECT_EQ(shownOver, owner);
}

// The filter switch as the main driver sets it.
TEST_F(DrvfiltersDialogs, SwitchingTheFiltersOnWithoutFiltersOpensTheDialog) {
  const struct {
    const char* what;
    int button;
    bool add;
    int32_t enabled;
  } cases[] = {
      {"a filter added, OK", IDOK, true, 1},
      {"nothing added, OK", IDOK, false, 0},
      {"a filter added, Cancel", IDCANCEL, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty list, because with a filter selected the switch would just be
    // stored.
    ASSERT_TRUE(Order().empty());
    int opened = 0;
    In([this, &opened, c] {
      opened += win32::ui::findTopLevel(kListDialog) != nullptr;
      if (c.add) AddFilter("Dilation");
      Click(kListDialog, c.button);
    });
    // 5409 is FilterEnabled. With nothing selected it passes the request to FilterConfigureDlg,
    // which runs the dialog and then sets FilterEnabled itself under the bypass flag, so that a
    // result without filters does not open the dialog again.
    ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(5409, 0), 1), 0);
    EXPECT_EQ(opened, 1);
    int32_t value = -1;
    ASSERT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(5409, 0), reinterpret_cast<intptr_t>(&value)), 0);
    // The value follows the list and not the button: OK on an empty list gives 0 just as Cancel
    // does.
    EXPECT_EQ(value, c.enabled);
    EXPECT_EQ(Tag("HwndParent")->GetAddress(0), 0);
    if (!Order().empty()) {
      // With a filter selected 1 is stored and nothing opens (a dialog
      // would find no answer queued and fail the test).
      ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(5409, 0), 0), 0);
      ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(5409, 0), 1), 0);
      ASSERT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(5409, 0), reinterpret_cast<intptr_t>(&value)), 0);
      EXPECT_EQ(value, 1);
      // Empties the list again, as the next case starts by asserting that nothing is selected.
      Tag("FiltersSelected")->SetDefaultOne();
    }
  }
}

}  // namespace
