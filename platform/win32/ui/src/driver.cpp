// The test driver: queued user actions, window lookup and the tree as text.
#include "win32/ui/driver.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "internal.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/picture.h"
#include "win32/utf.h"

namespace win32::ui {

void setTestMode(bool on);
void queueClockAdvance(uint64_t ms);
void clickActivate(HWND hwnd);
bool userSelect(HWND hwnd, int index);
int findItemExact(HWND hwnd, const std::string& text);
bool userScroll(HWND hwnd, int bar, int code, int pos);
bool choosePopupItem(UINT id, std::string* why);
namespace comctl {
bool listViewItemPoint(HWND h, int index, bool onCheckBox, POINT* at, std::string* why);
bool dateTimePick(HWND h, const SYSTEMTIME& when, std::string* why);
}

namespace {

// Keys the driver pressed whose WM_KEYUP the loop has not taken yet.
struct HeldKey {
  int vk;
  int modifiers;
};
std::mutex g_heldLock;
std::vector<HeldKey> g_held;

struct Actions {
  std::mutex m;
  std::deque<std::function<void()>> queue;
  int graceMs = 2000;
  // The text of the first stall since the queue was cleared.
  std::string firstStall;
  // The thread that made the driver: the test's own.
  std::thread::id owner;
};

Actions& actions() {
  static Actions* a = new Actions;
  return *a;
}

void push(std::function<void()> f) {
  std::lock_guard<std::mutex> g(actions().m);
  actions().queue.push_back(std::move(f));
}

// An action to run next, before those queued.
void pushNext(std::function<void()> f) {
  std::lock_guard<std::mutex> g(actions().m);
  actions().queue.push_front(std::move(f));
}

// Keeps the text of the first stall: code that runs the loop or the action
// may turn the exception into an error code of its own (a driver's entry
// answering "Internal software error"), and the program still has to tell
// what the script could not do.
void noteStall(const std::string& text) {
  std::lock_guard<std::mutex> g(actions().m);
  if (actions().firstStall.empty()) actions().firstStall = text;
}

// Whether mouse input still reaches the window: it exists and neither it
// nor its top-level window is disabled (a modal box disables its owner).
bool takesInput(HWND hwnd) {
  return find(hwnd) && IsWindowEnabled(hwnd) && IsWindowEnabled(rootOf(hwnd));
}

// Posts the first mouse message, then each of the rest after the one before
// has been handled, and only while the window still takes input. A message
// box that the button-down opens (a focus change checking a value, say)
// thus takes the rest of the click away, as it does from the mouse.
void postMouseSequence(HWND hwnd, std::vector<MSG> messages, bool first = true) {
  if (messages.empty() || (!first && !takesInput(hwnd))) return;
  const MSG next = messages.front();
  messages.erase(messages.begin());
  PostMessageA(hwnd, next.message, next.wParam, next.lParam);
  if (!messages.empty())
    pushNext([hwnd, rest = std::move(messages)] { postMouseSequence(hwnd, rest, false); });
}


std::string stripMnemonic(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size()) {
      ++i;
    }
    out += s[i];
  }
  return out;
}

bool textMatches(const std::string& have, const std::string& want) {
  return have == want || stripMnemonic(have) == want;
}

POINT centre(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void mouseButton(HWND hwnd, POINT screen, UINT down, UINT up, bool twice) {
  setCursorPosQuiet(screen);
  if (HWND capture = GetCapture()) hwnd = capture;
  if (!hwnd || !IsWindowEnabled(hwnd)) return;
  send(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, down));
  if (!find(hwnd)) return;
  HWND root = rootOf(hwnd);
  LRESULT ma = send(hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root), MAKELPARAM(HTCLIENT, down));
  if ((ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) && GetActiveWindow() != root) clickActivate(root);
  if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT || !find(hwnd)) return;
  POINT c = screen;
  ScreenToClient(hwnd, &c);
  LPARAM lp = MAKELPARAM(c.x, c.y);
  WPARAM held = down == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON;
  std::vector<MSG> sequence{MSG{hwnd, down, held, lp, 0, {}}, MSG{hwnd, up, 0, lp, 0, {}}};
  if (twice) {
    auto w = find(hwnd);
    bool dbl = w && (w->cls->style & CS_DBLCLKS);
    sequence.push_back(MSG{hwnd, dbl ? down + 2 : down, held, lp, 0, {}});
    sequence.push_back(MSG{hwnd, up, 0, lp, 0, {}});
  }
  postMouseSequence(hwnd, std::move(sequence));
}

