/*
 * Builds dialogs and a plain window, saves them as PNG files through the picture code, and checks
 * the result against system colours and expected sizes. The first test makes a modeless dialog,
 * fills its controls by message, saves it, reads the file back with libpng and probes chosen
 * pixels, finding each control by its window rectangle. The second queues driver actions before a
 * modal dialog starts, so they play while that call blocks. The last saves repeatedly over one
 * file while a thread reads it. The dialog procedure and the first test share one global record,
 * which is reset before the dialog exists.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "win32/module.h"
#include "win32/ui/all.h"
#include "win32/ui/driver.h"
#include "win32/ui/picture.h"
#include "win32/ui/template.h"

using win32::ui::DialogItem;
using win32::ui::DialogTemplate;
using win32::ui::NameOrOrdinal;

namespace {

// A PNG file read back with libpng: 8-bit RGB(A) pixels as COLORREF values.
struct Png {
  int width = 0, height = 0;
  // Row by row from the top, with no padding: in a picture 10 wide, pixel (3, 2) is element 2 * 10
  // + 3 = 23.
  std::vector<COLORREF> px;
  // Does no range check, so x must be in 0..width-1 and y in 0..height-1.
  COLORREF at(int x, int y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// Returns false when the file can't be opened or decoded. The output is filled in after decoding
// has succeeded, so a failed read leaves it as it was.
bool readPng(const std::string& path, Png* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set between the two libpng calls: the first call fills in the file's own format, and this
  // replaces it so that the second converts to three bytes a pixel. PNG_IMAGE_SIZE depends on it
  // too, so it must come before the buffer is sized.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks libpng for rows without gaps, which is what lets the loop below find
  // pixel i at byte 3 * i.
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) return false;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->px.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
  for (size_t i = 0; i < out->px.size(); ++i) out->px[i] = RGB(buf[3 * i], buf[3 * i + 1], buf[3 * i + 2]);
  return true;
}

// Puts pictures under VYX_ROOT, or under the current directory when the variable is unset. The
// folder is created on demand, and one that already exists is no error.
std::string pictureDir() {
  const char* root = std::getenv("VYX_ROOT");
  std::filesystem::path dir = std::filesystem::path(root ? root : ".") / "pictures";
  std::filesystem::create_directories(dir);
  return dir.string();
}

// The class is given by its predefined dialog ordinal, 0x80 for a button or 0x82 for a static, for
// example. Position and size are in dialog units, not pixels, which is why the checks ask the
// created windows where they are.
DialogItem pictureControl(int id, WORD cls, const char* title, DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  DialogItem i;
  i.id = id;
  i.cls = NameOrOrdinal::number(cls);
  i.title = NameOrOrdinal::of(title);
  i.style = style | WS_CHILD | WS_VISIBLE;
  i.x = x;
  i.y = y;
  i.cx = cx;
  i.cy = cy;
  return i;
}

// Counts messages by number and holds the brush the dialog procedure hands out. The test that
// fills it in creates and deletes the brush.
struct Painted {
  std::map<UINT, int> count;
  HBRUSH yellow = nullptr;
};
Painted g_paint;

// Counts each message before deciding on it, so messages that go on to default handling are
// recorded too. The test later reads the counts to see that painting asked the dialog for its
// colours.
INT_PTR controlsProc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
  ++g_paint.count[msg];
  switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_CTLCOLORSTATIC:
      // For this message lParam is the control's window and wParam its device context. One static
      // is singled out; the others get FALSE and so keep the default colours.
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == 1012) {
        // Without this the text would be drawn on a box of the context's background colour,
        // covering part of the yellow.
        SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(g_paint.yellow);
      }
      return FALSE;
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      // The brush lives for one fill and is deleted at once, since this message can come at each
      // repaint.
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(dis->hDC, &dis->rcItem, red);
      DeleteObject(red);
      return TRUE;
    }
    default: return FALSE;
  }
}

// Where a control lies in the picture of its dialog.
RECT inPicture(HWND dlg, int id) {
  // Both rectangles are in screen coordinates. Taking off the corner of the whole window, not of
  // its client area, matches a picture that includes frame and caption: a dialog at (100, 50) and
  // a control at (120, 90) give (20, 40).
  RECT d, c;
  GetWindowRect(dlg, &d);
  GetWindowRect(GetDlgItem(dlg, id), &c);
  OffsetRect(&c, -d.left, -d.top);
  return c;
}

// The right and bottom edges are excluded, and an empty rectangle gives false. Dark means an
// average channel value under 100: (99, 100, 100) sums to 299 and counts, (100, 100, 100) does
// not. The rectangle must lie inside the picture.
bool anyDark(const Png& p, RECT r) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      COLORREF c = p.at(x, y);
      if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 100) return true;
    }
  return false;
}

TEST(Picture, ADialogWithEveryStandardControlIsSavedAsPng) {
  win32::ui::Driver driver;
  HMODULE module = LoadLibraryA("UITESTDLG");
  ASSERT_NE(module, nullptr);
  g_paint = Painted();
  // Made before the dialog, because the template has WS_VISIBLE and a colour request may come as
  // soon as the window is shown.
  g_paint.yellow = CreateSolidBrush(RGB(255, 255, 0));
  DialogTemplate t;
  t.style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  t.cx = 230;
  t.cy = 150;
  t.title = "Every control";
  t.pointSize = 8;
  t.face = "MS Sans Serif";
  t.items = {
      pictureControl(-1, 0x82, "&Name:", SS_LEFT, 5, 7, 30, 8),
      pictureControl(1001, 0x81, "Scanner", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 5, 80, 12),
      pictureControl(1002, 0x80, "&Duplex", BS_AUTOCHECKBOX | WS_TABSTOP, 5, 25, 60, 10),
      pictureControl(1003, 0x80, "A4", BS_AUTORADIOBUTTON | WS_GROUP, 5, 40, 40, 10),
      pictureControl(1004, 0x80, "Letter", BS_AUTORADIOBUTTON, 50, 40, 40, 10),
      pictureControl(1005, 0x80, "Paper", BS_GROUPBOX, 130, 5, 95, 50),
      pictureControl(1006, 0x83, "", LBS_NOTIFY | WS_BORDER | WS_VSCROLL, 130, 60, 95, 44),
      pictureControl(1007, 0x85, "", CBS_DROPDOWNLIST | WS_TABSTOP, 5, 55, 80, 60),
      pictureControl(1008, 0x84, "", SBS_HORZ, 5, 80, 100, 10),
      pictureControl(1009, 0x82, "", SS_ETCHEDHORZ, 5, 98, 220, 2),
      pictureControl(1010, 0x82, "", SS_ICON, 95, 20, 20, 20),
      pictureControl(1011, 0x80, "", BS_OWNERDRAW, 5, 108, 50, 14),
      pictureControl(1012, 0x82, "Yellow", SS_LEFT, 60, 110, 40, 10),
      pictureControl(IDCANCEL, 0x80, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 115, 128, 50, 14),
      pictureControl(IDOK, 0x80, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 170, 128, 50, 14),
  };
  std::vector<uint8_t> tmpl = win32::ui::writeDialogTemplate(t);
  // A modeless dialog, so the call returns and the test can set up controls by sending messages
  // directly, with no message loop of its own.
  HWND dlg = CreateDialogIndirectParamA(module, reinterpret_cast<LPCDLGTEMPLATEA>(tmpl.data()), nullptr,
                                        controlsProc, 0);
  ASSERT_NE(dlg, nullptr);
  // The caption checks below expect the active colour, so the dialog must be the active window
  // when it is painted.
  SetActiveWindow(dlg);
  CheckDlgButton(dlg, 1002, BST_CHECKED);
  // Checks 1003 and clears the rest of the range 1003 to 1004, giving one radio button of each
  // state to look at.
  CheckRadioButton(dlg, 1003, 1004, 1003);
  for (const char* s : {"Flatbed", "Feeder", "Both"}) SendDlgItemMessageA(dlg, 1006, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // Selects the second of three rows, so the list has plain rows both above and below the
  // highlighted one.
  SendDlgItemMessageA(dlg, 1006, LB_SETCURSEL, 1, 0);
  for (const char* s : {"Colour", "Grey"}) SendDlgItemMessageA(dlg, 1007, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendDlgItemMessageA(dlg, 1007, CB_SETCURSEL, 0, 0);
  SetScrollRange(GetDlgItem(dlg, 1008), SB_CTL, 0, 100, FALSE);
  SetScrollPos(GetDlgItem(dlg, 1008), SB_CTL, 50, FALSE);
  HICON icon = LoadIconA(module, "MAINICON");
  ASSERT_NE(icon, nullptr);
  SendDlgItemMessageA(dlg, 1010, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  // The return value is the icon set before, and 0 shows there was none. Only the big icon is set,
  // so ICON_SMALL stays empty while ICON_SMALL2 falls back to the big one.
  EXPECT_EQ(SendMessageA(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(SendMessageA(dlg, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
  EXPECT_EQ(SendMessageA(dlg, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(SendMessageA(dlg, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(icon));

  std::string path = pictureDir() + "/every_control.png";
  // Removes a picture left by an earlier run, which could otherwise be read back in place of the
  // new one.
  std::remove(path.c_str());
  ASSERT_TRUE(win32::ui::saveWindowPicture(dlg, path));
  Png png;
  ASSERT_TRUE(readPng(path, &png)) << path;
  RECT wr;
  GetWindowRect(dlg, &wr);
  EXPECT_EQ(png.width, wr.right - wr.left);
  EXPECT_EQ(png.height, wr.bottom - wr.top);

  // The painting messages went to the dialog.
  for (UINT m : {WM_ERASEBKGND, WM_CTLCOLORSTATIC, WM_CTLCOLOREDIT, WM_CTLCOLORBTN, WM_CTLCOLORLISTBOX, WM_DRAWITEM})
    EXPECT_GT(g_paint.count[m], 0) << m;

  const COLORREF face = GetSysColor(COLOR_BTNFACE), window = GetSysColor(COLOR_WINDOW);
  // Caption and background.
  EXPECT_EQ(png.at(png.width / 2, 8), GetSysColor(COLOR_ACTIVECAPTION));
  // The icon, at 16 x 16, at the start of the caption (frame 3, caption top 3).
  EXPECT_EQ(png.at(3 + 2 + 8, 3 + 1 + 8), RGB(255, 0, 0));
  // The icon starts at (5, 4), so this is one pixel inside its corner, where it is transparent and
  // the caption shows through. The check above looks at its middle, (13, 12).
  EXPECT_EQ(png.at(3 + 2 + 1, 3 + 1 + 1), GetSysColor(COLOR_ACTIVECAPTION));
  RECT edit = inPicture(dlg, 1001);
  EXPECT_EQ(png.at(edit.left - 2, edit.top + 2), face);
  // The edit: a black border, white inside, its text on the left.
  EXPECT_EQ(png.at(edit.left, edit.top + 3), GetSysColor(COLOR_WINDOWFRAME));
  EXPECT_EQ(png.at(edit.right - 3, (edit.top + edit.bottom) / 2), window);
  EXPECT_TRUE(anyDark(png, RECT{edit.left + 2, edit.top + 1, edit.left + 30, edit.bottom - 1}));
  // The checked box has its tick; the unchecked radio button is white inside.
  RECT check = inPicture(dlg, 1002);
  int cy = (check.top + check.bottom) / 2;
  EXPECT_TRUE(anyDark(png, RECT{check.left + 3, cy - 3, check.left + 10, cy + 3}));
  RECT letter = inPicture(dlg, 1004);
  int my = (letter.top + letter.bottom) / 2;
  EXPECT_EQ(png.at(letter.left + 6, my), window);
  RECT a4 = inPicture(dlg, 1003);
  EXPECT_TRUE(anyDark(png, RECT{a4.left + 4, (a4.top + a4.bottom) / 2 - 2, a4.left + 8, (a4.top + a4.bottom) / 2 + 2}));
  // The group box frame, the list's selected and plain rows.
  RECT group = inPicture(dlg, 1005);
  EXPECT_EQ(png.at(group.left, (group.top + group.bottom) / 2), GetSysColor(COLOR_BTNSHADOW));
  RECT list = inPicture(dlg, 1006);
  int item = static_cast<int>(SendDlgItemMessageA(dlg, 1006, LB_GETITEMHEIGHT, 0, 0));
  // Left of the scroll bar and well to the right of the short texts, so the probes hit row
  // background and not letters.
  int listX = list.right - GetSystemMetrics(SM_CXVSCROLL) - 4;
  // The 1 skips the border, then one row and a half lead to the middle of row 1. With rows 13 high
  // that is 1 + 13 + 6 = 20 pixels below the top. Row 3, probed last, lies below the three strings
  // and must be blank.
  EXPECT_EQ(png.at(listX, list.top + 1 + item + item / 2), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(png.at(listX, list.top + 1 + item / 2), window);
  EXPECT_EQ(png.at(listX, list.top + 1 + 3 * item + item / 2), window);
  // The combo box shows its item and a drop-down button.
  RECT combo = inPicture(dlg, 1007);
  EXPECT_TRUE(anyDark(png, RECT{combo.left + 3, combo.top + 3, combo.left + 40, combo.top + 18}));
  EXPECT_EQ(png.at(combo.right - 16, combo.top + 4), face);
  // The etched line: shadow above highlight.
  RECT line = inPicture(dlg, 1009);
  EXPECT_EQ(png.at(line.left + 20, line.top), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(png.at(line.left + 20, line.top + 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  // The icon: its red square over the dialog's face.
  RECT ic = inPicture(dlg, 1010);
  EXPECT_EQ(png.at(ic.left + 16, ic.top + 16), RGB(255, 0, 0));
  // Near the corner the icon is transparent, so the dialog's background must remain there.
  EXPECT_EQ(png.at(ic.left + 2, ic.top + 2), face);
  // The owner-drawn button and the static the dialog paints yellow.
  RECT od = inPicture(dlg, 1011);
  EXPECT_EQ(png.at((od.left + od.right) / 2, (od.top + od.bottom) / 2), RGB(255, 0, 0));
  RECT yellow = inPicture(dlg, 1012);
  // Taken near the bottom right corner, away from the left-aligned text, to show that the returned
  // brush fills the whole control.
  EXPECT_EQ(png.at(yellow.right - 2, yellow.bottom - 2), RGB(255, 255, 0));
  // The default button has a black frame around its raised face.
  RECT ok = inPicture(dlg, IDOK);
  EXPECT_EQ(png.at(ok.left, (ok.top + ok.bottom) / 2), RGB(0, 0, 0));
  EXPECT_EQ(png.at(ok.left + 4, ok.top + 3), face);
  RECT cancel = inPicture(dlg, IDCANCEL);
  // Rectangles exclude their right and bottom edges, so 1 is taken off to reach the last pixel of
  // the button.
  EXPECT_EQ(png.at(cancel.right - 1, cancel.bottom - 1), GetSysColor(COLOR_3DDKSHADOW));

  // The window goes first, since its procedure still hands out the brush, and the module that
  // supplied its icon goes last.
  DestroyWindow(dlg);
  DeleteObject(g_paint.yellow);
  FreeLibrary(module);
}

TEST(Picture, TheDriverSavesTheActiveDialogAndASecondPaintGivesTheSamePixels) {
  win32::ui::Driver driver;
  driver.setStallGrace(20);
  HMODULE module = LoadLibraryA("UITESTDLG");
  ASSERT_NE(module, nullptr);
  std::string path = pictureDir() + "/settings.png";
  std::remove(path.c_str());
  std::vector<uint32_t> first, second;
  // These actions are only queued here. They play in order inside DialogBoxParamA below: save,
  // compare two paints, then Escape to let the call return.
  driver.savePicture(win32::ui::Target::topLevel("Settings"), path)
      .run([&] {
        HWND d = GetActiveWindow();
        int w, h;
        win32::ui::windowPixels(d, &first, &w, &h);
        // Paints again between the two captures, so painting that depended on what was already
        // there, or added to it, would change the pixels.
        win32::ui::paintWindow(d);
        win32::ui::windowPixels(d, &second, &w, &h);
      })
      .key(VK_ESCAPE);
  // Blocks until the dialog ends. The 3 comes from EndDialog alone, so it proves that Escape
  // reached the procedure as IDCANCEL and that creation did not fail.
  EXPECT_EQ(DialogBoxParamA(module, "SETTINGS", nullptr,
                            [](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
                              if (m == WM_INITDIALOG) return TRUE;
                              if (m == WM_COMMAND && LOWORD(w) == IDCANCEL) EndDialog(h, 3);
                              return FALSE;
                            },
                            0),
            3);
  Png png;
  ASSERT_TRUE(readPng(path, &png));
  EXPECT_GT(png.width, 200);
  // Two empty captures would also be equal, so this keeps the comparison below meaningful.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  FreeLibrary(module);
}

}  // namespace

// Saving over a picture another process may be reading (test programs paint
// the same dialog names into one folder at once): a reader always finds a
// whole PNG, never one a save has just truncated, and no part file remains.
// A save into a folder that does not exist fails.
TEST(Picture, SavingOverAPictureNeverShowsAReaderAPartOfIt) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "PictureOverwriteHost";
  RegisterClassA(&wc);
  // A popup without border or caption has a window rectangle of exactly 600 x 400, the size the
  // reader thread expects of each picture.
  HWND window = CreateWindowExA(0, "PictureOverwriteHost", "Overwritten", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const std::filesystem::path folder = std::filesystem::path(pictureDir()) / "overwrite";
  // Starts from an empty folder, because the listing at the end must show nothing but this test's
  // own file.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "window.png").string();
  // The first save comes before the thread starts, so a missing file counts as broken from the
  // very first read.
  ASSERT_TRUE(win32::ui::saveWindowPicture(window, path));

  std::atomic<bool> done{false};
  // Plain integers suffice: the reader thread alone changes them, and the test looks at them after
  // join. The stop flag is used by both threads at once and so is atomic.
  int reads = 0, broken = 0;
  std::thread reader([&] {
    while (!done) {
      Png png;
      ++reads;
      if (!readPng(path, &png) || png.width != 600 || png.height != 400) ++broken;
    }
  });
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(win32::ui::saveWindowPicture(window, path));
  done = true;
  reader.join();
  // With no reads at all the broken count would be 0 as well and prove nothing.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(broken, 0) << "of " << reads << " reads";

  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"window.png"});

  EXPECT_FALSE(win32::ui::saveWindowPicture(window, (folder / "missing" / "window.png").string()));
  DestroyWindow(window);
}
