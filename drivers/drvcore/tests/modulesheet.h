// drvcore as an application meets it: the module opened through its
// VyxMain and handed over to the simulated scanner S1 as the
// device-selection driver does it, its pages shown in property sheets of the
// module's own driver object and driven by the window system's test driver
// (tabs, sheet buttons, clicks, message-box answers). The module traces
// everything, the requests too, into a file of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "closeclock.h"
#include "drvcore/driver.h"
#include "install.h"
#include "ownroot.h"
#include "qorb/vyx.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "tasktrace.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/ui/all.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/driver.h"
#include "win32/ui/picture.h"
#include "win32/ui/prsht.h"

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class ModuleSheetTest : public OwnRootTest {
 protected:
  // The module on S1 as the model named ("T6310"), connected over the
  // network; its driver object in d_.
  void OpenModule(const std::string& model) {
    SDKResetSettingsCache();
    win32::resetMessageBoxes();
    win32::ui::resetCommonDialogs();
    InitCommonControls();
    std::filesystem::create_directories(DRVCORE_PICTURES);
    library_ = scannertest::installScanner("t6100", "driver", "model = " + model + "\n");
    log_ = root_ + "/drvcore-trace.log";
    SDKWriteSettingString("Scanner", "SDKDebug", "-1");
    SDKWriteSettingString("Scanner", "SDKDebugFile", log_.c_str());
    SDKResetSettingsCache();
    module_ = LoadLibraryA("DRVCORE");
    ASSERT_NE(module_, nullptr);
    // The module's copy outlives a FreeLibrary: it starts as at its first
    // load, its trace going to this test's file, not an earlier test's.
    forget_ = reinterpret_cast<void (*)()>(GetProcAddress(module_, "DrvcoreTestForgetModuleState"));
    ASSERT_NE(forget_, nullptr);
    forget_();
    main_ = reinterpret_cast<VyxMainProc>(GetProcAddress(module_, VYX_MAIN_NAME));
    ASSERT_NE(main_, nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ModuleSheetOwner";
    RegisterClassA(&wc);
    owner_ = CreateWindowExA(0, "ModuleSheetOwner", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    ShowWindow(owner_, SW_SHOW);
    SetActiveWindow(owner_);

    // Opened and handed over as the device-selection driver does it.
    VyxModuleStruct record{nullptr, 0};
    ASSERT_EQ(main_(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    block_ = reinterpret_cast<VyxHandleBlock*>(record.value);
    ASSERT_NE(block_, nullptr);
    const std::string name = "VARNU " + model + " Scanner";
    char xml[1024];
    std::snprintf(xml, sizeof xml,
                  "<host module=\"drvbase\" address=\"0x%08llx\" connection=\"%s on Network\" "
                  "scannerid=\"150\" simulate=\"false\">\n\t<devices>\n"
                  "\t\t<resource id=\"197\" name=\"%s\"/>\n"
                  "\t\t<resource id=\"198\" name=\"t6100\"/>\n\t</devices>\n</host>\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&sender_)), name.c_str(),
                  name.c_str());
    char section[64] = "drvbase";
    Send(VYX_DRV_CORE_MSG, CORE_MSG_CONNECTION, reinterpret_cast<intptr_t>("t6100"));
    Send(VYX_DRV_CORE_MSG, CORE_MSG_DEVICEXML, reinterpret_cast<intptr_t>(xml));
    Send(VYX_DRV_CORE_MSG, CORE_MSG_DEVICE, reinterpret_cast<intptr_t>(&sender_));
    Send(VYX_DRV_CORE_MSG, CORE_MSG_SECTION, reinterpret_cast<intptr_t>(section));
    Send(VYX_DRV_CORE_MSG, CORE_MSG_NETWORKCLIENT, 0);
    ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
    d_ = dynamic_cast<SDK_DRIVERC*>(block_->driver);
    ASSERT_NE(d_, nullptr);
  }
  void TearDown() override {
    if (block_) {
      CloseClock clock;  // the close's waits pass at once
      main_(block_, VYX_DRV_EDRIVER, 0, 0);
    }
    block_ = nullptr;
    d_ = nullptr;
    if (owner_) DestroyWindow(owner_);
    UnregisterClassA("ModuleSheetOwner", nullptr);
    if (forget_) forget_();
    if (module_) FreeLibrary(module_);
    win32::resetMessageBoxes();
    win32::ui::resetCommonDialogs();
    SDKResetSettingsCache();
    OwnRootTest::TearDown();
  }
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return main_(block_, message, lParam1, lParam2);
  }
  std::string Control(const std::string& line) {
    auto control = reinterpret_cast<const char* (*)(const char*)>(
        GetProcAddress(GetModuleHandleA(library_.c_str()), "VyxScannerControl"));
    return control ? control(line.c_str()) : "no library";
  }
  // Runs a sheet of those pages with the actions queued before; it ends
  // with Cancel unless an action ended it.
  int32_t Sheet(const char* caption, const char* pages) {
    ui_.pressSheetButton(Target::active(), PSBTN_CANCEL);
    return d_->DoPropertySheet(owner_, caption, pages, 0, false, nullptr);
  }
  static HWND Page() {
    return reinterpret_cast<HWND>(SendMessageA(GetActiveWindow(), PSM_GETCURRENTPAGEHWND, 0, 0));
  }
  static int CurrentTab() {
    HWND tab = reinterpret_cast<HWND>(SendMessageA(GetActiveWindow(), PSM_GETTABCONTROL, 0, 0));
    return static_cast<int>(SendMessageA(tab, TCM_GETCURSEL, 0, 0));
  }
  // Saves the active window (the sheet) as it is now, from inside an action.
  static void Picture(const std::string& file) {
    EXPECT_TRUE(
        win32::ui::saveWindowPicture(GetActiveWindow(), (std::filesystem::path(DRVCORE_PICTURES) / file).string()));
  }
  // The tasks sent since the log was last read.
  std::vector<std::string> NewTasks() {
    const std::string text = ReadWholeFile(log_);
    const std::string fresh = text.substr(std::min(read_, text.size()));
    read_ = text.size();
    last_ = fresh;
    return Tasks(fresh);
  }
  std::vector<win32::MessageBoxRecord> Boxes() const { return win32::messageBoxTranscript(); }

  using Target = win32::ui::Target;

  HMODULE module_ = nullptr;
  void (*forget_)() = nullptr;
  VyxMainProc main_ = nullptr;
  VyxHandleBlock* block_ = nullptr;
  SDK_DRIVERC* d_ = nullptr;
  HWND owner_ = nullptr;
  std::string library_, log_, last_;
  size_t read_ = 0;
  int sender_ = 0;
  win32::ui::Driver ui_;
};
