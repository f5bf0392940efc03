/*
 * Checks which messages windows receive, in what order, on which thread and at what virtual time,
 * using the ordinary Win32 calls. Windows of the class "Recorded" report to one shared recorder:
 * its log holds a line of text per recorded message, and its answer callback can take a message
 * over by setting a result and returning true. Input, clock advances and callbacks are queued on
 * the driver and carried out as a loop fetches messages, so a test queues its steps first and then
 * pumps. Answer callbacks capture a test's locals by reference, so they must not outlive the test.
 */
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "recorder.h"
#include "win32/errors.h"
#include "win32/time.h"
#include "win32/ui/driver.h"

using uitest::recorder;
using win32::ui::Target;

namespace {

class MessageTest : public ::testing::Test {
  public:
  win32::ui::Driver driver;
  void SetUp() override {
    uitest::registerRecordedClass();
    // A fresh recorder drops the log and the answer callback left by the previous test.
    recorder() = uitest::Recorder();
    // A short grace lets a loop with nothing to do fail soon. Tests that wait for another thread
    // raise it.
    driver.setStallGrace(20);
  }
  // The id travels in the menu parameter, which Windows reads as a control id only for WS_CHILD
  // windows. Top-level windows must keep 0, or the number would be taken for a menu handle.
  HWND make(const char* name, DWORD style, int x, int y, int w, int h, HWND parent = nullptr, int id = 0) {
    return CreateWindowExA(0, "Recorded", name, style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  // Runs the loop until the queue and the driver's actions are empty.
  static void pump() {
    MSG m;
    // PeekMessageA also returns true for WM_QUIT, so quitting does not end this loop. Tests that
    // post a quit run GetMessageA instead.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      // Turns key presses into WM_CHAR; without it the typed character case would log only the key
      // going down and up.
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
};

TEST_F(MessageTest, MessageOrders) {
  // Each log is the exact, complete sequence after the action. Some messages appear for the child
  // and then for main because default handling in a child passes them to its parent: WM_SETCURSOR,
  // WM_MOUSEACTIVATE, WM_HELP and WM_CONTEXTMENU.
  struct Case {
    const char* what;
    std::function<void(MessageTest&, HWND main, HWND a, HWND b)> act;
    std::vector<std::string> log;
  } cases[] = {
      {"focus change",
       [](MessageTest&, HWND, HWND, HWND b) { SetFocus(b); },
       {"a WM_KILLFOCUS b", "b WM_SETFOCUS a"}},
      {"click",
       [](MessageTest& t, HWND, HWND, HWND b) { t.driver.click(Target::window(b)); pump(); },
       {"b WM_SETCURSOR", "main WM_SETCURSOR", "b WM_MOUSEACTIVATE", "main WM_MOUSEACTIVATE",
        "b WM_LBUTTONDOWN", "b WM_LBUTTONUP"}},
      {"F1",
       [](MessageTest& t, HWND, HWND, HWND) { t.driver.key(VK_F1); pump(); },
       {"a WM_KEYDOWN", "a WM_HELP", "main WM_HELP", "a WM_KEYUP"}},
      {"right click",
       [](MessageTest& t, HWND, HWND a, HWND) { t.driver.rightClick(Target::window(a)); pump(); },
       {"a WM_SETCURSOR", "main WM_SETCURSOR", "a WM_MOUSEACTIVATE", "main WM_MOUSEACTIVATE",
        "a WM_RBUTTONDOWN", "a WM_RBUTTONUP", "a WM_CONTEXTMENU", "main WM_CONTEXTMENU"}},
      {"typed character",
       [](MessageTest& t, HWND, HWND, HWND) { t.driver.key('Q', win32::ui::kShift); pump(); },
       {"a WM_KEYDOWN", "a WM_CHAR", "a WM_KEYUP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The windows are built anew for each case, so that focus moved by one action cannot alter the
    // next log.
    HWND main = make("main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
    HWND a = make("a", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, main, 11);
    HWND b = make("b", WS_CHILD | WS_VISIBLE, 10, 40, 50, 20, main, 12);
    SetFocus(a);
    pump();
    // Creation, activation and the focus change have logged lines of their own; clearing after the
    // pump leaves only what the action causes.
    recorder().clear();
    c.act(*this, main, a, b);
    EXPECT_EQ(recorder().log, c.log);
    // Destroying main destroys a and b with it.
    DestroyWindow(main);
  }
}

// No pump is needed, since creating a window sends these messages before the call returns.
// WM_GETMINMAXINFO comes even before WM_NCCREATE, so it is logged as "(new)" rather than under the
// window's name. The parent hears of the child only after the child's own WM_CREATE, WM_SIZE and
// WM_MOVE.
TEST_F(MessageTest, CreationOrderOfAWindowWithAChild) {
  HWND main = make("main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
  make("a", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, main, 11);
  EXPECT_EQ(recorder().log,
            (std::vector<std::string>{
                "(new) WM_GETMINMAXINFO", "main WM_NCCREATE", "main WM_NCCALCSIZE", "main WM_CREATE", "main WM_SIZE",
                "main WM_MOVE", "main WM_SHOWWINDOW", "main WM_WINDOWPOSCHANGING", "main WM_QUERYNEWPALETTE",
                "main WM_NCACTIVATE",
                "main WM_ACTIVATE", "main WM_SETFOCUS null", "main WM_WINDOWPOSCHANGED",
                "a WM_NCCREATE", "a WM_NCCALCSIZE", "a WM_CREATE", "a WM_SIZE", "a WM_MOVE",
                "main WM_PARENTNOTIFY WM_CREATE", "a WM_SHOWWINDOW", "a WM_WINDOWPOSCHANGING",
                "a WM_WINDOWPOSCHANGED"}));
}

TEST_F(MessageTest, HelpAndContextMenuCarryTheControlAndItsHelpId) {
  HWND main = make("main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
  HWND a = make("a", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, main, 11);
  SetWindowContextHelpId(a, 0x5001);
  HELPINFO seen{};
  HWND menuFrom = nullptr;
  POINT menuAt{};
  // Only main answers. Returning false for the control leaves its messages to default handling,
  // which passes them up to main.
  recorder().answer = [&](HWND h, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    if (h != main) return false;
    // The structure is copied because the pointer is good only while the message is being handled.
    if (m == WM_HELP) seen = *reinterpret_cast<HELPINFO*>(l);
    else if (m == WM_CONTEXTMENU) {
      // wParam names the window that was clicked, which stays the control even though its parent
      // receives the message.
      menuFrom = reinterpret_cast<HWND>(w);
      menuAt = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    } else return false;
    *r = TRUE;
    return true;
  };
  driver.keyOn(Target::window(a), VK_F1).rightClick(Target::window(a));
  pump();
  EXPECT_EQ(seen.cbSize, sizeof(HELPINFO));
  EXPECT_EQ(seen.iContextType, HELPINFO_WINDOW);
  EXPECT_EQ(seen.iCtrlId, 11);
  EXPECT_EQ(seen.hItemHandle, reinterpret_cast<HANDLE>(a));
  EXPECT_EQ(seen.dwContextId, 0x5001u);
  EXPECT_EQ(menuFrom, a);
  // The driver clicks the middle of its target: the control is 50 by 20, so the point lies 25
  // right of and 10 below its top left corner.
  RECT r;
  GetWindowRect(a, &r);
  EXPECT_EQ(menuAt.x, (r.left + r.right) / 2);  // screen coordinates of the click
  EXPECT_EQ(menuAt.y, (r.top + r.bottom) / 2);
  recorder().answer = nullptr;
}

TEST_F(MessageTest, PostedMessagesComeInOrderWithFiltersAndQuit) {
  HWND w = make("w", WS_POPUP, 0, 0, 10, 10);
  HWND other = make("other", WS_POPUP, 0, 0, 10, 10);
  PostMessageA(w, WM_USER + 1, 1, 0);
  PostMessageA(other, WM_USER + 2, 2, 0);
  PostMessageA(w, WM_USER + 3, 3, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, other, 0, 0, PM_NOREMOVE));  // filter by window, left in the queue
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));  // by range
  EXPECT_EQ(m.wParam, 3u);
  // The range filter has already taken the third message out of turn, so the first two remain, in
  // posting order and across both windows.
  std::vector<WPARAM> order;
  while (PeekMessageA(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE)) order.push_back(m.wParam);
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 2}));

  PostMessageA(w, WM_USER, 9, 0);
  // Quitting is not queued behind other messages: WM_QUIT is produced once no posted message is
  // left.
  PostQuitMessage(42);
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));  // posted messages before WM_QUIT
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 42u);
  // A bad window handle gives -1, which is neither FALSE nor a message, so a plain while loop on
  // the result would treat it as true.
  EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(uintptr_t{0x7ffffff0}), 0, 0), -1);
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(uintptr_t{0x7ffffff0}), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageTest, TimersFireInOrderAsTheVirtualClockAdvances) {
  HWND w = make("w", WS_POPUP, 0, 0, 10, 10);
  std::vector<std::pair<UINT_PTR, uint64_t>> fired;
  // Records each tick with its virtual time and takes the message over, so default handling never
  // sees it.
  recorder().answer = [&](HWND, UINT m, WPARAM id, LPARAM, LRESULT* r) {
    if (m != WM_TIMER) return false;
    fired.push_back({id, win32::ui::virtualNow()});
    // The count includes both timers. Timer 2's tick at 400 is the third entry, so it goes on;
    // timer 1 adds the fourth at 600, and timer 2's own tick at 600 is the fifth and kills it.
    if (id == 2 && fired.size() > 3) KillTimer(w, 2);
    *r = 0;
    return true;
  };
  uint64_t start = win32::ui::virtualNow();
  EXPECT_EQ(SetTimer(w, 1, 300, nullptr), 1u);
  EXPECT_EQ(SetTimer(w, 2, 200, nullptr), 2u);
  // The callback runs after the whole advance, so the quit ends the loop only once each tick up to
  // 650 has been delivered.
  driver.advance(650).run([] { PostQuitMessage(0); });
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
  std::vector<std::pair<UINT_PTR, uint64_t>> want = {
      {2, start + 200}, {1, start + 300}, {2, start + 400}, {1, start + 600}, {2, start + 600}};
  // Timer 2 was killed at its third tick: nothing of it after 600.
  EXPECT_EQ(fired, want);
  // The clock ends at the full advance, not at the last tick at 600.
  EXPECT_EQ(win32::ui::virtualNow(), start + 650);
  EXPECT_FALSE(KillTimer(w, 2));
  EXPECT_TRUE(KillTimer(w, 1));
  recorder().answer = nullptr;
}

