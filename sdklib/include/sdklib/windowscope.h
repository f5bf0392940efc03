// Selects an image window for the length of a scope and puts the selection
// back afterwards. Setting the Window tag resets SubWindow to 0, so the
// scope keeps the sub-window the application selected: it is put back right
// after the window changes (reads inside the scope see it) and again after
// the window is restored (nothing has changed once the scope ends).
#pragma once

#include <cstdint>

#include "sdklib/tag.h"

class SDKWindowScopeC {
 public:
  // window may be null (the scope does nothing); subWindow may be null.
  SDKWindowScopeC(SDKTagBaseC* window, SDKTagBaseC* subWindow, int32_t value)
      : m_pWindow(window), m_pSubWindow(subWindow) {
    if (!m_pWindow) return;
    m_lWindow = m_pWindow->UserGetLong(0);
    if (m_pSubWindow) m_lSubWindow = m_pSubWindow->UserGetLong(0);
    m_pWindow->SetLong(0, value);
    KeepSubWindow();
  }
  ~SDKWindowScopeC() {
    if (!m_pWindow) return;
    try {
      m_pWindow->SetLong(0, m_lWindow);
      KeepSubWindow();
    } catch (...) {
      // A failing put-back leaves the selection as it is; a destructor
      // cannot report it.
    }
  }
  SDKWindowScopeC(const SDKWindowScopeC&) = delete;
  SDKWindowScopeC& operator=(const SDKWindowScopeC&) = delete;

 private:
  void KeepSubWindow() {
    if (m_pSubWindow && m_pSubWindow->UserGetLong(0) != m_lSubWindow) m_pSubWindow->UserSetLong(0, m_lSubWindow);
  }

  SDKTagBaseC* m_pWindow;
  SDKTagBaseC* m_pSubWindow;
  int32_t m_lWindow = 0;
  int32_t m_lSubWindow = 0;
};
