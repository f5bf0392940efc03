// The page settings dialog as an application opens it: a main window, an
// image window, a page-memory settings object with its pages, the flag word
// and position cell, and a message loop that passes every message to
// VyxmSetDlgMessage while the test driver plays the user.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qorb/rtpagemem.h"
#include "setdialogs/setdialogs.h"
#include "win32/msgbox.h"
#include "win32/ui/all.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"

namespace setdlgtest {

using win32::ui::Target;

// Sets up the host side of a dialog for each test and tears it down again. The library's callbacks
// and the frame's window procedure find the running test through a pointer, one in the user value
// and the other in the window's extra bytes, and note there what they saw. open() creates the
// dialog, queued driver actions and run() operate it, and the small readers look up its controls
// through record. onDestroy clears record, which the loop, the readers and teardown take as the
// sign that no dialog is open.
constexpr char kCaption[] = "Page Settings";

// Declared ahead because SetUp registers it, while its body needs the complete class.
inline LRESULT frameProc(HWND h, UINT m, WPARAM w, LPARAM l);

class SetDialog : public ::testing::Test {
 public:
  win32::ui::Driver driver;
  HWND frame = nullptr, view = nullptr;
  int32_t pages = 0, defaults = 0;
  // The dialog is given the addresses of these two cells and writes to them while it is open, so
  // they must outlive it.
  uint32_t flags = 0, position = 0;
  VyxmSetDlg* record = nullptr;
  // What the callbacks saw.
  int updates = 0, destroys = 0;
  std::vector<uint32_t> flagsSeen;
  std::vector<HWND> activeSeen;
  HWND destroyedWindow = nullptr;
  std::string charsToFrame;
  std::vector<UINT> framePositionFlags;  // the frame's WM_WINDOWPOSCHANGING flags

  void SetUp() override {
    driver.setStallGrace(20);
    win32::resetMessageBoxes();
    WNDCLASSA wc{};
    // A window class lasts for the whole process, so only the first test registers it.
    if (!GetClassInfoA(nullptr, "SetDlgTestFrame", &wc)) {
      wc.lpfnWndProc = frameProc;
      wc.cbWndExtra = sizeof(void*);
      wc.lpszClassName = "SetDlgTestFrame";
      RegisterClassA(&wc);
    }
    frame = CreateWindowExA(0, "SetDlgTestFrame", "Viewer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                            nullptr, nullptr, nullptr, nullptr);
    // The pointer is stored after creation, so messages sent during creation find null and are not
    // logged. The view never gets one, which keeps its messages out of the frame's logs.
    SetWindowLongPtrA(frame, 0, reinterpret_cast<LONG_PTR>(this));
    view = CreateWindowExA(0, "SetDlgTestFrame", "Image", WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 40, 400, 300,
                           frame, nullptr, nullptr, nullptr);
    ASSERT_EQ(VyxpViewNew(&pages, 1), 0);
    ASSERT_EQ(VyxpViewNew(&defaults, 1), 0);
  }
  void TearDown() override {
    // The dialog goes first, while its parent, its view and the page objects still exist. A test
    // that already ended it has a null record and skips this.
    if (record && record->dialog) SendMessageA(record->dialog, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
    DestroyWindow(view);
    DestroyWindow(frame);
    VyxpViewFree(pages);
    VyxpViewFree(defaults);
    win32::resetMessageBoxes();
  }

  static int32_t onUpdate(intptr_t user, HWND) {
    auto* t = reinterpret_cast<SetDialog*>(user);
    ++t->updates;
    // The flag word is copied at the moment of the call, since later clicks can change it.
    t->flagsSeen.push_back(t->flags);
    t->activeSeen.push_back(GetActiveWindow());
    return 0;
  }
  static int32_t onDestroy(intptr_t user, HWND dialog) {
    auto* t = reinterpret_cast<SetDialog*>(user);
    ++t->destroys;
    t->destroyedWindow = dialog;
    // Without this, run() would pass the next message to a record that has ended, and teardown
    // would try to close it again.
    t->record = nullptr;
    return 0;
  }

  void open(uint32_t initialFlags = 0, int32_t page = 0, int32_t count = 1) {
    // The flag word is reset on each opening but the position is not, so a later dialog starts
    // from where the last one left the cell.
    flags = initialFlags;
    ASSERT_EQ(VyxmSetDlgCreate(&record, frame, view, pages, page, count, kCaption,
                               reinterpret_cast<intptr_t>(this), &flags, onUpdate, onDestroy, defaults, &position),
              0);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->dialog, nullptr);
  }
  HWND dialog() const { return record ? record->dialog : nullptr; }
  HWND item(int id) const { return GetDlgItem(dialog(), id); }
  // The driver looks for the dialog by its caption, so this suits only dialogs still titled
  // kCaption.
  Target target(int id) const { return Target::item(id, kCaption); }

  // Runs the host's message loop until the queued actions are done.
  void run() {
    // The quit is queued behind the test's actions, so the loop ends after the last of them.
    driver.run([] { PostQuitMessage(0); });
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
      // The record is looked at afresh for each message, because any message may end the dialog
      // and clear it.
      if (!record || !VyxmSetDlgMessage(record, &m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
    }
  }

  // A setting of a page (0xFFFF: every page), -99 when not held.
  int32_t value(int32_t tag, int32_t page = 0) const {
    // Stays -99 if the call stores nothing, which tells a missing setting from one that is 0.
    int32_t v = -99;
    VyxpViewGet(pages, tag, page, &v);
    return v;
  }
  void set(int32_t tag, int32_t v, int32_t page = -1) {
    // A negative page passes 0, 0 as the page arguments, while page 1 passes 1, 1.
    ASSERT_EQ(page < 0 ? VyxpViewSet(pages, tag, 0, 0, v) : VyxpViewSet(pages, tag, page, 1, v), 0) << tag;
  }
  std::string text(int id) const {
    char buffer[256] = {};
    GetDlgItemTextA(dialog(), id, buffer, sizeof buffer);
    return buffer;
  }
  UINT check(int id) const { return IsDlgButtonChecked(dialog(), id); }
  int selection(int id) const { return static_cast<int>(SendDlgItemMessageA(dialog(), id, CB_GETCURSEL, 0, 0)); }
  int sliderPosition(int id) const { return static_cast<int>(SendDlgItemMessageA(dialog(), id, TBM_GETPOS, 0, 0)); }
  SIZE windowSize() const {
    RECT r;
    GetWindowRect(dialog(), &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }
  // The sets the settings object received since logging began.
  std::vector<VyxpViewSetRecord> sets() const {
    std::vector<VyxpViewSetRecord> out(256);
    const int32_t n = VyxpTestViewSets(pages, out.data(), 256);
    // The returned count may exceed the buffer: 300 sets give 256 entries.
    out.resize(static_cast<size_t>(std::min(n, 256)));
    return out;
  }
};

inline LRESULT frameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CHAR) {
    if (auto* t = reinterpret_cast<SetDialog*>(GetWindowLongPtrA(h, 0))) t->charsToFrame += static_cast<char>(w);
    // Characters end here and are not passed on to the default procedure.
    return 0;
  }
  if (m == WM_WINDOWPOSCHANGING && l)
    if (auto* t = reinterpret_cast<SetDialog*>(GetWindowLongPtrA(h, 0)))
      t->framePositionFlags.push_back(reinterpret_cast<const WINDOWPOS*>(l)->flags);
  return DefWindowProcA(h, m, w, l);
}

inline int32_t rational(int32_t numerator, int32_t denominator) { return VyxpRational(numerator, denominator, 1); }

}  // namespace setdlgtest
