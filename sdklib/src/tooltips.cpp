// The tooltip manager of the process, the common-controls initialisation,
// and the driver's answer to a tooltip's text request.
#include "sdklib/tooltips.h"

#include <cstring>
#include <strings.h>

#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "kitshared.h"

namespace {

using sdkkit::ClassIs;

// One manager per process (the dialogs of one driver run at a time).
struct TooltipManager {
  // Keeps a stack of tooltip levels, one per open dialog, and supplies the tips' texts when they
  // are asked for. SDKInitCommonControls must succeed first, since the library handle doubles as
  // the enabled flag. OpenLevel pushes a level, creates its tooltip window and offers the dialog's
  // children to the callback; CloseLevelOf takes it down again. A single message hook serves the
  // whole stack and relays mouse messages to the top level. The levels belong to the manager and
  // are deleted by PopLevel.
  HMODULE library = nullptr;
  SDKTooltipLevelC* levels[SDKTooltips::kMaxLevels] = {};
  int32_t count = 0;
  HHOOK hook = nullptr;
  SDKAddToolCallback callback = &SDKTooltips::AddToolDefault;
};
TooltipManager manager;

HINSTANCE KitInstance() { return win32::moduleFromAddress(reinterpret_cast<const void*>(&KitInstance)); }

// Relays the mouse messages of the top level's controls to its tooltip (the
// double click is not a tooltip's business).
LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  SDKTooltipLevelC* top = SDKTooltips::TopLevel();
  if (code >= 0 && msg && top && top->tooltip && top->active && top->dialog && msg->message >= WM_MOUSEMOVE &&
      msg->message <= WM_RBUTTONUP && msg->message != WM_LBUTTONDBLCLK && IsChild(top->dialog, msg->hwnd))
    SendMessageA(top->tooltip, TTM_RELAYEVENT, 0, lParam);
  // The message is passed on whether or not it was relayed, so other hooks on the thread still see
  // it.
  return CallNextHookEx(manager.hook, code, wParam, lParam);
}

BOOL CALLBACK OfferChild(HWND child, LPARAM level) {
  // Answering TRUE keeps the enumeration going, whatever the callback returned.
  if (manager.callback) manager.callback(child, reinterpret_cast<SDKTooltipLevelC*>(level));
  return TRUE;
}

}  // namespace

bool SDKInitCommonControls() {
  if (manager.library) return true;
  HMODULE library = LoadLibraryA("COMCTL32.DLL");
  if (!library) return false;
  typedef BOOL (*InitEx)(const INITCOMMONCONTROLSEX*);
  typedef void (*Init)();
  // Both functions are looked up at run time, so a library without the newer one still works
  // through the older call.
  auto initEx = reinterpret_cast<InitEx>(GetProcAddress(library, "InitCommonControlsEx"));
  auto init = reinterpret_cast<Init>(GetProcAddress(library, "InitCommonControls"));
  bool ok = false;
  if (initEx) {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_TAB_CLASSES;
    ok = initEx(&icc) == 1;
  } else if (init) {
    init();
    ok = true;
  }
  if (!ok) {
    // The handle is stored only on success. After a failure Enabled stays false and a later call
    // tries again.
    FreeLibrary(library);
    return false;
  }
  manager.library = library;
  return true;
}

SDKAddToolCallback SDKTooltips::SetAddToolCallback(SDKAddToolCallback callback) {
  const SDKAddToolCallback previous = manager.callback;
  // Null restores the default. The former callback is returned so that a caller can put it back.
  manager.callback = callback ? callback : &SDKTooltips::AddToolDefault;
  return previous;
}

// Returns the new depth, or 0 when the stack is full. The level has no window until
// CreateForDialog fills it in.
int32_t SDKTooltips::PushLevel() {
  if (manager.count >= kMaxLevels) return 0;
  auto* level = new SDKTooltipLevelC;
  level->active = 1;
  manager.levels[manager.count++] = level;
  return manager.count;
}

int32_t SDKTooltips::CreateForDialog(HWND dialog, SDKDriverBaseC* driver, uint8_t active) {
  SDKTooltipLevelC* level = TopLevel();
  if (!level || !manager.library) return 0;
  level->active = active;
  level->dialog = dialog;
  level->driver = driver;
  level->tooltip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, KitInstance(), nullptr);
  // A failure here or at the hook leaves the level on the stack; OpenLevel pops it.
  if (!level->tooltip) return 0;
  EnumChildWindows(dialog, OfferChild, reinterpret_cast<LPARAM>(level));
  // The first level installs the hook, for the calling thread alone. Nested levels need none of
  // their own, because the hook looks up the top level at each message.
  if (manager.count == 1 && !manager.hook) {
    manager.hook = SetWindowsHookExA(WH_GETMESSAGE, GetMessageHook, nullptr, GetCurrentThreadId());
    if (!manager.hook) return 0;
  }
  return 1;
}

