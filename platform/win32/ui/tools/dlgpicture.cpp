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
// A driver module (one that exports the kit's SDKDriverDialogState) is
// drawn with its driver started: the driver the runtime selects (VYX_DRIVER,
// e.g. drvbase, which hands the scanner its settings name over to drvcore)
// is opened through rtdispatch2 as an application opens it, then the
// module's dialog state is entered as each of its dialogs enters it, which
// registers its control classes and makes it the current driver, so that
// the templates' controls are the driver's own, bound to its tags, with
// their real texts. The state is left and the driver closed after the last
// picture. A message box shown meanwhile is printed on the standard error.
//
// Any other class a template names that no one has registered (a module
// that is no driver, or a driver that could not be started, which is said
// once on the standard error) gets a stand-in class first, drawn as a framed
// box with the control's window text, so that the dialog's layout can still
// be looked at.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "qorb/vyx.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/msgbox.h"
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

// A dialog from its template remade: as a child dialog (a property page, a
// docked panel) as a property sheet shows it, without caption and frame, on
// the sheet's page background inside the host window (a page's template
// keeps the caption its tab shows, which a child window has no room to
// draw); and, with noFail, without the controls that cannot be made.
HWND remadeDialog(HMODULE module, LPCSTR id, bool child, bool noFail) {
  HRSRC found = FindResourceA(module, id, MAKEINTRESOURCEA(5));  // RT_DIALOG
  const auto* data = found ? static_cast<const uint8_t*>(LockResource(LoadResource(module, found))) : nullptr;
  if (!data) return nullptr;
  auto t = win32::ui::readDialogTemplate(data, SizeofResource(module, found));
  if (!t) return nullptr;
  if (child) {
    t->style = (t->style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | WS_DISABLED |
                             DS_MODALFRAME | DS_CENTER | DS_CENTERMOUSE | DS_SYSMODAL | DS_ABSALIGN)) |
               WS_CHILD | DS_CONTROL | DS_3DLOOK;
    t->exStyle |= WS_EX_CONTROLPARENT;
    t->x = t->y = 0;
  }
  if (noFail) t->style |= DS_NOFAILCREATE;
  const std::vector<uint8_t> remade = win32::ui::writeDialogTemplate(*t);
  return CreateDialogIndirectParamA(module, reinterpret_cast<LPCDLGTEMPLATEA>(remade.data()), child ? host() : nullptr,
                                    acceptInit, 0);
}

// The driver road opened for a driver module's dialogs: the driver the
// runtime selects (VYX_DRIVER) opened and started through rtdispatch2 as
// an application opens it, then the module's dialog state entered while the
// object lives. A module that is no driver, or that the road did not start,
// keeps the stand-ins.
class DriverRoad {
 public:
  explicit DriverRoad(HMODULE module, const char* name) {
    typedef int32_t (*StateProc)(int32_t enter);
    state_ = reinterpret_cast<StateProc>(GetProcAddress(module, "SDKDriverDialogState"));
    if (!state_) return;
    runtime_ = LoadLibraryA("RTDISPATCH2");
    auto bind = [this](int ordinal, auto& slot) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
          runtime_ ? GetProcAddress(runtime_, MAKEINTRESOURCEA(ordinal)) : nullptr);
      return slot != nullptr;
    };
    int32_t (*driverName)(intptr_t, char*) = nullptr;
    int32_t (*selectDriver)(intptr_t, int32_t, intptr_t) = nullptr;
    int32_t (*loadOpen)(intptr_t, const char*, VyxModuleStruct*, uint32_t) = nullptr;
    if (!bind(73, start_) || !bind(74, end_) || !bind(30, close_) || !bind(40, driverName) ||
        !bind(161, selectDriver) || !bind(71, loadOpen)) {
      fail(name, "the runtime RTDISPATCH2 cannot be loaded");
      return;
    }
    start_();
    started_ = true;
    char selected[128] = {};
    int32_t r = driverName(0, selected);
    // Without a window the runtime selects the driver VYX_DRIVER names.
    if (r < 0) r = selectDriver(0, -1, 0);
    if (r >= 0) r = driverName(0, selected);
    if (r < 0) {
      fail(name, "no driver is selected (VYX_DRIVER names none)", r);
      return;
    }
    r = loadOpen(0, selected, &record_, 0);
    if (r < 0) {
      record_ = VyxModuleStruct{};
      fail(name, (std::string("the driver ") + selected + " could not be opened").c_str(), r);
      return;
    }
    r = state_(1);
    if (r < 0) {
      fail(name, (std::string("the driver ") + selected + " did not start it").c_str(), r);
      return;
    }
    entered_ = true;
  }
  ~DriverRoad() {
    if (entered_) state_(0);
    if (record_.entry) close_(&record_);
    if (started_) end_();
    if (runtime_) FreeLibrary(runtime_);
  }
  DriverRoad(const DriverRoad&) = delete;
  DriverRoad& operator=(const DriverRoad&) = delete;

 private:
  static void fail(const char* name, const char* why, int32_t code = 0) {
    std::fprintf(stderr, "dlgpicture: %s: %s (%d): its own controls are drawn as framed boxes with their texts\n",
                 name, why, static_cast<int>(code));
  }
  // Nobody can answer a dialog the road shows (the set-up dialog of a
  // driver without a scanner): under an empty test driver it fails at once
  // instead of waiting.
  win32::ui::Driver unattended_;
  int32_t (*state_)(int32_t) = nullptr;
  HMODULE runtime_ = nullptr;
  int32_t (*start_)() = nullptr;
  int32_t (*end_)() = nullptr;
  int32_t (*close_)(VyxModuleStruct*) = nullptr;
  VyxModuleStruct record_{nullptr, 0};
  bool started_ = false;
  bool entered_ = false;
};

