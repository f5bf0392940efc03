// Classes, windows, the tree, geometry, state, focus and activation.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "internal.h"
#include "win32/errors.h"
#include "win32/handle.h"
#include "win32/keys.h"
#include "win32/module.h"
#include "win32/utf.h"

// The window manager's error codes (constants, not macros, so that they end
// with this file in a unity build).
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410u;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411u;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412u;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407u;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406u;
constexpr DWORD ERROR_INVALID_INDEX = 1413u;

namespace win32::ui {

namespace {

// The window manager's shared state, guarded by one mutex. It is recursive because locked code
// calls helpers that lock again, as GetWindowRect does with clientOrigin. Messages are sent after
// the guard's scope has ended, since a window procedure may call back in here.
struct Tables {
  std::recursive_mutex mutex;
  // The map decides whether a handle is alive. Other places store an HWND and look it up again, so
  // a destroyed window is simply not found.
  std::map<uint32_t, std::shared_ptr<Window>> windows;
  // In z-order, the topmost window first; the children list of a window is ordered the same way.
  std::vector<HWND> topLevel;
  // Application classes stand before system classes, and the first match wins.
  std::vector<std::shared_ptr<WndClassRec>> classes;
  // Goes up by 2 for each window, so the handle of a destroyed window does not soon name another
  // one.
  uint32_t nextId = 0x00010010;
  // Atoms for application classes count up from here; system classes bring their own.
  ATOM nextAtom = 0xC000;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  HWND desktop = nullptr;
  HCURSOR cursor = nullptr;
  POINT cursorPos{0, 0};
};

Tables& tables() {
  static Tables* t = new Tables;  // outlives every static destructor
  return *t;
}

// Frame width on one side. The three frame kinds exclude one another, thickest first, while the
// edge styles add to them: WS_THICKFRAME with WS_EX_CLIENTEDGE gives 4 + 2 = 6. WS_CAPTION
// includes the WS_DLGFRAME bit, so a plain captioned window gets 3.
int frameInset(DWORD style, DWORD exStyle) {
  int inset = 0;
  if (style & WS_THICKFRAME)
    inset = 4;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    inset = 3;
  else if (style & WS_BORDER)
    inset = 1;
  if (exStyle & WS_EX_CLIENTEDGE) inset += 2;
  if (exStyle & WS_EX_STATICEDGE) inset += 1;
  return inset;
}

}  // namespace

std::recursive_mutex& lock() { return tables().mutex; }

// The caller must hold the lock. The shared pointer keeps the record alive even if the window is
// destroyed meanwhile, so holding one does not prove that the window still exists; code that sends
// a message looks the handle up again afterwards.
std::shared_ptr<Window> findLocked(HWND hwnd) {
  auto& t = tables();
  auto it = t.windows.find(hwndId(hwnd));
  return it == t.windows.end() ? nullptr : it->second;
}

std::shared_ptr<Window> find(HWND hwnd) {
  if (!hwnd) return nullptr;
  std::lock_guard<std::recursive_mutex> g(lock());
  return findLocked(hwnd);
}

// Like find, but records the error for the caller of a public function.
std::shared_ptr<Window> check(HWND hwnd) {
  std::shared_ptr<Window> w = find(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

std::vector<HWND>& topLevel() { return tables().topLevel; }

// Returns a copy, so a caller can walk it while callbacks create, destroy or reorder windows. The
// copy can hold handles that have died since, so walkers check them with find. Null and the
// desktop both mean the top-level windows.
std::vector<HWND> childrenOf(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(lock());
  if (!hwnd || hwnd == tables().desktop) return tables().topLevel;
  auto w = findLocked(hwnd);
  return w ? w->children : std::vector<HWND>();
}

// Follows parent links and not owner links, so an owned dialog is its own root.
HWND rootOf(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(lock());
  auto w = findLocked(hwnd);
  while (w && w->parent) {
    auto p = findLocked(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->handle : nullptr;
}

// A window counts as its own descendant; DestroyWindow relies on that to catch focus and capture
// held by the window itself.
bool isDescendant(HWND ancestor, HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(lock());
  auto w = findLocked(hwnd);
  while (w) {
    if (w->handle == ancestor) return true;
    w = w->parent ? findLocked(w->parent) : nullptr;
  }
  return false;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::shared_ptr<WndClassRec> findClass(LPCSTR name) {
  if (!name) return nullptr;
  std::lock_guard<std::recursive_mutex> g(lock());
  for (auto& c : tables().classes) {
    // A small integer in place of a pointer is a class atom and must not be read as a string.
    if (IS_INTRESOURCE(name)) {
      if (c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))) return c;
    } else if (equalsNoCase(c->name, name)) {
      return c;
    }
  }
  return nullptr;
}

DWORD windowBarStyle(const Window& w) {
  // A combo box gives up no client space for bars, whatever its style says. The class may be null,
  // because AdjustWindowRectEx passes a bare Window.
  if (w.cls && equalsNoCase(w.cls->name, "ComboBox")) return 0;
  return w.style & (WS_VSCROLL | WS_HSCROLL);
}

// The client area relative to the window's own top left corner. A 200 by 100 window with inset 3
// and no caption or bars gives {3, 3, 197, 97}.
RECT clientInWindow(const Window& w) {
  int inset = frameInset(w.style, w.exStyle);
  RECT r{inset, inset, w.rect.right - w.rect.left - inset, w.rect.bottom - w.rect.top - inset};
  // WS_CAPTION is made of two bits, and WS_BORDER alone must not count as a caption.
  if ((w.style & WS_CAPTION) == WS_CAPTION) r.top += GetSystemMetrics(SM_CYCAPTION);
  const DWORD bars = windowBarStyle(w);
  if (bars & WS_VSCROLL) r.right -= GetSystemMetrics(SM_CXVSCROLL);
  if (bars & WS_HSCROLL) r.bottom -= GetSystemMetrics(SM_CYHSCROLL);
  // A window smaller than its frame gets an empty client area instead of a negative one.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// The client area's corner on the screen. Each rect is relative to the parent's client area, so
// the offsets add up along the chain: a frameless child at 10 in a window at 100 with inset 3
// starts at 113. An unknown handle gives the point 0, 0.
POINT clientOrigin(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(lock());
  POINT p{0, 0};
  auto w = findLocked(hwnd);
  while (w) {
    RECT c = clientInWindow(*w);
    p.x += w->rect.left + c.left;
    p.y += w->rect.top + c.top;
    w = w->parent ? findLocked(w->parent) : nullptr;
  }
  return p;
}

std::string describe(HWND hwnd) {
  auto w = find(hwnd);
  if (!w) return "a destroyed window";
  return "\"" + w->cls->name + "\" id " + std::to_string(static_cast<long long>(w->id)) + " \"" + w->text + "\"";
}

// The classes a module registered go when it is unloaded: their window
// procedures and menus live in its code. (Windows leaves that to the module;
// a class it forgot would find freed code in the next window made of it,
// and its name would refuse the module's next registration.)
void forgetModuleClasses(HMODULE module) {
  std::lock_guard<std::recursive_mutex> g(lock());
  auto& list = tables().classes;
  // Windows still open hold the class record through their own shared pointer, so erasing it here
  // just stops it from being found.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [module](const std::shared_ptr<WndClassRec>& c) {
                              return !c->system && c->instance == module;
                            }),
             list.end());
}

// Runs its work once, on the first call. Nothing called inside may call this function again,
// directly or through GetDesktopWindow, since re-entering call_once on the same flag deadlocks.
void ensureSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    win32::addModuleUnloadListener(forgetModuleClasses);
    registerDialogClass();
    registerControlClasses();
    std::lock_guard<std::recursive_mutex> g(lock());
    auto& t = tables();
    // The desktop gets a record in the window map but no place in topLevel, so enumerations and
    // hit tests do not meet it. Its class is not added to the class list either, so it cannot be
    // found by name.
    auto desk = std::make_shared<Window>();
    desk->handle = toHwnd(t.nextId);
    t.nextId += 2;
    desk->cls = std::make_shared<WndClassRec>();
    desk->cls->name = "#32769";
    desk->cls->system = true;
    desk->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    desk->rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    desk->created = true;
    t.windows[hwndId(desk->handle)] = desk;
    t.desktop = desk->handle;
  });
}

