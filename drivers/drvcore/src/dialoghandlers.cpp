// The main dialog's handlers: the translation between the interface tags
// (bits per sample and samples per pixel, window counts, scan type) and the
// form the dialog shows them in (one image mode per window, stream check
// boxes, a paper source), run when the sheet opens and when it closes with
// OK; the cancel path, the Default buttons, the basic mode's window
// synchronisation and the small handlers of the sheet's panels and
// sub-dialogs. The exports take (driver, window) and answer 0 unless said
// otherwise; a tag error leaves a handler through the framework's error
// path, with the handler's trace scope closed.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "drvcore/driver.h"
#include "sdklib/debug.h"
#include "sdklib/dialogs.h"
#include "sdklib/settings.h"
#include "win32/keys.h"
#include "win32/ui/user.h"

namespace {

constexpr int32_t kDetection = 0x40000;
constexpr int32_t kWindows[4] = {1, 2, -1, -2};

// The image modes the dialog shows, with their bits per sample and samples
// per pixel.
struct ImageModeC {
  int32_t mode, bits, samples;
};
constexpr ImageModeC kModes[7] = {{257, 1, 1},    {260, 4, 1},    {264, 8, 1},   {776, 8, 3},
                             {262404, 4, 1}, {262408, 8, 1}, {262920, 8, 3}};

bool ShiftDown() { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }

// With Shift held a sub-dialog closes its owner with the same button.
void PassOn(HWND to, int button) {
  if (to && ShiftDown()) PostMessageA(to, WM_COMMAND, static_cast<WPARAM>(button), 0);
}

SDK_DRIVERC* Core(SDKDriverBaseC* base) { return dynamic_cast<SDK_DRIVERC*>(base); }

// The owners of the scan-area and colour-detection dialogs, taken when each
// dialog starts. Their exit-cancel handlers run once the dialog is gone, when
// the window active is the owner itself (whose parent is not the owner):
// Cancel goes to the owner remembered, and to the active window's parent only
// for a dialog that never started.
HWND g_hAreaDialogOwner = nullptr;
HWND g_hACDDialogOwner = nullptr;

void PassCancelOn(HWND& owner) {
  PassOn(owner ? owner : GetParent(GetActiveWindow()), IDCANCEL);
  owner = nullptr;
}

// The image mode of a product of samples per pixel and bits per sample (0
// for an unlisted product), with detection on or not.
int32_t ModeOf(int32_t product, bool detect) {
  switch (product) {
    case 1:
      return 257;
    case 4:
      return detect ? 262404 : 260;
    case 8:
      return detect ? 262408 : 264;
    case 24:
      return detect ? 262920 : 776;
    default:
      return 0;
  }
}

// A value put back into a long tag however a scope ends.
class LongBackC {
 public:
  explicit LongBackC(SDKTagBaseC& tag) : m_rTag(tag), m_lValue(tag.GetLong(0)) {}
  ~LongBackC() {
    try {
      m_rTag.SetLong(0, m_lValue);
    } catch (...) {
      // A destructor cannot report it; the value stays as it is.
    }
  }
  LongBackC(const LongBackC&) = delete;
  LongBackC& operator=(const LongBackC&) = delete;

 private:
  SDKTagBaseC& m_rTag;
  int32_t m_lValue;
};

}  // namespace

int32_t SDK_DRIVERC::s_lSavedWindow = 0;
int32_t SDK_DRIVERC::s_lPanelSavedWindow = 0;

void SDK_DRIVERC::ClearDialogState() {
  m_bAreaDialogActive = 0;
  m_bIAPending[0] = 0;
  m_bImageAddressPageActive = 0;
  m_bLogPageActive = 0;
  m_bDialogStateFlag = 0;
}

// The mode is stored as the window's format shows it, without the setter's
// dependents: the setter would write the mode's format and detection back
// into the tags (in the windows its rules reach, not only this one), so
// that merely opening the sheet, or a Default, would change the formats and
// the detection the application set.
void SDK_DRIVERC::ShowImageMode(int32_t mode) { m_UIMode.SDKTagLongC::SetLong(0, mode); }

int32_t SDK_DRIVERC::StoredProduct() { return m_SamplesPerPixel.UserGetLong(0) * m_BitsPerSample.UserGetLong(0); }