// The message boxes shown since the last call (a control that could not be
// made tells why in one), on the standard error, one a line.
void reportBoxes(const std::string& name) {
  const std::string boxes = win32::messageBoxTranscriptText();
  win32::resetMessageBoxes();
  if (!boxes.empty()) std::fprintf(stderr, "dlgpicture: %s showed: %s", name.c_str(), boxes.c_str());
}

bool picture(HMODULE module, const std::string& name, const std::string& out) {
  LPCSTR id = isNumber(name) ? MAKEINTRESOURCEA(std::atoi(name.c_str())) : name.c_str();
  standInClasses(module, id);
  HWND dlg = CreateDialogParamA(module, id, nullptr, acceptInit, 0);
  const bool child = !dlg && GetLastError() == 1406;  // ERROR_TLW_WITH_WSCHILD
  if (child) dlg = remadeDialog(module, id, true, false);
  if (!dlg && GetLastError() == 1407) {
    // A control could not be made (one of the driver's controls names a tag
    // the started model lacks, and the box above says which): the dialog is
    // drawn without it.
    reportBoxes(name);
    std::fprintf(stderr, "dlgpicture: %s is drawn without the controls that could not be made\n", name.c_str());
    dlg = remadeDialog(module, id, child, true);
  }
  if (!dlg) {
    const DWORD error = GetLastError();
    reportBoxes(name);
    std::fprintf(stderr, "dlgpicture: no dialog %s (error %u)\n", name.c_str(), error);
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
  reportBoxes(name);
  return ok;
}

// Draws the dialog (or with "--all" every dialog) of the module; answers how
// many pictures failed. A driver stays open while its dialogs are drawn.
int pictures(HMODULE module, const char* name, const std::string& dialog, const std::string& out) {
  DriverRoad road(module, name);
  reportBoxes(std::string(name) + " (the driver's start)");
  if (dialog != "--all") return picture(module, dialog, out) ? 0 : 1;
  int count = 0, failed = 0;
  for (const win32::ResourceInfo& r : win32::listResources(module)) {
    if (r.type != u"#5") continue;  // RT_DIALOG
    std::string id = win32::toUtf8(r.name);
    if (!id.empty() && id[0] == '#') id = id.substr(1);
    ++count;
    if (!picture(module, id, (std::filesystem::path(out) / (id + ".png")).string())) ++failed;
  }
  if (!count) std::printf("%s has no dialogs\n", name);
  return failed;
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
  const int failed = pictures(module, argv[1], argv[2], argv[3]);
  FreeLibrary(module);
  return failed ? 1 : 0;
}
