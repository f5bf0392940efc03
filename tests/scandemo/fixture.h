// The demo program's tests: the program runs in the test's process under the
// window system's test driver, against the test driver DEMODRV.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "demodriver.h"
#include "qorb/testsupport.h"
#include "scandemo.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/ui/all.h"
#include "win32/ui/driver.h"

class ScanDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VYX_DRIVER", "DEMODRV", 1);
    unsetenv("VYX_DEMO_DIR");
    // A driver an earlier test selected would be offered first.
    VyxaTestForgetDriver();
    win32::resetMessageBoxes();
    module_ = LoadLibraryA("DEMODRV");
    ASSERT_NE(module_, nullptr);
    auto proc = reinterpret_cast<DemoDriverControlProc>(GetProcAddress(module_, "DemoDriver"));
    ASSERT_NE(proc, nullptr);
    control = proc();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // Runs the program with the script queued; answers what it returned.
  int run(const std::string& script) {
    win32::ui::queueScript(driver, script);
    return ScanDemoMain(GetModuleHandleA(nullptr), "", 1);
  }

  // The boxes shown, as "caption | text".
  static std::vector<std::string> boxes() {
    std::vector<std::string> out;
    for (const auto& r : win32::messageBoxTranscript()) out.push_back(r.caption + " | " + r.text);
    return out;
  }

  // A control of the open dialog.
  static HWND item(int id) { return GetDlgItem(win32::ui::findTopLevel("Scan Demo - DEMODRV"), id); }

  static std::string textOf(int id) {
    char text[256] = {};
    GetWindowTextA(item(id), text, sizeof text);
    return text;
  }

  win32::ui::Driver driver;
  DemoDriverControl* control = nullptr;

 private:
  HMODULE module_ = nullptr;
};
