// The test driver of the window system: it finds windows, queues what a user
// would do (clicks, keys, typing, selections, mouse moves, waiting), and reads
// a window tree as text.
//
// While a Driver exists the window system is in test mode: the clock is
// virtual (it only moves when an action advances it), and whenever a message
// loop -- modal or not -- finds its queue empty it runs the next queued
// action. A blocking loop with nothing queued, no timer due and no clock
// advance pending fails the test: it throws StallError with a message naming
// the active window, instead of hanging; so does a wait of the test's thread
// on a kernel object that no thread can signal (win32/stallwatch.h). Without a Driver (scripts/demo) the
// clock follows real time and loops wait.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "win32/stallwatch.h"
#include "win32/time.h"
#include "win32/ui/user.h"

namespace win32::ui {

struct FileDialogAnswer;   // win32/ui/commdlg.h
struct ColorDialogAnswer;  // win32/ui/commdlg.h

// A loop or a wait nobody can end (win32/stallwatch.h).
using StallError = win32::StallError;

// A window named at the time an action runs: a known handle, or a top-level
// window by caption or class ("" = the active window), optionally a control
// under it by id or by text.
struct Target {
  HWND hwnd = nullptr;
  std::string top;
  bool byId = false;
  int id = 0;
  std::string text;
  bool focus = false;

  static Target window(HWND h) { Target t; t.hwnd = h; return t; }
  static Target active() { return Target(); }
  static Target focused() { Target t; t.focus = true; return t; }
  static Target item(int id, std::string top = "") { Target t; t.top = std::move(top); t.byId = true; t.id = id; return t; }
  static Target labelled(std::string text, std::string top = "") { Target t; t.top = std::move(top); t.text = std::move(text); return t; }
  static Target topLevel(std::string captionOrClass) { Target t; t.top = std::move(captionOrClass); return t; }
  // Finds the window now; throws StallError with a clear message when absent.
  W32API HWND resolve() const;
};

W32API HWND findTopLevel(const std::string& captionOrClass);
// A descendant of a window by class (any letter case), text or id; empty
// criteria match anything. Null when none.
W32API HWND findDescendant(HWND root, const std::string& className, const std::string& text, int id = 0,
                           bool anyId = true);

// The window tree as text, one window a line, children indented by two:
//   "Button" id=1 "OK" style=0x50010001 ex=0x00000004 rect=(10,20)-(85,43) visible enabled focus
// Rectangles are in the parent's client coordinates.
W32API std::string windowTree(HWND root);

// The virtual clock in milliseconds (GetTickCount in windowed code).
W32API uint64_t virtualNow();
// The hooks of a kind (WH_GETMESSAGE ...) installed now.
W32API size_t hookCount(int kind);
// Waits ms milliseconds on the window system's clock: under a Driver the
// virtual clock moves on by ms at once (timers that fall due meanwhile fire
// in the next message loop) and no real time passes; without one the thread
// sleeps in real time. For code that paces itself, such as a progress meter.
W32API void waitOnClock(uint32_t ms);

// Modifier keys held during a key action.
constexpr int kShift = 1;
constexpr int kControl = 2;
constexpr int kAlt = 4;

class W32API Driver {
 public:
  Driver();
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Queued actions, run in order by message loops that find their queue empty.
  Driver& click(const Target& t);
  Driver& doubleClick(const Target& t);
  Driver& rightClick(const Target& t);
  // A click at a point of the screen, on whatever window is there.
  Driver& clickAt(POINT screen);
  Driver& moveMouse(POINT screen);
  // Presses the left button at a point of the target's client area, moves
  // to another through the half-way point and releases it there (a thumb
  // dragged along a trackbar).
  Driver& drag(const Target& t, POINT from, POINT to);
  // A key pressed and released on the focus window (or the target, focused
  // first), with its repeat count; the modifiers (kShift | kControl | kAlt)
  // are held until the loop has handled the key.
  Driver& key(int vk, int modifiers = 0, int repeat = 1);
  Driver& keyOn(const Target& t, int vk, int modifiers = 0, int repeat = 1);
  // Characters typed into the target (focused first).
  Driver& type(const Target& t, const std::string& text);
  // Selects an item of a list box or combo box by index or text, as a user
  // does (the parent hears the selection change).
  Driver& select(const Target& t, int index);
  Driver& select(const Target& t, const std::string& text);
  Driver& setFocus(const Target& t);
  // Uses a scroll bar as a user does: bar SB_CTL for a scroll bar control,
  // SB_HORZ or SB_VERT for a window's own; code SB_LINEUP ... SB_THUMBTRACK
  // (with the thumb position). The owner hears the codes and SB_ENDSCROLL.
  Driver& scroll(const Target& t, int bar, int code, int pos = 0);
  // Chooses an item of the target's system menu (WM_SYSCOMMAND).
  Driver& systemCommand(const Target& t, UINT id);
  // Paints the target and writes it as a PNG file (win32/ui/picture.h).
  Driver& savePicture(const Target& t, const std::string& path);
  // Chooses an enabled item of the open pop-up menu by id (0 dismisses it).
  Driver& chooseMenuItem(UINT id);
  // Asks the window to close, as its close box does (WM_SYSCOMMAND SC_CLOSE).
  Driver& close(const Target& t);
  // Moves the virtual clock; the timers due meanwhile fire in order.
  Driver& advance(uint64_t ms);
  // ---- tabs and property sheets ----
  // Clicks a tab, by index or text, of a tab control or of a property
  // sheet's tab control, as a user does: the parent hears TCN_SELCHANGING
  // and TCN_SELCHANGE, and a sheet changes pages unless the page refuses.
  Driver& selectTab(const Target& t, int index);
  Driver& selectTab(const Target& t, const std::string& text);
  // Clicks a button of a property sheet: PSBTN_OK, PSBTN_CANCEL,
  // PSBTN_APPLYNOW or PSBTN_HELP. A button that is hidden or disabled
  // cannot be pressed: the action fails with StallError.
  Driver& pressSheetButton(const Target& sheet, int button);
  // List views: a click on an item's check box (its state image, or the box
  // an owner draws at the left of its row) or on its label, which selects
  // the row; the item is scrolled into view first.
  Driver& checkItem(const Target& t, int index);
  Driver& clickItem(const Target& t, int index);
  // A date-time picker: the date picked from its drop-down calendar (the
  // time of day stays), or the whole value of an up-down picker. The parent
  // hears DTN_DROPDOWN, DTN_DATETIMECHANGE when the value changes, and
  // DTN_CLOSEUP; a date outside the picker's range fails the test.
  Driver& pickDate(const Target& t, const SYSTEMTIME& when);
  // Anything else, run as an action.
  Driver& run(std::function<void()> action);

