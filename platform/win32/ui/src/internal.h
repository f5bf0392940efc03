// The window system's internal records (not installed).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win32/ui/controls.h"
#include "win32/ui/dialog.h"
#include "win32/ui/user.h"

namespace win32::ui {

struct WndClassRec {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menuName;
  std::vector<uint8_t> extra;
  bool system = false;
  int windows = 0;  // live windows of the class
};

struct ScrollBarState {
  int min = 0, max = 100;
  UINT page = 0;
  int pos = 0;
  int trackPos = 0;
  UINT disabledArrows = 0;
};

struct DialogState {
  INT_PTR result = 0;
  bool ended = false;
  bool modal = false;
  HFONT font = nullptr;
  bool ownFont = false;
  int defId = IDOK;
  HWND savedFocus = nullptr;
};

// Per-window state of a built-in control.
struct ControlState {
  virtual ~ControlState() = default;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WndClassRec> cls;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // top-level windows
  std::vector<HWND> children;  // z-order, top first
  RECT rect{};                 // window rectangle in the parent's client coordinates
  UINT_PTR id = 0;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  std::vector<uint8_t> extra;
  DWORD helpId = 0;
  std::thread::id thread;
  bool destroying = false;
  bool created = false;
  bool invalid = false;
  bool erase = false;
  RECT update{};
  ScrollBarState bars[2];
  std::unique_ptr<DialogState> dlg;
  std::unique_ptr<ControlState> control;
  HMENU sysMenu = nullptr;
  HICON icons[2] = {nullptr, nullptr};  // WM_SETICON: small, big
};

// One lock guards every table below; it is never held while a window
// procedure runs.
std::recursive_mutex& lock();
std::shared_ptr<Window> find(HWND hwnd);
std::shared_ptr<Window> findLocked(HWND hwnd);
// The window or a "bad handle" last error and null.
std::shared_ptr<Window> check(HWND hwnd);

// Client area of a window in its own window coordinates (left/top are the
// frame insets).
RECT clientInWindow(const Window& w);
// The scroll-bar styles that give a window bars of its own: a combo box's
// belong to its dropped list.
DWORD windowBarStyle(const Window& w);
// Screen position of a window's client origin.
POINT clientOrigin(HWND hwnd);
// Top-level windows in z-order, top first.
std::vector<HWND>& topLevel();
std::vector<HWND> childrenOf(HWND hwnd);
HWND rootOf(HWND hwnd);
bool isDescendant(HWND ancestor, HWND hwnd);

// Messages.
LRESULT send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Notifies the parent with WM_COMMAND(MAKEWPARAM(id, code), hwnd).
void notifyParent(HWND hwnd, int code);
DWORD messageTime();
void wakeThread(std::thread::id thread);
// Gives the calling thread its message queue (a thread that creates a window has one).
void ensureThreadQueue();
// Drops the timers and posted messages of a destroyed window.
void forgetWindow(HWND hwnd);
bool anyPaintPending(std::thread::id thread, HWND filter, MSG* out);

// Dialogs: DefDlgProc's state.
DialogState* dialogState(HWND hwnd);
// Registers a class of the system ("Button", "#32770" ...) with a fixed atom.
ATOM registerSystemClass(const char* name, ATOM atom, UINT style, WNDPROC proc, int wndExtra, HCURSOR cursor,
                         HBRUSH background);
void registerDialogClass();
void registerControlClasses();
void ensureSystemClasses();

// Fonts in dialogs: the stock font that controls get when none is set.
HFONT defaultGuiFont();

// Test mode: the virtual clock and the test driver's actions.
bool testMode();
uint64_t nowMs();
// Runs the driver's next action; false when none is queued.
bool runNextAction();
bool actionsMayRunHere();
// Moves the virtual clock toward a pending advance; false when none is pending.
bool advancePendingClock();
// A WM_KEYUP the driver posted left the queue: its key and modifiers come up.
void keyUpTaken(WPARAM vk);
[[noreturn]] void stall(const char* where);
// Marks a modal loop (a dialog's, a menu's) on this thread while it runs: only
// those wait for a user; other loops may idle for the thread's whole life.
struct ModalLoop {
  ModalLoop();
  ~ModalLoop();
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;
};
bool inModalLoop();
// Outside test mode a modal loop waits at most unattendedLimitMs()
// (win32/stallwatch.h) with nothing arriving before it gives up because
// nobody attends it, with this failure.
[[noreturn]] void stallUnattended(const char* where);
int stallGraceMs();

// A window that goes renders the clipboard formats it promised.
void clipboardWindowGoing(HWND hwnd);
// The picture of a top-level window is dropped with it.
void dropWindowPicture(HWND root);
// A scroll bar drawn into a rectangle of a DC.
void paintScrollBar(HDC dc, RECT r, bool vertical, const SCROLLINFO& si);

// Names a window for diagnostics: class, id and text.
std::string describe(HWND hwnd);
// Moves the cursor without the mouse move SetCursorPos posts (the test
// driver posts the messages of its mouse actions itself).
void setCursorPosQuiet(POINT point);

inline HWND toHwnd(uint32_t id) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(id)); }
inline uint32_t hwndId(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

bool equalsNoCase(const std::string& a, const std::string& b);
// A class named by an atom (MAKEINTRESOURCE) or by text.
std::shared_ptr<WndClassRec> findClass(LPCSTR name);

}  // namespace win32::ui
