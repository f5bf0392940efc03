// The hot link, the static push func, the colour button and the date-time
// picker in a dialog of the kit's test driver module, driven as a user
// drives them.
#include "sdklib/linkctrls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "testctrltags.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/gdi.h"
#include "win32/ui/shell.h"

namespace {

using sdktest::MoreControlsDialog;
using win32::ui::Target;
using Calls = std::vector<std::string>;

// Item is a control's outer window and Inner the window inside it. Clicks are handed to ui, and
// their effects are checked in a following ui.run step rather than on the next line.
class LinkControls : public MoreControlsDialog {
 protected:
  // A click where a user clicks: at the middle of the control on the screen
  // (the window under the point takes it).
  void ClickOn(int id) {
    // GetWindowRect answers in screen coordinates, so the middle needs no conversion before the
    // click.
    RECT r;
    GetWindowRect(Item(id), &r);
    ui.clickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  Calls TakeInterfaceCalls() {
    Calls calls;
    // The swap empties the log as it is read, so each take returns just the calls made since the
    // one before.
    calls.swap(control->interfaceCalls);
    return calls;
  }
};

TEST_F(LinkControls, HotLinkShowsTheTagAndOpensTheAddress) {
  // The shell record is emptied first, so exactly one entry afterwards means that the click opened
  // the address once.
  win32::ui::resetHelpShellRecord();
  auto* support = TagAs<SDKTestTextListTagC>("Support");
  // The tag pointer is captured by value, and the nested steps capture it again, so they do not
  // depend on this function's locals.
  Run("TESTLINKS", [this, support] {
    EXPECT_EQ(Text(Inner(501)), "Scanner support");
    EXPECT_EQ(Text(Item(501)), "Scanner support");
    EXPECT_EQ(Control(501)->GetTextColor(), RGB(0, 0, 128));
    // The link font is the static's font underlined.
    LOGFONTA font{};
    ASSERT_TRUE(GetObjectA(reinterpret_cast<HGDIOBJ>(SendMessageA(Inner(501), WM_GETFONT, 0, 0)), sizeof font, &font));
    EXPECT_TRUE(font.lfUnderline);
    ClickOn(501);
    ui.run([this] {
      const auto record = win32::ui::helpShellRecord();
      ASSERT_EQ(record.size(), 1u);
      EXPECT_EQ(record[0].call, "ShellExecute");
      EXPECT_EQ(record[0].verb, "open");
      EXPECT_EQ(record[0].file, "http://support.example.com/scanners");
      // The address is opened without an owner window.
      EXPECT_EQ(record[0].hwnd, nullptr);
      EXPECT_EQ(record[0].command, static_cast<UINT>(SW_SHOWNORMAL));
      auto* link = static_cast<SDKHotLinkC*>(Control(501));
      ASSERT_NE(link->m_hCursor, nullptr);
      EXPECT_EQ(GetCursor(), link->m_hCursor);
    });
    ui.run([this, support] {
      support->SetAscii("Help desk");
      // A change to a tag shows in the controls after UpdateControls, so each change below is
      // followed by one.
      driver()->UpdateControls(1);
      EXPECT_EQ(Text(Inner(501)), "Help desk");
      // Hidden by its tag and shown again.
      support->m_bVisible = false;
      driver()->UpdateControls(1);
      EXPECT_FALSE(IsWindowVisible(Item(501)));
      EXPECT_FALSE(IsWindowVisible(Inner(501)));
      support->m_bVisible = true;
      driver()->UpdateControls(1);
      EXPECT_TRUE(IsWindowVisible(Item(501)));
      EXPECT_TRUE(IsWindowVisible(Inner(501)));
      EXPECT_TRUE(IsWindowEnabled(Item(501)));
    });
    Close();
  });
}

// The hand's rows as runs of equal rows: {first row, last row, value}.
struct Rows {
  // Both ends are included, and each table covers rows 0 to 31 without a gap, so the comparison
  // leaves no row out.
  int first, last;
  // Bit 31 is the leftmost pixel, so column x is the bit 0x80000000 >> x.
  uint32_t value;
};
// An AND bit of 1 with XOR 0 leaves the screen as it is, AND 0 with XOR 0 draws black, and AND 0
// with XOR 1 draws white. Row 6 shows it: 0xFFE1FFFF clears columns 11 to 14 and the XOR value
// 0x000C0000 sets 12 and 13, giving two white pixels between two black ones.
const Rows kAndRows[] = {{0, 4, 0xFFFFFFFF},   {5, 5, 0xFFF3FFFF},   {6, 9, 0xFFE1FFFF},   {10, 10, 0xFFE07FFF},
                         {11, 11, 0xFFE00FFF}, {12, 12, 0xFFE003FF}, {13, 13, 0xFFE001FF}, {14, 16, 0xFE0000FF},
                         {17, 17, 0xFF0000FF}, {18, 19, 0xFF8000FF}, {20, 20, 0xFFC000FF}, {21, 21, 0xFFC001FF},
                         {22, 23, 0xFFE001FF}, {24, 26, 0xFFF003FF}, {27, 31, 0xFFFFFFFF}};
// No bit is set here where the AND row also has a 1, since that pair would invert the screen under
// the cursor.
const Rows kXorRows[] = {{0, 5, 0},
                         {6, 10, 0x000C0000},
                         {11, 11, 0x000D8000},
                         {12, 12, 0x000DB000},
                         {13, 13, 0x000DB400},
                         {14, 14, 0x002DB600},
                         {15, 15, 0x00CFF600},
                         {16, 16, 0x00EFFE00},
                         {17, 17, 0x006FFE00},
                         {18, 18, 0x002FFE00},
                         {19, 19, 0x003FFE00},
                         {20, 20, 0x001FFE00},
                         {21, 21, 0x001FFC00},
                         {22, 23, 0x000FFC00},
                         {24, 25, 0x0007F800},
                         {26, 31, 0}};

// The rows of a monochrome plane read back pixel by pixel (white = 1).
std::vector<uint32_t> PlaneRows(HBITMAP plane) {
  std::vector<uint32_t> rows(32, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, plane);
  // A white pixel at column 12 sets 0x80000000 >> 12, which is 0x00080000.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (GetPixel(dc, x, y) == RGB(255, 255, 255)) rows[static_cast<size_t>(y)] |= 0x80000000u >> x;
  // The old bitmap goes back before the DC is deleted, so the plane is free of the DC when the
  // caller deletes it.
  SelectObject(dc, old);
  DeleteDC(dc);
  return rows;
}

TEST_F(LinkControls, TheHandCursorsPlanesMatchTheirRowsBitForBit) {
  Run("TESTLINKS", [this] {
    HCURSOR hand = static_cast<SDKHotLinkC*>(Control(501))->HandCursor();
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(static_cast<SDKHotLinkC*>(Control(501))->HandCursor(), hand) << "made once";
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(hand, &info));
    // fIcon is FALSE for a cursor; for an icon the hot spot would not be taken from the two fields
    // below.
    EXPECT_FALSE(info.fIcon);
    // Column 13 of row 7 is one of the white pixels of the tables above.
    EXPECT_EQ(info.xHotspot, 13u);
    EXPECT_EQ(info.yHotspot, 7u);
    const std::vector<uint32_t> andRows = PlaneRows(info.hbmMask);
    const std::vector<uint32_t> xorRows = PlaneRows(info.hbmColor);
    for (const Rows& r : kAndRows)
      for (int y = r.first; y <= r.last; ++y) EXPECT_EQ(andRows[static_cast<size_t>(y)], r.value) << "AND row " << y;
    for (const Rows& r : kXorRows)
      for (int y = r.first; y <= r.last; ++y) EXPECT_EQ(xorRows[static_cast<size_t>(y)], r.value) << "XOR row " << y;
    // GetIconInfo makes new bitmaps for the caller, who has to delete them; the cursor itself
    // stays with the control.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    Close();
  });
}

TEST_F(LinkControls, StaticPushFuncCallsItsFunction) {
  Run("TESTLINKS", [this] {
    EXPECT_EQ(Text(Inner(502)), "Calibrate now...");
    EXPECT_EQ(Text(Item(502)), "Calibrate now...");
    EXPECT_EQ(Text(Inner(503)), "Calibrate") << "without a caption, the function's name";
    EXPECT_EQ(Text(Inner(504)), "Nothing to do");
    // The control with no function keeps its caption but is disabled, so it cannot be clicked.
    EXPECT_FALSE(IsWindowEnabled(Item(504))) << "no function";
    EXPECT_TRUE(IsWindowEnabled(Item(502)));
    EXPECT_TRUE(Control(502)->IsPushControl());
    // Emptying the record first makes the click's own call the only entry expected.
    control->handlers.clear();
    ClickOn(502);
    ui.run([this] {
      EXPECT_EQ(control->handlers, Calls{"Calibrate"});
      EXPECT_EQ(control->callDriver, driver());
      // The function is given the outer window, not the inner one that shows the text.
      EXPECT_EQ(control->callWindow, reinterpret_cast<uintptr_t>(Item(502)));
      // Without a tag the scan alone disables it.
      driver()->m_bScanning = true;
      driver()->UpdateControls(1);
      EXPECT_FALSE(IsWindowEnabled(Item(502)));
      EXPECT_TRUE(IsWindowVisible(Item(502)));
      driver()->m_bScanning = false;
      driver()->UpdateControls(1);
      EXPECT_TRUE(IsWindowEnabled(Item(502)));
    });
    Close();
  });
}

TEST_F(LinkControls, ColourButtonChoosesThroughTheColourDialog) {
  constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00;  // as pixels: 0x00RRGGBB
  // The tag holds a COLORREF, 0x00BBGGRR, so 0x0000FF is red here and reads back as the pixel
  // value 0xFF0000.
  Tag("Swatch")->SetLong(0, 0x0000FF);
  Run("TESTLINKS", [this] {
    // A minimum of 100 pixels shows that the colour fills a patch without tying the test to the
    // button's exact size.
    EXPECT_GT(Count(Pixels(Item(505)), kRed), 100u);
    EXPECT_EQ(Count(Pixels(Item(505)), kGreen), 0u);
    // Calls logged while the dialog was opening are dropped, so the next take starts with the
    // click.
    TakeInterfaceCalls();
    win32::ui::ColorDialogAnswer cancel;
    cancel.cancel = true;
    // The answer is prepared before the click, because the click is what opens the colour dialog.
    ui.answerColorDialog(cancel);
    ui.click(Target::window(Inner(505)));
    ui.run([this] {
      // Cancelling leaves the tag's colour and the painted button as they were.
      EXPECT_EQ(Long("Swatch"), 0x0000FF);
      EXPECT_EQ(TakeInterfaceCalls(),
                (Calls{"BeforeChoose:" + std::to_string(sizeof(CHOOSECOLORA)) + ":0000ff:ffffff", "OnCancelled"}))
          << "the record's size, the colour, the first custom colour (white at first)";
      EXPECT_GT(Count(Pixels(Item(505)), kRed), 100u);
    });
    win32::ui::ColorDialogAnswer green;
    green.color = RGB(0, 255, 0);
    // RGB(1, 2, 3) is 0x030201 as a COLORREF, the value expected as first custom colour when the
    // dialog opens the third time.
    green.custom.assign(16, RGB(1, 2, 3));
    ui.answerColorDialog(green);
    ui.click(Target::window(Inner(505)));
    ui.run([this] {
      EXPECT_EQ(Long("Swatch"), 0x00FF00);
      EXPECT_EQ(TakeInterfaceCalls(),
                (Calls{"BeforeChoose:" + std::to_string(sizeof(CHOOSECOLORA)) + ":0000ff:ffffff", "OnChosen:00ff00"}));
      const std::vector<uint32_t> pixels = Pixels(Item(505));
      EXPECT_GT(Count(pixels, kGreen), 100u);
      EXPECT_EQ(Count(pixels, kRed), 0u);
    });
    // The custom colours the user left stay for the next dialog.
    ui.answerColorDialog(cancel);
    ui.click(Target::window(Inner(505)));
    // The third dialog starts from 00ff00, because the accepted green has been stored in the tag.
    ui.run([this] {
      EXPECT_EQ(TakeInterfaceCalls(),
                (Calls{"BeforeChoose:" + std::to_string(sizeof(CHOOSECOLORA)) + ":00ff00:030201", "OnCancelled"}));
    });
    Close();
  });
}

// Counts DTM_SETFORMATA reaching a picker after the test subclassed it.
WNDPROC pickerProc = nullptr;
std::vector<std::string> formatsSent;
// The format text is copied when the message arrives, and each message then goes on to the
// picker's own procedure, so the picker works as before while it is watched.
LRESULT CALLBACK CountingPicker(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == DTM_SETFORMATA) formatsSent.push_back(reinterpret_cast<const char*>(lParam));
  return CallWindowProcA(pickerProc, hwnd, message, wParam, lParam);
}