// A timer procedure is a plain function without a context pointer, so its results go to a global,
// which the test clears first.
std::vector<UINT_PTR> g_procTimers;
void timerProc(HWND, UINT msg, UINT_PTR id, DWORD) {
  EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
  g_procTimers.push_back(id);
}

TEST_F(MessageTest, ATimerProcedureRunsInsteadOfTheWindowAndThreadTimersHaveTheirOwnIds) {
  g_procTimers.clear();
  // Without a window the id passed in is ignored and a new one is chosen, so only the returned
  // value can identify or kill the timer.
  UINT_PTR t1 = SetTimer(nullptr, 0, 100, timerProc);
  UINT_PTR t2 = SetTimer(nullptr, 0, 100, timerProc);
  EXPECT_NE(t1, 0u);
  EXPECT_NE(t1, t2);
  // Exactly one period passes, so each timer fires once, in the order they were set.
  driver.advance(100).run([] { PostQuitMessage(0); });
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
  EXPECT_EQ(g_procTimers, (std::vector<UINT_PTR>{t1, t2}));
  KillTimer(nullptr, t1);
  KillTimer(nullptr, t2);
}

TEST_F(MessageTest, ALoopWithNothingToDoFailsInsteadOfHanging) {
  make("idle", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  // Creation leaves work such as painting; it has to be drained so that the next call really finds
  // nothing.
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  try {
    GetMessageA(&m, nullptr, 0, 0);
    FAIL() << "the loop came back";
  } catch (const win32::ui::StallError& e) {
    // The error must give the reason and also mention the window by its name, "idle".
    EXPECT_NE(std::string(e.what()).find("nothing queued"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("idle"), std::string::npos);
  }
}

// A worker that polls its thread queue between waits (a device's I/O thread)
// leaves the driver's actions to the threads with a user interface: the
// test's own, or a thread that owns a window. Run on the worker, the next
// step would happen out of turn.
TEST_F(MessageTest, APollingWorkerWithoutWindowsLeavesTheActionsToTheTestsThread) {
  struct Case {
    const char* name;
    bool workerOwnsAWindow;
    bool workerRuns;
  } const cases[] = {
      {"a worker without windows", false, false},
      {"a worker with a window of its own", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A default id matches no running thread, so if the action never ran, the last comparison of
    // the second case would fail.
    std::thread::id ranOn;
    // Queued before the worker starts, so the action is already pending when the worker first
    // polls.
    driver.run([&ranOn] { ranOn = std::this_thread::get_id(); });
    std::thread worker([&c] {
      HWND own = c.workerOwnsAWindow ? CreateWindowExA(0, "Recorded", "worker's", WS_POPUP, 0, 0, 10, 10, nullptr,
                                                       nullptr, nullptr, nullptr)
                                     : nullptr;
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      // A window can be destroyed only by the thread that created it.
      if (own) DestroyWindow(own);
    });
    // Read before the join, because a joined thread object reports the default id.
    const std::thread::id workerId = worker.get_id();
    worker.join();
    // One action still pending means the worker left it alone; the pump below then runs it on the
    // test's thread. In the other case that pump finds nothing to run.
    EXPECT_EQ(driver.pending(), c.workerRuns ? 0u : 1u);
    pump();
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(ranOn == workerId, c.workerRuns);
    EXPECT_EQ(ranOn == std::this_thread::get_id(), !c.workerRuns);
  }
}

TEST_F(MessageTest, AMessageFromAnotherThreadWakesTheLoop) {
  HWND w = make("w", WS_POPUP, 0, 0, 10, 10);
  // The worker may be slow to start; the longer grace keeps that delay from counting as a stall.
  driver.setStallGrace(5000);
  std::thread worker([w] { EXPECT_TRUE(PostMessageA(w, WM_USER + 7, 7, 0)); });
  MSG m{};
  BOOL got = FALSE;
  try {
    got = GetMessageA(&m, nullptr, 0, 0);
  } catch (...) {
    // A thread object destroyed while still joinable ends the program, so the worker is joined
    // before the exception travels on.
    worker.join();
    throw;
  }
  worker.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 7));
}

TEST_F(MessageTest, SendMessageFromAnotherThreadRunsOnTheWindowsThread) {
  HWND w = make("w", WS_POPUP, 0, 0, 10, 10);
  driver.setStallGrace(5000);
  std::thread::id ranOn;
  // Runs inside the window procedure, so the thread noted here is the one that handled the sent
  // message.
  recorder().answer = [&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
    if (m != WM_USER + 9) return false;
    ranOn = std::this_thread::get_id();
    *r = static_cast<LRESULT>(wp * 2);
    return true;
  };
  LRESULT got = 0;
  std::thread worker([&] {
    // Blocks until the window's thread has handled the message, which happens while that thread is
    // in its message loop. The message posted next therefore ends the loop only after the answer
    // is in.
    got = SendMessageA(w, WM_USER + 9, 21, 0);
    PostMessageA(w, WM_USER + 10, 0, 0);
  });
  MSG m;
  try {
    while (GetMessageA(&m, nullptr, 0, 0) && m.message != WM_USER + 10) DispatchMessageA(&m);
  } catch (...) {
    worker.join();
    throw;
  }
  worker.join();
  // The answer doubles wParam, 21 to 42. Reading it after the join means the worker has finished
  // writing.
  EXPECT_EQ(got, 42);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  recorder().answer = nullptr;
}

HHOOK g_hook;
std::vector<UINT> g_hooked;
LRESULT getMessageHook(int code, WPARAM removed, LPARAM lp) {
  auto* m = reinterpret_cast<MSG*>(lp);
  // A peek that leaves the message queued also calls the hook. Counting removals only keeps a
  // message that is peeked and then taken from being recorded twice.
  if (code == HC_ACTION && removed == PM_REMOVE) {
    g_hooked.push_back(m->message);
    if (m->message == WM_USER + 1) m->message = WM_USER + 2;  // a hook may change the message
  }
  return CallNextHookEx(g_hook, code, removed, lp);
}

// WM_USER + 1 is recorded before the hook rewrites it, so the list holds the old number while the
// caller gets WM_USER + 2. WM_USER + 3 is missing from the list: it is only peeked while the hook
// is set, and removed after the hook is gone.
TEST_F(MessageTest, GetMessageHooksSeeAndMayChangeMessages) {
  HWND w = make("w", WS_POPUP, 0, 0, 10, 10);
  g_hooked.clear();
  g_hook = SetWindowsHookExA(WH_GETMESSAGE, getMessageHook, nullptr, 0);
  ASSERT_NE(g_hook, nullptr);
  PostMessageA(w, WM_USER + 1, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  PostMessageA(w, WM_USER + 3, 0, 0);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(UnhookWindowsHookEx(g_hook));
  EXPECT_FALSE(UnhookWindowsHookEx(g_hook));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(g_hooked, (std::vector<UINT>{WM_USER + 1}));
}

// Moving the cursor sends the window under it (or the window holding the
// capture) a mouse move in its client coordinates; a cursor that stays where
// it is sends none.
TEST_F(MessageTest, SetCursorPosPostsAMouseMove) {
  HWND a = make("a", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
  HWND b = make("b", WS_POPUP | WS_VISIBLE, 400, 100, 200, 100);
  std::vector<std::pair<HWND, LPARAM>> moves;
  // Returns false so that the windows still handle the messages; this only listens.
  recorder().answer = [&](HWND h, UINT msg, WPARAM, LPARAM lp, LRESULT*) {
    if (msg == WM_MOUSEMOVE) moves.emplace_back(h, lp);
    return false;
  };
  // Parks the cursor outside both windows, so the next position is a real move wherever the cursor
  // was before.
  SetCursorPos(0, 0);
  pump();
  moves.clear();
  SetCursorPos(150, 120);
  pump();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].first, a);
  // Popups here have no frame, so client coordinates are the offset from the window's corner: 150
  // - 100 = 50 and 120 - 100 = 20.
  EXPECT_EQ(moves[0].second, MAKELPARAM(50, 20));
  SetCursorPos(150, 120);
  pump();
  EXPECT_EQ(moves.size(), 1u) << "no move without moving";
  SetCapture(a);
  // This point lies over b. With the capture, a gets it in its own coordinates, 450 - 100 = 350
  // and 110 - 100 = 10, well past its width of 200.
  SetCursorPos(450, 110);
  pump();
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[1].first, a) << "the capture takes it";
  EXPECT_EQ(moves[1].second, MAKELPARAM(350, 10));
  ReleaseCapture();
  // Ten pixels further on, since repeating the old position would send nothing.
  SetCursorPos(460, 110);
  pump();
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[2].first, b);
  recorder().answer = nullptr;
  DestroyWindow(a);
  DestroyWindow(b);
}