void holdModifiers(int modifiers, bool down) {
  if (modifiers & kShift) setKeyDown(VK_SHIFT, down);
  if (modifiers & kControl) setKeyDown(VK_CONTROL, down);
  if (modifiers & kAlt) setKeyDown(VK_MENU, down);
}


}  // namespace

bool runNextAction() {
  std::function<void()> f;
  {
    std::lock_guard<std::mutex> g(actions().m);
    if (actions().queue.empty()) return false;
    f = std::move(actions().queue.front());
    actions().queue.pop_front();
  }
  win32::noteProgress();
  try {
    f();
  } catch (const StallError& e) {
    noteStall(e.what());
    throw;
  }
  return true;
}

// Whether a polling loop of this thread may run the next action: the
// driver's own thread may, and so may any thread that owns a window (a
// dialog or box running its loop on a thread of its own). A worker that
// polls its thread queue between waits (a device's I/O thread) owns none:
// the next action run there would do the user's next step out of turn, on a
// thread its windows do not belong to, while the test's thread goes on to the
// step after it (a row selected by a message sent across threads while the
// Delete button's action already ran on the test's thread).
bool actionsMayRunHere() {
  const std::thread::id me = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> g(actions().m);
    if (actions().owner == me) return true;
  }
  for (HWND t : childrenOf(nullptr)) {
    auto w = find(t);
    if (w && w->thread == me) return true;
  }
  return false;
}

bool actionsPending() {
  std::lock_guard<std::mutex> g(actions().m);
  return !actions().queue.empty();
}

int stallGraceMs() {
  std::lock_guard<std::mutex> g(actions().m);
  return actions().graceMs;
}

void stall(const char* where) {
  HWND active = GetActiveWindow();
  std::string msg = std::string(where) + " waits with nothing queued, no timer due and no test action left";
  if (active) msg += " (active window: " + describe(active) + ")";
  noteStall(msg);
  throw StallError(msg);
}

void stallUnattended(const char* where) {
  HWND active = GetActiveWindow();
  std::string msg = std::string(where) + " waited " + std::to_string(unattendedLimitMs() / 1000) +
                    " s with nothing arriving and nobody to attend it (VYX_UNATTENDED)";
  if (active) msg += " (active window: " + describe(active) + ")";
  // Also said here: callers that turn exceptions into error codes lose the text.
  std::fprintf(stderr, "%s\n", msg.c_str());
  noteStall(msg);
  throw StallError(msg);
}

uint64_t virtualNow() { return nowMs(); }

HWND findTopLevel(const std::string& name) {
  HWND fallback = nullptr;
  for (HWND t : childrenOf(nullptr)) {
    auto w = find(t);
    if (!w || w->destroying) continue;
    if (textMatches(w->text, name) || equalsNoCase(w->cls->name, name)) {
      if (w->style & WS_VISIBLE) return t;
      if (!fallback) fallback = t;
    }
  }
  return fallback;
}

HWND findDescendant(HWND root, const std::string& className, const std::string& text, int id, bool anyId) {
  for (HWND c : childrenOf(root)) {
    auto w = find(c);
    if (!w) continue;
    bool ok = (className.empty() || equalsNoCase(w->cls->name, className)) &&
              (text.empty() || textMatches(w->text, text)) &&
              (anyId || static_cast<int>(w->id) == id || static_cast<WORD>(w->id) == static_cast<WORD>(id));
    if (ok) return c;
    if (HWND d = findDescendant(c, className, text, id, anyId)) return d;
  }
  return nullptr;
}

namespace {

// A control by its text as a user finds it: among the controls of that text,
// the first one shown (a property sheet keeps the pages it is not showing,
// with their controls, hidden), else the first one.
HWND findShownByText(HWND root, const std::string& text) {
  HWND hidden = nullptr;
  for (HWND c : childrenOf(root)) {
    auto w = find(c);
    if (!w) continue;
    if (textMatches(w->text, text)) {
      if (IsWindowVisible(c)) return c;
      if (!hidden) hidden = c;
    }
    if (HWND d = findShownByText(c, text)) {
      if (IsWindowVisible(d)) return d;
      if (!hidden) hidden = d;
    }
  }
  return hidden;
}

bool isClass(HWND h, const char* name) {
  auto w = find(h);
  return w && equalsNoCase(w->cls->name, name);
}

bool isChoiceBox(HWND h) { return isClass(h, "ListBox") || isClass(h, "ComboBox"); }

HWND firstChoiceBoxIn(HWND h) {
  for (HWND c : childrenOf(h)) {
    if (isChoiceBox(c)) return c;
    if (HWND d = firstChoiceBoxIn(c)) return d;
  }
  return nullptr;
}

// The list or combo box a selection goes to, as a user sees it: the target
// itself; for a label, the control it names (the first control after it
// among its siblings that is not a label, where its mnemonic moves the
// focus); for a control built around a list or combo box (the kit's custom
// controls), the box inside it.
HWND choiceBoxOf(HWND h) {
  if (isClass(h, "Static")) {
    const std::vector<HWND> siblings = childrenOf(GetParent(h));
    bool after = false;
    for (HWND s : siblings) {
      if (s == h) {
        after = true;
        continue;
      }
      if (after && !isClass(s, "Static")) {
        h = s;
        break;
      }
    }
  }
  if (isChoiceBox(h)) return h;
  HWND inner = firstChoiceBoxIn(h);
  return inner ? inner : h;
}

}  // namespace

