// drvcore's settings dialogs as a user drives them: the module opened and
// started through its VyxMain on the simulated device, the sheets and
// dialogs run through the driver's dialog messages and exports under the
// test driver, the main sheet saved as a picture in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "closeclock.h"
#include "drvcore/driver.h"
#include "freshdrvcore.h"
#include "ownroot.h"
#include "qorb/vyx.h"
#include "sdklib/dialogs.h"
#include "sdklib/handleblock.h"
#include "sdklib/modeless.h"
#include "sdklib/settings.h"
#include "win32/keys.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/ui/all.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"
#include "win32/ui/prsht.h"
#include "win32/ui/template.h"

namespace {

namespace fs = std::filesystem;
using win32::ui::Target;

// The commands an owner window of the dialogs was sent.
std::vector<WPARAM> g_OwnerCommands;
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) g_OwnerCommands.push_back(wParam);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A placeholder for the kit's control classes that are not built yet.
LRESULT CALLBACK Placeholder(HWND window, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(window, msg, wp, lp); }

std::string Text(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

class DialogScriptTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    // The module as at its first load, reading this test's settings: an
    // earlier test's load leaves it in the process with that test's.
    fresh_.emplace();
    module_ = fresh_->get();
    ASSERT_NE(module_, nullptr);
    main_ = reinterpret_cast<VyxMainProc>(GetProcAddress(module_, "VyxMain"));
    ASSERT_NE(main_, nullptr);
    InitCommonControls();
    for (const char* cls : {"SDKCheckList", "SDKImageList"}) {
      WNDCLASSA existing{};
      if (GetClassInfoA(nullptr, cls, &existing)) continue;
      WNDCLASSA wc{};
      wc.lpfnWndProc = Placeholder;
      wc.lpszClassName = cls;
      ASSERT_TRUE(RegisterClassA(&wc)) << cls;
      placeholders_.push_back(cls);
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "DrvcoreDialogOwner";
    RegisterClassA(&wc);
    owner_ = CreateWindowExA(0, "DrvcoreDialogOwner", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    // The application's window, active when its dialogs are not.
    ShowWindow(owner_, SW_SHOW);
    SetActiveWindow(owner_);
    g_OwnerCommands.clear();
    win32::resetKeys();
    win32::resetMessageBoxes();
    fs::create_directories(DRVCORE_PICTURES);
  }
  void TearDown() override {
    win32::resetKeys();
    if (block_) {
      CloseClock clock;  // the close's waits pass at once
      main_(block_, VYX_DRV_EDRIVER, 0, 0);
    }
    block_ = nullptr;
    if (owner_) DestroyWindow(owner_);
    UnregisterClassA("DrvcoreDialogOwner", nullptr);
    for (const std::string& cls : placeholders_) UnregisterClassA(cls.c_str(), nullptr);
    fresh_.reset();
    module_ = nullptr;
    OwnRootTest::TearDown();
  }
  // The driver opened and started on the simulated device.
  void Start() {
    VyxModuleStruct record{nullptr, 0};
    ASSERT_EQ(main_(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    block_ = reinterpret_cast<VyxHandleBlock*>(record.value);
    ASSERT_NE(block_, nullptr);
    Send(VYX_DRV_CORE_MSG, CORE_MSG_DEVICEXML,
         reinterpret_cast<intptr_t>("<host module=\"drvbase\" address=\"0x2400\" connection=\"VARNU T6100 Scanner on None\"/>"));
    // The resolutions drvbase's device description hands over for the
    // T6100 (the simulated start-up reports none).
    Driver()->m_Resolutions = {50, 75, 100, 150, 200, 240, 250, 260, 300, 400, 500, 600};
    ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  }
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return main_(block_, message, lParam1, lParam2);
  }
  // The module's driver object, read in place.
  SDK_DRIVERC* Driver() { return static_cast<SDK_DRIVERC*>(block_->driver); }
  // Runs script as the first action of the dialog the call opens.
  template <class Call>
  int32_t Dialog(std::function<void(HWND)> script, Call call) {
    ui_.run([script] {
      HWND dialog = GetActiveWindow();
      ASSERT_NE(dialog, nullptr);
      script(dialog);
    });
    return call();
  }
  void Press(HWND dialog, int id) {
    ui_.run([dialog, id] { SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); });
  }
  void Picture(HWND window, const std::string& file) {
    ui_.savePicture(Target::window(window), (fs::path(DRVCORE_PICTURES) / file).string());
  }

  std::optional<FreshDrvcore> fresh_;
  HMODULE module_ = nullptr;
  VyxMainProc main_ = nullptr;
  VyxHandleBlock* block_ = nullptr;
  HWND owner_ = nullptr;
  std::vector<std::string> placeholders_;
  win32::ui::Driver ui_;
};

HWND TabOf(HWND sheet) { return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0)); }