void SDK_DRIVERC::SyncWindowGeometry() { RefreshWindowResolutions(); }

void SDK_DRIVERC::PostDefaultsHook() { SyncWindowGeometry(); }

// --- The opening and closing translations ----------------------------------------------------

void SDK_DRIVERC::OpenDialogModel() {
  s_lSavedWindow = m_Window.GetValue();
  const int32_t scanType = m_ScanType.GetValue();
  const int32_t front = m_WindowCountFront.GetValue(), back = m_WindowCountBack.GetValue();
  for (int32_t window : {-1, -2, 1, 2}) {
    m_Window = window;
    m_Contrast = m_Contrast.GetValue();
  }
  {
    // The switches show ScanType and the window counts as they are; set
    // with their couplings they would derive ScanType again from the paper
    // source of the last dialog (the flatbed, say) and turn a duplex scan
    // into a flatbed one before the paper source below is set.
    StreamsFromScanTypeC mapping(*this);
    if (scanType == 4 || scanType == 6) {
      m_BackStreamPrimary = 1;
      m_BackStreamSecondary = back >= 2 ? 1 : 0;
    } else {
      m_BackStreamPrimary = 0;
    }
    if (scanType == 0 || scanType == 3 || scanType == 4) {
      m_FrontStreamPrimary = 1;
      m_FrontStreamSecondary = front >= 2 ? 1 : 0;
    } else {
      m_FrontStreamPrimary = 0;
    }
  }
  // The detection of each side (SideIndex 0 front, 1 back), as the first
  // window of that side finds it.
  struct SideC {
    int32_t detect = 0, amount = 0, threshold = 0;
  } sides[2];
  {
    LongBackC side(m_SideIndex);
    for (int32_t window : {-1, -2, 1, 2}) {
      m_Window = window;
      const int32_t index = window > 0 ? 0 : 1;
      m_SideIndex = index;
      const int32_t detect = m_DetectPageType.GetValue();
      const bool first = window == 1 || window == -1;
      const int32_t mode = ModeOf(StoredProduct(), first && detect != 0);
      if (mode == 0) continue;
      ShowImageMode(mode);
      if (mode & kDetection) sides[index] = {detect, m_ACDAmount.GetValue(), m_ACDThreshold.GetValue()};
    }
    for (int32_t index : {0, 1}) {
      m_Window = index == 0 ? 1 : -1;
      m_SideIndex = index;
      m_UIDetectPageType = sides[index].detect;
      if (sides[index].detect == 1) {
        m_ACDAmount = sides[index].amount;
        m_ACDThreshold = sides[index].threshold;
      }
    }
  }
  if (scanType == 6) {
    m_StreamList = "Back Image #1";
    m_Window = -1;
  } else {
    m_StreamList = "Front Image #1";
    m_Window = 1;
  }
  m_Window = s_lSavedWindow;
  if (m_BarcodeEnabled.GetValue() != 0) {
    if (m_PatchCodeT.GetValue() != 0) {
      const int32_t definition = m_PatchCodeTransferDefinition.GetValue();
      if (definition == 2) m_PatchTLevel2 = 1;
      if (definition == 3) m_PatchTLevel3 = 1;
    } else {
      m_PatchTLevel2 = 0;
      m_PatchTLevel3 = 0;
    }
  }
  SyncWindowGeometry();
  const int32_t merge = m_ImageMerge.GetValue();
  if (merge != 0) {
    m_CameraMode = 1;
    m_UIImageMerge = merge;
  } else {
    m_CameraMode = 0;
  }
  // The paper source as the dialog offers it; the response tag shows its
  // interface values while the mapping is active.
  m_TransportTimeoutResponse.m_bDialogPrepared = 0;
  // The response as stored: 3 and 4 (paused on an automatic paper source)
  // are no choices of the tag, and a checked read would answer them as the
  // default.
  const int32_t response = m_TransportTimeoutResponse.UserGetLong(0);
  if (response == 3 || response == 4) {
    m_UIPaperSource = scanType == 2 ? 2 : 0;
    m_TransportTimeoutResponse = response - 2;
  } else if (scanType == 0) {
    m_UIPaperSource = 0;
  } else if (scanType == 2) {
    m_UIPaperSource = 2;
  } else if (scanType == 4) {
    m_UIPaperSource = m_DuplexAutomatic.GetValue() != 0 ? 0 : 1;
  } else {
    m_UIPaperSource = 1;
  }
  m_TransportTimeoutResponse.m_bDialogPrepared = 1;
}