HWND Target::resolve() const {
  if (hwnd) {
    if (!IsWindow(hwnd)) throw StallError("the target window is gone");
    return hwnd;
  }
  if (focus) {
    HWND f = GetFocus();
    if (!f) throw StallError("no window has the focus");
    return f;
  }
  HWND root = top.empty() ? GetActiveWindow() : findTopLevel(top);
  if (!root) throw StallError(top.empty() ? "no window is active" : "no window \"" + top + "\"");
  if (byId) {
    HWND h = findDescendant(root, "", "", id, false);
    if (!h) throw StallError("no control " + std::to_string(id) + " in " + describe(root));
    return h;
  }
  if (!text.empty()) {
    HWND h = findShownByText(root, text);
    if (!h) throw StallError("no control \"" + text + "\" in " + describe(root));
    return h;
  }
  return root;
}

namespace {
void treeLines(HWND h, int depth, std::string& out) {
  auto w = find(h);
  if (!w) return;
  char buf[200];
  RECT r;
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    r = w->rect;
  }
  out.append(static_cast<size_t>(depth) * 2, ' ');
  std::snprintf(buf, sizeof buf, " id=%d ", static_cast<int>(w->id));
  out += "\"" + w->cls->name + "\"" + buf + "\"" + w->text + "\"";
  std::snprintf(buf, sizeof buf, " style=0x%08x ex=0x%08x rect=(%d,%d)-(%d,%d)", w->style, w->exStyle, r.left,
                r.top, r.right, r.bottom);
  out += buf;
  out += (w->style & WS_VISIBLE) ? " visible" : " hidden";
  out += (w->style & WS_DISABLED) ? " disabled" : " enabled";
  if (GetFocus() == h) out += " focus";
  if (w->cls->name == "Button") {
    LRESULT s = send(h, BM_GETCHECK, 0, 0);
    if (s == BST_CHECKED) out += " checked";
    if (s == BST_INDETERMINATE) out += " indeterminate";
  }
  out += "\n";
  for (HWND c : childrenOf(h)) treeLines(c, depth + 1, out);
}
}  // namespace

std::string windowTree(HWND root) {
  std::string out;
  treeLines(root, 0, out);
  return out;
}

Driver::Driver() {
  ensureSystemClasses();
  setTestMode(true);
  clearActions();
  {
    std::lock_guard<std::mutex> g(actions().m);
    actions().owner = std::this_thread::get_id();
  }
  setStallGrace(2000);
  // The test's thread fails a wait on a kernel object that no thread of the
  // process can signal, as a loop with nothing left to do fails.
  watchStalls([](const char* text) { noteStall(text); });
}

Driver::~Driver() {
  watchStalls(nullptr);
  clearActions();
  {
    std::lock_guard<std::mutex> g(g_heldLock);
    g_held.clear();
  }
  resetKeys();
  // Windows a test left behind go with it.
  for (HWND t : childrenOf(nullptr)) {
    auto w = find(t);
    if (w && w->thread == std::this_thread::get_id()) DestroyWindow(t);
  }
  setTestMode(false);
}

Driver& Driver::click(const Target& t) {
  push([t] {
    HWND h = t.resolve();
    mouseButton(h, centre(h), WM_LBUTTONDOWN, WM_LBUTTONUP, false);
  });
  return *this;
}

Driver& Driver::doubleClick(const Target& t) {
  push([t] {
    HWND h = t.resolve();
    mouseButton(h, centre(h), WM_LBUTTONDOWN, WM_LBUTTONUP, true);
  });
  return *this;
}

Driver& Driver::rightClick(const Target& t) {
  push([t] {
    HWND h = t.resolve();
    mouseButton(h, centre(h), WM_RBUTTONDOWN, WM_RBUTTONUP, false);
  });
  return *this;
}

