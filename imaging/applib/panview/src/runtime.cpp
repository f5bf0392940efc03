// The runtime operations panview binds, its module-wide state, and the
// library's load and unload: the annotation library is loaded by name when
// panview is loaded and freed when it is unloaded.
#include <cstdlib>

#include "applib/rtops.h"
#include "pan.h"
#include "qorb/rtannot.h"
#include "win32/module.h"

namespace panview {
const Runtime* runtime() { return applib::bindRuntime<Runtime>(); }

ModuleState& state() {
  static ModuleState s;
  return s;
}

int frameWidth() { return GetSystemMetrics(SM_CXFRAME); }
int frameHeight() { return GetSystemMetrics(SM_CYFRAME); }
int captionHeight() { return GetSystemMetrics(SM_CYCAPTION); }
int outerHeight(int client) { return client + 2 * frameHeight() + captionHeight() - (kWindowsNT351 ? 1 : 0); }
int clientHeight(int outer) { return outer - 2 * frameHeight() - captionHeight() + (kWindowsNT351 ? 1 : 0); }

int32_t mulDivRound(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  int64_t n = a * b;
  if (c < 0) {
    n = -n;
    c = -c;
  }
  const int64_t q = n >= 0 ? (n + c / 2) / c : -((-n + c / 2) / c);
  return static_cast<int32_t>(q);
}

}  // namespace panview

// Loads the annotation library (without it annotations are not drawn) and
// frees it again with the window class at unload.
VYX_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  panview::ModuleState& s = panview::state();
  if (reason == DLL_PROCESS_ATTACH) {
    const UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    s.annotLibrary = LoadLibraryA("rtannot");
    SetErrorMode(mode);
    if (s.annotLibrary) {
      s.annotCallback = reinterpret_cast<VyxpOverlayFunction>(GetProcAddress(s.annotLibrary, "VyxAnnotCallback"));
      if (!s.annotCallback) {
        FreeLibrary(s.annotLibrary);
        s.annotLibrary = nullptr;
      }
    }
  } else if (reason == DLL_PROCESS_DETACH) {
    UnregisterClassA("PanWindow", instance);
    if (s.annotLibrary) FreeLibrary(s.annotLibrary);
    s.annotLibrary = nullptr;
    s.annotCallback = nullptr;
  }
  return TRUE;
}