// Registers a class of the system ("Button", "#32770" ...) with a fixed atom.
ATOM registerSystemClass(const char* name, ATOM atom, UINT style, WNDPROC proc, int wndExtra,
                         HCURSOR cursor, HBRUSH background) {
  std::lock_guard<std::recursive_mutex> g(lock());
  auto c = std::make_shared<WndClassRec>();
  c->name = name;
  c->atom = atom;
  c->style = style;
  c->proc = proc;
  c->wndExtra = wndExtra;
  c->cursor = cursor;
  c->background = background;
  c->system = true;
  // Added at the end, behind application classes, so an application's class of the same name is
  // found first.
  tables().classes.push_back(c);
  return atom;
}

// Moves the recorded position without the WM_MOUSEMOVE that SetCursorPos posts.
void setCursorPosQuiet(POINT point) {
  std::lock_guard<std::recursive_mutex> g(lock());
  tables().cursorPos = point;
}

}  // namespace win32::ui

using namespace win32::ui;

// ---- classes ----

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  // The system classes must exist first, so that this class lands in front of them.
  ensureSystemClasses();
  // Negative extra sizes are refused because they become byte counts, where the cast to size_t
  // would make them huge.
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 || wc->cbClsExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> g(lock());
  // An ordinal name is kept as text, 123 as "#123", so the duplicate check can compare names
  // alike.
  std::string name = IS_INTRESOURCE(wc->lpszClassName)
                         ? "#" + std::to_string(reinterpret_cast<uintptr_t>(wc->lpszClassName))
                         : std::string(wc->lpszClassName);
  for (auto& c : tables().classes) {
    // An application class may hide a system class of the same name.
    if (!c->system && equalsNoCase(c->name, name)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = std::make_shared<WndClassRec>();
  c->name = name;
  c->atom = tables().nextAtom++;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->clsExtra = wc->cbClsExtra;
  c->wndExtra = wc->cbWndExtra;
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->iconSmall = wc->hIconSm;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c->menuName = wc->lpszMenuName;
  // These bytes belong to the class and are shared by its windows; they start as zero.
  c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
  // Application classes come first so that they are found before a system
  // class of the same name.
  tables().classes.insert(tables().classes.begin(), c);
  return c->atom;
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Zeroed, so the small icon, which the older structure lacks, is null.
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassExA(&ex);
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE) {
  ensureSystemClasses();
  std::lock_guard<std::recursive_mutex> g(lock());
  auto& list = tables().classes;
  for (auto it = list.begin(); it != list.end(); ++it) {
    auto& c = *it;
    bool match = IS_INTRESOURCE(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                                      : (name && equalsNoCase(c->name, name));
    // System classes are passed over, so an application removes its own class even when a system
    // class has the same name.
    if (!match || c->system) continue;
    // The count is raised by CreateWindowExA and lowered by unlink, so a class cannot go while one
    // of its windows is left.
    if (c->windows > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    list.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR name, LPWNDCLASSA out) {
  ensureSystemClasses();
  auto c = findClass(name);
  if (!c || !out) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->clsExtra;
  out->cbWndExtra = c->wndExtra;
  out->hInstance = c->instance;
  out->hIcon = c->icon;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  out->lpszMenuName = nullptr;
  // This is the caller's own pointer handed back, valid as long as the caller keeps it.
  out->lpszClassName = name;
  return TRUE;
}

namespace {
// Cuts the text to fit and always ends it: "Button" with size 4 gives "But" and returns 3, the
// length without the NUL.
int copyOut(const std::string& s, LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, s.data(), n);
  out[n] = 0;
  return static_cast<int>(n);
}
}  // namespace

int GetClassNameA(HWND hwnd, LPSTR out, int size) {
  auto w = check(hwnd);
  if (!w) return 0;
  return copyOut(w->cls->name, out, size);
}

ULONG_PTR GetClassLongPtrA(HWND hwnd, int index) {
  auto w = check(hwnd);
  if (!w) return 0;
  std::lock_guard<std::recursive_mutex> g(lock());
  auto& c = *w->cls;
  switch (index) {
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(c.instance);
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.wndExtra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.clsExtra);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_STYLE: return c.style;
    case GCW_ATOM: return c.atom;
    default:
      // An index of zero or more is a byte offset into the extra bytes, and the whole value must
      // fit. memcpy is used because the offset need not be aligned.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
        ULONG_PTR v;
        std::memcpy(&v, c.extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  auto w = check(hwnd);
  if (!w) return 0;
  std::lock_guard<std::recursive_mutex> g(lock());
  // Read first, while the old value is still there; the lock is recursive, so the nested call is
  // fine.
  ULONG_PTR old = GetClassLongPtrA(hwnd, index);
  auto& c = *w->cls;
  switch (index) {
    case GCLP_HBRBACKGROUND: c.background = reinterpret_cast<HBRUSH>(value); break;
    case GCLP_HCURSOR: c.cursor = reinterpret_cast<HCURSOR>(value); break;
    case GCLP_HICON: c.icon = reinterpret_cast<HICON>(value); break;
    // Affects windows created later; existing ones copied the procedure when they were made.
    case GCLP_WNDPROC: c.proc = reinterpret_cast<WNDPROC>(value); break;
    case GCL_STYLE: c.style = static_cast<UINT>(value); break;
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= c.extra.size()) {
        std::memcpy(c.extra.data() + index, &value, sizeof value);
        break;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
  return old;
}

// Keeps the low 32 bits, so handles and pointers should be read through the LongPtr form.
DWORD GetClassLongA(HWND hwnd, int index) { return static_cast<DWORD>(GetClassLongPtrA(hwnd, index)); }

// ---- creation and destruction ----

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // Checks the arguments, registers the window, then runs the creation messages. The handle is
  // live from WM_GETMINMAXINFO on, and a procedure may destroy the window during its messages, so
  // the handle is looked up again before it is used further or returned.
  ensureSystemClasses();
  auto cls = findClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // The desktop as parent means no parent, so the window joins the top-level list.
  if (parent == GetDesktopWindow()) parent = nullptr;
  if (parent && !find(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if ((style & WS_CHILD) && !parent) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  ensureThreadQueue();
  auto w = std::make_shared<Window>();
  w->cls = cls;
  // WS_VISIBLE is held back until ShowWindow at the end; otherwise ShowWindow would find the
  // window already visible and do nothing.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  // An overlapped window always has a caption and clips its siblings.
  if (!(style & (WS_CHILD | WS_POPUP))) w->style |= WS_CAPTION | WS_CLIPSIBLINGS;
  if (((w->style & WS_CAPTION) == WS_CAPTION || (w->style & WS_DLGFRAME) ||
       (exStyle & WS_EX_DLGMODALFRAME)) && !(style & WS_CHILD))
    w->exStyle |= WS_EX_WINDOWEDGE;
  // A copy, so subclassing one window leaves its class and its siblings alone.
  w->proc = cls->proc;
  w->instance = instance;
  w->thread = std::this_thread::get_id();
  w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
  // For a child the menu argument carries its id. For other windows the parent argument names an
  // owner, and the owner is raised to its top-level window.
  if (style & WS_CHILD) {
    w->parent = parent;
    w->id = reinterpret_cast<UINT_PTR>(menu);
  } else if (parent) {
    w->owner = rootOf(parent);
  }
  // The default in x decides y as well, and the default in width decides the height.
  if (x == CW_USEDEFAULT) {
    x = (style & WS_CHILD) ? 0 : 26;
    y = (style & WS_CHILD) ? 0 : 26;
  }
  if (width == CW_USEDEFAULT) {
    width = (style & WS_CHILD) ? 0 : 640;
    height = (style & WS_CHILD) ? 0 : 480;
  }
  w->rect = RECT{x, y, x + width, y + height};
  {
    // The window is entered in the tables before a message is sent, so that its procedure can use
    // the handle at once. A child goes to the bottom of its siblings, a top-level window to the
    // top.
    std::lock_guard<std::recursive_mutex> g(lock());
    auto& t = tables();
    w->handle = toHwnd(t.nextId);
    t.nextId += 2;
    t.windows[hwndId(w->handle)] = w;
    cls->windows++;
    if (w->parent)
      findLocked(parent)->children.push_back(w->handle);
    else
      t.topLevel.insert(t.topLevel.begin(), w->handle);
  }
  HWND h = w->handle;

  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = text;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;

  if (!(style & WS_CHILD)) {
    // Sent ahead of WM_NCCREATE, so a procedure hears this message before it has had a chance to
    // set up its own data.
    MINMAXINFO mmi{};
    mmi.ptMaxSize = POINT{GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)};
    mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  }
  // A zero answer refuses the window. It is already registered, so it must go through
  // DestroyWindow.
  if (!send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    return nullptr;
  }
  RECT nc = w->rect;
  send(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&nc));
  // Here -1 is the refusal, while 0 lets creation go on.
  if (send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!find(h)) return nullptr;  // destroyed while being created
  // DestroyWindow reads this flag: a window that failed during creation is not announced to its
  // parent and not hidden.
  w->created = true;
  RECT client;
  GetClientRect(h, &client);
  send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  POINT origin = clientOrigin(h);
  // WM_MOVE gives the client corner relative to the parent's client area, and in screen
  // coordinates for a top-level window.
  if (w->parent) {
    POINT po = clientOrigin(w->parent);
    origin.x -= po.x;
    origin.y -= po.y;
  }
  send(h, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  if (w->parent && !(exStyle & WS_EX_NOPARENTNOTIFY))
    send(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, w->id), reinterpret_cast<LPARAM>(h));
  if (!find(h)) return nullptr;
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  // Showing the window sends messages too, so it may be gone by now.
  return find(h) ? h : nullptr;
}

namespace {

// Lists a window before its children, which gives WM_DESTROY its top-down order.
void collectSubtree(HWND h, std::vector<HWND>& out) {
  out.push_back(h);
  for (HWND c : childrenOf(h)) collectSubtree(c, out);
}

// Takes the window out of its sibling list and the map and clears the focus, activation and
// capture that still name it, without sending messages. From here on the handle is dead, so
// anything that needs it must come earlier.
void unlink(const std::shared_ptr<Window>& w) {
  std::lock_guard<std::recursive_mutex> g(lock());
  auto& t = tables();
  if (w->parent) {
    if (auto p = findLocked(w->parent)) {
      auto& v = p->children;
      v.erase(std::remove(v.begin(), v.end(), w->handle), v.end());
    }
  } else {
    auto& v = t.topLevel;
    v.erase(std::remove(v.begin(), v.end(), w->handle), v.end());
  }
  t.windows.erase(hwndId(w->handle));
  w->cls->windows--;
  if (t.focus == w->handle) t.focus = nullptr;
  if (t.active == w->handle) t.active = nullptr;
  if (t.capture == w->handle) t.capture = nullptr;
}

// WM_NCDESTROY: each child's subtree in z-order first, then the window.
void finalDestroy(HWND h) {
  for (HWND c : childrenOf(h)) finalDestroy(c);
  // Looked up again, since the messages to the children may have removed this window.
  auto s = find(h);
  if (!s) return;
  // The handle must still be valid for this message, so forgetting and unlinking follow it.
  send(h, WM_NCDESTROY, 0, 0);
  forgetWindow(h);
  unlink(s);
}

}  // namespace

BOOL DestroyWindow(HWND hwnd) {
  auto w = check(hwnd);
  if (!w || hwnd == GetDesktopWindow()) return FALSE;
  // A second call for the same window, such as one made from its own WM_DESTROY, ends here instead
  // of tearing it down twice.
  if (w->destroying) return TRUE;
  w->destroying = true;

  // The order of the system: the parent hears first, the window hides,
  // owned windows go, activation and focus leave, then WM_DESTROY runs from
  // the window down to its children and WM_NCDESTROY from the innermost
  // children back up to the window.
  if (w->created && w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY) && find(w->parent))
    send(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, w->id), reinterpret_cast<LPARAM>(hwnd));
  if (!find(hwnd)) return TRUE;
  if (w->created && (w->style & WS_VISIBLE)) {
    // A child hides through ShowWindow, which sends WM_SHOWWINDOW and moves the focus; a top-level
    // window skips both and just loses its visible state here.
    if (w->parent)
      ShowWindow(hwnd, SW_HIDE);
    else
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  std::vector<HWND> owned;
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    // The handles are gathered under the lock and destroyed after it, because DestroyWindow sends
    // messages and changes this list.
    for (HWND t : tables().topLevel) {
      auto o = findLocked(t);
      if (o && o->owner == hwnd) owned.push_back(t);
    }
  }
  for (HWND o : owned) DestroyWindow(o);

  std::vector<HWND> subtree;
  collectSubtree(hwnd, subtree);
  // Marks the whole subtree before WM_DESTROY goes out, so a procedure that destroys a child by
  // hand gets TRUE and the order is not disturbed.
  for (HWND h : subtree)
    if (auto s = find(h)) s->destroying = true;

  if (!w->parent && GetActiveWindow() == hwnd) {
    // Activation goes to the owner if the user could work with it; otherwise no window is active.
    HWND next = w->owner && IsWindowEnabled(w->owner) && IsWindowVisible(w->owner) ? w->owner : nullptr;
    if (next) {
      SetActiveWindow(next);
    } else {
      {
        std::lock_guard<std::recursive_mutex> g(lock());
        // Cleared before the messages, so a procedure asking for the active window no longer gets
        // this one.
        tables().active = nullptr;
      }
      send(hwnd, WM_NCACTIVATE, FALSE, 0);
      send(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
    }
  }
  HWND focus = GetFocus();
  if (focus && isDescendant(hwnd, focus)) {
    {
      std::lock_guard<std::recursive_mutex> g(lock());
      // The focus is cleared first and the loser told afterwards, with null as the window that
      // gains it.
      tables().focus = nullptr;
    }
    send(focus, WM_KILLFOCUS, 0, 0);
  }
  if (GetCapture() && isDescendant(hwnd, GetCapture())) ReleaseCapture();

  for (HWND h : subtree)
    if (find(h)) clipboardWindowGoing(h);
  // Each handle is checked, because an earlier procedure in the list may have removed a later
  // window.
  for (HWND h : subtree)
    if (find(h)) send(h, WM_DESTROY, 0, 0);
  bool top = !w->parent;
  finalDestroy(hwnd);
  if (top) dropWindowPicture(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return find(hwnd) != nullptr; }

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  auto w = find(hwnd);
  if (processId) *processId = w ? GetCurrentProcessId() : 0;
  // The id is a hash of the C++ thread id cut to 31 bits, so it can be compared with ids made the
  // same way and not with a thread id of the platform.
  return w ? static_cast<DWORD>(std::hash<std::thread::id>()(w->thread) & 0x7fffffff) : 0;
}

// ---- window words ----

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  auto w = check(hwnd);
  if (!w) return 0;
  std::lock_guard<std::recursive_mutex> g(lock());
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    // The parent for a child, the owner for a top-level window.
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return static_cast<LONG_PTR>(w->id);
    // The cast to LONG sign-extends: a style with the WS_POPUP bit, 0x80000000, comes back
    // negative.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  auto w = check(hwnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtrA(hwnd, index);
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    // The window hears of a style change before and after it.
    struct { DWORD oldStyle, newStyle; } ss{static_cast<DWORD>(old), static_cast<DWORD>(value)};
    // Sent without the lock. The procedure gets a pointer to ss and may alter newStyle; what it
    // leaves there is what gets stored.
    send(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    {
      std::lock_guard<std::recursive_mutex> g(lock());
      if (index == GWL_STYLE) w->style = ss.newStyle; else w->exStyle = ss.newStyle;
    }
    send(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    return old;
  }
  std::lock_guard<std::recursive_mutex> g(lock());
  switch (index) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_HWNDPARENT:
      // On a child this index changes nothing; SetParent is the way to move it.
      if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
      break;
    case GWLP_ID: w->id = static_cast<UINT_PTR>(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    default:
      // The same bounds rule as for reading, so a value cannot run past the extra bytes.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        break;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
  return old;
}

LONG GetWindowLongA(HWND hwnd, int index) {
  // A 32-bit read of a dialog's result word or of an extra word.
  if (index >= 0) {
    auto w = check(hwnd);
    if (!w) return 0;
    std::lock_guard<std::recursive_mutex> g(lock());
    // Only four bytes must fit here: with 8 extra bytes index 4 is accepted, where an 8-byte value
    // would not fit.
    if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  if (index >= 0) {
    auto w = check(hwnd);
    if (!w) return 0;
    // A dialog's result word is pointer-sized: a 32-bit value fills it sign-extended.
    if (w->dlg && index == DWLP_MSGRESULT) return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
    // Other extra words change just the four bytes at the offset and leave their neighbours alone.
    std::lock_guard<std::recursive_mutex> g(lock());
    if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG old;
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
  }
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

// ---- geometry ----

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  auto w = check(hwnd);
  if (!w) return FALSE;
  std::lock_guard<std::recursive_mutex> g(lock());
  POINT o{0, 0};
  // The stored rectangle of a child is relative to its parent's client area, so the parent's
  // origin turns it into screen coordinates.
  if (w->parent) o = clientOrigin(w->parent);
  *rect = RECT{w->rect.left + o.x, w->rect.top + o.y, w->rect.right + o.x, w->rect.bottom + o.y};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  auto w = check(hwnd);
  if (!w) return FALSE;
  std::lock_guard<std::recursive_mutex> g(lock());
  // The answer always starts at 0, 0, so its right and bottom are the client width and height.
  RECT c = clientInWindow(*w);
  *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  if (!point || !check(hwnd)) return FALSE;
  POINT o = clientOrigin(hwnd);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  if (!point || !check(hwnd)) return FALSE;
  POINT o = clientOrigin(hwnd);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

// Null and the desktop both stand for screen coordinates.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  if (from == GetDesktopWindow()) from = nullptr;
  if (to == GetDesktopWindow()) to = nullptr;
  if ((from && !check(from)) || (to && !check(to))) return 0;
  POINT a = from ? clientOrigin(from) : POINT{0, 0};
  POINT b = to ? clientOrigin(to) : POINT{0, 0};
  // One offset serves every point: from an origin of (100, 50) to one of (30, 20) adds (70, 30).
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // A zero result is also the honest answer for windows with the same origin; the cleared error
  // lets a caller tell it from a failure.
  SetLastError(0);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

namespace {

// What a position change moved, carried to DefWindowProc's WM_WINDOWPOSCHANGED.
constexpr UINT kNoClientMove = 0x0800;
constexpr UINT kNoClientSize = 0x1000;

// The window is taken out of its sibling list and put back in one place, so it cannot appear
// twice.
void placeInZOrder(const std::shared_ptr<Window>& w, HWND after) {
  std::lock_guard<std::recursive_mutex> g(lock());
  std::vector<HWND>* list = &tables().topLevel;
  if (w->parent) {
    auto p = findLocked(w->parent);
    if (!p) return;
    list = &p->children;
  }
  list->erase(std::remove(list->begin(), list->end(), w->handle), list->end());
  // Topmost and not-topmost act like HWND_TOP: there is one order and no separate topmost layer.
  if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    list->insert(list->begin(), w->handle);
  } else if (after == HWND_BOTTOM) {
    list->push_back(w->handle);
  } else {
    auto it = std::find(list->begin(), list->end(), after);
    // Goes directly below the window named; if that is not a sibling, to the bottom.
    list->insert(it == list->end() ? list->end() : it + 1, w->handle);
  }
}

}  // namespace

// The common path for moving, sizing, showing, hiding and reordering. pos holds the request as the
// window may edit it, old what was there before and done what the window is told at the end.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  auto w = check(hwnd);
  if (!w) return FALSE;
  // A window cannot be placed behind itself, so its order is left alone.
  if (hwnd == after) flags |= SWP_NOZORDER;
  WINDOWPOS pos{hwnd, after, x, y, cx, cy, flags};
  RECT old;
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    old = w->rect;
  }
  // The unused fields are filled with the present values, so the window procedure sees a complete
  // rectangle.
  if (flags & SWP_NOMOVE) {
    pos.x = old.left;
    pos.y = old.top;
  }
  if (flags & SWP_NOSIZE) {
    pos.cx = old.right - old.left;
    pos.cy = old.bottom - old.top;
  }
  if (pos.cx < 0) pos.cx = 0;
  if (pos.cy < 0) pos.cy = 0;
  bool visible = (w->style & WS_VISIBLE) != 0;
  // Showing a visible window or hiding a hidden one is no change, so the flag goes; otherwise the
  // window would be activated or repainted for nothing.
  if ((flags & SWP_SHOWWINDOW) && visible) pos.flags &= ~SWP_SHOWWINDOW;
  if ((flags & SWP_HIDEWINDOW) && !visible) pos.flags &= ~SWP_HIDEWINDOW;
  if (!(flags & SWP_NOSENDCHANGING)) send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  // The procedure may have destroyed the window in reply.
  if (!find(hwnd)) return FALSE;

  RECT now{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
  UINT done = pos.flags;
  // Worked out from the final numbers and not from the caller's flags: a move to the present
  // position counts as no move, and a move added by the window counts as one.
  if (now.left == old.left && now.top == old.top) done |= kNoClientMove;
  if (now.right - now.left == old.right - old.left && now.bottom - now.top == old.bottom - old.top)
    done |= kNoClientSize;
  if (flags & SWP_FRAMECHANGED) {
    // A changed frame can shift or resize the client area although the outer rectangle stays, so
    // the window is told of both.
    done &= ~(kNoClientMove | kNoClientSize);
    RECT nc = now;
    send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&nc));
  }
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    w->rect = now;
    if (pos.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (pos.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
  }
  if (!(pos.flags & SWP_NOZORDER)) placeInZOrder(w, pos.hwndInsertAfter);
  bool redraw = !(pos.flags & SWP_NOREDRAW);
  // A plain move or reorder invalidates nothing here; showing, resizing and a new frame do.
  if (redraw && ((pos.flags & SWP_SHOWWINDOW) || !(done & kNoClientSize) || (flags & SWP_FRAMECHANGED)))
    InvalidateRect(hwnd, nullptr, TRUE);
  // The parent must repaint the area the child no longer covers.
  if ((pos.flags & SWP_HIDEWINDOW) && w->parent && redraw) InvalidateRect(w->parent, nullptr, TRUE);
  // A top-level window shown without SWP_NOACTIVATE becomes active before it
  // hears WM_WINDOWPOSCHANGED.
  if ((pos.flags & SWP_SHOWWINDOW) && !w->parent && !(pos.flags & SWP_NOACTIVATE)) SetActiveWindow(hwnd);
  // The change was made, so the answer is TRUE even if activation destroyed the window.
  if (!find(hwnd)) return TRUE;
  WINDOWPOS changed = pos;
  changed.flags = done;
  send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&changed));
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

// Finds the frame by laying out a probe of 1000 by 1000 and reading its margins: with inset 3 the
// client's right edge is 997, so the right side grows by 3. The probe has no class and needs no
// handle.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return FALSE;
  Window w;
  w.style = style;
  w.exStyle = exStyle;
  w.rect = RECT{0, 0, 1000, 1000};
  RECT c = clientInWindow(w);
  rect->left -= c.left;
  rect->top -= c.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  rect->right += 1000 - c.right;
  rect->bottom += 1000 - c.bottom;
  return TRUE;
}

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT to, const RECT* from) {
  if (!to || !from) return FALSE;
  *to = *from;
  return TRUE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
// A null rectangle counts as empty, and so does one with swapped edges.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL PtInRect(const RECT* r, POINT p) {
  // The left and top edges are inside and the right and bottom are not, so a point on a shared
  // edge falls in one of two adjoining rectangles.
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Built in a local first, so out may be the same rectangle as a or b.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(out);
    return FALSE;
  }
  *out = r;
  return TRUE;
}
BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // An empty rectangle adds nothing, even if its corner lies far away; the result is FALSE when
  // both are empty.
  if (IsRectEmpty(a)) { *out = *b; return !IsRectEmpty(b); }
  if (IsRectEmpty(b)) { *out = *a; return TRUE; }
  *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return TRUE;
}