std::string TabText(HWND tab, int index) {
  char text[128] = {};
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return text;
}

RECT RectOf(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

// --- The settings sheet --------------------------------------------------------------------------

TEST_F(DialogScriptTest, TheSettingsSheetsButtonsDoNotOverlap) {
  Start();
  // The user looks at the sheet a moment after it opened.
  ui_.advance(10);
  const int32_t answer = Dialog(
      [this](HWND sheet) {
        EXPECT_EQ(Text(sheet), "Properties for VARNU T6100 Scanner");
        HWND tab = TabOf(sheet);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(TabText(tab, 0), "Main");
        // The sheet lies on the monitor.
        MONITORINFO info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(sheet, MONITOR_DEFAULTTONEAREST), &info));
        const RECT frame = RectOf(sheet);
        EXPECT_GE(frame.left, info.rcMonitor.left);
        EXPECT_GE(frame.top, info.rcMonitor.top);
        EXPECT_LE(frame.right, info.rcMonitor.right);
        EXPECT_LE(frame.bottom, info.rcMonitor.bottom);
        // Centred as built, with its panels.
        const RECT& m = info.rcMonitor;
        EXPECT_EQ(frame.left, m.left + (m.right - m.left - (frame.right - frame.left)) / 2);
        EXPECT_EQ(frame.top, m.top + (m.bottom - m.top - (frame.bottom - frame.top)) / 2);
        // Copy alone on the left; OK, Cancel and Default in that order on
        // the right, none over another.
        std::vector<std::pair<int, RECT>> shown;
        for (int id : {7, IDOK, IDCANCEL, IDHELP, 6})
          if (HWND button = GetDlgItem(sheet, id); button && IsWindowVisible(button)) shown.push_back({id, RectOf(button)});
        ASSERT_EQ(shown.size(), 4u) << "no help here";
        for (size_t i = 0; i + 1 < shown.size(); ++i) {
          SCOPED_TRACE(shown[i].first);
          EXPECT_LE(shown[i].second.right, shown[i + 1].second.left) << "left of the next, apart";
          EXPECT_EQ(shown[i].second.top, shown[i + 1].second.top);
        }
        EXPECT_LT(shown[0].second.right - frame.left, (frame.right - frame.left) / 2) << "Copy on the left";
        EXPECT_GT(shown[1].second.left - frame.left, (frame.right - frame.left) / 2) << "OK on the right";
        Picture(sheet, "SETTINGS_SHEET.png");
        Press(sheet, IDCANCEL);
      },
      [this] { return Send(VYX_DRV_SET_DIALOG, reinterpret_cast<intptr_t>(owner_), 0x84); });
  EXPECT_EQ(answer, VYX_ERR_CANCEL);
  EXPECT_EQ(win32::messageBoxTranscript().size(), 0u) << win32::messageBoxTranscriptText();
}

