// Fixed system values: metrics, colours, the monitor, the work area; menus;
// the standard cursors and icons.
#include <mutex>

#include "internal.h"
#include "win32/errors.h"

namespace win32::ui {
// Describes one fixed screen of 1280 by 1024 and keeps menus in a table shared by the whole
// process. A menu handle is a key into that table, not a pointer; the menu functions look it up
// under the table's lock, so a stale handle fails cleanly instead of reaching freed memory. A
// tracked pop-up menu runs a message loop on the calling thread. Its choice comes from
// choosePopupItem, which fills in the newest tracking entry and posts a message to wake the loop.
// Cursors and icons come from the system set or from a module's resources.
HBRUSH stockSysBrush(int index, COLORREF color);
HICON systemIcon(int ordinal, int size);
HICON sharedIconResource(HINSTANCE instance, LPCSTR name, bool cursor);
}  // namespace win32::ui

using namespace win32::ui;

namespace {
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// Taken off the bottom of the screen: the work area is 1024 - 40 = 984 high.
constexpr int kTaskBar = 40;

// The classic colour scheme.
constexpr COLORREF kColours[31] = {
    RGB(212, 208, 200), RGB(58, 110, 165), RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(0, 0, 0),      RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),  RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),   RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(181, 181, 181), RGB(0, 0, 128),    RGB(166, 202, 240), RGB(192, 192, 192), RGB(49, 106, 197),
    RGB(212, 208, 200)};

// A made-up handle that is compared but not dereferenced.
HMONITOR const kMonitor = reinterpret_cast<HMONITOR>(uintptr_t{0x00010001});

// One entry of a menu; its position is its index in the menu's vector.
struct MenuItem {
  UINT flags;
  // The command id, or the sub-menu's handle when flags has MF_POPUP. Code that compares ids or
  // returns them must keep the two cases apart.
  UINT_PTR id;
  std::string text;
};
struct Menus {
  // Guards the map and next. It is not recursive, so no menu function may be called while it is
  // held.
  std::mutex mutex;
  std::map<uintptr_t, std::vector<MenuItem>> menus;
  // Rises by 4 for each menu and is not wound back, so the handle of a destroyed menu is not given
  // out again.
  uintptr_t next = 0x00300004;
};
// The table is allocated once and not freed, so it still works for code that runs during static
// destruction at exit.
Menus& menus() {
  static Menus* m = new Menus;
  return *m;
}

}  // namespace

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: case SM_CXVIRTUALSCREEN: case SM_CXMAXTRACK: case SM_CXMAXIMIZED: return kScreenWidth;
    case SM_CYSCREEN: case SM_CYVIRTUALSCREEN: case SM_CYMAXTRACK: return kScreenHeight;
    case SM_CYMAXIMIZED: return kScreenHeight - kTaskBar;
    case SM_CXFULLSCREEN: return kScreenWidth;
    // The client height of a maximised window: 1024 - 40 for the task bar - 19 for the caption =
    // 965.
    case SM_CYFULLSCREEN: return kScreenHeight - kTaskBar - 19;
    case SM_XVIRTUALSCREEN: case SM_YVIRTUALSCREEN: return 0;
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: return 17;
    case SM_CYVTHUMB: case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 19;
    case SM_CYMENU: return 19;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CXSIZE: case SM_CYSIZE: return 18;
    case SM_CXMIN: case SM_CXMINTRACK: return 112;
    case SM_CYMIN: case SM_CYMINTRACK: return 27;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    case SM_CMONITORS: return 1;
    // An unlisted metric gives 0, which a caller cannot tell from a true 0 such as the virtual
    // screen's origin.
    default: return 0;
  }
}

// An index outside 0 to 30 gives 0, the same value as black. GetSysColorBrush answers null there,
// so it can be used to test whether an index exists.
DWORD GetSysColor(int index) { return index >= 0 && index < 31 ? kColours[index] : 0; }

HBRUSH GetSysColorBrush(int index) {
  return index >= 0 && index < 31 ? stockSysBrush(index, kColours[index]) : nullptr;
}