// ---- the tree ----

HWND GetParent(HWND hwnd) {
  auto w = check(hwnd);
  if (!w) return nullptr;
  // Decided by the style bits and not by the links alone.
  if (w->style & WS_CHILD) return w->parent;
  // A pop-up window answers its owner, an overlapped window nothing.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND SetParent(HWND hwnd, HWND parent) {
  auto w = check(hwnd);
  if (!w) return nullptr;
  if (parent == GetDesktopWindow()) parent = nullptr;
  // A window may not move into itself or its own descendants, as that would make a loop that
  // rootOf and the other climbs could not leave.
  if (parent && (!find(parent) || isDescendant(hwnd, parent))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A visible window is hidden while it moves and shown again on top of its
  // new siblings; its rectangle keeps its numbers in the new parent's client area.
  bool wasVisible = (w->style & WS_VISIBLE) != 0;
  if (wasVisible) ShowWindow(hwnd, SW_HIDE);
  if (!find(hwnd)) return nullptr;
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    // A window without a parent reports the desktop, so null is left to mean failure.
    old = w->parent ? w->parent : GetDesktopWindow();
    // A window has a parent or an owner, not both.
    if (parent) w->owner = nullptr;
    if (w->parent) {
      if (auto p = findLocked(w->parent)) {
        auto& v = p->children;
        v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
      }
    } else {
      auto& v = tables().topLevel;
      v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
    }
    // Both lists and the parent link change under one lock, so no other thread sees the window in
    // two places or in none.
    w->parent = parent;
    if (parent)
      findLocked(parent)->children.insert(findLocked(parent)->children.begin(), hwnd);
    else
      tables().topLevel.insert(tables().topLevel.begin(), hwnd);
  }
  // Reports the new place, and shows the window again if it was visible, without activating it.
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (wasVisible ? SWP_SHOWWINDOW : 0u));
  return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  auto w = check(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT: return w->parent ? w->parent : GetDesktopWindow();
    case GA_ROOT: return rootOf(hwnd);
    case GA_ROOTOWNER: {
      HWND r = rootOf(hwnd);
      // Climbs to the root, steps to its owner and climbs again, until a root has no owner.
      for (;;) {
        auto rw = find(r);
        if (!rw || !rw->owner) return r;
        r = rootOf(rw->owner);
      }
    }
    default: return nullptr;
  }
}