// Returns the depth before the pop, so 0 means that the stack was already empty. Terminate's loop
// relies on this.
int32_t SDKTooltips::PopLevel() {
  if (manager.count == 0) return 0;
  const int32_t former = manager.count;
  SDKTooltipLevelC* level = manager.levels[--manager.count];
  manager.levels[manager.count] = nullptr;
  // The dialog owns the tooltip window, and Windows destroys owned windows with their owner, so
  // the window may be gone already.
  if (level->tooltip && IsWindow(level->tooltip)) DestroyWindow(level->tooltip);
  delete level;
  if (manager.count == 0 && manager.hook) {
    UnhookWindowsHookEx(manager.hook);
    manager.hook = nullptr;
  }
  return former;
}

void SDKTooltips::Terminate() {
  while (PopLevel() > 0) {
  }
  // The levels go first, because their windows use a class of this library.
  if (manager.library) FreeLibrary(manager.library);
  manager.library = nullptr;
}

bool SDKTooltips::Enabled() { return manager.library != nullptr; }

int32_t SDKTooltips::LevelCount() { return manager.count; }

SDKTooltipLevelC* SDKTooltips::TopLevel() { return manager.count > 0 ? manager.levels[manager.count - 1] : nullptr; }

int32_t SDKTooltips::AddToolDefault(HWND child, SDKTooltipLevelC* level) {
  // Static texts get no tip. The answer is 1 even for a child that is skipped.
  if (!child || !level || !level->tooltip || ClassIs(child, "STATIC")) return 1;
  AddTool(level, child);
  return 1;
}

void SDKTooltips::AddTool(SDKTooltipLevelC* level, HWND child, const RECT* rect) {
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = level->dialog;
  tool.uId = reinterpret_cast<UINT_PTR>(child);
  // No text is stored with the tool: the tooltip asks for it with a notification, which
  // OnToolTipText answers.
  tool.lpszText = LPSTR_TEXTCALLBACKA;
  // For a tool named by its window the control does not use the rectangle. OnToolTipText reads its
  // right edge as the widest tip allowed.
  if (rect) tool.rect = *rect;
  SendMessageA(level->tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void SDKTooltips::OpenLevel(HWND dialog, SDKDriverBaseC* driver) {
  if (!Enabled()) return;
  if (PushLevel() == 0) return;
  if (CreateForDialog(dialog, driver, 1) != 1) PopLevel();
}

void SDKTooltips::CloseLevelOf(HWND dialog) {
  SDKTooltipLevelC* top = TopLevel();
  // Closing a dialog that is not on top changes nothing, so an outer dialog cannot remove the
  // level of an inner one.
  if (top && dialog && top->dialog == dialog) PopLevel();
}

// --- The driver's answer --------------------------------------------------------------------

int32_t SDKDriverBaseC::OnToolTipText(NMHDR* notice) {
  if (!notice || notice->code != TTN_GETDISPINFOA) return 0;
  auto* request = reinterpret_cast<NMTTDISPINFOA*>(notice);
  // The answer is emptied first, so a control without a text shows no tip.
  request->lpszText = nullptr;
  request->szText[0] = 0;
  request->hinst = nullptr;
  SDKTooltipLevelC* top = SDKTooltips::TopLevel();
  // AddTool registered the window handle as the tool's id, so the id in the notice is the control
  // itself.
  HWND control = reinterpret_cast<HWND>(notice->idFrom);
  if (top && top->tooltip) {
    char text[80] = {};
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = top->dialog;
    tool.uId = notice->idFrom;
    tool.lpszText = text;
    if (SendMessageA(top->tooltip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool)) && tool.rect.right > 0)
      SendMessageA(top->tooltip, TTM_SETMAXTIPWIDTH, 0, tool.rect.right);
  }
  char text[1024] = {};
  // The tip is the string resource whose number equals the control's id.
  int32_t length = LoadString(static_cast<uint32_t>(GetDlgCtrlID(control)), text, sizeof text);
  // The inner combo box of a custom control shows the control's tip.
  if (length <= 0 && ClassIs(control, "ComboBox") && GetParent(control))
    length = LoadString(static_cast<uint32_t>(GetDlgCtrlID(GetParent(control))), text, sizeof text);
  if (length <= 0 || !text[0]) return 0;
  // The tooltip reads the text after this method has returned, so the local array cannot hold it.
  char* shown = SDKNextTextBuffer();
  SDKLocalise(text, shown, 1024);
  request->lpszText = shown;
  request->hinst = GetResourceInstance();
  return 0;
}
