// A host window for tests of common controls: it hears their notifications
// through a hook of the test, and reads their pixels as painted.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"
#include "win32/ui/picture.h"

namespace uitest {

class ControlHost : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  HWND host = nullptr;
  std::vector<std::string> heard;

  // The host's answer to a message sent to it; false lets it go on to the
  // default procedure.
  virtual bool hear(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) = 0;

  void SetUp() override {
    InitCommonControls();
    registerRecordedClass();
    recorder() = Recorder();
    driver.setStallGrace(20);
    recorder().answer = [this](HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      return h == host && hear(m, wp, lp, r);
    };
    host = CreateWindowExA(0, "Recorded", "host", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300, nullptr, nullptr, nullptr,
                           nullptr);
  }
  void TearDown() override {
    DestroyWindow(host);
    recorder().answer = nullptr;
  }
  HWND child(const char* cls, DWORD style, DWORD exStyle, int id, int w, int h) {
    HWND c = CreateWindowExA(exStyle, cls, "", style | WS_CHILD | WS_VISIBLE, 10, 10, w, h, host,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    EXPECT_NE(c, nullptr) << cls;
    return c;
  }
  // The shared helpers of recorder.h, visible to the tests built on this host.
  static void pump() { uitest::pump(); }
  static uint32_t pixel(HWND h, int x, int y) { return uitest::pixel(h, x, y); }
  static uint32_t rgb(COLORREF c) {
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
  }
};

}  // namespace uitest
