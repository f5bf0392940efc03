// A driver of the kit's test driver module opened through VyxMain, with its
// dialogs driven as a user drives them (win32::ui::Driver): the tests of the
// custom controls and of the dialogs share it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/comctllib.h"
#include "sdklib/custctrl.h"
#include "testdriver.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/ui/controls.h"
#include "win32/ui/dialog.h"
#include "win32/ui/driver.h"
#include "win32/ui/picture.h"

namespace sdktest {

using win32::ui::Target;

inline INT_PTR CALLBACK PlainDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

inline int32_t SendCallback(intptr_t, uint32_t, intptr_t, intptr_t) { return 0; }

// The pixels of a bitmap, top-down, 0xRRGGBB.
inline std::vector<uint32_t> BitmapPixels(HBITMAP bitmap, int* width, int* height) {
  BITMAP info{};
  GetObjectA(bitmap, sizeof info, &info);
  *width = info.bmWidth;
  *height = info.bmHeight;
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = info.bmWidth;
  request.bmiHeader.biHeight = -info.bmHeight;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> pixels(static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight));
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels.data(), &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

typedef void (*DialogsProc)(SDKDriverBaseC*);

class ControlDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file dialog makes the folder it ends in the working folder, as the
    // system's does, and a test may remove that folder afterwards: the next
    // test starts in the folder this one started in.
    std::error_code error;
    workingFolder = std::filesystem::current_path(error);
    module = LoadLibraryA("sdktestdrv");
    ASSERT_NE(module, nullptr);
    main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
    begin = reinterpret_cast<DialogsProc>(GetProcAddress(module, "SDKTestBeginDialogs"));
    end = reinterpret_cast<DialogsProc>(GetProcAddress(module, "SDKTestEndDialogs"));
    ASSERT_TRUE(main && begin && end);
    control = reinterpret_cast<SDKTestDriverControlProc>(GetProcAddress(module, "SDKTestDriver"))();
    control->reset();
    record = VyxModuleStruct{&SendCallback, 0x5151};
    ASSERT_EQ(main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    block = reinterpret_cast<VyxHandleBlock*>(record.value);
    ASSERT_EQ(main(block, VYX_DRV_SDRIVER, 0, 0), 0);
    begin(driver());
    win32::resetMessageBoxes();
  }
  void TearDown() override {
    if (block) {
      end(driver());
      main(block, VYX_DRV_EDRIVER, 0, 0);
    }
    FreeLibrary(module);
    std::error_code error;
    if (!workingFolder.empty()) std::filesystem::current_path(workingFolder, error);
  }

  SDKDriverBaseC* driver() const { return block->driver; }
  SDKTagBaseC* Tag(const char* name) const { return driver()->FindTagByName(name); }

  // The module's exports by name.
  template <class F>
  F Export(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(module, name));
  }

  // Shows a template of the module; script runs as the dialog's first action
  // and queues what follows (Close() last).
  INT_PTR Run(const char* name, std::function<void()> script) {
    ui.run([this, script] {
      dialog = GetActiveWindow();
      ASSERT_NE(dialog, nullptr);
      script();
    });
    return DialogBoxParamA(module, name, nullptr, PlainDialog, 0);
  }
  void Close() {
    ui.run([this] { EndDialog(dialog, IDOK); });
  }
  // A message to the driver through its entry.
  int32_t Send(uint32_t message, intptr_t lParam1, intptr_t lParam2) { return main(block, message, lParam1, lParam2); }
  // Sends a dialog message of the driver, or runs a dialog through the
  // driver's modal runner; script runs as the dialog's first action and
  // queues what follows.
  int32_t Dialog(uint32_t message, intptr_t lParam2, std::function<void()> script) {
    First(std::move(script));
    return Send(message, 0, lParam2);
  }
  int32_t Modal(const char* name, uint32_t flags, std::function<void()> script) {
    typedef int32_t (*ModalProc)(SDKDriverBaseC*, HWND, const char*, uint32_t);
    auto modal = Export<ModalProc>("SDKTestModalDialog");
    EXPECT_NE(modal, nullptr);
    if (!modal) return 0;
    First(std::move(script));
    return modal(driver(), nullptr, name, flags);
  }
  void First(std::function<void()> script) {
    ui.run([this, script] {
      dialog = GetActiveWindow();
      ASSERT_NE(dialog, nullptr);
      script();
    });
  }
  // Queues a click on a button of the dialog.
  void Press(int id) {
    ui.run([this, id] { SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); });
  }

  HWND Item(int id) const { return GetDlgItem(dialog, id); }
  HWND Inner(int id) const { return GetWindow(Item(id), GW_CHILD); }
  SDKCustCtrlC* Control(int id) const { return SDKCustCtrlC::FromWindow(Item(id)); }
  static std::string Text(HWND hwnd) {
    char text[512] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
  }
  static std::vector<std::string> Items(HWND combo) {
    std::vector<std::string> items;
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char text[256] = {};
      SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
  bool Checked(int id) const { return SendMessageA(Inner(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  bool TabStop(int id) const { return (GetWindowLongA(Item(id), GWL_STYLE) & WS_TABSTOP) != 0; }
  int32_t Long(const char* tag) const { return Tag(tag)->GetLong(0); }
  std::string Ascii(const char* tag) const { return Tag(tag)->GetAscii(); }
  int ListLength() const {
    int n = 0;
    for (SDKControlLinkC* link = driver()->m_Controls.older; link != &driver()->m_Controls; link = link->older) ++n;
    return n;
  }

  win32::ui::Driver ui;
  SDKTestDriverControl* control = nullptr;
  HMODULE module = nullptr;
  std::filesystem::path workingFolder;
  VyxMainProc main = nullptr;
  DialogsProc begin = nullptr;
  DialogsProc end = nullptr;
  VyxModuleStruct record{};
  VyxHandleBlock* block = nullptr;
  HWND dialog = nullptr;
};

// The same with the tags of the push, link, colour, date and list controls
// added to the driver, and the common controls of the process initialised
// as a driver's start does.
class MoreControlsDialog : public ControlDialog {
 protected:
  void SetUp() override {
    ControlDialog::SetUp();
    auto add = Export<DialogsProc>("SDKTestAddControlTags");
    ASSERT_NE(add, nullptr);
    add(driver());
  }
  template <class T>
  T* TagAs(const char* name) const {
    return static_cast<T*>(Tag(name));
  }
  bool Visible(int id) const { return (GetWindowLongA(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
  // The pixels of a control as the dialog paints it now.
  std::vector<uint32_t> Pixels(HWND hwnd) const {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    win32::ui::paintWindow(dialog);
    win32::ui::windowPixels(hwnd, &pixels, &width, &height);
    return pixels;
  }
  static size_t Count(const std::vector<uint32_t>& pixels, uint32_t rgb) {
    size_t n = 0;
    for (uint32_t p : pixels) n += (p & 0xFFFFFF) == rgb;
    return n;
  }

  SDKCommonControlsLibrary commonControls;
};

// Dialogs run by the driver's modal runner (Modal), which registers the
// control classes itself.
class RunnerDialog : public ControlDialog {
 protected:
  void SetUp() override {
    ControlDialog::SetUp();
    end(driver());
  }
  void TearDown() override {
    begin(driver());
    ControlDialog::TearDown();
  }
};

}  // namespace sdktest
