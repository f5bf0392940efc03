// Context help per control: the window a help request concerns, its
// control and context ids, and the WinHelp popup or HTML topic asked for.
// (Kept apart from the help file so that a program that only links the
// driver base does not bring in the dialogs.)
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "sdklib/custctrl.h"
#include "sdklib/dialogs.h"
#include "sdklib/driverbase.h"
#include "sdklib/help.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/msgbox.h"
#include "win32/ui/controls.h"
#include "win32/ui/shell.h"
#include "kitshared.h"

namespace {

using sdkkit::kDevOkCancel;
using sdkkit::kDevYesNoCancel;

constexpr const char* kPanelClass = "SDKDialogPanel";
// The developer switch's bits.
constexpr int32_t kDevContextMenu = 0x10, kDevWmHelp = 0x20;

std::string ClassOf(HWND window) {
  char cls[128] = {};
  if (window) GetClassNameA(window, cls, sizeof cls);
  return cls;
}

// A null window belongs to no class. Case is ignored, as Windows does for class names.
bool IsClass(HWND window, const char* name) { return window && strcasecmp(ClassOf(window).c_str(), name) == 0; }

bool IsGroupBox(HWND window) {
  return IsClass(window, "button") && (static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE)) & 7u) == 7u;
}

}  // namespace

// --- Context help ----------------------------------------------------------------------

HWND SDKHelpC::GetHelpTarget(HWND window) {
  // Climbs from the window through its parents to the first value control, so that a child inside
  // a composite control gets that control's help. A panel or a window with a dialog frame ends the
  // climb, and the window asked about is then returned unchanged.
  for (HWND w = window; w; w = GetParent(w)) {
    if (IsClass(w, kPanelClass) || (static_cast<uint32_t>(GetWindowLongA(w, GWL_STYLE)) & WS_DLGFRAME)) break;
    if (ClassKind(ClassOf(w).c_str()) == SDK_HELPKIND_VALUE) return w;
  }
  return window;
}