TEST_F(LinkControls, PickerTakesTheTagsTimeAndSendsAFormatOnlyWhenItChanges) {
  auto* date = TagAs<SDKTestDateTagC>("PickDate");
  date->m_bHasTime = true;
  // SYSTEMTIME lists year, month, day of the week, then day: 5 is Friday and 15 the day, so this
  // is 15 March 2024, 14:30.
  date->m_Time = SYSTEMTIME{2024, 3, 5, 15, 14, 30, 0, 0};
  date->m_Format = "MM/dd/yyyy";
  Run("TESTLINKS", [this, date] {
    // The time at creation, the format at the first update: 03, not 3.
    EXPECT_EQ(Text(Inner(506)), "03/15/2024");
    EXPECT_TRUE(GetWindowLongA(Inner(506), GWL_STYLE) & DTS_RIGHTALIGN);
    EXPECT_TRUE(GetWindowLongA(Inner(506), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    formatsSent.clear();
    // The picker is subclassed once the dialog is up, so the format sent by the first update is
    // not counted. The returned procedure is kept, as the counting one has to call it.
    pickerProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(Inner(506), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingPicker)));
    driver()->UpdateControls(1);
    driver()->UpdateControls(1);
    EXPECT_TRUE(formatsSent.empty()) << "the same format is not sent again";
    date->m_Format = "yyyy-MM-dd";
    driver()->UpdateControls(1);
    driver()->UpdateControls(1);
    // Two updates after the change give one message: the first sends the new format, the second
    // finds it unchanged.
    EXPECT_EQ(formatsSent, Calls{"yyyy-MM-dd"});
    EXPECT_EQ(Text(Inner(506)), "2024-03-15");
    Close();
  });
}