void SDK_DRIVERC::CloseDialogModel() {
  const int32_t paper = m_UIPaperSource.GetValue();
  const int32_t scanType = m_ScanType.GetValue();
  if (scanType == 4)
    m_DuplexAutomatic = paper == 0 ? 1 : 0;
  else if (scanType < 4)
    m_ScanType = paper == 0 ? 0 : paper == 2 ? 2 : 3;
  int32_t detection = 0;
  for (int32_t window : kWindows) {
    m_Window = window;
    // The mode as the dialog stored it: a checked read would answer an
    // unlisted value as the default mode.
    const int32_t mode = m_UIMode.UserGetLong(0);
    const ImageModeC* found = std::find_if(std::begin(kModes), std::end(kModes), [mode](const ImageModeC& m) { return m.mode == mode; });
    // An unlisted mode keeps the window's format.
    if (found == std::end(kModes)) continue;
    m_BitsPerSample = found->bits;
    m_SamplesPerPixel = found->samples;
    if (mode & kDetection) detection |= window > 0 ? 1 : 2;
  }
  m_Window = s_lSavedWindow;
  const int32_t frontSecond = m_FrontStreamSecondary.GetValue();
  if ((detection & 1) || frontSecond == 0)
    m_WindowCountFront = 1;
  else if (frontSecond > 0)
    m_WindowCountFront = 2;
  if (detection & 2)
    m_WindowCountBack = 1;
  else if (m_ScanType.GetValue() == 6 && m_BackStreamSecondary.GetValue() > 0)
    m_WindowCountBack = 2;
  if (m_CameraMode.GetValue() == 1) {
    m_WindowCountFront = 1;
    m_WindowCountBack = 1;
    m_ScanType = 3;
    {
      LongBackC side(m_SideIndex);
      for (int32_t index : {0, 1}) {
        m_SideIndex = index;
        m_DetectPageType = 0;
      }
    }
    m_TogglePatch = 0;
    m_ImageMerge = m_UIImageMerge.GetValue();
  } else {
    m_ImageMerge = 0;
  }
  m_TransportTimeoutResponse.m_bDialogPrepared = 0;
  int32_t response = m_TransportTimeoutResponse.GetValue();
  if (response > 0 && paper == 0) {
    SDKChoiceBaseC* choices = m_TransportTimeoutResponse.GetChoice();
    const int32_t offered = choices ? choices->GetCount() : 0;
    delete choices;
    if (offered > 3 && (response == 1 || response == 2)) response += 2;
  }
  m_TransportTimeoutResponse = response;
}

// --- Defaults ---------------------------------------------------------------------------------------

int32_t SDK_DRIVERC::ResetToDefaults(HWND page, const char* pageName) {
  SDKDebugScopeC trace("SDK_DRIVERC::ResetToDefaults");
  m_ImprinterExample = "";
  SDKBaseC::ResetToDefaults(page, pageName);
  if (!m_bBootOnly && LoadUserDefaults(0)) RestoreUserDefaultModes();
  EmptySortingRuleLists();
  return 0;
}

void SDK_DRIVERC::RestoreUserDefaultModes() {
  RestoreDefaultsIni();
  const int32_t scanType = m_ScanType.GetValue();
  {
    // The restored ScanType and window counts stand (see OpenDialogModel).
    StreamsFromScanTypeC mapping(*this);
    if (scanType == 4 || scanType == 6) {
      m_BackStreamPrimary = 1;
      m_BackStreamSecondary = m_WindowCountBack.GetValue() >= 2 ? 1 : 0;
    } else {
      m_BackStreamPrimary = 0;
    }
  }
  {
    LongBackC window(m_Window);
    for (int32_t w : kWindows) {
      m_Window = w;
      const int32_t product = StoredProduct();
      // Another product (4-bit grey) keeps the mode it has.
      if (product != 1 && product != 8 && product != 24) continue;
      const int32_t mode = ModeOf(product, false);
      ShowImageMode(m_DetectPageType.GetValue() != 0 ? mode | kDetection : mode);
    }
  }
  UpdateControls(1);
}