Driver& Driver::clickAt(POINT screen) {
  push([screen] { mouseButton(WindowFromPoint(screen), screen, WM_LBUTTONDOWN, WM_LBUTTONUP, false); });
  return *this;
}

Driver& Driver::drag(const Target& t, POINT from, POINT to) {
  push([t, from, to] {
    HWND h = t.resolve();
    if (!IsWindowEnabled(h)) return;
    POINT mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
    POINT end = to;
    ClientToScreen(h, &end);
    setCursorPosQuiet(end);
    PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(mid.x, mid.y));
    PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
    PostMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
  });
  return *this;
}

Driver& Driver::moveMouse(POINT screen) {
  push([screen] {
    setCursorPosQuiet(screen);
    HWND h = GetCapture();
    if (!h) h = WindowFromPoint(screen);
    if (!h) return;
    send(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    POINT c = screen;
    ScreenToClient(h, &c);
    PostMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
  });
  return *this;
}

namespace {

void keyAction(HWND target, int vk, int modifiers, int repeat) {
  holdModifiers(modifiers, true);
  setKeyDown(vk, true);
  {
    std::lock_guard<std::mutex> g(g_heldLock);
    g_held.push_back(HeldKey{vk, modifiers});
  }
  bool alt = (modifiers & kAlt) != 0;
  LPARAM down = static_cast<LPARAM>(static_cast<WORD>(repeat)) | (alt ? (1 << 29) : 0);
  LPARAM up = 1 | (alt ? (1 << 29) : 0) | (1 << 30) | (LPARAM{1} << 31);
  // The key and its modifiers come up when the loop takes WM_KEYUP (see keyUpTaken).
  PostMessageA(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), down);
  PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), up);
}

}  // namespace

void keyUpTaken(WPARAM vk) {
  HeldKey held{-1, 0};
  {
    std::lock_guard<std::mutex> g(g_heldLock);
    for (auto it = g_held.begin(); it != g_held.end(); ++it)
      if (it->vk == static_cast<int>(vk)) {
        held = *it;
        g_held.erase(it);
        break;
      }
  }
  if (held.vk < 0) return;
  setKeyDown(held.vk, false);
  holdModifiers(held.modifiers, false);
}

Driver& Driver::key(int vk, int modifiers, int repeat) {
  push([vk, modifiers, repeat] {
    HWND target = GetFocus();
    if (!target) target = GetActiveWindow();
    if (!target) throw StallError("a key was pressed with no window to take it");
    keyAction(target, vk, modifiers, repeat);
  });
  return *this;
}

Driver& Driver::keyOn(const Target& t, int vk, int modifiers, int repeat) {
  push([t, vk, modifiers, repeat] {
    HWND h = t.resolve();
    SetFocus(h);
    keyAction(h, vk, modifiers, repeat);
  });
  return *this;
}


Driver& Driver::type(const Target& t, const std::string& text) {
  push([t, text] {
    HWND h = t.resolve();
    SetFocus(h);
    HWND target = GetFocus() ? GetFocus() : h;  // a combo box hands the focus to its edit
    std::u16string wide = toUtf16(text);
    for (size_t i = 0; i < wide.size(); ++i) {
      char32_t cp = wide[i];
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < wide.size())
        cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
      PostMessageA(target, WM_CHAR, static_cast<WPARAM>(cp), 1);
    }
  });
  return *this;
}

Driver& Driver::select(const Target& t, int index) {
  push([t, index] {
    HWND h = choiceBoxOf(t.resolve());
    if (!userSelect(h, index))
      throw StallError("cannot select item " + std::to_string(index) + " of " + describe(h));
  });
  return *this;
}

Driver& Driver::select(const Target& t, const std::string& text) {
  push([t, text] {
    HWND h = choiceBoxOf(t.resolve());
    int index = findItemExact(h, text);
    if (index < 0 || !userSelect(h, index)) throw StallError("no item \"" + text + "\" in " + describe(h));
  });
  return *this;
}

Driver& Driver::scroll(const Target& t, int bar, int code, int pos) {
  push([t, bar, code, pos] {
    HWND h = t.resolve();
    if (!userScroll(h, bar, code, pos)) throw StallError("no scroll bar to use in " + describe(h));
  });
  return *this;
}

Driver& Driver::setFocus(const Target& t) {
  push([t] { SetFocus(t.resolve()); });
  return *this;
}

Driver& Driver::systemCommand(const Target& t, UINT id) {
  push([t, id] { PostMessageA(t.resolve(), WM_SYSCOMMAND, id, 0); });
  return *this;
}

Driver& Driver::close(const Target& t) { return systemCommand(t, SC_CLOSE); }