// A format is sent when it differs from m_CurrentFormat. That field starts as "mm/dd/yyyy", so a
// tag with just this text looks unchanged from the beginning.
TEST_F(LinkControls, TheStartingFormatIsNeverSent) {
  auto* date = TagAs<SDKTestDateTagC>("PickDate");
  date->m_bHasTime = true;
  date->m_Time = SYSTEMTIME{2024, 3, 5, 15, 14, 30, 0, 0};
  date->m_Format = "mm/dd/yyyy";
  Run("TESTLINKS", [this] {
    // "mm" would show the minutes: the picker keeps its own format.
    EXPECT_EQ(Text(Inner(506)), "3/15/2024");
    EXPECT_EQ(static_cast<SDKDateTimePickerC*>(Control(506))->m_CurrentFormat, "mm/dd/yyyy");
    Close();
  });
}

TEST_F(LinkControls, PickerNotificationsGoToTheTagOrGetDefaultProcessing) {
  auto* date = TagAs<SDKTestDateTagC>("PickDate");
  Run("TESTLINKS", [this, date] {
    TakeInterfaceCalls();
    // The third field is again the day of the week: Monday, 1 April 2024.
    ui.pickDate(Target::window(Inner(506)), SYSTEMTIME{2024, 4, 1, 1, 0, 0, 0, 0});
    ui.run([this, date] {
      const Calls calls = TakeInterfaceCalls();
      // The change is searched for rather than compared as the whole list, so further calls logged
      // by the pick do not matter.
      EXPECT_NE(std::find(calls.begin(), calls.end(), "Change:2024-04-01"), calls.end());
      // The window system's picker sends no typed text: the test hands it in.
      NMDATETIMESTRINGA typed{};
      typed.nmhdr.hwndFrom = Inner(506);
      typed.nmhdr.code = DTN_USERSTRING;
      typed.pszUserString = "tomorrow";
      // The test tag returns m_Answer from its handlers; any value other than 1 should come back
      // unchanged as the result of WM_NOTIFY.
      date->m_Answer = 7;
      EXPECT_EQ(SendMessageA(Item(506), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&typed)), 7);
      // An answer of 1 asks for default processing.
      date->m_Answer = 1;
      NMDATETIMEFORMATA format{};
      format.nmhdr.hwndFrom = Inner(506);
      format.nmhdr.code = DTN_FORMAT;
      // The 1 itself does not reach the sender: the message result is the 0 of default processing.
      EXPECT_EQ(SendMessageA(Item(506), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&format)), 0);
      NMDATETIMEFORMATQUERYA query{};
      query.nmhdr.hwndFrom = Inner(506);
      query.nmhdr.code = DTN_FORMATQUERY;
      // Called directly, OnNotify shows the 1 by which it asks for default processing, before the
      // window procedure turns it into a result.
      EXPECT_EQ(static_cast<SDKDateTimePickerC*>(Control(506))->OnNotify(&query.nmhdr), 1);
      // The tag is asked each time, also when it answers 1, and the calls come in the order of the
      // notifications.
      EXPECT_EQ(TakeInterfaceCalls(), (Calls{"UserString:tomorrow", "Format", "FormatQuery"}));
      // A tag without the interfaces: default processing for everything.
      auto* plain = static_cast<SDKDateTimePickerC*>(Control(507));
      for (UINT code : {DTN_DATETIMECHANGE, DTN_USERSTRING, DTN_FORMAT, DTN_FORMATQUERY, DTN_DROPDOWN, DTN_CLOSEUP,
                        static_cast<UINT>(NM_CLICK)}) {
        // One zeroed structure serves for all the codes, with only its header filled in, since a
        // tag without the interfaces has nobody to read the rest.
        NMDATETIMESTRINGA any{};
        any.nmhdr.hwndFrom = Inner(507);
        any.nmhdr.code = code;
        EXPECT_EQ(plain->OnNotify(&any.nmhdr), 1) << code;
      }
      EXPECT_TRUE(TakeInterfaceCalls().empty());
    });
    Close();
  });
}

}  // namespace