  // Common dialogs (win32/ui/commdlg.h, win32/ui/shell.h).
  // Fills in the active file dialog as a user does: opens the answer's
  // folder (typed into the file-name edit, then OK), chooses its file type,
  // picks its names in the file list when the list holds them all (else
  // types them into the file-name edit), sets the read-only box and presses
  // OK; or presses Cancel.
  Driver& fillFileDialog(const FileDialogAnswer& answer);
  // Picks files in the file list (id 1120) of the active dialog: a click on
  // the first, Control+click on each other one.
  Driver& pickFiles(const std::vector<std::string>& names);
  // Answers of the folder browser and the colour dialog, which show no
  // window: queued at once and taken by the next calls in order.
  Driver& answerFolderBrowser(const std::string& folder);
  Driver& cancelFolderBrowser();
  Driver& answerColorDialog(const ColorDialogAnswer& answer);

  size_t pending() const;
  // Empties the queue and forgets the first stall.
  void clearActions();
  // The text of the first StallError an action or a loop threw since the
  // queue was cleared, or "" when none did. Code between the loop and the
  // test (a driver's entry, say) may have turned that exception into an
  // error code of its own; this still tells what the script could not do.
  std::string firstStall() const;
  // How long an empty loop waits for other threads before it fails (default 2000 ms).
  void setStallGrace(int ms);
};

// ---- the text form of a script ----
// One action a line, queued on a Driver in order. Blank lines and text after
// '#' (outside quotes, and not "#<digit>") are skipped. Words are separated
// by blanks; a text in double quotes is one word ("" or \" a quote, \\ a
// backslash). Keywords ignore letter case.
//
//   WINDOW  active | "caption or class"
//   TARGET  #<id> [in WINDOW] | "control text" [in WINDOW] | window WINDOW
//           (a control of the active window unless "in" names another;
//           of the controls with that text, the first one shown)
//
//   click TARGET                    a click of the left button
//   type TARGET "text"              characters typed into the control
//   select TARGET <index> | "text"  an item of a list or combo box; the
//                                   target may be the box, a label (the box
//                                   after it, as its mnemonic goes there) or
//                                   a control built around one
//   tab "text" [in WINDOW]          clicks the tab of that text of the
//                                   window's tab control or property sheet
//   key [Ctrl+][Shift+][Alt+]NAME [TARGET]
//                                   a key on the focus window (or the target);
//                                   NAME: a letter or digit, Enter, Escape,
//                                   Tab, Space, Backspace, Delete, Insert,
//                                   Home, End, PageUp, PageDown, Left, Right,
//                                   Up, Down, F1..F24, or a code 0x01..0xFF
//   answer OK|Cancel|Yes|No|Abort|Retry|Ignore|Help|TryAgain|Continue
//                                   presses that button of the open message
//                                   box (the box shows as the active window
//                                   while actions are queued)
//   save TARGET "file.png"          a PNG picture of the window
//   close TARGET                    asks the window to close (its close box)
//   advance <milliseconds>          moves the virtual clock
//
// A script that runs out while a loop still waits stalls: the loop throws
// StallError, as for any queue of actions.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Parses every line, then queues the actions; a line that does not parse
// throws ScriptError ("line N: why") and nothing is queued. Answers the
// number of actions queued.
W32API size_t queueScript(Driver& driver, const std::string& text);
// The same from a file; its name leads the error text.
W32API size_t queueScriptFile(Driver& driver, const std::string& path);

}  // namespace win32::ui