Driver& Driver::savePicture(const Target& t, const std::string& path) {
  push([t, path] {
    if (!saveWindowPicture(t.resolve(), path)) throw StallError("savePicture: cannot write " + path);
  });
  return *this;
}

Driver& Driver::chooseMenuItem(UINT id) {
  push([id] {
    std::string why;
    if (!choosePopupItem(id, &why)) throw StallError("chooseMenuItem: " + why);
  });
  return *this;
}

Driver& Driver::advance(uint64_t ms) {
  push([ms] { queueClockAdvance(ms); });
  return *this;
}

namespace {
void clickListItem(const Target& t, int index, bool onCheckBox) {
  HWND h = t.resolve();
  POINT at{};
  std::string why;
  if (!comctl::listViewItemPoint(h, index, onCheckBox, &at, &why)) throw StallError(why + " in " + describe(h));
  ClientToScreen(h, &at);
  mouseButton(h, at, WM_LBUTTONDOWN, WM_LBUTTONUP, false);
}
}  // namespace

Driver& Driver::checkItem(const Target& t, int index) {
  push([t, index] { clickListItem(t, index, true); });
  return *this;
}

Driver& Driver::clickItem(const Target& t, int index) {
  push([t, index] { clickListItem(t, index, false); });
  return *this;
}

Driver& Driver::pickDate(const Target& t, const SYSTEMTIME& when) {
  push([t, when] {
    HWND h = t.resolve();
    std::string why;
    if (!comctl::dateTimePick(h, when, &why)) throw StallError("pickDate: " + why + " in " + describe(h));
  });
  return *this;
}

Driver& Driver::run(std::function<void()> action) {
  push(std::move(action));
  return *this;
}

// ---- tabs and property sheets ----

namespace {

// The tab control of a target: itself, or the first below it (a sheet's).
HWND tabControlOf(HWND h) {
  char cls[64] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (equalsNoCase(cls, WC_TABCONTROLA)) return h;
  return findDescendant(h, WC_TABCONTROLA, "", 0, true);
}

void clickTab(HWND tab, int index) {
  RECT r{};
  if (!SendMessageA(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)))
    throw StallError("no tab " + std::to_string(index) + " in " + describe(tab));
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(tab, &p);
  mouseButton(tab, p, WM_LBUTTONDOWN, WM_LBUTTONUP, false);
}

HWND resolveTab(const Target& t) {
  HWND h = t.resolve();
  HWND tab = tabControlOf(h);
  if (!tab) throw StallError("no tab control in " + describe(h));
  return tab;
}

}  // namespace

Driver& Driver::selectTab(const Target& t, int index) {
  push([t, index] { clickTab(resolveTab(t), index); });
  return *this;
}

Driver& Driver::selectTab(const Target& t, const std::string& text) {
  push([t, text] {
    HWND tab = resolveTab(t);
    int count = static_cast<int>(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char buf[512] = {};
      TCITEMA item{};
      item.mask = TCIF_TEXT;
      item.pszText = buf;
      item.cchTextMax = sizeof buf;
      if (SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) &&
          textMatches(buf, text)) {
        clickTab(tab, i);
        return;
      }
    }
    throw StallError("no tab \"" + text + "\" in " + describe(tab));
  });
  return *this;
}

Driver& Driver::pressSheetButton(const Target& sheet, int button) {
  push([sheet, button] {
    HWND h = sheet.resolve();
    int id = button == PSBTN_OK ? IDOK
             : button == PSBTN_CANCEL ? IDCANCEL
             : button == PSBTN_APPLYNOW ? IDD_PROPSHEET_APPLYNOW
             : button == PSBTN_HELP ? IDHELP : 0;
    HWND b = id ? GetDlgItem(h, id) : nullptr;
    if (!b) throw StallError("no button " + std::to_string(button) + " in " + describe(h));
    if (!IsWindowVisible(b) || !IsWindowEnabled(b)) throw StallError("cannot press " + describe(b) + ": hidden or disabled");
    mouseButton(b, centre(b), WM_LBUTTONDOWN, WM_LBUTTONUP, false);
  });
  return *this;
}

size_t Driver::pending() const {
  std::lock_guard<std::mutex> g(actions().m);
  return actions().queue.size();
}

void Driver::clearActions() {
  std::lock_guard<std::mutex> g(actions().m);
  actions().queue.clear();
  actions().firstStall.clear();
}

std::string Driver::firstStall() const {
  std::lock_guard<std::mutex> g(actions().m);
  return actions().firstStall;
}

void Driver::setStallGrace(int ms) {
  std::lock_guard<std::mutex> g(actions().m);
  actions().graceMs = ms;
}

}  // namespace win32::ui
