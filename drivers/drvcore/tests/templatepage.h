// A page of drvcore's templates made as the settings sheet makes it (a
// child of a host window), its callbacks run by the test, and saved as a
// picture in the build folder (pictures/drvcore/callbacks) to be looked at.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "win32/module.h"
#include "win32/resource.h"
#include "win32/ui/all.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/picture.h"
#include "win32/ui/template.h"

// --- Pages of the module's templates --------------------------------------------------------------

// A stand-in for the kit's control classes, which the driver registers only
// while its sheet is open: a framed box with the control's text.
inline LRESULT CALLBACK StandIn(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  // The font it is given, as a control keeps it.
  static std::map<HWND, WPARAM> fonts;
  if (msg == WM_SETFONT) {
    fonts[window] = wp;
    return 0;
  }
  if (msg == WM_GETFONT) return static_cast<LRESULT>(fonts.count(window) ? fonts[window] : 0);
  if (msg == WM_DESTROY) fonts.erase(window);
  if (msg != WM_PAINT) return DefWindowProcA(window, msg, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT r;
  GetClientRect(window, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
  FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  InflateRect(&r, -2, -1);
  DrawTextA(dc, text, -1, &r, DT_LEFT | DT_TOP | DT_NOPREFIX);
  EndPaint(window, &ps);
  return 0;
}

// A page of drvcore's templates, made as the sheet makes it (a child of a
// host window), and saved as a picture in the build folder once the test
// has run its callbacks.
class TemplatePage {
 public:
  explicit TemplatePage(const char* name) : m_Name(name) {
    m_hModule = LoadLibraryA("drvcore");
    if (!m_hModule) return;
    HRSRC found = FindResourceA(m_hModule, name, RT_DIALOG);
    const auto* data = found ? static_cast<const uint8_t*>(LockResource(LoadResource(m_hModule, found))) : nullptr;
    if (!data) return;
    const auto t = win32::ui::readDialogTemplate(data, SizeofResource(m_hModule, found));
    if (!t) return;
    InitCommonControls();
    for (const win32::ui::DialogItem& item : t->items) {
      if (item.cls.isOrdinal || item.cls.text.empty()) continue;
      WNDCLASSA known{};
      if (GetClassInfoA(nullptr, item.cls.text.c_str(), &known)) continue;
      WNDCLASSA wc{};
      wc.lpfnWndProc = StandIn;
      wc.lpszClassName = item.cls.text.c_str();
      if (RegisterClassA(&wc)) m_StandIns.push_back(item.cls.text);
    }
    WNDCLASSA host{};
    host.lpfnWndProc = DefWindowProcA;
    host.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    host.lpszClassName = "PageCallbackHost";
    if (RegisterClassA(&host)) m_StandIns.push_back(host.lpszClassName);
    m_hHost = CreateWindowExA(0, "PageCallbackHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 800, nullptr, nullptr,
                              nullptr, nullptr);
    m_hPage = CreateDialogParamA(m_hModule, name, m_hHost, AcceptInit, 0);
    if (m_hPage) ShowWindow(m_hPage, SW_SHOW);
  }
  // The stand-in classes go with the page: a dialog the driver makes later
  // in the process gets the kit's own controls, not these.
  ~TemplatePage() {
    if (m_hHost) DestroyWindow(m_hHost);
    for (const std::string& cls : m_StandIns) UnregisterClassA(cls.c_str(), nullptr);
    if (m_hModule) FreeLibrary(m_hModule);
  }
  HWND Page() const { return m_hPage; }
  // The page as it now looks, as <name>_<what>.png in the build folder's
  // pictures.
  void Picture(const std::string& what) const {
    const std::filesystem::path folder = std::filesystem::path(DRVCORE_PICTURES) / "callbacks";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(win32::ui::saveWindowPicture(m_hPage, (folder / (m_Name + "_" + what + ".png")).string()));
  }
  // A control's rectangle in the page.
  RECT At(int id) const {
    RECT r{};
    GetWindowRect(GetDlgItem(m_hPage, id), &r);
    MapWindowPoints(nullptr, m_hPage, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

 private:
  static INT_PTR AcceptInit(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }
  std::string m_Name;
  // The classes this page registered (stand-ins and the host), to unregister.
  std::vector<std::string> m_StandIns;
  HMODULE m_hModule = nullptr;
  HWND m_hHost = nullptr;
  HWND m_hPage = nullptr;
};