// A message box that the button-down of a click opens takes the rest of the
// click away: the window never sees its button-up.
TEST_F(MessageTest, AMessageBoxOpenedByTheButtonDownEndsTheClick) {
  HWND w = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 100);
  std::vector<UINT> buttons;
  // Nothing runs until the pump, so the callback can still be installed after the steps are
  // queued.
  driver.click(Target::window(w)).key(VK_RETURN).click(Target::window(w));
  recorder().answer = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (h == w && (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP)) {
      buttons.push_back(msg);
      // The box runs its own loop inside this call and takes the queued Return, which closes it.
      // The size check keeps the second click from opening another box.
      if (msg == WM_LBUTTONDOWN && buttons.size() == 1) MessageBoxA(w, "The value is out of range.", "Check", MB_OK);
    }
    return false;
  };
  pump();
  EXPECT_EQ(buttons, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONUP}))
      << "the first click ends with its box; the second is whole";
  recorder().answer = nullptr;
  DestroyWindow(w);
}

TEST_F(MessageTest, PaintIsGeneratedForInvalidWindowsAndBeginPaintValidates) {
  HWND w = make("w", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50);
  int paints = 0;
  RECT painted{};
  BOOL erase = FALSE;
  size_t live = 0;
  recorder().answer = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (h != w || m != WM_PAINT) return false;
    ++paints;
    PAINTSTRUCT ps;
    live = win32::ui::liveGdiObjects();
    // BeginPaint marks the window valid. As this callback replaces default handling, leaving it
    // out would make WM_PAINT come back without end.
    HDC dc = BeginPaint(h, &ps);
    EXPECT_NE(dc, nullptr);
    EXPECT_EQ(WindowFromDC(dc), h);
    painted = ps.rcPaint;
    erase = ps.fErase;
    EndPaint(h, &ps);
    EXPECT_EQ(win32::ui::liveGdiObjects(), live);  // the paint's DC is gone again
    *r = 0;
    return true;
  };
  // A newly shown window starts out invalid, which accounts for the first paint.
  pump();
  EXPECT_EQ(paints, 1);
  RECT part{10, 10, 20, 20};
  InvalidateRect(w, &part, FALSE);
  RECT upd;
  EXPECT_TRUE(GetUpdateRect(w, &upd, FALSE));
  EXPECT_TRUE(EqualRect(&upd, &part));
  pump();
  EXPECT_EQ(paints, 2);
  EXPECT_TRUE(EqualRect(&painted, &part));
  EXPECT_FALSE(erase);  // asked without erasing
  EXPECT_FALSE(GetUpdateRect(w, &upd, FALSE));
  // A null rectangle invalidates the whole client area.
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);  // paints at once, without the loop
  EXPECT_EQ(paints, 3);
  // The direct paint left nothing invalid, so the loop has no paint to generate.
  pump();
  EXPECT_EQ(paints, 3);
  recorder().answer = nullptr;
}