HWND SDKHelpC::ResolveGroupBox(HWND window, POINT point) {
  if (!IsGroupBox(window)) return window;
  RECT box{};
  GetWindowRect(window, &box);
  // Siblings after the box in Z order are taken as its contents as long as they lie wholly inside
  // it; the first one that sticks out ends the search. With a box from 10 to 200 across, a control
  // reaching 210 stops it. point is in screen coordinates, like the rectangles.
  for (HWND next = GetWindow(window, GW_HWNDNEXT); next; next = GetWindow(next, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(next, &r);
    if (r.left < box.left || r.top < box.top || r.right > box.right || r.bottom > box.bottom) break;
    if (PtInRect(&r, point)) return next;
  }
  return window;
}

// The window is passed by reference: a label or group box without a context id of its own hands
// over to the next sibling that is neither, and the caller goes on with that one. If none follows,
// window stays as it is. A panel gives -1, which the caller takes as no control.
int32_t SDKHelpC::GetControlId(HWND& window) {
  if (IsClass(window, kPanelClass)) return -1;
  if ((IsClass(window, "static") || IsGroupBox(window)) && GetWindowContextHelpId(window) == 0) {
    for (HWND next = GetWindow(window, GW_HWNDNEXT); next; next = GetWindow(next, GW_HWNDNEXT)) {
      if (IsClass(next, "static") || IsGroupBox(next)) continue;
      window = next;
      break;
    }
  }
  return GetDlgCtrlID(window);
}

// The tag's help id comes first; the window's own id stands in when the tag has 0. name, if given,
// must hold 260 bytes and is emptied at the start, so it can be read for controls without a tag
// too.
uint32_t SDKHelpC::GetContextId(HWND window, char* name) {
  if (name) name[0] = 0;
  if (ClassKind(ClassOf(window).c_str()) == SDK_HELPKIND_VALUE) {
    // A value control keeps its control object in its user data.
    auto* control = reinterpret_cast<SDKCustCtrlC*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (control && control->m_pTag) {
      if (name) SDKCopyString(name, control->m_pTag->GetName(), 260);
      const uint32_t id = control->m_pTag->GetHelpId();
      return id ? id : GetWindowContextHelpId(window);
    }
  }
  return GetWindowContextHelpId(window);
}

// A result of 1 means that the request went to ShowContextHelp, even if that shows nothing.
int32_t SDKHelpC::HandleHelpMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_bEnabled || (message != WM_HELP && message != WM_CONTEXTMENU)) return 0;
  auto* params = reinterpret_cast<SDKDlgParamsC*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  if (!params) return 0;
  POINT point{};
  HWND target = nullptr;
  if (message == WM_CONTEXTMENU) {
    point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    HWND clicked = reinterpret_cast<HWND>(wParam);
    if (IsClass(clicked, kPanelClass)) {
      POINT inside = point;
      // ChildWindowFromPoint takes client coordinates, while ResolveGroupBox needs screen ones, so
      // a copy is converted and point is left alone.
      ScreenToClient(clicked, &inside);
      HWND child = ChildWindowFromPoint(clicked, inside);
      target = child && child != clicked ? ResolveGroupBox(child, point) : nullptr;
    } else {
      target = clicked;
    }
  }
  if (!target || target == dialog) {
    if (message == WM_HELP) {
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      if (!info) return 0;
      point = info->MousePos;
      target = reinterpret_cast<HWND>(info->hItemHandle);
    } else {
      POINT inside = point;
      ScreenToClient(dialog, &inside);
      target = ChildWindowFromPoint(dialog, inside);
      // The dialog itself comes back when the point hits none of its children; that counts as no
      // target.
      if (target == dialog) target = nullptr;
    }
  }
  if (target) target = ResolveGroupBox(GetHelpTarget(target), point);

  char tagName[260] = {};
  // GetControlId must run before GetContextId, since it may move target from a label to the
  // control behind it.
  const int32_t controlId = target ? GetControlId(target) : -1;
  const uint32_t contextId = target ? GetContextId(target, tagName) : 0;
  if (!target || controlId == -1) return static_cast<int32_t>(contextId);
  const int32_t devMode = SDKGetSettingInt("Scanner", "SDKHelp.DevMode", 0);
  if (contextId == 0) {
    if (devMode) MessageBeep(0);
    return 0;
  }
  // WinHelp reads pairs of control id and context id up to a pair of zeros.
  const uint32_t pairs[4] = {static_cast<uint32_t>(controlId), contextId, 0, 0};
  UINT style = WM_HELP;
  if (devMode) {
    char text[768];
    std::snprintf(text, sizeof text, "%s\n%s\nhwnd     : 0x%08x\n\nControlID: %d\n\nContextID: 0x%x (%d)\n\n",
                  m_pHelpFile ? m_pHelpFile : "Simulating help file", tagName,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(target)), static_cast<int>(controlId),
                  static_cast<unsigned>(contextId), static_cast<int>(contextId));
    text[255] = 0;  // the description is at most 255 characters
    if (devMode & kDevYesNoCancel) {
      std::strncat(text, "Yes = help style = WM_CONTEXTMENU\nNo = help style = WM_HELP\nCancel = don't show help",
                   sizeof text - std::strlen(text) - 1);
      const int answer = MessageBoxA(dialog, text, "SDKHelp", MB_YESNOCANCEL | MB_ICONINFORMATION);
      if (answer == IDCANCEL) return 0;
      style = answer == IDYES ? WM_CONTEXTMENU : WM_HELP;
    } else {
      // With both bits set the WM_HELP style wins, being tested last.
      if (devMode & kDevContextMenu) style = WM_CONTEXTMENU;
      if (devMode & kDevWmHelp) style = WM_HELP;
      if ((devMode & kDevOkCancel) &&
          MessageBoxA(dialog, text, "SDKHelp", MB_OKCANCEL | MB_ICONINFORMATION) == IDCANCEL)
        return 0;
    }
  }
  ShowContextHelp(dialog, target, style, pairs);
  return 1;
}

void SDKHelpC::ShowContextHelp(HWND dialog, HWND target, UINT style, const uint32_t* pairs) {
  // With a merely simulated help file there is no path, so the developer's box may appear but no
  // help follows.
  if (!m_pHelpFile) return;
  // With both an HTML help file and the WinHelp style a request shows
  // nothing: neither form of help can serve it.
  if ((m_dwFlags & SDK_HELP_HTML) && (m_dwFlags & SDK_HELP_WINHELP)) return;
  if (!(m_dwFlags & SDK_HELP_HTML)) {
    WinHelpA(target, m_pHelpFile, style == WM_HELP ? HELP_WM_HELP : HELP_CONTEXTMENU,
             reinterpret_cast<ULONG_PTR>(pairs));
    return;
  }
  auto* params = reinterpret_cast<SDKDlgParamsC*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  if (!params || !params->m_hSheet || !params->m_pDriver) return;
  const char* topic = nullptr;
  // The topic is the panel's name when the control sits directly on a panel, otherwise the
  // template name of the selected sheet page. Without either, nothing is shown.
  HWND parent = target ? GetParent(target) : nullptr;
  if (IsClass(parent, kPanelClass)) {
    // The panel keeps its name in its second pointer-sized window word.
    topic = reinterpret_cast<const char*>(GetWindowLongPtrA(parent, sizeof(LONG_PTR)));
  } else if (const PROPSHEETPAGEA* page = SDKSelectedSheetPage(params->m_hSheet)) {
    topic = page->pszTemplate;
  }
  if (!topic) return;
  params->m_pDriver->ShowHelp(dialog, topic);
}