// Answers just the work area, written to value as a RECT. Other actions, and a null value, fail
// with ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoA(UINT action, UINT, PVOID value, UINT) {
  if (action == SPI_GETWORKAREA && value) {
    *static_cast<RECT*>(value) = RECT{0, 0, kScreenWidth, kScreenHeight - kTaskBar};
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  // An invalid window still gets the screen unless the caller asked for null.
  if (!IsWindow(hwnd) && flags == MONITOR_DEFAULTTONULL) return nullptr;
  return kMonitor;  // one screen
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  // The right and bottom edges lie outside: x = 1279 is on the screen, x = 1280 is not.
  bool inside = point.x >= 0 && point.y >= 0 && point.x < kScreenWidth && point.y < kScreenHeight;
  return inside || flags != MONITOR_DEFAULTTONULL ? kMonitor : nullptr;
}

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
  // The caller must set cbSize first. A larger structure is accepted too, but just the MONITORINFO
  // fields are written.
  if (monitor != kMonitor || !info || info->cbSize < sizeof(MONITORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->rcMonitor = RECT{0, 0, kScreenWidth, kScreenHeight};
  info->rcWork = RECT{0, 0, kScreenWidth, kScreenHeight - kTaskBar};
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

// ---- menus ----

HMENU CreatePopupMenu() {
  std::lock_guard<std::mutex> g(menus().mutex);
  uintptr_t id = menus().next;
  menus().next += 4;
  // Indexing the map creates the empty entry. Without it the new handle would be unknown to
  // AppendMenuA.
  menus().menus[id];
  return reinterpret_cast<HMENU>(id);
}

// FALSE for a handle that is unknown or already destroyed.
BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::mutex> g(menus().mutex);
  return menus().menus.erase(reinterpret_cast<uintptr_t>(menu)) ? TRUE : FALSE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  auto w = check(hwnd);
  if (!w) return nullptr;
  // Reverting drops the window's own copy and answers null; the next call without revert builds
  // the standard menu afresh.
  if (revert) {
    if (w->sysMenu) DestroyMenu(w->sysMenu);
    w->sysMenu = nullptr;
    return nullptr;
  }
  // Built on first request and kept with the window, so later calls return the same handle along
  // with the changes made to it. The lock is not held here because CreatePopupMenu and AppendMenuA
  // take it themselves.
  if (!w->sysMenu) {
    w->sysMenu = CreatePopupMenu();
    // The standard items of a window menu.
    AppendMenuA(w->sysMenu, MF_STRING, SC_RESTORE, "&Restore");
    AppendMenuA(w->sysMenu, MF_STRING, SC_MOVE, "&Move");
    AppendMenuA(w->sysMenu, MF_STRING, SC_SIZE, "&Size");
    AppendMenuA(w->sysMenu, MF_STRING, SC_MINIMIZE, "Mi&nimize");
    AppendMenuA(w->sysMenu, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    AppendMenuA(w->sysMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(w->sysMenu, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  }
  return w->sysMenu;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
  std::lock_guard<std::mutex> g(menus().mutex);
  auto it = menus().menus.find(reinterpret_cast<uintptr_t>(menu));
  if (it == menus().menus.end()) {
    SetLastError(1401);  // ERROR_INVALID_MENU_HANDLE
    return FALSE;
  }
  // A separator keeps no text even if some was passed, and null text is stored as empty.
  it->second.push_back(MenuItem{flags, id, (text && !(flags & MF_SEPARATOR)) ? text : ""});
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::mutex> g(menus().mutex);
  auto it = menus().menus.find(reinterpret_cast<uintptr_t>(menu));
  if (it == menus().menus.end()) return FALSE;
  auto& items = it->second;
  if (flags & MF_BYPOSITION) {
    // item is unsigned, so a position passed as -1 becomes huge and is refused here too.
    if (item >= items.size()) return FALSE;
    items.erase(items.begin() + item);
    return TRUE;
  }
  // By id, the first match in this menu goes and sub-menus are not searched. Separators are
  // skipped, as their id is often 0. The items after the removed one move up a position.
  for (auto i = items.begin(); i != items.end(); ++i)
    if (i->id == item && !(i->flags & MF_SEPARATOR)) {
      items.erase(i);
      return TRUE;
    }
  return FALSE;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::mutex> g(menus().mutex);
  auto it = menus().menus.find(reinterpret_cast<uintptr_t>(menu));
  // -1 marks an unknown menu, 0 an empty one.
  return it == menus().menus.end() ? -1 : static_cast<int>(it->second.size());
}

// Returns the item's previous grayed and disabled bits, or -1 when the menu or item is not found.
// 0 therefore means that it was enabled, not that the call failed.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::mutex> g(menus().mutex);
  auto it = menus().menus.find(reinterpret_cast<uintptr_t>(menu));
  if (it == menus().menus.end()) return -1;
  auto& items = it->second;
  for (size_t i = 0; i < items.size(); ++i) {
    bool match = (flags & MF_BYPOSITION) ? i == item : items[i].id == item;
    if (!match) continue;
    UINT old = items[i].flags & (MF_GRAYED | MF_DISABLED);
    // MF_ENABLED is 0, so enabling works by clearing both bits and setting neither. The mask keeps
    // MF_BYPOSITION and other bits of the request out of the stored flags.
    items[i].flags = (items[i].flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(old);
  }
  return -1;
}

// Returns the previous MF_CHECKED bit, or -1 when nothing matches. A separator is passed over by
// id but can be reached by position.
BOOL CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::mutex> g(menus().mutex);
  auto it = menus().menus.find(reinterpret_cast<uintptr_t>(menu));
  if (it == menus().menus.end()) return -1;
  auto& items = it->second;
  for (size_t i = 0; i < items.size(); ++i) {
    bool match = (flags & MF_BYPOSITION) ? i == item : items[i].id == item && !(items[i].flags & MF_SEPARATOR);
    if (!match) continue;
    DWORD old = items[i].flags & MF_CHECKED;
    items[i].flags = (items[i].flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return static_cast<BOOL>(old);
  }
  return -1;
}

// An enabled, unchecked text item gives 0, so test for not found by comparing with -1 and not by
// looking at single bits, which are all set in -1.
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::mutex> g(menus().mutex);
  auto it = menus().menus.find(reinterpret_cast<uintptr_t>(menu));
  if (it == menus().menus.end()) return static_cast<UINT>(-1);
  auto& items = it->second;
  for (size_t i = 0; i < items.size(); ++i) {
    bool match = (flags & MF_BYPOSITION) ? i == item : items[i].id == item && !(items[i].flags & MF_SEPARATOR);
    if (match) return items[i].flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
  }
  return static_cast<UINT>(-1);
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard<std::mutex> g(menus().mutex);
  auto it = menus().menus.find(reinterpret_cast<uintptr_t>(menu));
  if (it == menus().menus.end() || position < 0 || static_cast<size_t>(position) >= it->second.size())
    return static_cast<UINT>(-1);
  const MenuItem& i = it->second[static_cast<size_t>(position)];
  // A sub-menu entry has no command id; returning its id field would leak a handle cut to 32 bits.
  return (i.flags & MF_POPUP) ? static_cast<UINT>(-1) : static_cast<UINT>(i.id);
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard<std::mutex> g(menus().mutex);
  auto it = menus().menus.find(reinterpret_cast<uintptr_t>(menu));
  if (it == menus().menus.end() || position < 0 || static_cast<size_t>(position) >= it->second.size())
    return nullptr;
  const MenuItem& i = it->second[static_cast<size_t>(position)];
  return (i.flags & MF_POPUP) ? reinterpret_cast<HMENU>(i.id) : nullptr;
}

// ---- pop-up menus ----

namespace {

// The pop-up menu being tracked on a thread, and what the user chose.
struct MenuTracking {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  // Ends the tracking loop. It is separate from chosen because dismissing the menu leaves chosen
  // at 0.
  bool done = false;
  UINT chosen = 0;
};
// Guards the list of tracked menus. choosePopupItem holds it while findCommand takes the table's
// lock, so code that holds the table's lock must not take this one.
std::mutex g_menuLock;
// Points to locals of running TrackPopupMenuEx calls, so an entry must be removed before its call
// ends. The last one is the menu opened most recently.
std::vector<MenuTracking*> g_menuTracking;

// A command item of a menu or of its sub-menus, by id: its flags.
bool findCommand(HMENU menu, UINT id, UINT* flags, int depth = 0) {
  // Bounds the recursion, so a menu that contains itself cannot recurse without end. The top menu
  // and eight levels below it are searched.
  if (depth > 8) return false;
  // Works on a copy, because the recursive call takes the same lock and would deadlock if it were
  // still held.
  std::vector<MenuItem> items;
  {
    std::lock_guard<std::mutex> g(menus().mutex);
    auto it = menus().menus.find(reinterpret_cast<uintptr_t>(menu));
    if (it == menus().menus.end()) return false;
    items = it->second;
  }
  for (auto& i : items) {
    if (i.flags & MF_SEPARATOR) continue;
    // Here id is a sub-menu's handle, so it is searched and not compared with the wanted command.
    if (i.flags & MF_POPUP) {
      if (findCommand(reinterpret_cast<HMENU>(i.id), id, flags, depth + 1)) return true;
    } else if (i.id == id) {
      *flags = i.flags;
      return true;
    }
  }
  return false;
}

}  // namespace

namespace win32::ui {

// The driver's choice in the open pop-up menu: an enabled item's id, or 0 to
// dismiss it. False with a reason when no menu is open or the item cannot be chosen.
bool choosePopupItem(UINT id, std::string* why) {
  std::lock_guard<std::mutex> g(g_menuLock);
  if (g_menuTracking.empty()) {
    *why = "no pop-up menu is open";
    return false;
  }
  MenuTracking* t = g_menuTracking.back();
  // 0 skips the checks, since dismissing needs no item.
  if (id != 0) {
    UINT flags = 0;
    if (!findCommand(t->menu, id, &flags)) {
      *why = "the open pop-up menu has no item " + std::to_string(id);
      return false;
    }
    if (flags & (MF_GRAYED | MF_DISABLED)) {
      *why = "item " + std::to_string(id) + " of the open pop-up menu is disabled";
      return false;
    }
  }
  t->chosen = id;
  t->done = true;
  // The loop may be blocked in GetMessageA. WM_NULL asks nothing of the owner, but its arrival
  // makes the loop test done again.
  PostMessageA(t->owner, WM_NULL, 0, 0);
  return true;
}

}  // namespace win32::ui

// Blocks until an item is chosen, the menu is dismissed, the owner window is gone or the message
// loop ends. The position is ignored, as nothing is drawn.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int, int, HWND owner, LPTPMPARAMS) {
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> g(menus().mutex);
    if (!menus().menus.count(reinterpret_cast<uintptr_t>(menu))) {
      SetLastError(1401);  // ERROR_INVALID_MENU_HANDLE
      return FALSE;
    }
  }
  if (!(flags & TPM_NONOTIFY)) {
    // Sent before the menu counts as open, so the owner can add, check or gray items before a
    // choice is tested against them. No lock is held, so its handler can call the menu functions.
    send(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  }
  MenuTracking t;
  t.menu = menu;
  t.owner = owner;
  {
    std::lock_guard<std::mutex> g(g_menuLock);
    g_menuTracking.push_back(&t);
  }
  // The menu's own loop: messages go on being dispatched until the user
  // chooses an item or dismisses the menu.
  ModalLoop modal;
  try {
    while (!t.done && IsWindow(owner)) {
      MSG m;
      BOOL got = GetMessageA(&m, nullptr, 0, 0);
      if (got == 0) {
        // WM_QUIT was taken by this inner loop, so it is posted again with its exit code for the
        // loop outside, which would otherwise not end.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      if (got == -1) break;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  } catch (...) {
    // An exception from a window procedure passes through here. The entry points at t, so it must
    // leave the list before the stack unwinds.
    std::lock_guard<std::mutex> g(g_menuLock);
    g_menuTracking.erase(std::remove(g_menuTracking.begin(), g_menuTracking.end(), &t), g_menuTracking.end());
    throw;
  }
  {
    std::lock_guard<std::mutex> g(g_menuLock);
    g_menuTracking.erase(std::remove(g_menuTracking.begin(), g_menuTracking.end(), &t), g_menuTracking.end());
  }
  // With TPM_RETURNCMD the result is the chosen id, 0 if there was none, and no WM_COMMAND is
  // posted.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(t.chosen);
  // The owner is tested again because a handler may have destroyed it during the loop. The command
  // is posted, so it is handled after this call returns.
  if (t.chosen && !(flags & TPM_NONOTIFY) && IsWindow(owner))
    PostMessageA(owner, WM_COMMAND, MAKEWPARAM(t.chosen, 0), 0);
  return t.chosen ? TRUE : FALSE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

namespace win32::ui {
// The items of a menu as (id, text, flags) for the test driver.
bool menuItem(HMENU menu, UINT_PTR id, std::string* text, UINT* flags) {
  // Looks at this menu alone, not at its sub-menus as findCommand does. Either output pointer may
  // be null when the caller does not need it.
  std::lock_guard<std::mutex> g(menus().mutex);
  auto it = menus().menus.find(reinterpret_cast<uintptr_t>(menu));
  if (it == menus().menus.end()) return false;
  for (auto& i : it->second)
    if (i.id == id && !(i.flags & MF_SEPARATOR)) {
      if (text) *text = i.text;
      if (flags) *flags = i.flags;
      return true;
    }
  return false;
}
}  // namespace win32::ui

// ---- standard cursors and icons ----

// The standard ones come without a module; a module's own are found in its
// resources (the same handle each time, as Windows shares them). A missing
// resource answers null with the resource functions' last error.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  // A small integer in place of a name pointer is a resource id; it must be tested before name is
  // used as a string.
  if (!instance && IS_INTRESOURCE(name)) {
    int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
    if ((id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651)) return systemIcon(id, 32);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return sharedIconResource(instance, name, true);
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (!instance && IS_INTRESOURCE(name)) {
    int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
    // Standard icons and cursors share numbers from 32512 on. Adding 1000 keeps them apart in
    // systemIcon: icon 32512 is asked for as 33512, while cursor 32512 stays as it is.
    if (id >= 32512 && id <= 32518) return systemIcon(id + 1000, 32);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return sharedIconResource(instance, name, false);
}