// --- Basic mode ----------------------------------------------------------------------------------------

void SDK_DRIVERC::syncBasicProperties(int32_t from, int32_t to) {
  static const char* const kBasic[16] = {"DetectPageSize", "XResolution", "Cropping", "AutoRotation",
                                         "AutoDeskew", "HalftoneRemoval", "Polarity", "AddBorder",
                                         "HoleRemoval", "BackgroundAdjustMode", "ForegroundBoldnessMode",
                                         "ImageEdgeFill", "StreakRemovalOn", "StreakRemoval", "BlankDetection",
                                         "BasicBlank"};
  LongBackC window(m_Window);
  if (m_DetectPageType.GetValue() == 0) return;
  struct ValueC {
    SDKTagBaseC* tag = nullptr;
    int32_t type = 0;
    int32_t number = 0;
    std::string text;
  } values[16];
  m_Window = from;
  for (int32_t i = 0; i < 16; ++i) {
    ValueC& v = values[i];
    v.tag = FindTagByName(kBasic[i]);
    if (!v.tag) continue;
    v.type = v.tag->GetType();
    if (v.type == 2) {
      const char* text = v.tag->GetAscii();
      v.text = text ? text : "";
    } else if (v.type == 5) {
      const SDKRatC r = v.tag->GetRational(0);
      v.number = static_cast<int32_t>((static_cast<uint32_t>(r.den) << 16) | (static_cast<uint32_t>(r.num) & 0xFFFF));
    } else {
      v.number = v.tag->GetLong(0);
    }
  }
  m_Window = to;
  for (const ValueC& v : values) {
    if (!v.tag) continue;
    if (v.type == 2)
      v.tag->SetAscii(v.text.c_str());
    else if (v.type == 5)
      v.tag->SetRational(0, static_cast<int16_t>(v.number & 0xFFFF), static_cast<int32_t>(static_cast<uint32_t>(v.number) >> 16));
    else
      v.tag->SetLong(0, v.number);
  }
}

void SDK_DRIVERC::SyncBasicWindows() {
  if (m_UseProperties.GetValue() != 0) return;
  syncBasicProperties(1, 2);
  if (m_ScanType.GetValue() != 4) return;
  syncBasicProperties(-1, -2);
  LongBackC side(m_SideIndex);
  m_SideIndex = 0;
  const char* table = m_ColorTable.GetAscii();
  const std::string text = table ? table : "";
  m_SideIndex = 1;
  m_ColorTable = text.c_str();
}

// --- Layout -----------------------------------------------------------------------------------------------

void CentreOnMonitor(HWND window) {
  if (!window) return;
  RECT frame{};
  GetWindowRect(window, &frame);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return;
  const RECT& m = info.rcMonitor;
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const int x = std::max<int>(m.left, m.left + (m.right - m.left - width) / 2);
  const int y = std::max<int>(m.top, m.top + (m.bottom - m.top - height) / 2);
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// The framework docks the panels and arranges the sheet after the opening
// handler, which widens it: the sheet is centred again once it is built, by
// the shortest timer, which fires once the sheet's loop runs.
constexpr UINT_PTR kCentreTimer = 0xC3E7;

void CentreWhenBuilt(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  if (IsWindow(window)) CentreOnMonitor(window);
}

}  // namespace

// --- The exports --------------------------------------------------------------------------------------------