TEST_F(DialogScriptTest, ShiftPassesTheSheetsButtonOnToItsOwner) {
  Start();
  for (int button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button);
    g_OwnerCommands.clear();
    Dialog(
        [this, button](HWND sheet) {
          win32::setKeyDown(VK_SHIFT, true);
          Press(sheet, button);
        },
        [this] { return Send(VYX_DRV_SET_DIALOG, reinterpret_cast<intptr_t>(owner_), 0x84); });
    win32::setKeyDown(VK_SHIFT, false);
    MSG message;
    while (PeekMessageA(&message, owner_, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    EXPECT_EQ(g_OwnerCommands, std::vector<WPARAM>{static_cast<WPARAM>(button)});
  }
  // Without Shift the owner hears nothing.
  g_OwnerCommands.clear();
  Dialog([this](HWND sheet) { Press(sheet, IDOK); },
         [this] { return Send(VYX_DRV_SET_DIALOG, reinterpret_cast<intptr_t>(owner_), 0x84); });
  MSG message;
  while (PeekMessageA(&message, owner_, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  EXPECT_TRUE(g_OwnerCommands.empty());
}

// The scan-area dialog's Cancel reaches its owner although the handler runs
// after the dialog has gone.
TEST_F(DialogScriptTest, ShiftPassesTheAreaDialogsButtonOnToItsOwner) {
  Start();
  for (int button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button);
    g_OwnerCommands.clear();
    Dialog(
        [this, button](HWND dialog) {
          EXPECT_EQ(Driver()->m_bAreaDialogActive, 1);
          win32::setKeyDown(VK_SHIFT, true);
          Press(dialog, button);
        },
        [this] { return Send(VYX_DRV_AREA_DIALOG, reinterpret_cast<intptr_t>(owner_), 0); });
    win32::setKeyDown(VK_SHIFT, false);
    MSG message;
    while (PeekMessageA(&message, owner_, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    EXPECT_EQ(g_OwnerCommands, std::vector<WPARAM>{static_cast<WPARAM>(button)});
  }
}

// Each configuration entry reopens on the page it was left on with OK; the
// device configuration keeps a page of its own. The device pages include
// the transport page, whose jam-action list is empty on this scanner.
TEST_F(DialogScriptTest, AConfigurationReopensOnThePageItWasLeftOn) {
  Start();
  using Entry = int32_t (*)(SDKDriverBaseC*, HWND);
  auto image = reinterpret_cast<Entry>(GetProcAddress(module_, "ConfigureImage"));
  auto device = reinterpret_cast<Entry>(GetProcAddress(module_, "ConfigureDevice"));
  ASSERT_NE(image, nullptr);
  ASSERT_NE(device, nullptr);
  SDKDriverBaseC* base = Driver();
  struct Row {
    const char* what;
    Entry entry;
    int opensOn, leaveOn;
  } rows[] = {{"image", image, 0, 2},      {"image again", image, 2, 4}, {"device", device, 0, 1},
              {"image after the device", image, 4, 0}, {"device again", device, 1, 1}};
  std::map<Entry, std::string> leftOn;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string opened, shown, left;
    int on = -1;
    ui_.run([&] {
      HWND sheet = GetActiveWindow();
      HWND tab = TabOf(sheet);
      ASSERT_NE(tab, nullptr);
      on = static_cast<int>(SendMessageA(tab, TCM_GETCURSEL, 0, 0));
      opened = TabText(tab, on);
      HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      ASSERT_NE(page, nullptr);
      EXPECT_TRUE(IsWindowVisible(page));
      shown = Text(page);
    });
    ui_.selectTab(Target::active(), row.leaveOn);
    ui_.run([&] {
      HWND sheet = GetActiveWindow();
      EXPECT_EQ(SendMessageA(TabOf(sheet), TCM_GETCURSEL, 0, 0), row.leaveOn);
      left = TabText(TabOf(sheet), row.leaveOn);
      Press(sheet, IDOK);
    });
    EXPECT_EQ(row.entry(base, owner_), 0);
    EXPECT_EQ(on, row.opensOn) << opened;
    EXPECT_EQ(shown, opened) << "the page shown is the tab's";
    if (leftOn.count(row.entry)) {
      EXPECT_EQ(opened, leftOn[row.entry]);
    }
    leftOn[row.entry] = left;
    EXPECT_EQ(win32::messageBoxTranscript().size(), 0u) << win32::messageBoxTranscriptText();
  }
}

// The colour-detection dialog's handlers, run as the kit runs them: start
// with the dialog, exit-cancel once it has gone.
TEST_F(DialogScriptTest, ShiftPassesTheDetectionDialogsButtonOnToItsOwner) {
  Start();
  using Handler = int32_t (*)(SDKDriverBaseC*, HWND);
  auto start = reinterpret_cast<Handler>(GetProcAddress(module_, "DLG_ACD_start"));
  auto exit = reinterpret_cast<Handler>(GetProcAddress(module_, "DLG_ACD_exit"));
  auto cancel = reinterpret_cast<Handler>(GetProcAddress(module_, "DLG_ACD_exitcancel"));
  ASSERT_TRUE(start && exit && cancel);
  struct Row {
    bool shift, ok;
    std::vector<WPARAM> heard;
  } rows[] = {{true, true, {IDOK}}, {true, false, {IDCANCEL}}, {false, true, {}}, {false, false, {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.shift ? "Shift " : "") + (row.ok ? "OK" : "Cancel"));
    g_OwnerCommands.clear();
    HWND dialog = CreateWindowExA(0, "DrvcoreDialogOwner", "Detection", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100,
                                  owner_, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    SetActiveWindow(dialog);
    start(Driver(), dialog);
    win32::setKeyDown(VK_SHIFT, row.shift);
    if (row.ok) {
      exit(Driver(), dialog);
      DestroyWindow(dialog);
    } else {
      DestroyWindow(dialog);
      SetActiveWindow(owner_);
      cancel(Driver(), nullptr);
    }
    win32::setKeyDown(VK_SHIFT, false);
    MSG message;
    while (PeekMessageA(&message, owner_, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    EXPECT_EQ(g_OwnerCommands, row.heard);
  }
}

// SETDIALOG arranged for the scanner: "Settings..." where "Image..." stands;
// without sorting the preset and property controls narrowed by the width of
// "Sorting...", the help button, OK and Cancel moved left by it and the
// dialog narrowed by it less one base unit, the choice of properties ending
// two base units inside its group; without the simplified interface the
// configuration buttons up in the row of that choice, the group ending one
// base unit below them. Expected places come from the template's units.
TEST_F(DialogScriptTest, SetDialogArrangedForTheScannersSortingAndInterface) {
  Start();
  struct Units {
    int x, y, cx, cy;
  };
  const std::map<int, Units> templ = {
      {1584, {7, 7, 283, 162}},   {1123, {13, 46, 271, 8}},  {1124, {13, 56, 271, 72}},  {1125, {13, 132, 271, 8}},
      {1126, {13, 142, 271, 14}}, {1323, {7, 186, 283, 68}}, {1324, {7, 174, 283, 8}},   {1284, {13, 197, 271, 14}},
      {1281, {13, 216, 60, 14}},  {1285, {13, 234, 60, 14}}, {1282, {80, 216, 60, 14}},  {1283, {147, 216, 60, 14}},
      {1287, {214, 216, 60, 14}}, {1254, {264, 18, 20, 18}}, {IDOK, {186, 263, 50, 14}}, {IDCANCEL, {240, 263, 50, 14}}};
  const LONG base = GetDialogBaseUnits();
  const int hUnit = LOWORD(base), vUnit = HIWORD(base);
  struct Row {
    bool sorting, simplified;
  } rows[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Row& row : rows) {
    const std::string name =
        std::string("SETDIALOG") + (row.sorting ? "_sorting" : "") + (row.simplified ? "_simplified" : "");
    SCOPED_TRACE(name);
    Driver()->m_bSortingTrait = row.sorting;
    Driver()->m_bSimplifiedUI = row.simplified;
    Dialog(
        [&](HWND dialog) {
          // A template rectangle in pixels, as the dialog made it.
          auto pixels = [dialog](const Units& u) {
            RECT r{u.x, u.y, u.cx, u.cy};
            MapDialogRect(dialog, &r);
            return RECT{r.left, r.top, r.left + r.right, r.top + r.bottom};
          };
          auto at = [dialog](int id) {
            RECT r{};
            HWND item = GetDlgItem(dialog, id);
            GetWindowRect(item, &r);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
            return r;
          };
          const int narrow = row.sorting ? 0 : pixels(templ.at(1287)).right - pixels(templ.at(1287)).left;
          RECT client{};
          GetClientRect(dialog, &client);
          EXPECT_EQ(client.right, pixels({0, 0, 297, 284}).right - (row.sorting ? 0 : narrow - hUnit));
          // Which configuration buttons show.
          EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog, 1287)) != FALSE, row.sorting);
          EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog, 1284)) != FALSE, row.simplified);
          EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 1281)));
          EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1285))) << "advanced properties";
          for (const auto& [id, units] : templ) {
            SCOPED_TRACE(id);
            RECT want = pixels(units);
            const RECT got = at(id);
            if (id == 1285) {
              // Where "Image..." was put (moved up without the simplified interface).
              const RECT image = at(1281);
              EXPECT_EQ(got.left, image.left);
              EXPECT_EQ(got.top, pixels(templ.at(1281)).top);
              continue;
            }
            if (!row.sorting) {
              for (int narrowed : {1584, 1123, 1124, 1125, 1126, 1323, 1324})
                if (id == narrowed) want.right -= narrow;
              if (id == 1254 || id == IDOK || id == IDCANCEL) {
                want.left -= narrow;
                want.right -= narrow;
              }
              if (id == 1284 && row.simplified) want.right = pixels(templ.at(1323)).right - narrow - 2 * hUnit;
            }
            if (!row.simplified) {
              const int top = pixels(templ.at(1284)).top;
              if (id == 1281 || id == 1282 || id == 1283 || id == 1287) {
                want.bottom += top - want.top;
                want.top = top;
              }
              if (id == 1323) want.bottom = top + (pixels(templ.at(1281)).bottom - pixels(templ.at(1281)).top) + vUnit;
            }
            EXPECT_EQ(got.left, want.left);
            EXPECT_EQ(got.top, want.top);
            EXPECT_EQ(got.right, want.right);
            // The list and the combo box keep heights of their own.
            if (id != 1124 && id != 1284) {
              EXPECT_EQ(got.bottom, want.bottom);
            }
          }
          // The list's and the edit's inner windows fill them.
          for (int id : {1124, 1126}) {
            HWND inner = GetWindow(GetDlgItem(dialog, id), GW_CHILD);
            ASSERT_NE(inner, nullptr);
            RECT r{};
            GetWindowRect(inner, &r);
            EXPECT_EQ(r.right - r.left, at(id).right - at(id).left) << id;
          }
          Picture(dialog, name + ".png");
          Press(dialog, IDCANCEL);
        },
        [this] { return Send(VYX_DRV_SET_DIALOG, reinterpret_cast<intptr_t>(owner_), 0x4); });
    EXPECT_TRUE(fs::exists(fs::path(DRVCORE_PICTURES) / (name + ".png")));
  }
  EXPECT_EQ(win32::messageBoxTranscript().size(), 0u) << win32::messageBoxTranscriptText();
}

