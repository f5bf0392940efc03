/*
 * Exercises the window layer call by call: classes, creation and destruction, focus, placement,
 * coordinates, texts, menus, cursors, and fixed system and drawing values. WindowTest replaces the
 * recorder before each of its tests, and its make() creates windows of the class "Recorded", whose
 * names prefix the lines in recorder().log. Tests of message order clear the log once their
 * windows stand, make the call and compare the log. A test that must answer messages itself sets
 * recorder().answer and resets it before its captured locals go. Menu choices and system commands
 * are queued on the driver first and happen while messages are fetched or a menu is open.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "recorder.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/ui/driver.h"

using uitest::recorder;

namespace {

class WindowTest : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  void SetUp() override {
    uitest::registerRecordedClass();
    // Replaces the whole recorder, so neither log lines nor an answer hook from an earlier test
    // remain.
    recorder() = uitest::Recorder();
  }
  // The id travels in the menu parameter, which for a child window means its control id; top-level
  // windows here leave it 0. A failure is reported but does not stop the test, as ASSERT cannot be
  // used in a function returning a value.
  HWND make(const char* name, DWORD style, int x, int y, int w, int h, HWND parent = nullptr, int id = 0,
            DWORD ex = 0) {
    HWND r = CreateWindowExA(ex, "Recorded", name, style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    EXPECT_NE(r, nullptr) << name;
    return r;
  }
};

// Adds nothing of its own, so what tests see from its windows is the default procedure's
// behaviour.
LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The first spelling registered is the one GetClassNameA reports, while registering, creating and
// unregistering match names in any case.
TEST_F(WindowTest, ClassLookupIgnoresCaseAndNamesTheClassAsRegistered) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = plainProc;
  // Room for two pointer-sized words, at offsets 0 and 8.
  wc.cbWndExtra = 16;
  wc.style = CS_DBLCLKS | CS_PARENTDC;
  wc.hCursor = LoadCursorA(nullptr, IDC_HAND);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "SDKCheckBox";
  ATOM atom = RegisterClassA(&wc);
  ASSERT_NE(atom, 0);
  wc.lpszClassName = "SDKCHECKBOX";
  // Differs from the registered name in case alone, so it counts as a duplicate.
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), 1410u);

  HWND h = CreateWindowExA(0, "SDKCheckbox", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  char name[64];
  // The answer is the number of characters without the terminator: 11 for the whole name, 3 when
  // the buffer holds 4.
  EXPECT_EQ(GetClassNameA(h, name, sizeof name), 11);
  EXPECT_STREQ(name, "SDKCheckBox");
  EXPECT_EQ(GetClassNameA(h, name, 4), 3);  // cut to the buffer
  EXPECT_STREQ(name, "SDK");
  EXPECT_EQ(GetClassLongA(h, GCL_STYLE), CS_DBLCLKS | CS_PARENTDC);
  EXPECT_EQ(GetClassLongA(h, GCL_CBWNDEXTRA), 16u);
  EXPECT_EQ(GetClassLongPtrA(h, GCW_ATOM), atom);
  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(h, GCLP_HCURSOR)), LoadCursorA(nullptr, IDC_HAND));

  // Extra words: zero at first, pointer-sized at offsets 0 and 8.
  EXPECT_EQ(GetWindowLongPtrA(h, 0), 0);
  int anchor = 0;
  SetWindowLongPtrA(h, 8, reinterpret_cast<LONG_PTR>(&anchor));
  EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongPtrA(h, 8)), &anchor);
  // Eight bytes from offset 9 would end at 17, beyond the 16 reserved. Since zero is also what an
  // unused word gives, the error code is what tells the two apart.
  EXPECT_EQ(GetWindowLongPtrA(h, 9), 0);  // past the extra bytes
  EXPECT_EQ(GetLastError(), 1413u);

  // A class cannot go while a window of it exists, so the window has to be destroyed before the
  // second try succeeds.
  EXPECT_FALSE(UnregisterClassA("sdkcheckbox", nullptr));  // a window still uses it
  EXPECT_EQ(GetLastError(), 1412u);
  DestroyWindow(h);
  EXPECT_TRUE(UnregisterClassA("sdkcheckbox", nullptr));
  EXPECT_EQ(CreateWindowExA(0, "SDKCheckBox", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), 1407u);
}

// A module's classes go with the module: a window made of one after the
// module is unloaded would run freed code, and the name would refuse the
// module's registration when it is loaded again, wherever it then lies.
TEST_F(WindowTest, AModulesClassesGoWhenItIsUnloaded) {
  typedef ATOM (*RegisterProc)(const char*);
  // The second round proves that the unload in the first freed the name; otherwise registering it
  // again would answer 0.
  for (int load = 0; load < 2; ++load) {
    HMODULE module = LoadLibraryA("uitestdlg");
    ASSERT_NE(module, nullptr);
    auto registerClass = reinterpret_cast<RegisterProc>(GetProcAddress(module, "TestRegisterModuleClass"));
    ASSERT_NE(registerClass, nullptr);
    ASSERT_NE(registerClass("ModuleOwned"), 0) << "load " << load;
    WNDCLASSA info{};
    ASSERT_TRUE(GetClassInfoA(module, "ModuleOwned", &info));
    EXPECT_EQ(info.hInstance, module);
    HWND h = CreateWindowExA(0, "ModuleOwned", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, module, nullptr);
    ASSERT_NE(h, nullptr);
    // This value comes from the module's own procedure, so the call shows that the window really
    // runs the module's code.
    EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 0x7E57);
    DestroyWindow(h);
    // A second reference keeps the module, and its class.
    ASSERT_EQ(LoadLibraryA("uitestdlg"), module);
    // The module was loaded twice, so this gives back one of two references and the class must
    // still be there. The next FreeLibrary drops the last one and takes the class with it.
    FreeLibrary(module);
    EXPECT_TRUE(GetClassInfoA(module, "ModuleOwned", &info));
    FreeLibrary(module);
    // Asked without a module, as the handle is no longer valid after the unload.
    EXPECT_FALSE(GetClassInfoA(nullptr, "ModuleOwned", &info)) << "load " << load;
    EXPECT_EQ(CreateWindowExA(0, "ModuleOwned", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
  }
}

// Whatever case a class is asked for in, its windows report its own spelling: "EDIT" gives "Edit".
TEST_F(WindowTest, StandardClassesAnswerTheirNames) {
  HWND parent = make("p", WS_POPUP, 0, 0, 100, 100);
  struct Case {
    const char* asked;
    const char* named;
  } cases[] = {{"button", "Button"}, {"EDIT", "Edit"},           {"Static", "Static"},
               {"listbox", "ListBox"}, {"ComboBox", "ComboBox"}, {"scrollbar", "ScrollBar"},
               {"#32770", "#32770"}};
  for (const Case& c : cases) {
    HWND h = CreateWindowExA(0, c.asked, "", WS_CHILD, 0, 0, 50, 20, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr) << c.asked;
    char name[32];
    GetClassNameA(h, name, sizeof name);
    EXPECT_STREQ(name, c.named);
  }
  // A dialog class atom names the same class.
  HWND d = CreateWindowExA(0, WC_DIALOG, "", WS_CHILD, 0, 0, 5, 5, parent, nullptr, nullptr, nullptr);
  char name[32];
  GetClassNameA(d, name, sizeof name);
  EXPECT_STREQ(name, "#32770");
  EXPECT_EQ(GetClassLongA(d, GCL_CBWNDEXTRA), static_cast<DWORD>(DLGWINDOWEXTRA));
}

// WM_DESTROY reaches a window before its children, WM_NCDESTROY after them, so a parent may still
// use its children in the first and finds them gone in the second. Child a lacks
// WS_EX_NOPARENTNOTIFY and b has it, yet the log expects no WM_PARENTNOTIFY from either when the
// whole tree goes.
TEST_F(WindowTest, DestroyingATreeSendsDestroyDownAndNcDestroyUp) {
  HWND top = make("top", WS_POPUP, 0, 0, 200, 200);
  HWND a = make("a", WS_CHILD, 0, 0, 50, 50, top, 1);
  make("a1", WS_CHILD, 0, 0, 10, 10, a, 2);
  make("b", WS_CHILD, 60, 0, 50, 50, top, 3, WS_EX_NOPARENTNOTIFY);
  // Creating the windows has filled the log; only the destruction is compared.
  recorder().clear();
  EXPECT_TRUE(DestroyWindow(top));
  EXPECT_EQ(recorder().log, (std::vector<std::string>{"top WM_DESTROY", "a WM_DESTROY", "a1 WM_DESTROY",
                                                       "b WM_DESTROY", "a1 WM_NCDESTROY", "a WM_NCDESTROY",
                                                       "b WM_NCDESTROY", "top WM_NCDESTROY"}));
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(DestroyWindow(top));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// The parent hears first, then the child is hidden, then the focus moves to the parent, and only
// after that is the child destroyed. The child is therefore still a valid window when it gets
// WM_KILLFOCUS.
TEST_F(WindowTest, DestroyingAChildTellsTheParentAndMovesTheFocus) {
  HWND top = make("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
  HWND a = make("a", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, 7);
  SetFocus(a);
  recorder().clear();
  DestroyWindow(a);
  EXPECT_EQ(recorder().log,
            (std::vector<std::string>{"top WM_PARENTNOTIFY WM_DESTROY", "a WM_SHOWWINDOW", "a WM_WINDOWPOSCHANGING",
                                      "a WM_WINDOWPOSCHANGED", "a WM_KILLFOCUS top", "top WM_SETFOCUS a",
                                      "a WM_DESTROY", "a WM_NCDESTROY"}));
  EXPECT_EQ(GetFocus(), top);
}

// Checks both directions: an owner takes its owned windows along, and an owned window that goes
// hands activation and focus back to its owner.
TEST_F(WindowTest, OwnedWindowsGoFirstAndActivationReturnsToTheOwner) {
  HWND owner = make("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
  HWND popup = make("popup", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100, owner);
  EXPECT_EQ(GetActiveWindow(), popup);
  EXPECT_EQ(GetParent(popup), owner);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), owner);
  recorder().clear();
  DestroyWindow(owner);
  ASSERT_FALSE(recorder().log.empty());
  // Gives the index of a line's first occurrence. A line that is absent gives the log's length, so
  // a missing popup line cannot pass as the earlier one.
  auto pos = [&](const std::string& s) {
    auto it = std::find(recorder().log.begin(), recorder().log.end(), s);
    return it - recorder().log.begin();
  };
  EXPECT_LT(pos("popup WM_NCDESTROY"), pos("owner WM_DESTROY"));
  EXPECT_FALSE(IsWindow(popup));

  HWND owner2 = make("owner2", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
  HWND popup2 = make("popup2", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100, owner2);
  EXPECT_EQ(GetActiveWindow(), popup2);
  DestroyWindow(popup2);
  EXPECT_EQ(GetActiveWindow(), owner2);
  EXPECT_EQ(GetFocus(), owner2);
}

// A window refused at WM_NCCREATE never gets WM_NCCALCSIZE or WM_CREATE; one refused at WM_CREATE
// has had both. Either way it is still sent WM_DESTROY and WM_NCDESTROY and leaves no child behind
// in the parent.
TEST_F(WindowTest, CreationFailsWhenTheProcedureRefuses) {
  struct Case {
    UINT msg;
    LRESULT answer;
    std::vector<std::string> log;
  } cases[] = {
      {WM_NCCREATE, FALSE, {"x WM_NCCREATE", "x WM_DESTROY", "x WM_NCDESTROY"}},
      {WM_CREATE, -1, {"x WM_NCCREATE", "x WM_NCCALCSIZE", "x WM_CREATE", "x WM_DESTROY", "x WM_NCDESTROY"}},
  };
  HWND parent = make("parent", WS_POPUP, 0, 0, 100, 100);
  for (const Case& c : cases) {
    recorder().clear();
    // Answers for window "x" alone, so the parent is not affected. The name must already be known
    // at WM_NCCREATE, the first message. The lambda refers to the loop's current case and is
    // replaced in each round.
    recorder().answer = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
      if (recorder().nameOf(h) != "x" || m != c.msg) return false;
      *r = c.answer;
      return true;
    };
    // Called directly because make() would report the expected null as a failure.
    EXPECT_EQ(CreateWindowExA(0, "Recorded", "x", WS_CHILD, 0, 0, 5, 5, parent, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(recorder().log, c.log);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
  }
  recorder().answer = nullptr;
}

// A subclass procedure that sees messages first and passes them on.
WNDPROC g_previous = nullptr;
// Messages in the order the subclass procedure met them; tests clear it before the step they look
// at.
std::vector<UINT> g_seen;
LRESULT subclassProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  g_seen.push_back(m);
  if (m == WM_SETTEXT) {
    // A copy, since the caller's text must not be changed. It lives until the nested call has
    // returned, so the pointer passed on stays valid for that call.
    std::string upper = reinterpret_cast<const char*>(l);
    // toupper is undefined for negative values, which a plain char can hold for bytes above 127.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return CallWindowProcA(g_previous, h, m, w, reinterpret_cast<LPARAM>(upper.c_str()));
  }
  return CallWindowProcA(g_previous, h, m, w, l);
}

TEST_F(WindowTest, SubclassingThroughTheWindowProcedureWord) {
  HWND h = make("label", WS_POPUP, 0, 0, 50, 20);
  g_seen.clear();
  // The swap answers the old procedure, and subclassProc passes its messages on through it, so it
  // is stored before the first text is set.
  g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc)));
  EXPECT_EQ(g_previous, uitest::recordedProc);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(h, GWLP_WNDPROC)), subclassProc);
  recorder().clear();
  SetWindowTextA(h, "scan");
  char text[16];
  GetWindowTextA(h, text, sizeof text);
  EXPECT_STREQ(text, "SCAN");
  ASSERT_FALSE(g_seen.empty());
  // WM_SETTEXT must come first; reading the text back may add further messages after it.
  EXPECT_EQ(g_seen.front(), static_cast<UINT>(WM_SETTEXT));
  EXPECT_EQ(recorder().log, (std::vector<std::string>{"label WM_SETTEXT"}));  // the original ran after
  // With the old procedure back, the next text must go past subclassProc, which leaves g_seen
  // empty.
  SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
  g_seen.clear();
  SetWindowTextA(h, "x");
  EXPECT_TRUE(g_seen.empty());
}

// WM_MOVE and WM_SIZE follow the CHANGED message only when the place or the size really differs,
// while CHANGING and CHANGED come in each case here, even when nothing moves.
TEST_F(WindowTest, SetWindowPosSendsChangingChangedMoveAndSize) {
  HWND top = make("top", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100);
  HWND c = make("c", WS_CHILD | WS_VISIBLE, 5, 5, 40, 20, top);
  struct Case {
    const char* what;
    int x, y, cx, cy;
    UINT flags;
    std::vector<std::string> log;
    RECT after;  // in the parent's client coordinates
  } cases[] = {
      {"move and size", 20, 30, 60, 25, SWP_NOZORDER,
       {"c WM_WINDOWPOSCHANGING", "c WM_WINDOWPOSCHANGED", "c WM_MOVE", "c WM_SIZE"}, {20, 30, 80, 55}},
      {"move only", 0, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE,
       {"c WM_WINDOWPOSCHANGING", "c WM_WINDOWPOSCHANGED", "c WM_MOVE"}, {0, 0, 60, 25}},
      {"size only", 99, 99, 10, 10, SWP_NOZORDER | SWP_NOMOVE,
       {"c WM_WINDOWPOSCHANGING", "c WM_WINDOWPOSCHANGED", "c WM_SIZE"}, {0, 0, 10, 10}},
      {"nothing moves", 0, 0, 10, 10, SWP_NOZORDER,
       {"c WM_WINDOWPOSCHANGING", "c WM_WINDOWPOSCHANGED"}, {0, 0, 10, 10}},
      {"hide", 0, 0, 0, 0, SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW,
       {"c WM_WINDOWPOSCHANGING", "c WM_WINDOWPOSCHANGED"}, {0, 0, 10, 10}},
  };
  // The cases build on each other: "move only" keeps the 60 by 25 of the case before it, giving
  // {0, 0, 60, 25}, and "size only" ignores its 99, 99. Reordering them changes the expected
  // rectangles.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    recorder().clear();
    EXPECT_TRUE(SetWindowPos(c, nullptr, k.x, k.y, k.cx, k.cy, k.flags));
    EXPECT_EQ(recorder().log, k.log);
    RECT r;
    GetWindowRect(c, &r);
    POINT o{0, 0};
    // GetWindowRect answers in screen coordinates, so the parent's client origin is subtracted to
    // compare with the numbers passed in.
    ClientToScreen(top, &o);
    EXPECT_EQ(r.left - o.x, k.after.left);
    EXPECT_EQ(r.top - o.y, k.after.top);
    EXPECT_EQ(r.right - o.x, k.after.right);
    EXPECT_EQ(r.bottom - o.y, k.after.bottom);
  }
  EXPECT_FALSE(IsWindowVisible(c));
}

TEST_F(WindowTest, SizeMessagesCarryTheClientSizeAndMinMaxInfoLimitsResizableWindows) {
  std::vector<LPARAM> sizes;
  // WM_SIZE is only noted and goes on to its normal handling; WM_GETMINMAXINFO is answered here,
  // which puts the smallest size at 300 by 200.
  recorder().answer = [&](HWND h, UINT m, WPARAM, LPARAM l, LRESULT* r) {
    if (recorder().nameOf(h) != "frame") return false;
    if (m == WM_SIZE) sizes.push_back(l);
    if (m == WM_GETMINMAXINFO) {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
      mmi->ptMinTrackSize = POINT{300, 200};
      *r = 0;
      return true;
    }
    return false;
  };
  HWND frame = make("frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300);
  // Creation must announce the size exactly once, with the client area of 392 by 273.
  ASSERT_EQ(sizes.size(), 1u);
  // A sizing frame of 4 and a caption of 19 pixels.
  EXPECT_EQ(sizes[0], MAKELPARAM(400 - 8, 300 - 8 - 19));
  // Both sides are raised to the minimum, so the frame becomes 300 by 200 and WM_SIZE carries 292
  // by 173.
  MoveWindow(frame, 0, 0, 100, 100, TRUE);  // below the minimum tracking size
  RECT r;
  GetWindowRect(frame, &r);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 200);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[1], MAKELPARAM(300 - 8, 200 - 8 - 19));
  recorder().answer = nullptr;
}

// The first child is the topmost, and new children go below the ones already there. The second
// parameter of SetWindowPos names the window to be placed under, or one of the two ends.
TEST_F(WindowTest, ZOrderFollowsInsertAfter) {
  HWND top = make("top", WS_POPUP, 0, 0, 100, 100);
  HWND a = make("a", WS_CHILD, 0, 0, 10, 10, top);
  HWND b = make("b", WS_CHILD, 0, 0, 10, 10, top);
  HWND c = make("c", WS_CHILD, 0, 0, 10, 10, top);
  // Walks from the topmost child downwards and joins the names into one string.
  auto order = [&] {
    std::string s;
    for (HWND h = GetWindow(top, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) s += recorder().nameOf(h);
    return s;
  };
  EXPECT_EQ(order(), "abc");  // creation order
  SetWindowPos(c, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(order(), "acb");
  SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(order(), "cba");
  SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(order(), "acb");
  // SWP_NOZORDER wins over HWND_TOP, so the order stays as it was.
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(order(), "acb");
  EXPECT_EQ(GetWindow(c, GW_HWNDPREV), a);
  EXPECT_EQ(GetWindow(b, GW_HWNDFIRST), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDLAST), b);
}

// Each level adds its position and its border. The leaf's client origin is at 100 + 1 + 10 + 2 + 5
// = 118 across and 50 + 1 + 20 + 2 + 6 = 79 down, which is (17, 28) in the client area of top.
TEST_F(WindowTest, CoordinatesMapBetweenWindowsAndTheScreen) {
  HWND top = make("top", WS_POPUP | WS_BORDER | WS_VISIBLE, 100, 50, 300, 200);
  HWND panel = make("panel", WS_CHILD | WS_VISIBLE, 10, 20, 150, 100, top, 0, WS_EX_CLIENTEDGE);
  HWND leaf = make("leaf", WS_CHILD | WS_VISIBLE, 5, 6, 30, 30, panel);
  RECT r;
  GetClientRect(top, &r);
  EXPECT_EQ(r.right, 298);  // a border of 1
  EXPECT_EQ(r.bottom, 198);
  GetClientRect(panel, &r);
  EXPECT_EQ(r.right, 146);  // a client edge of 2
  POINT p{0, 0};
  ClientToScreen(leaf, &p);
  EXPECT_EQ(p.x, 100 + 1 + 10 + 2 + 5);
  EXPECT_EQ(p.y, 50 + 1 + 20 + 2 + 6);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 10 + 2 + 5);
  EXPECT_EQ(p.y, 20 + 2 + 6);
  POINT pts[2] = {{0, 0}, {3, 4}};
  // The answer packs the shift that was added to each point, across in the low word and down in
  // the high word.
  LONG delta = MapWindowPoints(leaf, top, pts, 2);
  EXPECT_EQ(pts[1].x, 3 + 17);
  EXPECT_EQ(pts[1].y, 4 + 28);
  EXPECT_EQ(LOWORD(delta), 17);
  EXPECT_EQ(HIWORD(delta), 28);
  pts[0] = POINT{0, 0};
  MapWindowPoints(nullptr, top, pts, 1);  // from the screen
  // The client area of top starts at 100 + 1, so the screen's origin lies 101 to its left.
  EXPECT_EQ(pts[0].x, -101);

  EXPECT_EQ(ChildWindowFromPoint(top, POINT{15, 25}), panel);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{250, 150}), top);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{500, 10}), nullptr);
  // One pixel inside the leaf, at (119, 80). The innermost visible window under the point is
  // found, so once the leaf is hidden the panel behind it answers.
  EXPECT_EQ(WindowFromPoint(POINT{100 + 1 + 10 + 2 + 5 + 1, 50 + 1 + 20 + 2 + 6 + 1}), leaf);
  ShowWindow(leaf, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(POINT{100 + 1 + 10 + 2 + 5 + 1, 50 + 1 + 20 + 2 + 6 + 1}), panel);
  EXPECT_EQ(WindowFromPoint(POINT{5, 5}), nullptr);
}

// Ownership and parenthood differ: GetParent answers the owner of a popup, but IsChild and the
// enumeration count only real children.
TEST_F(WindowTest, TheTreeTextsAndIds) {
  HWND top = make("top", WS_OVERLAPPED, 0, 0, 100, 100);
  HWND popup = make("popup", WS_POPUP, 0, 0, 10, 10, top);
  HWND a = make("a", WS_CHILD, 0, 0, 10, 10, top, 101);
  HWND a1 = make("a1", WS_CHILD, 0, 0, 10, 10, a, 102);
  HWND b = make("b", WS_CHILD, 0, 0, 10, 10, top, -1);
  EXPECT_EQ(GetParent(top), nullptr);
  EXPECT_EQ(GetParent(popup), top);
  EXPECT_EQ(GetParent(a1), a);
  EXPECT_EQ(GetAncestor(a1, GA_ROOT), top);
  EXPECT_EQ(GetAncestor(top, GA_PARENT), GetDesktopWindow());
  EXPECT_TRUE(IsChild(top, a1));
  EXPECT_FALSE(IsChild(top, popup));
  EXPECT_FALSE(IsChild(a1, top));
  EXPECT_EQ(GetDlgItem(top, 101), a);
  EXPECT_EQ(GetDlgItem(top, 102), nullptr);  // only direct children
  EXPECT_EQ(GetDlgItem(top, -1), b);
  EXPECT_EQ(GetDlgCtrlID(a1), 102);
  EXPECT_EQ(GetDlgCtrlID(top), 0);

  std::vector<HWND> seen;
  // The list travels through the LPARAM because a callback cannot capture. TRUE continues the
  // walk, which visits a child's own children before its next sibling.
  EnumChildWindows(top, [](HWND h, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&seen));
  EXPECT_EQ(seen, (std::vector<HWND>{a, a1, b}));

  SetWindowTextA(a, "Scan \xc3\xa9t\xc3\xa9");  // UTF-8
  char text[64];
  EXPECT_EQ(GetWindowTextLengthA(a), 10);  // bytes of UTF-8
  // Six bytes hold "Scan " and the terminator. The full text has 10 bytes but 8 UTF-16 units,
  // since each of its two accented letters takes two bytes.
  EXPECT_EQ(GetWindowTextA(a, text, 6), 5);
  EXPECT_STREQ(text, "Scan ");
  char16_t wide[64];
  EXPECT_EQ(GetWindowTextW(a, wide, 64), 8);
  EXPECT_EQ(std::u16string(wide), u"Scan \u00e9t\u00e9");
  SetWindowTextW(b, u"\u00c4nderung");
  GetWindowTextA(b, text, sizeof text);
  EXPECT_STREQ(text, "\xc3\x84nderung");

  // The class matches in any case, a null class matches by title alone, and an unknown class finds
  // nothing.
  EXPECT_EQ(FindWindowA("recorded", "top"), top);
  EXPECT_EQ(FindWindowA(nullptr, "popup"), popup);
  EXPECT_EQ(FindWindowA("Recorded", "nothing"), nullptr);
  EXPECT_EQ(FindWindowA("NoSuchClass", nullptr), nullptr);
}

// ShowWindow and EnableWindow answer the state before the call and not success: FALSE from
// EnableWindow means the window was enabled.
TEST_F(WindowTest, VisibilityAndEnabledState) {
  HWND top = make("top", WS_POPUP, 0, 0, 100, 100);
  HWND c = make("c", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
  // WS_VISIBLE is set on the child, but a window counts as visible only when its ancestors are
  // too.
  EXPECT_FALSE(IsWindowVisible(c));  // its parent is hidden
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(c));
  EXPECT_TRUE(ShowWindow(top, SW_SHOWNORMAL));  // was visible
  recorder().clear();
  EXPECT_FALSE(EnableWindow(c, FALSE));  // was enabled
  EXPECT_EQ(recorder().log, (std::vector<std::string>{"c WM_ENABLE"}));
  EXPECT_FALSE(IsWindowEnabled(c));
  EXPECT_EQ(GetWindowLongA(c, GWL_STYLE) & static_cast<LONG>(WS_DISABLED), static_cast<LONG>(WS_DISABLED));
  // The refused call answers null and must leave the focus elsewhere; after enabling, the same
  // call works.
  EXPECT_EQ(SetFocus(c), nullptr);  // a disabled window takes no focus
  EXPECT_NE(GetFocus(), c);
  EXPECT_TRUE(EnableWindow(c, TRUE));
  SetFocus(c);
  EXPECT_EQ(GetFocus(), c);
  ShowWindow(top, SW_HIDE);
  EXPECT_NE(GetFocus(), c);  // hiding moved the focus out
}

// Changing the style word sends CHANGING and then CHANGED and answers the old style.
TEST_F(WindowTest, StyleChangesAreAnnounced) {
  HWND h = make("h", WS_POPUP, 0, 0, 10, 10);
  recorder().clear();
  LONG old = SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_BORDER));
  EXPECT_EQ(static_cast<DWORD>(old), WS_POPUP);
  EXPECT_EQ(recorder().log, (std::vector<std::string>{"h WM_STYLECHANGING", "h WM_STYLECHANGED"}));
  SetWindowLongA(h, GWL_EXSTYLE, WS_EX_CONTROLPARENT);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(h, GWL_EXSTYLE)), WS_EX_CONTROLPARENT);
  // A negative value must come back with its sign, so the word is stored at full pointer width.
  SetWindowLongPtrA(h, GWLP_USERDATA, -5);
  EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), -5);
  SetWindowContextHelpId(h, 4711);
  EXPECT_EQ(GetWindowContextHelpId(h), 4711u);
}

// These values are fixed, so layouts and pixels come out the same on any machine. Other tests
// build on them, such as the 19 pixels of caption in the client sizes above.
TEST(SystemValues, FixedMetricsWorkAreaMonitorAndColours) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
  EXPECT_EQ(GetSystemMetrics(SM_CXEDGE), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CXDLGFRAME), 3);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  // 40 rows less than the screen's 1024.
  EXPECT_EQ(work.bottom, 984);
  HMONITOR m = MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONEAREST);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoA(m, &mi));
  EXPECT_TRUE(EqualRect(&mi.rcWork, &work));
  EXPECT_EQ(mi.dwFlags, MONITORINFOF_PRIMARY);
  // Too small for the structure, so the call must fail and not fill it in.
  mi.cbSize = 4;
  EXPECT_FALSE(GetMonitorInfoA(m, &mi));
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 5000}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
  // The same handle each time: the brush is shared, not made anew for a caller.
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), GetSysColorBrush(COLOR_BTNFACE));
  EXPECT_EQ(GetSysColorBrush(31), nullptr);
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
}

// Follows commands from the system menu to the window's procedure, and a close from there to the
// end of the window.
TEST_F(WindowTest, SystemMenuItemsArriveAsSystemCommands) {
  HWND h = make("h", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200);
  HMENU menu = GetSystemMenu(h, FALSE);
  ASSERT_NE(menu, nullptr);
  int before = GetMenuItemCount(menu);
  EXPECT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
  EXPECT_TRUE(AppendMenuA(menu, MF_STRING, 136, "About..."));
  EXPECT_EQ(GetMenuItemCount(menu), before + 2);
  // A later call must give the same menu, or the two added items would be lost.
  EXPECT_EQ(GetSystemMenu(h, FALSE), menu);
  std::vector<WPARAM> commands;
  recorder().answer = [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
    if (m != WM_SYSCOMMAND) return false;
    commands.push_back(w);
    *r = 0;
    // The low four bits of a system command are masked off before comparing. Command 136 is 0x88
    // and gives 0x80, so it is taken here, while SC_CLOSE is declined and closes the window.
    return (w & 0xFFF0) != SC_CLOSE;  // close goes on to DefWindowProc
  };
  // Both actions are queued in this order and happen in the loop below, which stops once the
  // window is gone.
  driver.systemCommand(win32::ui::Target::window(h), 136).close(win32::ui::Target::window(h));
  MSG msg;
  while (IsWindow(h) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_EQ(commands, (std::vector<WPARAM>{136, SC_CLOSE}));
  EXPECT_FALSE(IsWindow(h));  // SC_CLOSE became WM_CLOSE, then DestroyWindow
  recorder().answer = nullptr;
}

TEST(GdiRecords, FontsBitmapsAndStockObjects) {
  // The count before the test, as other objects may be alive already; only differences from it are
  // checked.
  size_t live = win32::ui::liveGdiObjects();
  HFONT f = CreateFontA(-12, 0, 900, 0, FW_BOLD, 0, 1, 0, ANSI_CHARSET, 0, 0, 0, FF_SWISS, "Arial");
  ASSERT_NE(f, nullptr);
  LOGFONTA lf{};
  EXPECT_EQ(GetObjectA(f, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_EQ(lf.lfEscapement, 900);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfUnderline, 1);
  EXPECT_STREQ(lf.lfFaceName, "Arial");
  EXPECT_EQ(GetObjectType(f), static_cast<DWORD>(OBJ_FONT));
  // The same description gives a second object with its own handle, so the count rises by 2 and
  // each needs its own DeleteObject.
  HFONT copy = CreateFontIndirectA(&lf);
  EXPECT_NE(copy, f);
  EXPECT_EQ(win32::ui::liveGdiObjects(), live + 2);
  EXPECT_TRUE(DeleteObject(f));
  EXPECT_TRUE(DeleteObject(copy));
  // A handle already deleted is refused, and the count must not fall a second time.
  EXPECT_FALSE(DeleteObject(f));
  EXPECT_EQ(win32::ui::liveGdiObjects(), live);

  for (int stock : {ANSI_FIXED_FONT, ANSI_VAR_FONT, DEFAULT_GUI_FONT, SYSTEM_FIXED_FONT}) {
    HGDIOBJ s = GetStockObject(stock);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetStockObject(stock), s);
    EXPECT_TRUE(win32::ui::fontRecord(s, &lf));
    // Deleting a stock object answers success but does nothing, so the record can still be read
    // afterwards.
    EXPECT_TRUE(DeleteObject(s));  // stock objects stay
    EXPECT_TRUE(win32::ui::fontRecord(s, &lf));
  }
  win32::ui::fontRecord(GetStockObject(ANSI_FIXED_FONT), &lf);
  // The low two bits hold the pitch and the others the family.
  EXPECT_EQ(lf.lfPitchAndFamily & 3, FIXED_PITCH);
  EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 96);

  HBITMAP bmp = CreateBitmap(33, 7, 1, 1, nullptr);
  BITMAP bm{};
  EXPECT_EQ(GetObjectA(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 33);
  // 33 pixels at one bit each need 5 bytes, rounded up to 6 to fill whole 16-bit units.
  EXPECT_EQ(bm.bmWidthBytes, 6);  // rows are padded to 16 bits
  DeleteObject(bmp);

  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  EXPECT_NE(wait, nullptr);
  // Loading a system cursor again gives the same shared handle, so handles can be compared
  // directly.
  EXPECT_EQ(LoadCursorA(nullptr, IDC_WAIT), wait);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(4242)), nullptr);
  HCURSOR old = SetCursor(wait);
  EXPECT_EQ(GetCursor(), wait);
  SetCursor(old);
}

TEST_F(WindowTest, DefaultCursorIsTheClassCursorOfTheWindowUnderIt) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = plainProc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "WithArrow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  wc.hCursor = nullptr;
  wc.lpszClassName = "WithoutCursor";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND parent =
      CreateWindowExA(0, "WithArrow", "p", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND child =
      CreateWindowExA(0, "WithoutCursor", "c", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parent, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent && child);
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  // The wait cursor serves as a marker: if it is still there after WM_SETCURSOR, nothing was put
  // up.
  HCURSOR old = SetCursor(wait);
  // Over a child without a class cursor the parent's is not put up.
  EXPECT_FALSE(
      SendMessageA(child, WM_SETCURSOR, reinterpret_cast<WPARAM>(child), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
  EXPECT_EQ(GetCursor(), wait);
  EXPECT_TRUE(
      SendMessageA(parent, WM_SETCURSOR, reinterpret_cast<WPARAM>(parent), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
  SetCursor(old);
  // The windows go first, the child with its parent, because a class in use cannot be
  // unregistered.
  DestroyWindow(parent);
  UnregisterClassA("WithArrow", nullptr);
  UnregisterClassA("WithoutCursor", nullptr);
}

// A visible window is hidden with the first group of messages, moved, and shown again with the
// second, so it never appears half moved.
TEST_F(WindowTest, SetParentMovesAVisibleWindowHiddenAndShowsItOnTop) {
  HWND a = make("a", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
  HWND b = make("b", WS_POPUP | WS_VISIBLE, 400, 100, 200, 100);
  HWND c = make("c", WS_CHILD | WS_VISIBLE, 5, 6, 40, 20, a);
  HWND d = make("d", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, b);
  HWND hidden = make("hidden", WS_CHILD, 1, 1, 10, 10, a);
  recorder().clear();
  // The answer is the previous parent.
  EXPECT_EQ(SetParent(c, b), a);
  EXPECT_EQ(recorder().log, (std::vector<std::string>{"c WM_SHOWWINDOW", "c WM_WINDOWPOSCHANGING",
                                                      "c WM_WINDOWPOSCHANGED", "c WM_WINDOWPOSCHANGING",
                                                      "c WM_WINDOWPOSCHANGED"}));
  EXPECT_EQ(GetParent(c), b);
  EXPECT_TRUE(IsWindowVisible(c));
  EXPECT_EQ(GetWindow(b, GW_CHILD), c);  // on top of the new siblings
  EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), d);
  EXPECT_FALSE(IsChild(a, c));
  // The rectangle keeps its numbers in the new parent's client area.
  RECT r;
  GetWindowRect(c, &r);
  POINT o{0, 0};
  ClientToScreen(b, &o);
  EXPECT_EQ(r.left - o.x, 5);
  EXPECT_EQ(r.top - o.y, 6);
  // A hidden window moves without showing; a window cannot go under its own child.
  recorder().clear();
  // Only one pair of messages this time, as there is nothing to hide or show again.
  EXPECT_EQ(SetParent(hidden, b), a);
  EXPECT_EQ(recorder().log, (std::vector<std::string>{"hidden WM_WINDOWPOSCHANGING", "hidden WM_WINDOWPOSCHANGED"}));
  EXPECT_FALSE(IsWindowVisible(hidden));
  // By now c is a child of b, so this would close a ring in the tree. It is refused with null, and
  // the error code gives the reason.
  EXPECT_EQ(SetParent(b, c), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Back to the desktop: a top-level window again.
  EXPECT_EQ(SetParent(c, nullptr), b);
  EXPECT_EQ(GetAncestor(c, GA_PARENT), GetDesktopWindow());
}

// With TPM_RETURNCMD the chosen id is the answer; without it the answer is TRUE and the id arrives
// as a posted WM_COMMAND. TPM_NONOTIFY also keeps WM_INITMENUPOPUP away.
TEST_F(WindowTest, PopupMenusAnswerTheChosenItemOrPostIt) {
  HWND h = make("h", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200);
  HMENU menu = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(sub, MF_STRING, 31, "Deep"));
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 10, "&Copy"));
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING | MF_GRAYED, 11, "&Paste"));
  ASSERT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "More"));
  // Answers the state before the change, which was unchecked.
  EXPECT_EQ(CheckMenuItem(menu, 10, MF_BYCOMMAND | MF_CHECKED), static_cast<BOOL>(MF_UNCHECKED));
  EXPECT_EQ(GetMenuState(menu, 10, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION), MF_GRAYED);
  EXPECT_EQ(GetMenuItemID(menu, 0), 10u);
  // An item that opens a sub-menu has no command id and answers -1.
  EXPECT_EQ(GetMenuItemID(menu, 3), static_cast<UINT>(-1));
  EXPECT_EQ(GetSubMenu(menu, 3), sub);

  struct Case {
    const char* what;
    UINT flags;
    UINT choice;
    BOOL answer;
    std::vector<std::string> log;  // after the menu closes and the queue is empty
  } cases[] = {
      {"returned", TPM_RETURNCMD, 10, 10, {"h WM_INITMENUPOPUP"}},
      {"from a sub-menu", TPM_RETURNCMD | TPM_NONOTIFY, 31, 31, {}},
      {"dismissed", TPM_RETURNCMD, 0, 0, {"h WM_INITMENUPOPUP"}},
      {"posted", 0, 10, TRUE, {"h WM_INITMENUPOPUP", "h WM_COMMAND 10,0"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    recorder().clear();
    // Queued before the menu opens, because TrackPopupMenu does not return until a choice is made.
    // The choice 0 closes the menu without one.
    driver.chooseMenuItem(k.choice);
    EXPECT_EQ(TrackPopupMenu(menu, k.flags | TPM_RIGHTBUTTON, 20, 20, 0, h, nullptr), k.answer);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // Compared only after the queue is drained, since a posted WM_COMMAND is not in the log when
    // TrackPopupMenu returns.
    EXPECT_EQ(recorder().log, k.log);
  }
  // A disabled or missing item cannot be chosen; a choice without an open menu fails.
  for (UINT bad : {11u, 99u}) {
    // Drops what an earlier failed choice may have left, so that the next menu meets only the new
    // one.
    driver.clearActions();
    driver.chooseMenuItem(bad);
    EXPECT_THROW(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, h, nullptr), win32::ui::StallError) << bad;
  }
  driver.clearActions();
  driver.chooseMenuItem(10);
  MSG msg;
  // No menu is open here, so the queued choice has nothing to act on and fetching a message
  // throws.
  EXPECT_THROW(GetMessageA(&msg, nullptr, 0, 0), win32::ui::StallError);
  EXPECT_TRUE(DestroyMenu(menu));
  // The sub-menu must still be a live menu after the menu that showed it has been destroyed.
  EXPECT_TRUE(DestroyMenu(sub));
}

}  // namespace