VYX_EXPORT int32_t OnSDKDialogOpen(SDKDriverBaseC* base, HWND sheet) {
  SDK_DRIVERC* driver = Core(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("OnSDKDialogOpen");
  if (driver->m_bDriverStarted) driver->OpenDialogModel();
  CentreOnMonitor(sheet);
  if (sheet) SetTimer(sheet, kCentreTimer, 0, CentreWhenBuilt);
  if (!driver->GetConfigSettings().rollup) driver->ResetPanelStatus();
  return 0;
}

VYX_EXPORT int32_t OnSDKDialogClose(SDKDriverBaseC* base, HWND sheet) {
  SDK_DRIVERC* driver = Core(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("OnSDKDialogClose");
  if (driver->m_bDriverStarted) driver->CloseDialogModel();
  driver->ClearDialogState();
  PassOn(GetParent(sheet), IDOK);
  return 0;
}

VYX_EXPORT int32_t OnSDKDialogCancel(SDKDriverBaseC* base, HWND sheet) {
  SDK_DRIVERC* driver = Core(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("OnSDKDialogCancel");
  if (driver->m_bDriverStarted) {
    driver->m_Window = SDK_DRIVERC::s_lSavedWindow;
    driver->m_TransportTimeoutResponse.m_bDialogPrepared = 0;
  }
  PassOn(GetParent(sheet), IDCANCEL);
  driver->ClearDialogState();
  return 0;
}

VYX_EXPORT int32_t DefaultFunc(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* driver = Core(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("DefaultFunc");
  const HCURSOR cursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  struct Back {
    HCURSOR cursor;
    ~Back() { SetCursor(cursor); }
  } back{cursor};
  static const int32_t kOrder[4] = {1, 2, -1, -2}, kSwapped[4] = {2, 1, -2, -1};
  std::memcpy(driver->m_lWindowIds, kOrder, sizeof kOrder);
  {
    // The display updates are held meanwhile, as the kit's own Default
    // button holds them.
    SDKTagBaseC* held = driver->m_pUseOldAffectsTag;
    if (held) held->SaveValue();
    try {
      driver->TagSetDefault(0);
      driver->TagSetDefault(0);
    } catch (...) {
      if (held) held->RestoreValue();
      throw;
    }
    if (held) held->RestoreValue();
  }
  driver->UpdateControls(1);
  driver->PostDefaultsHook();
  if (driver->m_lDialogFlags & 0x1) std::memcpy(driver->m_lWindowIds, kSwapped, sizeof kSwapped);
  for (uint16_t number : {1110, 5134, 5640, 5639})
    if (driver->FindTag(number)) driver->TagSetDefault(number);
  driver->UpdateControls(1);
  return 0;
}

namespace {
int32_t SetBrightness(SDKDriverBaseC* base, int32_t value) {
  if (SDK_DRIVERC* driver = Core(base)) driver->m_Brightness = value;
  return 0;
}
}  // namespace

VYX_EXPORT int32_t ThresholdDarken(SDKDriverBaseC* base, HWND) {
  SDKDebugScopeC trace("ThresholdDarken");
  return SetBrightness(base, 0);
}

VYX_EXPORT int32_t ThresholdLighten(SDKDriverBaseC* base, HWND) {
  SDKDebugScopeC trace("ThresholdLighten");
  return SetBrightness(base, -2);
}

VYX_EXPORT int32_t ThresholdNormal(SDKDriverBaseC* base, HWND) {
  SDKDebugScopeC trace("ThresholdNormal");
  return SetBrightness(base, -1);
}

VYX_EXPORT int32_t PopAboutDialog(SDKDriverBaseC* base, HWND button) {
  SDKDebugScopeC trace("PopAboutDialog");
  if (base) base->AboutDialog(reinterpret_cast<intptr_t>(GetParent(button)));
  return 0;
}

VYX_EXPORT int32_t UjoLogFunc(SDKDriverBaseC* base, HWND button) {
  SDK_DRIVERC* driver = Core(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("UjoLogFunc");
  const int32_t result = driver->SaveLogPackage(GetParent(button));
  PassOn(GetParent(GetParent(button)), result != 0 ? IDCANCEL : IDOK);
  return result;
}

VYX_EXPORT int32_t AREADIALOG_start(SDKDriverBaseC* base, HWND dialog) {
  SDKDebugScopeC trace("AREADIALOG_start");
  if (SDK_DRIVERC* driver = Core(base)) driver->m_bAreaDialogActive = 1;
  g_hAreaDialogOwner = dialog ? GetParent(dialog) : nullptr;
  return 0;
}

VYX_EXPORT int32_t AREADIALOG_exit(SDKDriverBaseC* base, HWND dialog) {
  SDKDebugScopeC trace("AREADIALOG_exit");
  if (SDK_DRIVERC* driver = Core(base)) driver->m_bAreaDialogActive = 1;
  g_hAreaDialogOwner = nullptr;
  PassOn(GetParent(dialog), IDOK);
  return 0;
}

// The kit calls an exit-cancel handler without a window, after the dialog
// has gone.
VYX_EXPORT int32_t AREADIALOG_exitcancel(SDKDriverBaseC* base, HWND) {
  SDKDebugScopeC trace("AREADIALOG_exitcancel");
  if (SDK_DRIVERC* driver = Core(base)) driver->m_bAreaDialogActive = 0;
  PassCancelOn(g_hAreaDialogOwner);
  return 0;
}

VYX_EXPORT int32_t DLG_ACD_start(SDKDriverBaseC*, HWND dialog) {
  SDKDebugScopeC trace("DLG_ACD_start");
  g_hACDDialogOwner = dialog ? GetParent(dialog) : nullptr;
  return 0;
}

VYX_EXPORT int32_t DLG_ACD_exit(SDKDriverBaseC*, HWND dialog) {
  SDKDebugScopeC trace("DLG_ACD_exit");
  g_hACDDialogOwner = nullptr;
  PassOn(GetParent(dialog), IDOK);
  return 0;
}

VYX_EXPORT int32_t DLG_ACD_exitcancel(SDKDriverBaseC*, HWND) {
  SDKDebugScopeC trace("DLG_ACD_exitcancel");
  PassCancelOn(g_hACDDialogOwner);
  return 0;
}

VYX_EXPORT int32_t IDD_BASIC_PANEL_LEFT_start(SDKDriverBaseC* base, HWND panel) {
  SDK_DRIVERC* driver = Core(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("IDD_BASIC_PANEL_LEFT_start");
  SDK_DRIVERC::s_lPanelSavedWindow = driver->m_Window.GetValue();
  driver->m_Window = 0;
  driver->m_hBasicPanel = panel;
  driver->m_Cropping = driver->m_Cropping.GetValue();
  if (driver->m_DuplexAutomatic.IsApplicable()) driver->m_DuplexAutomatic = 1;
  return 0;
}

VYX_EXPORT int32_t IDD_BASIC_PANEL_LEFT_exit(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* driver = Core(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("IDD_BASIC_PANEL_LEFT_exit");
  driver->m_hBasicPanel = nullptr;
  driver->m_Window = SDK_DRIVERC::s_lPanelSavedWindow;
  return 0;
}

VYX_EXPORT int32_t IDD_BASIC_PANEL_LEFT_exitcancel(SDKDriverBaseC* base, HWND window) {
  return IDD_BASIC_PANEL_LEFT_exit(base, window);
}

VYX_EXPORT int32_t IDD_PANEL_LEFT_start(SDKDriverBaseC*, HWND panel) {
  SDKDebugScopeC trace("IDD_PANEL_LEFT_start");
  HWND list = GetDlgItem(panel, 1101), group = GetDlgItem(panel, 1264);
  if (!group) return 0;
  const bool shown = list && IsWindowVisible(list);
  if (list) ShowWindow(list, SW_SHOW);
  const LONG units = GetDialogBaseUnits();
  RECT g{};
  GetWindowRect(group, &g);
  MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&g), 2);
  int y = g.top + HIWORD(units);
  for (int id = 1265; id <= 1268; ++id) {
    HWND radio = GetDlgItem(panel, id);
    if (!radio) continue;
    RECT r{};
    GetWindowRect(radio, &r);
    SetWindowPos(radio, nullptr, g.left + 2 * LOWORD(units), y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    y += r.bottom - r.top;
  }
  if (list) ShowWindow(list, shown ? SW_SHOW : SW_HIDE);
  return 0;
}

VYX_EXPORT int32_t IDD_PANEL_TOP_start(SDKDriverBaseC*, HWND panel) {
  SDKDebugScopeC trace("IDD_PANEL_TOP_start");
  HWND parent = GetParent(panel);
  if (!parent) return 0;
  RECT client{}, frame{};
  GetClientRect(parent, &client);
  GetWindowRect(panel, &frame);
  const int width = client.right - client.left - 4;
  SetWindowPos(panel, nullptr, 0, 0, width, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (HWND units = GetDlgItem(panel, 1300)) {
    RECT r{};
    GetWindowRect(units, &r);
    MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(units, nullptr, width - 4 - (r.right - r.left), r.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}
