// The property pages' callbacks (each exported as <PAGE>_start, _activate,
// _killactive, _exit or _exitcancel, taking (driver, page window)) and the
// layout helpers that move a page's controls into the place of the ones a
// scanner hides. The helpers work in dialog base units (GetDialogBaseUnits:
// the horizontal unit its low word, the vertical its high word) and pass
// over controls the page does not have.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "drvcore/driver.h"
#include "pagecallback.h"
#include "sdklib/choice.h"
#include "sdklib/debug.h"
#include "sdklib/windowscope.h"
#include "win32/time.h"
#include "win32/ui/dialog.h"
#include "win32/ui/user.h"

namespace {

int PageUnitY() { return HIWORD(GetDialogBaseUnits()); }

// A gap of vertical units in pixels; a fractional gap rounds to the nearest
// pixel.
int PageGap(double units) { return static_cast<int>(std::lround(units * PageUnitY())); }

// A control's rectangle in its dialog's client coordinates.
RECT PageRect(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void PageMoveTo(HWND control, int x, int y) {
  SetWindowPos(control, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

constexpr int32_t kPageWindows[4] = {1, 2, -1, -2};

// A callback with nothing to do but its trace.
int32_t NoPageWork(SDKDriverBaseC*, HWND) { return 0; }

}  // namespace

// --- Layout helpers -----------------------------------------------------------------------------

void PlaceBelow(HWND dialog, int anchor, double gap, const std::vector<int>& ids) {
  HWND a = GetDlgItem(dialog, anchor);
  if (!a) return;
  const int top = PageRect(dialog, a).bottom + PageGap(gap);
  for (int id : ids)
    if (HWND control = GetDlgItem(dialog, id)) PageMoveTo(control, PageRect(dialog, control).left, top);
}

void PlaceBelow(HWND dialog, int anchor, const std::vector<int>& ids) { PlaceBelow(dialog, anchor, 1.0, ids); }

int PlaceGroupAt(HWND dialog, int anchor, uint32_t flags, double gap, const std::vector<int>& ids) {
  HWND a = GetDlgItem(dialog, anchor);
  if (!a) return 0;
  const RECT at = PageRect(dialog, a);
  // The group keeps its controls' places relative to the first of them the
  // page has.
  std::vector<HWND> controls;
  for (int id : ids)
    if (HWND control = GetDlgItem(dialog, id)) controls.push_back(control);
  if (controls.empty()) return 0;
  const RECT first = PageRect(dialog, controls.front());
  const int dx = at.left - first.left;
  const int dy = ((flags & 1) ? at.top : at.bottom + PageGap(gap)) - first.top;
  for (HWND control : controls) {
    const RECT r = PageRect(dialog, control);
    PageMoveTo(control, r.left + dx, r.top + dy);
  }
  return static_cast<int>(controls.size());
}

void FitGroupBox(HWND dialog, int group, int last) {
  HWND g = GetDlgItem(dialog, group), l = GetDlgItem(dialog, last);
  if (!g || !l) return;
  const RECT box = PageRect(dialog, g);
  const int bottom = PageRect(dialog, l).bottom + PageUnitY();
  SetWindowPos(g, nullptr, 0, 0, box.right - box.left, bottom - box.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowCollectionC::Capture(HWND dialog, const std::vector<int>& ids) {
  m_hDialog = dialog;
  for (int id : ids)
    if (HWND control = GetDlgItem(dialog, id)) m_Items.push_back({control, PageRect(dialog, control)});
}

void WindowCollectionC::Take(const WindowCollectionC& other) {
  if (!m_hDialog) m_hDialog = other.m_hDialog;
  m_Items.insert(m_Items.end(), other.m_Items.begin(), other.m_Items.end());
}

void WindowCollectionC::Offset(int dx, int dy) {
  for (ItemC& item : m_Items) OffsetRect(&item.rect, dx, dy);
}

void WindowCollectionC::Shift(int from, int to) {
  HWND f = GetDlgItem(m_hDialog, from), t = GetDlgItem(m_hDialog, to);
  if (!f || !t) return;
  const RECT a = PageRect(m_hDialog, f), b = PageRect(m_hDialog, t);
  Offset(b.left - a.left, b.top - a.top);
}

void WindowCollectionC::Clear() {
  m_hDialog = nullptr;
  m_Items.clear();
}

void WindowCollectionC::Apply() const {
  for (const ItemC& item : m_Items)
    SetWindowPos(item.window, nullptr, item.rect.left, item.rect.top, item.rect.right - item.rect.left,
                 item.rect.bottom - item.rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- PPG_MAIN: the contrast as the page shows it (-50 to 50) ---------------------------------------

VYX_EXPORT int32_t PPG_MAIN_activate(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_MAIN_activate");
  const int32_t contrast = d->m_Contrast.GetValue();
  d->m_UIContrast = contrast == 1 ? -50 : contrast - 50;
  return 0;
}

VYX_EXPORT int32_t PPG_MAIN_killactive(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_MAIN_killactive");
  const int32_t shown = d->m_UIContrast.GetValue();
  d->m_Contrast = shown == -50 ? 1 : shown + 50;
  return 0;
}

// --- PPG_FEEDER ----------------------------------------------------------------------------------

namespace {
// The white background as the pair of backings (front, rear) it stands for.
struct BackingPairC {
  int32_t white, front, rear;
};
constexpr BackingPairC kPageBackings[4] = {{3, 0, 0}, {1, 0, 3}, {2, 3, 0}, {0, 3, 3}};
}  // namespace

VYX_EXPORT int32_t PPG_FEEDER_start(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_FEEDER_start");
  if (d->m_WhiteBackground.IsVisible()) return 0;
  // Without the background choice the power rows move up under the
  // time-out group, each half a unit below the one before (below its
  // choice, the taller control of the row).
  int anchor = 1589;
  if (d->m_EnergySaver.IsVisible()) {
    PlaceBelow(page, anchor, 0.5, {1285, 1222});
    anchor = 1222;
  }
  if (d->m_PowerOffTimeout.IsVisible()) PlaceBelow(page, anchor, 0.5, {1219, 1221});
  return 0;
}

VYX_EXPORT int32_t PPG_FEEDER_activate(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_FEEDER_activate");
  d->m_SequentialCounterStr = std::to_string(d->m_SequentialCounter.GetValue()).c_str();
  if (d->m_DFLength.GetValue() != 0) {
    d->m_UIDFLength = 1;
  } else {
    d->m_UIDFLength = 0;
    d->m_DFLengthAutoSet = 0;
  }
  int32_t front = 0, rear = 0;
  {
    SDKWindowScopeC side(&d->m_SideIndex, nullptr, 0);
    front = d->m_Backing.GetValue();
    d->m_SideIndex = 1;
    rear = d->m_Backing.GetValue();
  }
  for (const BackingPairC& pair : kPageBackings)
    if (pair.front == front && pair.rear == rear) d->m_WhiteBackground = pair.white;
  return 0;
}

VYX_EXPORT int32_t PPG_FEEDER_killactive(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_FEEDER_killactive");
  const char* counter = d->m_SequentialCounterStr.GetAscii();
  d->m_SequentialCounter = static_cast<int32_t>(std::strtol(counter ? counter : "0", nullptr, 10));
  const int32_t white = d->m_WhiteBackground.GetValue();
  for (const BackingPairC& pair : kPageBackings) {
    if (pair.white != white) continue;
    SDKWindowScopeC side(&d->m_SideIndex, nullptr, 0);
    d->m_Backing = pair.front;
    d->m_SideIndex = 1;
    d->m_Backing = pair.rear;
  }
  d->m_DFLength = d->m_UIDFLength.GetValue() == 0 ? 0 : d->m_DFLengthAutoSet.GetValue() != 0 ? 2 : 1;
  return 0;
}

// --- PPG_MULTIFEED and PPG_MULTIFEED_USMX ------------------------------------------------------------

namespace {
int32_t MultifeedActivate(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  d->m_hMultifeedPage = page;
  d->m_bMultifeedPageActive = 1;
  return 0;
}

int32_t MultifeedKillActive(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  d->m_hMultifeedPage = nullptr;
  // Without a sensor the thickness detection has nothing to measure with.
  if (d->m_USMXSensorLeft.GetValue() == 0 && d->m_USMXSensorCenterLeft.GetValue() == 0 &&
      d->m_USMXSensorCenter.GetValue() == 0 && d->m_USMXSensorCenterRight.GetValue() == 0 &&
      d->m_USMXSensorRight.GetValue() == 0)
    d->m_DFThicknessEnable = 0;
  d->m_bMultifeedPageActive = 0;
  return 0;
}
}  // namespace

DRVCORE_SHARED_CALLBACK(PPG_MULTIFEED_activate, MultifeedActivate)
DRVCORE_SHARED_CALLBACK(PPG_MULTIFEED_killactive, MultifeedKillActive)
DRVCORE_SHARED_CALLBACK(PPG_MULTIFEED_USMX_activate, MultifeedActivate)
DRVCORE_SHARED_CALLBACK(PPG_MULTIFEED_USMX_killactive, MultifeedKillActive)

// --- PPG_BLANKIMAGEDETECT ---------------------------------------------------------------------------

VYX_EXPORT int32_t PPG_BLANKIMAGEDETECT_activate(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_BLANKIMAGEDETECT_activate");
  const DWORD start = GetTickCount();
  SDKDebugTrace("PROFILE: %s start", "PPG_BLANKIMAGEDETECT_activate");
  {
    // Each window's "On" boxes say whether its threshold asks for
    // detection (1 or more).
    SDKWindowScopeC window(&d->m_Window, &d->m_SubWindow, 1);
    for (int32_t w : kPageWindows) {
      d->m_Window = w;
      d->m_BlankBitonalOn = d->m_BlankBitonal.GetValue() >= 1 ? 1 : 0;
      d->m_BlankGrayOn = d->m_BlankGrayscale.GetValue() >= 1 ? 1 : 0;
      d->m_BlankColorOn = d->m_BlankColor.GetValue() >= 1 ? 1 : 0;
    }
  }
  const DWORD took = GetTickCount() - start;
  SDKDebugTrace("PROFILE: %s finished in [%d.%03d] seconds", "PPG_BLANKIMAGEDETECT_activate",
                static_cast<int>(took / 1000), static_cast<int>(took % 1000));
  return 0;
}

// --- PPG_BASIC_IMAGEPROCESSING: one rotation and one blank threshold ------------------------------

namespace {
// The basic rotation of each AutoRotationAngle (1 to 7): the automatic
// rotations are 4 to 7, the fixed turns 1 to 3.
constexpr int32_t kBasicOfAngle[8] = {0, 4, 5, 6, 7, 1, 2, 3};
// ScanOrientation and DataOrientation of the fixed basic rotations 0 to 3.
constexpr int32_t kBasicOrientations[4][2] = {{1, 1}, {3, 2}, {3, 1}, {1, 2}};
}  // namespace

VYX_EXPORT int32_t PPG_BASIC_IMAGEPROCESSING_start(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_BASIC_IMAGEPROCESSING_start");
  int32_t rotation = 0;
  if (d->m_AutoRotation.GetValue() != 0) {
    const int32_t angle = d->m_AutoRotationAngle.GetValue();
    if (angle >= 1 && angle <= 7) rotation = kBasicOfAngle[angle];
  } else {
    const int32_t scan = d->m_ScanOrientation.GetValue(), data = d->m_DataOrientation.GetValue();
    for (int32_t basic = 1; basic < 4; ++basic)
      if (kBasicOrientations[basic][0] == scan && kBasicOrientations[basic][1] == data) rotation = basic;
  }
  d->m_BasicRotation = rotation;
  if (d->m_BlankDetection.GetValue() != 0) {
    // The largest threshold of the detections that are on; one below 1
    // asks for nothing.
    int32_t largest = 0;
    const std::pair<SDKTagLongC*, SDKTagLongC*> blanks[3] = {{&d->m_BlankColorOn, &d->m_BlankColor},
                                                             {&d->m_BlankGrayOn, &d->m_BlankGrayscale},
                                                             {&d->m_BlankBitonalOn, &d->m_BlankBitonal}};
    for (const auto& [on, threshold] : blanks)
      if (on->GetValue() != 0) largest = std::max(largest, threshold->GetValue());
    if (largest >= 1) d->m_BasicBlank = largest;
  }
  return 0;
}

VYX_EXPORT int32_t PPG_BASIC_IMAGEPROCESSING_exit(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_BASIC_IMAGEPROCESSING_exit");
  const int32_t rotation = d->m_BasicRotation.GetValue();
  if (rotation >= 0 && rotation <= 3) {
    d->m_AutoRotation = 0;
    d->m_ScanOrientation = kBasicOrientations[rotation][0];
    d->m_DataOrientation = kBasicOrientations[rotation][1];
  } else if (rotation >= 4 && rotation <= 7) {
    d->m_AutoRotation = 1;
    d->m_AutoRotationAngle = rotation - 3;
  }
  if (d->m_BlankDetection.GetValue() != 0) {
    const int32_t threshold = d->m_BasicBlank.GetValue();
    d->m_BlankColorOn = 1;
    d->m_BlankGrayOn = 1;
    d->m_BlankBitonalOn = 1;
    d->m_BlankColor = threshold;
    d->m_BlankGrayscale = threshold;
    d->m_BlankBitonal = threshold;
  }
  return 0;
}

VYX_EXPORT int32_t PPG_BASIC_IMAGEPROCESSING_killactive(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_BASIC_IMAGEPROCESSING_killactive");
  // The basic page frames the image: the left edge fill is a quarter of
  // the resolution of the window that was current, in 1/1200 inch (75, a
  // sixteenth of an inch, at 300 dpi).
  const int32_t resolution = d->m_XResolution.GetValue().AsLong();
  SDKWindowScopeC window(&d->m_Window, &d->m_SubWindow, 0);
  const int32_t fill = d->m_ImageEdgeFill.GetValue();
  if (fill != 0) {
    d->m_ImageEdgeFill = fill;
    d->m_ImageEdgeFrame = 1;
    d->m_ImageEdgeFillLeft = resolution / 4;
  }
  return 0;
}

// --- The snap-to-size list's buttons ---------------------------------------------------------------

VYX_EXPORT int32_t SnapToSizeReset(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("SnapToSizeReset");
  d->m_SnapToSize.SetDefault();
  return 0;
}

VYX_EXPORT int32_t SnapToSizeSelectAll(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("SnapToSizeSelectAll");
  ChoiceSetOwner choice(d->m_SnapToSize.GetChoice());
  if (choice) d->m_SnapToSize = choice->GetLong(SDK_POS_LAST);
  return 0;
}

// --- PPG_COLORDROPOUT ---------------------------------------------------------------------------------

VYX_EXPORT int32_t PPG_COLORDROPOUT_start(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_COLORDROPOUT_start");
  // Without the choice to keep the original, its check box makes room for
  // the aggressiveness row.
  if (!d->HasCapability(SDKCap::kEcdoIncludeNonDropped)) PlaceGroupAt(page, 1240, 1, 0, {1132, 1010, 1622});
  return 0;
}

DRVCORE_SHARED_CALLBACK(PPG_COLORDROPOUT_activate, NoPageWork)
DRVCORE_SHARED_CALLBACK(PPG_COLORDROPOUT_killactive, NoPageWork)

// --- PPG_TRANSPORT ------------------------------------------------------------------------------------

VYX_EXPORT int32_t PPG_TRANSPORT_start(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_TRANSPORT_start");
  // The rows below a hidden feeding choice move up into its place.
  int anchor = 0;
  if (!d->m_ActiveFeed.IsVisible())
    anchor = 1280;
  else if (!d->m_EnhancedSeparation.IsVisible())
    anchor = 1286;
  if (anchor != 0) PlaceGroupAt(page, anchor, 1, 0, {1279, 1278, 1318, 1270, 1319, 1320, 1179, 1287, 1271, 1321});
  if (!d->m_StapleDetection.IsVisible()) PlaceGroupAt(page, 1287, 1, 0, {1271, 1321});
  return 0;
}

// --- PPG_SIZE -------------------------------------------------------------------------------------------

VYX_EXPORT int32_t PPG_SIZE_start(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_SIZE_start");
  d->SetPageWindow("ppg_size", page);
  d->m_bSizePageOpen = 1;
  return 0;
}

VYX_EXPORT int32_t PPG_SIZE_activate(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_SIZE_activate");
  d->m_bSizePageOpen = 1;
  d->ArrangeSnapToSizeList(page, d->m_SnapToSizeEnabled.GetValue() != 0);
  return 0;
}

VYX_EXPORT int32_t PPG_SIZE_killactive(SDKDriverBaseC* base, HWND) {
  SDKDebugScopeC trace("PPG_SIZE_killactive");
  if (SDK_DRIVERC* d = CallbackDriver(base)) d->m_bSizePageOpen = 0;
  return 0;
}

namespace {
int32_t SizeClose(SDKDriverBaseC* base, HWND) {
  if (SDK_DRIVERC* d = CallbackDriver(base)) {
    d->RemovePageWindow("ppg_size");
    d->m_bSizePageOpen = 0;
  }
  return 0;
}
}  // namespace

DRVCORE_SHARED_CALLBACK(PPG_SIZE_exit, SizeClose)
DRVCORE_SHARED_CALLBACK(PPG_SIZE_exitcancel, SizeClose)

// --- PPG_SLEEVE ------------------------------------------------------------------------------------------

// The sleeve page is known while it lives, so that the split setters lay
// out its length controls. Without the flatbed's choice the "Split
// Document" group takes the place of the "Flatbed" group, its controls
// keeping their places within it.
VYX_EXPORT int32_t PPG_SLEEVE_start(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_SLEEVE_start");
  d->m_bSleevePageMark = 1;
  SDK_DRIVERC::s_hSleevePage = page;
  if (!d->m_FlatbedMUDL.IsVisible()) PlaceGroupAt(page, 1295, 1, 0, {1296, 1001, 1297, 1061, 1118, 1298, 1119});
  d->UpdateSleeveSplitControls(d->m_SplitDocumentLengthMode.GetValue());
  return 0;
}

namespace {
int32_t SleeveClose(SDKDriverBaseC* base, HWND) {
  if (SDK_DRIVERC* d = CallbackDriver(base)) {
    SDK_DRIVERC::s_hSleevePage = nullptr;
    d->m_bSleevePageMark = 0;
  }
  return 0;
}
}  // namespace

DRVCORE_SHARED_CALLBACK(PPG_SLEEVE_killactive, NoPageWork)
DRVCORE_SHARED_CALLBACK(PPG_SLEEVE_exit, SleeveClose)
DRVCORE_SHARED_CALLBACK(PPG_SLEEVE_exitcancel, SleeveClose)

// --- PPG_LAYOUT and PPG_LAYOUT_TREMSY -------------------------------------------------------------------

namespace {
int32_t LayoutActivate(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  // The orientations are written back to themselves so that their setters
  // bring the dependent settings in step; the scan area of every window
  // stays as it was.
  struct AreaC {
    SDKRatC x, y, width, length;
  } areas[4];
  {
    SDKWindowScopeC window(&d->m_Window, &d->m_SubWindow, 1);
    for (int i = 0; i < 4; ++i) {
      d->m_Window = kPageWindows[i];
      areas[i] = {d->m_XPositionInch.GetValue(), d->m_YPositionInch.GetValue(), d->m_ImageWidthInch.GetValue(),
                  d->m_ImageLengthInch.GetValue()};
    }
  }
  d->m_PageOrientation = d->m_PageOrientation.GetValue();
  d->m_FeedOrientation = d->m_FeedOrientation.GetValue();
  {
    SDKWindowScopeC window(&d->m_Window, &d->m_SubWindow, 1);
    for (int i = 0; i < 4; ++i) {
      d->m_Window = kPageWindows[i];
      d->m_XPositionInch = SDKRatC(areas[i].x.num, areas[i].x.den);
      d->m_YPositionInch = SDKRatC(areas[i].y.num, areas[i].y.den);
      d->m_ImageWidthInch = SDKRatC(areas[i].width.num, areas[i].width.den);
      d->m_ImageLengthInch = SDKRatC(areas[i].length.num, areas[i].length.den);
    }
  }
  d->m_bLayoutPageActive = 1;
  return 0;
}

int32_t LayoutKillActive(SDKDriverBaseC* base, HWND) {
  if (SDK_DRIVERC* d = CallbackDriver(base)) d->m_bLayoutPageActive = 0;
  return 0;
}
}  // namespace

DRVCORE_SHARED_CALLBACK(PPG_LAYOUT_activate, LayoutActivate)
DRVCORE_SHARED_CALLBACK(PPG_LAYOUT_killactive, LayoutKillActive)
DRVCORE_SHARED_CALLBACK(PPG_LAYOUT_TREMSY_activate, LayoutActivate)
DRVCORE_SHARED_CALLBACK(PPG_LAYOUT_TREMSY_killactive, LayoutKillActive)

// --- PPG_COLORBACKGROUND ----------------------------------------------------------------------------------

VYX_EXPORT int32_t PPG_COLORBACKGROUND_activate(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_COLORBACKGROUND_activate");
  d->SetPageWindow("ppg_colorbackground", page);
  d->ArrangeBackgroundAdjustControls();
  d->ArrangeForegroundBoldnessControls();
  return 0;
}

namespace {
int32_t ColourBackgroundClose(SDKDriverBaseC* base, HWND) {
  if (SDK_DRIVERC* d = CallbackDriver(base)) d->RemovePageWindow("ppg_colorbackground");
  return 0;
}
}  // namespace

DRVCORE_SHARED_CALLBACK(PPG_COLORBACKGROUND_killactive, ColourBackgroundClose)
DRVCORE_SHARED_CALLBACK(PPG_COLORBACKGROUND_exit, ColourBackgroundClose)
DRVCORE_SHARED_CALLBACK(PPG_COLORBACKGROUND_exitcancel, ColourBackgroundClose)

// The background group holds the rows its mode shows (2: the
// aggressiveness; 3: the colour, then the aggressiveness below it) and ends
// below them; the foreground group follows it one unit below.
void SDK_DRIVERC::ArrangeBackgroundAdjustControls() {
  HWND page = FindPageWindow("ppg_colorbackground");
  if (!page || !IsWindow(page)) return;
  const int32_t mode = m_BackgroundAdjustMode.GetValue();
  if (mode < 0 || mode > 3) return;
  if (mode == 2) PlaceBelow(page, 1206, {1239, 1208, 1240});
  if (mode == 3) {
    PlaceBelow(page, 1206, {1244, 1210});
    PlaceBelow(page, 1210, {1239, 1208, 1240});
  }
  FitGroupBox(page, 1236, mode >= 2 ? 1208 : 1206);
  PlaceGroupAt(page, 1236, 0, 1, {1238, 1241, 1207, 1242, 1209, 1243});
}

// The foreground group ends below its aggressiveness row in mode 2, below
// its mode's choice otherwise.
void SDK_DRIVERC::ArrangeForegroundBoldnessControls() {
  HWND page = FindPageWindow("ppg_colorbackground");
  if (!page || !IsWindow(page)) return;
  FitGroupBox(page, 1238, m_ForegroundBoldnessMode.GetValue() == 2 ? 1209 : 1207);
}

// --- PPG_EDGEFILL -------------------------------------------------------------------------------------------

// The group ends below the last row the fill shows: the sides (two units
// below the left side's label in frame mode, which shows it alone, else
// below the bottom side's) for a colour fill, the fill's choice otherwise.
// Decision: the two units stand for both ends of a colour fill.
void SDK_DRIVERC::ArrangeEdgeFillControls(HWND page, int32_t fill) {
  if (!page) page = FindPageWindow("ppg_edgefill");
  if (!page || !IsWindow(page)) return;
  HWND group = GetDlgItem(page, 1241);
  const int last = fill == 1 || fill == 2 ? (m_ImageEdgeFrame.GetValue() != 0 ? 1243 : 1176) : 1209;
  HWND end = GetDlgItem(page, last);
  if (!group || !end) return;
  const RECT g = PageRect(page, group), e = PageRect(page, end);
  const int bottom = e.bottom + (fill == 1 || fill == 2 ? 2 : 1) * PageUnitY();
  SetWindowPos(group, nullptr, 0, 0, g.right - g.left, bottom - g.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {
// A side's stored width (1/1200 inch) and the page's (inches): left, right,
// top, bottom. The frame mode fills every side as the left one.
SDKTagLongC& StoredSide(SDK_DRIVERC& d, int side) {
  SDKTagLongC* sides[4] = {&d.m_ImageEdgeFillLeft, &d.m_ImageEdgeFillRight, &d.m_ImageEdgeFillTop,
                           &d.m_ImageEdgeFillBottom};
  return *sides[side];
}
SDKTagRatC& ShownSide(SDK_DRIVERC& d, int side) {
  SDKTagRatC* sides[4] = {&d.m_UIImageEdgeFillLeft, &d.m_UIImageEdgeFillRight, &d.m_UIImageEdgeFillTop,
                          &d.m_UIImageEdgeFillBottom};
  return *sides[side];
}
}  // namespace

VYX_EXPORT int32_t PPG_EDGEFILL_activate(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_EDGEFILL_activate");
  d->SetPageWindow("ppg_edgefill", page);
  d->ArrangeEdgeFillControls(page, d->m_ImageEdgeFill.GetValue());
  SDKWindowScopeC window(&d->m_Window, &d->m_SubWindow, 1);
  for (int32_t w : {1, -1}) {
    d->m_Window = w;
    const int sides = d->m_ImageEdgeFrame.GetValue() == 0 ? 4 : 1;
    for (int i = 0; i < sides; ++i) ShownSide(*d, i).SDKTagBaseC::operator=(SDKRatC(StoredSide(*d, i).GetValue(), 1200));
  }
  return 0;
}

VYX_EXPORT int32_t PPG_EDGEFILL_killactive(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_EDGEFILL_killactive");
  d->RemovePageWindow("ppg_edgefill");
  SDKWindowScopeC window(&d->m_Window, &d->m_SubWindow, 1);
  for (int32_t w : {1, -1}) {
    d->m_Window = w;
    const int sides = d->m_ImageEdgeFrame.GetValue() == 0 ? 4 : 1;
    for (int i = 0; i < sides; ++i) {
      const SDKRatC inches = ShownSide(*d, i).GetValue();
      StoredSide(*d, i).SDKTagBaseC::operator=(
          static_cast<int32_t>(inches.den == 0 ? 0 : static_cast<int64_t>(inches.num) * 1200 / inches.den));
    }
  }
  return 0;
}

// --- The example font ------------------------------------------------------------------------------------

// The example of a template is shown in the driver's example font where the
// user interface is English (or has no language of its own).
void SDK_DRIVERC::SetExampleFont(HWND page, int control) {
  if (m_lUILanguage != 0 && m_lUILanguage != 1033) return;
  if (!m_hFixedFont) return;
  if (HWND example = GetDlgItem(page, control))
    SendMessageA(example, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFixedFont), TRUE);
}

// --- PPG_IMGADDWITHINDEX ----------------------------------------------------------------------------------

namespace {
// Set once the page's patch-sheet picture has been moved; cleared when the
// page is made or the sheet closes.
bool g_bImageAddressLaidOut = false;
}  // namespace

DRVCORE_SHARED_CALLBACK(PPG_IMGADDWITHINDEX_start, ClearPageFlag<&g_bImageAddressLaidOut>)
DRVCORE_SHARED_CALLBACK(PPG_IMGADDWITHINDEX_exit, ClearPageFlag<&g_bImageAddressLaidOut>)
DRVCORE_SHARED_CALLBACK(PPG_IMGADDWITHINDEX_exitcancel, ClearPageFlag<&g_bImageAddressLaidOut>)

VYX_EXPORT int32_t PPG_IMGADDWITHINDEX_activate(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_IMGADDWITHINDEX_activate");
  if (!g_bImageAddressLaidOut) {
    // The patch-sheet picture half a unit below the starting values.
    PlaceGroupAt(page, 1404, 0, 0.5,
                 {1518, 1249, 1250, 1251, 1252, 1253, 1254, 1255, 1407, 1359, 1360, 1361, 1362, 1363, 1364, 1366, 1408,
                  1352, 1353, 1354, 1355, 1356, 1357, 1358});
    g_bImageAddressLaidOut = true;
  }
  d->m_bImageAddressPageActive = 1;
  d->m_UIAFormat = d->m_IAFormat.GetValue();
  d->SetExampleFont(page, 1192);
  d->UpdateIAStartingStrings();
  return 0;
}

// --- PPG_IMPRINTER ---------------------------------------------------------------------------------------

namespace {
// The imprinter page's rows as the template places them, and the same rows
// moved up into the level row's place (from the "Date" group 1145 to the
// "Level to configure:" label 1131), for a scanner without levels. Kept for
// the module: the page is made once per sheet.
WindowCollectionC g_ImprinterLayout;
WindowCollectionC g_ImprinterLayoutWithoutLevel;

const std::vector<int> kImprinterRows = {
    1145, 1147, 1590, 1608, 1146, 1116, 1591, 1149, 1152, 1592, 1593, 1594, 1595, 1596, 1597, 1598, 1011, 1599,
    1012, 1148, 1150, 1600, 1151, 1125, 1153, 1126, 1154, 1127, 1156, 1129, 1601, 1602, 1603, 1604, 1605, 1606,
    1607, 1155, 1121};

// ImprinterFormat is the printing's template and applies only while
// something prints, as do the levels: ImprinterEnable is raised while the
// texts the application set (ImprinterStringTag) are copied into it, the
// current level's, then, where the scanner prints levels, each level's in
// turn before the chosen level is selected again.
class ImprinterFormatLoadC {
 public:
  explicit ImprinterFormatLoadC(SDK_DRIVERC& d) : m_d(d) {
    SDKBypassScopeC bypass(&m_d);
    m_lEnable = m_d.m_ImprinterEnable.UserGetLong(0);
    m_d.m_ImprinterEnable.SetLong(0, 1);
  }
  ~ImprinterFormatLoadC() {
    SDKBypassScopeC bypass(&m_d);
    m_d.m_ImprinterEnable.SetLong(0, m_lEnable);
  }
  ImprinterFormatLoadC(const ImprinterFormatLoadC&) = delete;
  ImprinterFormatLoadC& operator=(const ImprinterFormatLoadC&) = delete;

  void Run() {
    Copy();
    if (!m_d.m_ImprinterLevel.IsVisible()) return;
    const int32_t chosen = m_d.m_ImprinterLevel.GetValue();
    ChoiceSetOwner levels(m_d.m_ImprinterLevel.GetChoice());
    const int32_t count = levels ? levels->GetCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
      m_d.m_ImprinterLevel = levels->GetLong(i);
      Copy();
    }
    m_d.m_ImprinterLevel = chosen;
  }

 private:
  void Copy() {
    const char* text = m_d.m_ImprinterStringTag.GetValue();
    m_d.m_ImprinterFormat = text ? text : "";
  }
  SDK_DRIVERC& m_d;
  int32_t m_lEnable = 0;
};
}  // namespace

void SDK_DRIVERC::ArrangeImprinterControls() {
  HWND page = g_ImprinterLayout.Dialog();
  if (!page || !IsWindow(page)) return;
  if (!m_ImprinterEnable.IsVisible()) {
    // The image boxes take the paper box's left edge.
    if (HWND paper = GetDlgItem(page, 1316)) {
      const int left = PageRect(page, paper).left;
      for (int id : {1318, 1319})
        if (HWND box = GetDlgItem(page, id)) PageMoveTo(box, left, PageRect(page, box).top);
    }
  }
  (m_ImprinterLevel.IsVisible() ? g_ImprinterLayout : g_ImprinterLayoutWithoutLevel).Apply();
}

VYX_EXPORT int32_t PPG_IMPRINTER_start(SDKDriverBaseC*, HWND page) {
  SDKDebugScopeC trace("PPG_IMPRINTER_start");
  g_ImprinterLayout.Clear();
  g_ImprinterLayout.Capture(page, kImprinterRows);
  g_ImprinterLayoutWithoutLevel.Clear();
  g_ImprinterLayoutWithoutLevel.Take(g_ImprinterLayout);
  g_ImprinterLayoutWithoutLevel.Shift(1145, 1131);
  return 0;
}

VYX_EXPORT int32_t PPG_IMPRINTER_activate(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_IMPRINTER_activate");
  d->m_bIAPending[0] = 1;
  d->m_ImprinterIndex = 0;
  ImprinterFormatLoadC(*d).Run();
  d->ArrangeImprinterControls();
  d->SetExampleFont(page, 1121);
  return 0;
}

DRVCORE_SHARED_CALLBACK(PPG_IMPRINTER_exit, NoPageWork)
DRVCORE_SHARED_CALLBACK(PPG_IMPRINTER_exitcancel, NoPageWork)
