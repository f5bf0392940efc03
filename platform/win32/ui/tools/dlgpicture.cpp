// dlgpicture: draws the dialogs of a module as PNG pictures, so that each
// dialog of the system can be looked at.
//
//   dlgpicture MODULE DIALOG OUT.png     one dialog (a name or a number)
//   dlgpicture MODULE --all FOLDER       every dialog, as FOLDER/<name>.png
//
// Each dialog is created without an owner, with a procedure that accepts
// WM_INITDIALOG, painted, written and destroyed. The window tree is printed
// after each picture.
//
// A module's own control classes (a driver's custom controls, which the
// driver registers only while its dialogs are open) are not there when the
// module is merely loaded: every class a template names that no one has
// registered gets a stand-in class first, drawn as a framed box with the
// control's window text, so that the dialog's layout can be looked at.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/utf.h"
#include "win32/ui/all.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"
#include "win32/ui/template.h"

namespace {

INT_PTR acceptInit(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

bool isNumber(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// A plain window that holds child dialogs (docked panels and pages).
HWND host() {
  static HWND h = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = "DlgPictureHost";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "DlgPictureHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 900, nullptr, nullptr,
                           nullptr, nullptr);
  }();
  return h;
}

// The stand-in of a control class the module did not register.
LRESULT CALLBACK standInProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_PAINT) return DefWindowProcA(h, msg, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r;
  GetClientRect(h, &r);
  DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
  char text[256] = {};
  GetWindowTextA(h, text, sizeof text);
  InflateRect(&r, -3, -2);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(h, WM_GETFONT, 0, 0)));
  DrawTextA(dc, text, -1, &r, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  EndPaint(h, &ps);
  return 0;
}

// Registers a stand-in for each class of the dialog's controls that is not
// registered.
void standInClasses(HMODULE module, LPCSTR id) {
  HRSRC found = FindResourceA(module, id, MAKEINTRESOURCEA(5));  // RT_DIALOG
  if (!found) return;
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
  if (!data) return;
  const auto dialog = win32::ui::readDialogTemplate(data, SizeofResource(module, found));
  if (!dialog) return;
  for (const win32::ui::DialogItem& item : dialog->items) {
    if (item.cls.isOrdinal || item.cls.text.empty()) continue;
    WNDCLASSA known{};
    if (GetClassInfoA(module, item.cls.text.c_str(), &known) || GetClassInfoA(nullptr, item.cls.text.c_str(), &known))
      continue;
    WNDCLASSA wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = standInProc;
    wc.hInstance = module;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = item.cls.text.c_str();
    RegisterClassA(&wc);
  }
}

// A child dialog (a property page, a docked panel) as a property sheet shows
// it: its template remade without caption and frame, as a child on the
// sheet's page background, inside the host window. A page's template keeps
// the caption its tab shows, which a child window has no room to draw.
HWND childDialog(HMODULE module, LPCSTR id) {
  HRSRC found = FindResourceA(module, id, MAKEINTRESOURCEA(5));  // RT_DIALOG
  const auto* data = found ? static_cast<const uint8_t*>(LockResource(LoadResource(module, found))) : nullptr;
  if (!data) return nullptr;
  auto t = win32::ui::readDialogTemplate(data, SizeofResource(module, found));
  if (!t) return nullptr;
  t->style = (t->style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | WS_DISABLED |
                           DS_MODALFRAME | DS_CENTER | DS_CENTERMOUSE | DS_SYSMODAL | DS_ABSALIGN)) |
             WS_CHILD | DS_CONTROL | DS_3DLOOK;
  t->exStyle |= WS_EX_CONTROLPARENT;
  t->x = t->y = 0;
  const std::vector<uint8_t> remade = win32::ui::writeDialogTemplate(*t);
  return CreateDialogIndirectParamA(module, reinterpret_cast<LPCDLGTEMPLATEA>(remade.data()), host(), acceptInit, 0);
}

bool picture(HMODULE module, const std::string& name, const std::string& out) {
  LPCSTR id = isNumber(name) ? MAKEINTRESOURCEA(std::atoi(name.c_str())) : name.c_str();
  standInClasses(module, id);
  HWND dlg = CreateDialogParamA(module, id, nullptr, acceptInit, 0);
  if (!dlg && GetLastError() == 1406) dlg = childDialog(module, id);
  if (!dlg) {
    std::fprintf(stderr, "dlgpicture: no dialog %s (error %u)\n", name.c_str(), GetLastError());
    return false;
  }
  ShowWindow(dlg, SW_SHOW);
  // The folder is made for the first picture: a module without dialogs
  // leaves none.
  std::error_code made;
  if (const auto folder = std::filesystem::path(out).parent_path(); !folder.empty())
    std::filesystem::create_directories(folder, made);
  bool ok = win32::ui::saveWindowPicture(dlg, out);
  if (ok) {
    RECT r;
    GetWindowRect(dlg, &r);
    std::printf("%s: %ld x %ld\n%s", out.c_str(), static_cast<long>(r.right - r.left),
                static_cast<long>(r.bottom - r.top), win32::ui::windowTree(dlg).c_str());
  } else {
    std::fprintf(stderr, "dlgpicture: cannot write %s\n", out.c_str());
  }
  DestroyWindow(dlg);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: dlgpicture MODULE DIALOG OUT.png | dlgpicture MODULE --all FOLDER\n");
    return 2;
  }
  InitCommonControls();
  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) {
    std::fprintf(stderr, "dlgpicture: cannot load %s (error %u)\n", argv[1], GetLastError());
    return 1;
  }
  int failed = 0;
  if (std::string(argv[2]) == "--all") {
    int count = 0;
    for (const win32::ResourceInfo& r : win32::listResources(module)) {
      if (r.type != u"#5") continue;  // RT_DIALOG
      std::string name = win32::toUtf8(r.name);
      if (!name.empty() && name[0] == '#') name = name.substr(1);
      ++count;
      if (!picture(module, name, (std::filesystem::path(argv[3]) / (name + ".png")).string())) ++failed;
    }
    if (!count) std::printf("%s has no dialogs\n", argv[1]);
  } else {
    failed = picture(module, argv[2], argv[3]) ? 0 : 1;
  }
  FreeLibrary(module);
  return failed ? 1 : 0;
}
