// A module whose only content is its dialog templates.
#include "win32/module.h"
#include "win32/types.h"
#include "win32/ui/user.h"

VYX_EXPORT int TestDialogsVersion() { return 1; }

namespace {
LRESULT CALLBACK ModuleClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return 0x7E57;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}
}  // namespace

// Registers a window class of this module, its procedure in this module's
// code, as a driver registers its controls' classes; answers its atom.
VYX_EXPORT ATOM TestRegisterModuleClass(const char* name) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ModuleClassProc;
  wc.hInstance = win32::moduleFromAddress(reinterpret_cast<const void*>(&ModuleClassProc));
  wc.lpszClassName = name;
  return RegisterClassA(&wc);
}
