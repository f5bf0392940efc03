// The connecting window of drvbase's start-up.
#include "drvbase/messagewindow.h"

#include <cstring>

#include "win32/memory.h"
#include "win32/module.h"
#include "win32/ui/gdi.h"

namespace {

constexpr const char* kClassName = "CMessageWindow";

// The window being made or painted (the procedure's messages arrive before
// Create has its handle).
CMessageWindow* g_pCurrent = nullptr;

// The address of a variable in this module finds the module's own handle, so the class is
// registered and removed under the same instance.
HINSTANCE OwnModule() { return win32::moduleFromAddress(reinterpret_cast<const void*>(&g_pCurrent)); }

}  // namespace

CMessageWindow::CMessageWindow() {
  WNDCLASSA type{};
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = WindowProc;
  type.hInstance = OwnModule();
  type.lpszClassName = kClassName;
  // Remembers whether this object's registration succeeded, so that the destructor removes the
  // class only in that case.
  m_bRegistered = RegisterClassA(&type) != 0;
}

CMessageWindow::~CMessageWindow() {
  for (int32_t i = 0; i < m_lCount; ++i) LocalFree(m_pLines[i]);
  delete[] m_pLines;
  // The window goes before its class, because a class cannot be unregistered while a window of it
  // exists.
  if (m_hWnd) DestroyWindow(m_hWnd);
  if (g_pCurrent == this) g_pCurrent = nullptr;
  if (m_bRegistered) UnregisterClassA(kClassName, OwnModule());
}

HWND CMessageWindow::Create(HWND parent, const char* title, const char* const* lines, int32_t count) {
  if (count > 0 && lines) {
    m_pLines = new char*[static_cast<size_t>(count)];
    for (int32_t i = 0; i < count; ++i) {
      const char* line = lines[i] ? lines[i] : "";
      m_pLines[i] = static_cast<char*>(LocalAlloc(LMEM_FIXED, std::strlen(line) + 1));
      if (m_pLines[i]) std::strcpy(m_pLines[i], line);
      // A line whose allocation failed is counted too; Paint skips its null entry and leaves that
      // row blank.
      m_lCount = i + 1;
    }
  }
  g_pCurrent = this;
  m_hWnd = CreateWindowExA(0, kClassName, title ? title : "", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 400, 150,
                           parent, nullptr, OwnModule(), nullptr);
  return m_hWnd;
}

void CMessageWindow::Update() {
  if (!m_hWnd) return;
  g_pCurrent = this;
  // Sends WM_PAINT straight to the procedure, so the text is drawn without a message loop.
  UpdateWindow(m_hWnd);
}

void CMessageWindow::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  HFONT font = CreateFontA(-12, 0, 0, 0, FW_DONTCARE, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  // Rows are 16 apart: three lines start at y 16, 32 and 48, and an empty one leaves a gap.
  for (int32_t i = 0; i < m_lCount; ++i)
    if (m_pLines[i]) TextOutA(dc, 16, 16 + 16 * i, m_pLines[i], static_cast<int>(std::strlen(m_pLines[i])));
  // The font must be out of the device context before it is deleted.
  if (old) SelectObject(dc, old);
  if (font) DeleteObject(font);
  EndPaint(m_hWnd, &paint);
}

LRESULT CMessageWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: {
      // Centred on the desktop, by the new client size.
      RECT desktop{};
      GetWindowRect(GetDesktopWindow(), &desktop);
      const int width = LOWORD(lParam);
      const int height = HIWORD(lParam);
      // With a 1920 x 1080 desktop and a 390 x 120 client area the corner lands at 765, 480.
      // SWP_NOSIZE ignores the two zeros.
      SetWindowPos(window, nullptr, desktop.right / 2 - width / 2, desktop.bottom / 2 - height / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
      return 0;
    }
    case WM_PAINT:
      // A paint that comes before Create has stored the handle adopts the window here, since Paint
      // needs m_hWnd.
      if (g_pCurrent && (g_pCurrent->m_hWnd == window || !g_pCurrent->m_hWnd)) {
        g_pCurrent->m_hWnd = window;
        g_pCurrent->Paint();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