TEST_F(MessageTest, GetTickCountFollowsTheVirtualClock) {
  make("w", WS_POPUP, 0, 0, 10, 10);
  DWORD before = GetTickCount();
  // The virtual clock has 64 bits and the tick count 32, so only the low half is compared.
  EXPECT_EQ(before, static_cast<DWORD>(win32::ui::virtualNow()));
  DWORD during = 0;
  driver.advance(1500).run([&] { during = GetTickCount(); });
  pump();
  EXPECT_EQ(during, before + 1500);
  EXPECT_EQ(GetTickCount(), before + 1500);  // nothing else moves it
}

TEST_F(MessageTest, AWaitOnTheClockMovesTheVirtualClockAndTimersFireLater) {
  HWND w = make("w", WS_POPUP, 0, 0, 10, 10);
  std::vector<uint64_t> fired;
  recorder().answer = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_TIMER) return false;
    fired.push_back(win32::ui::virtualNow());
    *r = 0;
    return true;
  };
  const uint64_t start = win32::ui::virtualNow();
  ASSERT_EQ(SetTimer(w, 1, 300, nullptr), 1u);
  // The wait passes the timer's due time of 300 without running a loop, so the tick stays
  // outstanding until the pump.
  win32::ui::waitOnClock(500);
  EXPECT_EQ(win32::ui::virtualNow(), start + 500);
  EXPECT_EQ(GetTickCount(), static_cast<DWORD>(start + 500));
  EXPECT_TRUE(fired.empty()) << "the wait itself dispatches nothing";
  pump();
  ASSERT_EQ(fired.size(), 1u) << "the timer that fell due meanwhile fires in the next loop";
  // A wait of zero leaves the clock where it is.
  win32::ui::waitOnClock(0);
  EXPECT_EQ(win32::ui::virtualNow(), start + 500);
  KillTimer(w, 1);
  recorder().answer = nullptr;
}

}  // namespace