// The extended dialog is a sheet of the pages after the main one, with the
// image processing page of the more dialogs; it stays open until Cancel.
TEST_F(DialogScriptTest, TheExtendedDialogIsASheetOfTheMorePages) {
  Start();
  SDKModelessRecordC record{};
  ASSERT_EQ(Send(VYX_DRV_EXTENDED_DIALOG, reinterpret_cast<intptr_t>(owner_), reinterpret_cast<intptr_t>(&record)), 0);
  HWND sheet = reinterpret_cast<HWND>(static_cast<uintptr_t>(record.window));
  ASSERT_TRUE(IsWindow(sheet));
  HWND tab = TabOf(sheet);
  ASSERT_NE(tab, nullptr);
  std::vector<std::string> titles;
  for (int i = 0; i < static_cast<int>(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0)); ++i) titles.push_back(TabText(tab, i));
  ASSERT_FALSE(titles.empty());
  // The page titles of the templates (their captions up to a comma).
  auto title = [this](const char* page) {
    HRSRC found = FindResourceA(module_, page, RT_DIALOG);
    const void* data = found ? LockResource(LoadResource(module_, found)) : nullptr;
    auto read = data ? win32::ui::readDialogTemplate(static_cast<const uint8_t*>(data), SizeofResource(module_, found))
                     : std::nullopt;
    EXPECT_TRUE(read.has_value()) << page;
    return read ? read->title.substr(0, read->title.find(',')) : std::string();
  };
  EXPECT_EQ(titles.front(), title("PPG_LAYOUT_TREMSY"));
  EXPECT_EQ(std::find(titles.begin(), titles.end(), title("PPG_MAIN")), titles.end());
  // Its image processing page is the one with the cropping choice.
  const auto processing = std::find(titles.begin(), titles.end(), title("PPG_IMAGEPROCESSING_BIN"));
  ASSERT_NE(processing, titles.end());
  ui_.selectTab(Target::window(tab), static_cast<int>(processing - titles.begin()));
  while (ui_.pending() > 0) {
    MSG message;
    if (!GetMessageA(&message, nullptr, 0, 0)) break;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  ASSERT_NE(page, nullptr);
  EXPECT_NE(GetDlgItem(page, 1104), nullptr) << "Cropping";
  EXPECT_TRUE(IsWindowVisible(sheet));
  Picture(sheet, "EXTENDEDDIALOG.png");
  SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindow(sheet));
  EXPECT_EQ(record.window, 0u);
  EXPECT_EQ(win32::messageBoxTranscript().size(), 0u) << win32::messageBoxTranscriptText();
}

// --- Placing a window -----------------------------------------------------------------------------

TEST_F(DialogScriptTest, CentreOnMonitorNeverPassesTheTopLeftCorner) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(owner_, MONITOR_DEFAULTTONEAREST), &info));
  const RECT m = info.rcMonitor;
  const int width = m.right - m.left, height = m.bottom - m.top;
  struct Row {
    int cx, cy, x, y;
  } rows[] = {{400, 300, m.left + (width - 400) / 2, m.top + (height - 300) / 2},
              {width + 200, 300, m.left, m.top + (height - 300) / 2},
              {400, height + 50, m.left + (width - 400) / 2, m.top},
              {width + 10, height + 10, m.left, m.top}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.cx) + "x" + std::to_string(row.cy));
    HWND window = CreateWindowExA(0, "DrvcoreDialogOwner", "Placed", WS_POPUP, 700, 650, row.cx, row.cy, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    CentreOnMonitor(window);
    const RECT r = RectOf(window);
    EXPECT_EQ(r.left, row.x);
    EXPECT_EQ(r.top, row.y);
    EXPECT_EQ(r.right - r.left, row.cx) << "the size stays";
    DestroyWindow(window);
  }
}

}  // namespace