HWND GetWindow(HWND hwnd, UINT relation) {
  auto w = check(hwnd);
  if (!w) return nullptr;
  // Held to the end because siblings points into the live list, not into a copy.
  std::lock_guard<std::recursive_mutex> g(lock());
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  // Children have no owner, so they answer null.
  if (relation == GW_OWNER) return w->parent ? nullptr : w->owner;
  if (relation == GW_ENABLEDPOPUP) return nullptr;
  const std::vector<HWND>* siblings = &tables().topLevel;
  if (w->parent) siblings = &findLocked(w->parent)->children;
  if (siblings->empty()) return nullptr;
  auto it = std::find(siblings->begin(), siblings->end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST: return siblings->front();
    case GW_HWNDLAST: return siblings->back();
    // The list runs from top to bottom, so the next window is the one below.
    case GW_HWNDNEXT: return (it == siblings->end() || it + 1 == siblings->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == siblings->end() || it == siblings->begin()) ? nullptr : *(it - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HWND GetTopWindow(HWND hwnd) {
  // Children are kept topmost first, so the first one is the answer.
  std::vector<HWND> c = childrenOf(hwnd);
  return c.empty() ? nullptr : c.front();
}

BOOL IsChild(HWND parent, HWND hwnd) {
  auto w = find(hwnd);
  if (!w || !w->parent || !(w->style & WS_CHILD)) return FALSE;
  // isDescendant counts the window itself, which must not be its own child.
  return parent != hwnd && isDescendant(parent, hwnd);
}

namespace {
// Visits a window before its children, over copies of the lists, and skips windows that a callback
// has destroyed. False from the callback unwinds the whole walk.
bool enumTree(HWND parent, WNDENUMPROC proc, LPARAM param) {
  for (HWND c : childrenOf(parent)) {
    if (!find(c)) continue;
    if (!proc(c, param)) return false;
    if (!enumTree(c, proc, param)) return false;
  }
  return true;
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  // The answer is TRUE even when the callback stops the walk early.
  enumTree(parent, proc, param);
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  for (HWND h : childrenOf(nullptr))
    if (find(h) && !proc(h, param)) break;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  if (!check(dialog)) return nullptr;
  // Ids compare on their low 16 bits, as a classic template stores them
  // (-1 there is 0xFFFF).
  for (HWND c : childrenOf(dialog)) {
    auto w = find(c);
    // Direct children only, topmost first, so among equal ids the highest one is found. An id of
    // -1 matches a stored 0xFFFF, as both become 65535.
    if (w && static_cast<WORD>(w->id) == static_cast<WORD>(id)) return c;
  }
  SetLastError(1421);  // ERROR_CONTROL_ID_NOT_FOUND
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  auto w = check(hwnd);
  // A top-level window has no control id, so it answers 0.
  return w && w->parent ? static_cast<int>(w->id) : 0;
}

int GetWindowTextA(HWND hwnd, LPSTR out, int size) {
  // Emptied first, so a window that does not answer leaves an empty string and not old bytes.
  if (out && size > 0) out[0] = 0;
  if (!check(hwnd)) return 0;
  // The text is asked for by message, so a window procedure can supply its own.
  return static_cast<int>(send(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(out)));
}

int GetWindowTextW(HWND hwnd, LPWSTR out, int size) {
  if (out && size > 0) out[0] = 0;
  if (!check(hwnd) || !out || size <= 0) return 0;
  // The length is counted in bytes of the narrow text; the cut to the caller's size comes after
  // the conversion and counts UTF-16 units.
  int n = GetWindowTextLengthA(hwnd);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  GetWindowTextA(hwnd, s.data(), n + 1);
  // The window may return less than the length it announced, so the string is cut at its first
  // NUL.
  s.resize(std::strlen(s.c_str()));
  std::u16string w = win32::toUtf16(s);
  size_t k = std::min(w.size(), static_cast<size_t>(size - 1));
  std::copy(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(k), out);
  out[k] = 0;
  return static_cast<int>(k);
}

int GetWindowTextLengthA(HWND hwnd) {
  if (!check(hwnd)) return 0;
  return static_cast<int>(send(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!check(hwnd)) return FALSE;
  // A null text is sent as an empty one, so procedures need not handle null.
  return send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  std::string s = win32::toUtf8(win32::wideView(text));
  return SetWindowTextA(hwnd, s.c_str());
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  RECT client;
  // The point is in the parent's client coordinates, the same space as the children's rectangles,
  // so it needs no conversion. Outside the client area the answer is null.
  if (!GetClientRect(parent, &client) || !PtInRect(&client, point)) return nullptr;
  for (HWND c : childrenOf(parent)) {
    auto w = find(c);
    // Hidden and disabled children count here, unlike in WindowFromPoint.
    if (w && PtInRect(&w->rect, point)) return c;
  }
  return parent;
}

namespace {
// Goes down to the topmost visible child under a screen point and repeats there; with no such
// child the window itself answers. It takes for granted that the point lies in hwnd.
HWND deepestAt(HWND hwnd, POINT screen) {
  for (HWND c : childrenOf(hwnd)) {
    auto w = find(c);
    if (!w || !(w->style & WS_VISIBLE)) continue;
    RECT r;
    GetWindowRect(c, &r);
    if (!PtInRect(&r, screen)) continue;
    // Static controls without SS_NOTIFY let the point through, as the
    // system's do, and a disabled child answers its parent.
    if (equalsNoCase(w->cls->name, "Static") && !(w->style & SS_NOTIFY)) continue;
    if (w->style & WS_DISABLED) return hwnd;
    return deepestAt(c, screen);
  }
  return hwnd;
}
}  // namespace

HWND WindowFromPoint(POINT point) {
  for (HWND t : childrenOf(nullptr)) {
    auto w = find(t);
    if (!w || !(w->style & WS_VISIBLE)) continue;
    // A top-level rectangle is already in screen coordinates.
    if (PtInRect(&w->rect, point)) return deepestAt(t, point);
  }
  return nullptr;
}

HWND GetDesktopWindow() {
  ensureSystemClasses();
  return tables().desktop;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }
BOOL SetForegroundWindow(HWND hwnd) {
  if (!check(hwnd)) return FALSE;
  // Activation belongs to top-level windows, so a child passes it to its root.
  SetActiveWindow(rootOf(hwnd));
  return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR text) {
  ensureSystemClasses();
  auto cls = className ? findClass(className) : nullptr;
  if (className && !cls) return nullptr;
  for (HWND t : childrenOf(nullptr)) {
    auto w = find(t);
    if (!w) continue;
    // The class records are compared, not their names, so when an application hides a system
    // class, windows of the hidden one do not match.
    if (cls && w->cls != cls) continue;
    // Reads the stored text without sending a message; a null text matches any window.
    if (text && w->text != text) continue;
    return t;
  }
  return nullptr;
}

// ---- state ----

BOOL ShowWindow(HWND hwnd, int command) {
  // The result is the visibility before the call, not success. When nothing changes, no message is
  // sent.
  auto w = check(hwnd);
  if (!w) return FALSE;
  bool wasVisible = (w->style & WS_VISIBLE) != 0;
  // Minimizing is treated as hiding; the other commands just show.
  bool show = command != SW_HIDE && command != SW_MINIMIZE;
  if (show == wasVisible) return wasVisible;
  send(hwnd, WM_SHOWWINDOW, show, 0);
  if (!find(hwnd)) return wasVisible;
  UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
  // Children, the no-activate commands and hiding leave the active window alone.
  if (w->parent || command == SW_SHOWNA || command == SW_SHOWNOACTIVATE || command == SW_SHOWMINNOACTIVE ||
      !show)
    flags |= SWP_NOACTIVATE;
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags);
  if (!show) {
    HWND focus = GetFocus();
    // A hidden window must not keep the focus: a child hands it to its parent, a top-level window
    // gives it up.
    if (focus && isDescendant(hwnd, focus)) SetFocus(w->parent ? w->parent : nullptr);
    if (!w->parent && GetActiveWindow() == hwnd) {
      if (w->owner && IsWindowVisible(w->owner)) SetActiveWindow(w->owner);
    }
  }
  return wasVisible;
}

// Returns whether the window was disabled before, which is FALSE for a window that was enabled.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  auto w = check(hwnd);
  if (!w) return FALSE;
  bool wasDisabled = (w->style & WS_DISABLED) != 0;
  if (wasDisabled == !enable) return wasDisabled;
  if (!enable) {
    // Focus and capture are taken away while the window is still enabled, so it hears of the loss
    // before WM_ENABLE.
    HWND focus = GetFocus();
    if (focus && isDescendant(hwnd, focus)) SetFocus(nullptr);
    if (GetCapture() && isDescendant(hwnd, GetCapture())) ReleaseCapture();
  }
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    if (enable) w->style &= ~WS_DISABLED; else w->style |= WS_DISABLED;
  }
  send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  InvalidateRect(hwnd, nullptr, TRUE);
  return wasDisabled;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(lock());
  auto w = findLocked(hwnd);
  if (!w) return FALSE;
  // Every ancestor must be visible too, so a child with WS_VISIBLE in a hidden window answers
  // FALSE.
  while (w) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    w = w->parent ? findLocked(w->parent) : nullptr;
  }
  return TRUE;
}

// Looks at the window's own flag alone; SetFocus climbs the parents itself.
BOOL IsWindowEnabled(HWND hwnd) {
  auto w = find(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// ---- focus, activation, capture ----

HWND GetFocus() {
  std::lock_guard<std::recursive_mutex> g(lock());
  return tables().focus;
}

HWND SetFocus(HWND hwnd) {
  HWND old = GetFocus();
  if (hwnd) {
    auto w = check(hwnd);
    if (!w) return nullptr;
    // A window in a disabled window cannot take the focus.
    for (HWND h = hwnd; h; h = find(h) ? find(h)->parent : nullptr)
      if (!IsWindowEnabled(h)) return nullptr;
    HWND root = rootOf(hwnd);
    // The focus lives in the active window, so its root is activated first. The handlers may move
    // the focus while that happens, so old is read again.
    if (GetActiveWindow() != root) {
      SetActiveWindow(root);
      old = GetFocus();
    }
    if (!find(hwnd)) return nullptr;
  }
  if (old == hwnd) return old;
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    // Recorded before the messages, so GetFocus answers the new window while the old one handles
    // WM_KILLFOCUS.
    tables().focus = hwnd;
  }
  if (old && find(old)) send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // Someone moved the focus again while the old window lost it.
  if (GetFocus() != hwnd) return old;
  if (hwnd) send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard<std::recursive_mutex> g(lock());
  return tables().active;
}

namespace {
// Shared by SetActiveWindow and clickActivate; how tells the window which of the two it was. The
// old window is told first, then the record changes, then the new window is told.
HWND activate(HWND hwnd, WPARAM how) {
  HWND old = GetActiveWindow();
  if (hwnd) hwnd = rootOf(hwnd);
  // Activating the active window again sends nothing and does not raise it.
  if (old == hwnd) return old;
  if (old && find(old)) {
    send(old, WM_NCACTIVATE, FALSE, 0);
    send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
  }
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    tables().active = hwnd;
    if (hwnd) {
      // An activated window rises to the top of the z-order in the same locked step.
      auto& v = tables().topLevel;
      v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
      v.insert(v.begin(), hwnd);
    }
  }
  if (hwnd) {
    // The window about to take the keyboard focus may realise its own palette first.
    send(hwnd, WM_QUERYNEWPALETTE, 0, 0);
    send(hwnd, WM_NCACTIVATE, TRUE, 0);
    send(hwnd, WM_ACTIVATE, MAKEWPARAM(how, 0), reinterpret_cast<LPARAM>(old));
  } else if (GetFocus()) {
    // With no active window there can be no focus.
    SetFocus(nullptr);
  }
  return old;
}
}  // namespace

HWND SetActiveWindow(HWND hwnd) {
  if (hwnd && !check(hwnd)) return nullptr;
  return activate(hwnd, WA_ACTIVE);
}

namespace win32::ui {
void clickActivate(HWND hwnd) { activate(hwnd, WA_CLICKACTIVE); }
}  // namespace win32::ui

HWND GetCapture() {
  std::lock_guard<std::recursive_mutex> g(lock());
  return tables().capture;
}

HWND SetCapture(HWND hwnd) {
  if (!check(hwnd)) return nullptr;
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    old = tables().capture;
    // Stored before the old holder is told, so its handler already sees the new one.
    tables().capture = hwnd;
  }
  if (old && old != hwnd) send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    old = tables().capture;
    // Cleared before the message, so a handler that releases the capture again finds none and the
    // calls do not repeat.
    tables().capture = nullptr;
  }
  if (old && find(old)) send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

