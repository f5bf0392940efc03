// The "connecting" window that drvbase shows while it opens the scanner: a
// pop-up of 400 x 150 pixels with a caption, kept in the middle of the
// desktop, that draws its lines of text. It has no message loop of its own:
// it is painted once through Update right after it is made.
#pragma once

#include <cstdint>

#include "win32/ui/user.h"

class CMessageWindow {
 public:
  // Registers the window class "CMessageWindow" (redrawn when its size
  // changes).
  CMessageWindow();
  // Frees the texts, destroys the window, unregisters the class.
  ~CMessageWindow();
  CMessageWindow(const CMessageWindow&) = delete;
  CMessageWindow& operator=(const CMessageWindow&) = delete;

  // Makes the window, visible and owned by parent, with the title and a copy
  // of the lines; null when it cannot be made.
  HWND Create(HWND parent, const char* title, const char* const* lines, int32_t count);
  // Paints the window at once.
  void Update();
  HWND GetWindow() const { return m_hWnd; }

 private:
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();

  HWND m_hWnd = nullptr;
  int32_t m_lCount = 0;
  char** m_pLines = nullptr;
  bool m_bRegistered = false;
};