BOOL SetWindowContextHelpId(HWND hwnd, DWORD id) {
  auto w = check(hwnd);
  if (!w) return FALSE;
  w->helpId = id;
  return TRUE;
}

DWORD GetWindowContextHelpId(HWND hwnd) {
  auto w = check(hwnd);
  return w ? w->helpId : 0;
}

// ---- cursors ----

// A cursor that moves tells the window under it (the window holding the
// capture when one does) with WM_MOUSEMOVE, as the mouse would.
BOOL SetCursorPos(int x, int y) {
  bool moved;
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    // Setting the same position posts nothing, so a WM_MOUSEMOVE handler that keeps the cursor in
    // place does not feed itself.
    moved = tables().cursorPos.x != x || tables().cursorPos.y != y;
    tables().cursorPos = POINT{x, y};
  }
  if (!moved) return TRUE;
  const POINT screen{x, y};
  HWND target = GetCapture();
  if (!target) target = WindowFromPoint(screen);
  // With no window under the cursor, or a disabled one, the position is still kept and no message
  // goes out.
  if (!target || !IsWindowEnabled(target)) return TRUE;
  WPARAM keys = 0;
  // GetKeyState is negative while the key is down, because its high bit is set then.
  if (GetKeyState(VK_LBUTTON) < 0) keys |= MK_LBUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) keys |= MK_RBUTTON;
  if (GetKeyState(VK_MBUTTON) < 0) keys |= MK_MBUTTON;
  if (GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
  POINT client = screen;
  ScreenToClient(target, &client);
  // Posted and not sent, so the move takes its turn in the target's queue and SetCursorPos does
  // not wait for the handler.
  PostMessageA(target, WM_MOUSEMOVE, keys, MAKELPARAM(client.x, client.y));
  return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  std::lock_guard<std::recursive_mutex> g(lock());
  *point = tables().cursorPos;
  return TRUE;
}

// Records the cursor and returns the previous one, so a caller can put it back later.
HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::recursive_mutex> g(lock());
  HCURSOR old = tables().cursor;
  tables().cursor = cursor;
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard<std::recursive_mutex> g(lock());
  return tables().cursor;
}
