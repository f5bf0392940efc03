// The preview and update controls: creation with the tag save around it,
// fitting to the page, the change test with its snapshot, and the key
// subclasses; and the update image window.
#include "sdklib/previewctrls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "qorb/tagnames.h"
#include "sdklib/capabilities.h"
#include "sdklib/dialogs.h"
#include "sdklib/handleblock.h"
#include "sdklib/prevpaint.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "win32/ui/controls.h"
#include "win32/ui/gdi.h"
#include "../src/kitshared.h"

namespace {

using sdkkit::LongOf;
using sdkkit::kTagZoom;

// One set of modifier flags for the process. KeyProc sets them on key down and clears them on key
// up, and SDKPreviewKeys hands out this same object, so the controls share one state.
SDKPreviewKeysC keys;

// The rulers' band and the margin of a framed dialog.
constexpr int32_t kFrameMargin = 8;
// How near to the dialog's edges a control lies for the dialog to follow it.
constexpr int32_t kEdgeReach = 30;
// Dialog flags: the preview is available; the dialog is cut off at the
// preview even then.
constexpr uint32_t kPreviewAvailable = 0x8;
constexpr uint32_t kCutAlways = 0x80000000u;
// Upper limit for m_lMagnification. UpdateView applies it after storing the zoom record, so the
// recorded zoom is not cut along with it.
constexpr int32_t kUpdateMaxMagnification = 16384;

// RECT has no comparison operator of its own; the snapshot comparison also passes this function to
// std::equal.
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The whole part of inches x resolution in pixels (0 with a zero divisor).
uint32_t Pixels(SDKRatC inches, SDKRatC resolution) {
  // Both products are formed in 64 bits so that large fractions do not overflow. 85/10 inches at
  // 300/1 gives 25500 / 10 = 2550 pixels.
  const int64_t den = static_cast<int64_t>(inches.den) * resolution.den;
  if (den == 0) return 0;
  const int64_t value = static_cast<int64_t>(inches.num) * resolution.num / den;
  // Negative results become 0 and oversized ones the largest 32-bit value, so callers can take 0
  // to mean that there is no extent.
  return value > 0 ? static_cast<uint32_t>(std::min<int64_t>(value, UINT32_MAX)) : 0;
}

// A missing tag reads as 0/1, from which Pixels makes 0.
SDKRatC RationalOf(SDKTagBaseC* tag) { return tag ? tag->GetRational(0) : SDKRatC(0, 1); }

// The largest value a rational tag allows (0 when it has no choices).
SDKRatC LargestOf(SDKTagBaseC* tag) {
  if (!tag) return SDKRatC(0, 1);
  // The caller owns the choice object; the smart pointer frees it even if reading the last value
  // throws.
  std::unique_ptr<SDKChoiceBaseC> choice(tag->GetChoice());
  return choice ? choice->GetRational(SDK_POS_LAST) : SDKRatC(0, 1);
}

// The driver of a dialog: the one recorded in its user data (a panel's own
// driver for a dialog panel), none when it records none.
SDKDriverBaseC* DialogDriver(HWND dialog, bool panels) {
  if (!dialog) return nullptr;
  if (panels) {
    char cls[64] = {};
    GetClassNameA(dialog, cls, sizeof cls);
    if (strcasecmp(cls, "SDKDialogPanel") == 0) {
      if (SDKCustCtrlC* panel = SDKCustCtrlC::FromWindow(dialog)) return panel->m_pDriver;
      // A panel window without an object yields no driver and does not fall back to the lookup for
      // ordinary dialogs.
      return nullptr;
    }
  }
  return SDKDialogDriver(dialog);
}

// Shared window procedure of both controls, with update telling them apart. Creation first builds
// and attaches the object and then lets SDKPreviewC::Create measure the page and make the child
// windows. Later key messages reach KeyProc first, once Create has installed it.
LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool update) {
  switch (message) {
    case WM_CREATE: {
      HWND dialog = GetParent(hwnd);
      // Sizing to the page changes no setting: every tag value is saved
      // around the creation.
      SDKDriverBaseC* saver = DialogDriver(dialog, !update);
      if (saver) saver->TagSaveValue(0);
      // The destructor puts the values back on every way out of the creation, failures included.
      // It pairs with the save above and is skipped in the same case, when there is no driver.
      struct Restore {
        SDKDriverBaseC* driver;
        ~Restore() {
          if (driver) driver->TagRestoreValue(0);
        }
      } restore{saver};
      auto* control = new SDKPreviewC(update);
      const LRESULT result = SDKCreateControl(
          hwnd, lParam, control, nullptr, 0, 0, 0, nullptr, 0,
          [](SDKCustCtrlC* c, HWND h, const CREATESTRUCTA*) { c->m_hInner = h; });
      if (result < 0) return -1;
      try {
        control->Create(hwnd, saver);
      } catch (...) {
        // By now the window exists, so the error is shown in it and the non-negative result is
        // returned. Returning -1 would make the window's creation fail.
        control->ShowError(SDKCurrentErrorCode());
        return result;
      }
      return 0;
    }
    case WM_DESTROY:
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
    case WM_SETFONT:
      return 1;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

LRESULT PreviewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return HostProc(hwnd, message, wParam, lParam, false);
}
LRESULT UpdateProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return HostProc(hwnd, message, wParam, lParam, true);
}

}  // namespace

SDKPreviewKeysC& SDKPreviewKeys() { return keys; }

// Sizes are compared before elements, so std::equal cannot run past the shorter list. Fractions
// are compared part by part: 300/1 and 600/2 count as different, which costs no more than an extra
// redraw in Update.
bool SDKPreviewSnapshotC::operator==(const SDKPreviewSnapshotC& o) const {
  auto same = [](const std::vector<RECT>& a, const std::vector<RECT>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameRect);
  };
  return window == o.window && subWindow == o.subWindow && front == o.front && back == o.back &&
         same(frontAreas, o.frontAreas) && same(backAreas, o.backAreas) && xres.num == o.xres.num &&
         xres.den == o.xres.den && yres.num == o.yres.num && yres.den == o.yres.den && maxWidth == o.maxWidth &&
         maxLength == o.maxLength && SameRect(dialog, o.dialog) && displayMode == o.displayMode && units == o.units &&
         snap == o.snap;
}

// --- The host --------------------------------------------------------------------------------

SDKPreviewC::SDKPreviewC(bool update) : m_bUpdate(update) {
  // The resolutions start as 0/1, a valid fraction with value zero, until ReadPageExtent fills
  // them in.
  m_Data.m_XResolution = SDKRatC(0, 1);
  m_Data.m_YResolution = SDKRatC(0, 1);
}

SDKPreviewC::~SDKPreviewC() {
  // The child windows go before the objects they use. While the window
  // system destroys the whole dialog the children are still to hear their
  // WM_DESTROY: they hear it now, so that they let go of their objects.
  for (HWND child : {m_Data.m_hImage, m_hHRuler, m_hVRuler}) {
    if (child && IsWindow(child)) DestroyWindow(child);
    // A child that is still a window after DestroyWindow gets the message directly.
    // SDKUpdateImgC::Handle answers it by clearing the window's pointer to the object, which must
    // happen before the deletes below.
    if (child && IsWindow(child)) SendMessageA(child, WM_DESTROY, 0, 0);
  }
  // The host owns the image and ruler objects; their windows merely received them as create
  // parameters. Deleting a null pointer is harmless, so a half-finished creation can end here too.
  delete m_pImage;
  delete m_Data.m_pHRuler;
  delete m_Data.m_pVRuler;
}

LRESULT CALLBACK SDKPreviewC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, PreviewProc);
}

LRESULT CALLBACK SDKPreviewC::UpdateWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, UpdateProc);
}

// The text holds up to three flags: rulers, single area and forced fit. "1,0,1" turns rulers on,
// leaves several areas, and finds the second comma at index 3, so the '1' at index 4 forces the
// fit. The last two are read only when the text starts with "0," or "1,".
void SDKPreviewC::ParseWindowText(const char* text, int32_t capacity) {
  // The base gets an empty text, so that it does not read these flags as a text of its own.
  SDKCustCtrlC::ParseWindowText("", capacity);
  m_Data.m_bRulers = 0;
  m_Data.m_bSingleArea = 0;
  m_bForceFit = 0;
  // The update control ignores its text: no rulers, several areas.
  if (m_bUpdate) return;
  std::string t = text ? text : "";
  // Capacity counts the closing zero, so at most capacity - 1 characters are kept.
  if (capacity > 0 && t.size() >= static_cast<size_t>(capacity)) t.resize(static_cast<size_t>(capacity) - 1);
  m_Data.m_bRulers = !t.empty() && t[0] != '0' ? 1 : 0;
  if (t.rfind("0,", 0) == 0 || t.rfind("1,", 0) == 0) {
    m_Data.m_bSingleArea = t.size() > 2 && t[2] == '1' ? 1 : 0;
    const size_t second = t.find(',', 2);
    if (second != std::string::npos && second + 1 < t.size()) m_bForceFit = t[second + 1] == '1' ? 1 : 0;
  }
}

// Works on m_pDriver; the second argument is not used. The order matters: measure, decide whether
// the dialog follows, fit, create the children, then take over the keys. A throw on the way is
// caught in HostProc, and the destructor releases whatever was already made.
void SDKPreviewC::Create(HWND hwnd, SDKDriverBaseC*) {
  SDKDriverBaseC* d = m_pDriver;
  HWND dialog = GetParent(hwnd);
  m_Data.m_pDriver = d;
  m_Data.m_hFocusWindow = hwnd;
  if (d) m_Data.m_lUserValue = d->m_lPaintValue;
  GetWindowRect(hwnd, &m_rcControl);
  GetClientRect(hwnd, &m_rcClient);

  // The dialog follows the page when the control lies at its right and
  // bottom edges and near its top (below the caption), or when asked.
  RECT dlg{};
  if (dialog) GetWindowRect(dialog, &dlg);
  // The distances are tested one way, so a control reaching past an edge counts as near it. With
  // the dialog's bottom at 600 and the control's at 580 the distance is 20, within the reach of
  // 30.
  const bool atEdges = dlg.bottom - m_rcControl.bottom <= kEdgeReach && dlg.right - m_rcControl.right <= kEdgeReach &&
                       m_rcControl.top - (dlg.top + GetSystemMetrics(SM_CYCAPTION)) <= kEdgeReach;
  m_bFitDialog = m_bForceFit || atEdges ? 1 : 0;
  m_rcDialog = m_rcDialogAtCreation = dlg;

  const uint32_t flags = d ? static_cast<uint32_t>(d->m_lDialogFlags) : 0;
  bool cut = true;
  if (d && (flags & kPreviewAvailable)) {
    // This has to come before the child windows are created, because it fills the image and ruler
    // rectangles they are created with.
    FitToPage(true);
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE));
    const HMENU id = reinterpret_cast<HMENU>(static_cast<intptr_t>(GetDlgCtrlID(hwnd)));
    if (m_bUpdate)
      m_pImage = new SDKUpdateImgC(&m_Data, m_rcImage.right - m_rcImage.left, m_rcImage.bottom - m_rcImage.top);
    else
      m_pImage = new SDKPrevImgC(&m_Data, m_rcImage.right - m_rcImage.left, m_rcImage.bottom - m_rcImage.top);
    // The object exists before its window because it travels as the create parameter. It is
    // already stored in m_pImage, so the destructor frees it if the window cannot be created.
    m_Data.m_hImage = CreateWindowExA(0, m_bUpdate ? "SDKUpdateImg" : "SDKPrevImg", "", WS_CHILD | WS_VISIBLE,
                                      m_rcImage.left, m_rcImage.top, m_rcImage.right - m_rcImage.left,
                                      m_rcImage.bottom - m_rcImage.top, hwnd, id, instance, m_pImage);
    if (!m_Data.m_hImage) throw VYX_ERR_SYSTEM;
    if (m_Data.m_bRulers) {
      // The rulers are stored in the shared data, through which the image window reaches them to
      // move their pointer markers.
      m_Data.m_pVRuler = new SDKRulerC(&m_Data);
      m_Data.m_pHRuler = new SDKRulerC(&m_Data);
      m_hVRuler = CreateWindowExA(0, "SDKRuler", "", WS_CHILD | WS_VISIBLE | WS_BORDER, m_rcVRuler.left,
                                  m_rcVRuler.top, m_rcVRuler.right - m_rcVRuler.left,
                                  m_rcVRuler.bottom - m_rcVRuler.top, hwnd, nullptr, instance, m_Data.m_pVRuler);
      m_hHRuler = CreateWindowExA(0, "SDKRuler", "", WS_CHILD | WS_VISIBLE | WS_BORDER, m_rcHRuler.left,
                                  m_rcHRuler.top, m_rcHRuler.right - m_rcHRuler.left,
                                  m_rcHRuler.bottom - m_rcHRuler.top, hwnd, nullptr, instance, m_Data.m_pHRuler);
      if (!m_hVRuler || !m_hHRuler) throw VYX_ERR_SYSTEM;
    }
    // Update returns at once until this is set, so it has to come before the controls are updated.
    m_bReady = true;
    d->UpdateControls(1);
    // The key procedure goes in last: if an earlier step throws, the window keeps its own
    // procedure and nothing has to be undone.
    m_pPrevProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SDKPreviewC::KeyProc)));
    cut = m_bUpdate ? false : (flags & kCutAlways) != 0;
  }
  // A dialog laid out for a preview it cannot show loses the preview's part.
  if (m_bFitDialog && cut && dialog) {
    RECT now;
    GetWindowRect(dialog, &now);
    // The control's rectangle is read again because fitting may have changed it since the start.
    GetWindowRect(hwnd, &m_rcControl);
    // The dialog is narrowed so that it ends where the control begins: with the dialog's left at
    // 100 and the control's at 400 it becomes 300 wide. Its height stays the same.
    SetWindowPos(dialog, nullptr, 0, 0, m_rcControl.left - now.left, now.bottom - now.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Without this, the next FitToPage would widen the dialog again.
    m_bFitDialog = 0;
  }
}

// Gets the page size in pixels from inch sizes and resolutions. The update control takes the
// largest image width and length the tags allow, the preview the dimensions of the page size tag.
// The caller must have checked that there is a driver.
void SDKPreviewC::ReadPageExtent() {
  SDKDriverBaseC* d = m_pDriver;
  SDKRatC width(0, 1), length(0, 1);
  // The tags are changed below just to read the sizes, so their values are saved here and restored
  // on both the normal and the failing path.
  d->TagSaveValue(0);
  try {
    if (m_bUpdate) {
      if (!m_Data.m_bSingleArea) {
        if (d->m_pWindowTag) d->m_pWindowTag->SetLong(0, 0);
        if (d->m_pSubWindowTag) d->m_pSubWindowTag->SetLong(0, 0);
      }
      width = LargestOf(d->m_pImageWidthInchTag);
      length = LargestOf(d->m_pImageLengthInchTag);
    } else {
      if (d->m_pXPositionInchTag) d->m_pXPositionInchTag->SetRational(0, 0, 1);
      if (d->m_pYPositionInchTag) d->m_pYPositionInchTag->SetRational(0, 0, 1);
      if (auto* size = dynamic_cast<SDKTagPageSizeC*>(d->m_pPageSizeTag)) size->GetDimensions(&width, &length, false);
    }
    // The resolutions are read before the values go back, so they belong to the same tag state as
    // the sizes.
    m_Data.m_XResolution = RationalOf(d->m_pXResolutionTag);
    m_Data.m_YResolution = RationalOf(d->m_pYResolutionTag);
  } catch (...) {
    d->TagRestoreValue(0);
    throw;
  }
  d->TagRestoreValue(0);
  m_Data.m_dwPageWidth = Pixels(width, m_Data.m_XResolution);
  m_Data.m_dwPageLength = Pixels(length, m_Data.m_YResolution);
}

void SDKPreviewC::PlaceChild(HWND child, const RECT& now, RECT& was) {
  if (child && !SameRect(now, was))
    SetWindowPos(child, nullptr, now.left, now.top, now.right - now.left, now.bottom - now.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // The rectangle is recorded even when there is no child yet. Create relies on this: its first
  // fit runs before any child exists and leaves the sizes for CreateWindowExA.
  was = now;
}

// Computes the image rectangle from the page's proportions, then sizes the control, the dialog and
// the children to match. At creation the dialog is sized in any case; later calls do so only while
// m_bFitDialog is set and otherwise just lay out the children again.
void SDKPreviewC::FitToPage(bool creation) {
  SDKDriverBaseC* d = m_pDriver;
  if (!d || !m_hWnd) return;
  ReadPageExtent();
  HWND dialog = GetParent(m_hWnd);
  const int32_t band = m_Data.m_bRulers ? m_lRulerThickness : 0;
  RECT control;  // in the dialog's client coordinates
  GetWindowRect(m_hWnd, &control);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&control), 2);
  // Later calls start from the present image size, which stays if the dialog does not follow the
  // page or the page has no extent.
  int32_t width = m_rcImage.right - m_rcImage.left, height = m_rcImage.bottom - m_rcImage.top;
  if (creation || m_bFitDialog) {
    if (creation) {
      width = control.right - control.left - band;
      height = control.bottom - control.top - band;
    }
    RECT dlg{};
    GetWindowRect(dialog, &dlg);
    // WS_DLGFRAME is one of the bits of WS_CAPTION, so a dialog with a caption counts as framed.
    // The update control counts as framed whatever its dialog's style.
    const bool framed = m_bUpdate || (GetWindowLongA(dialog, GWL_STYLE) & WS_DLGFRAME) == WS_DLGFRAME;
    // The screen: the virtual screen, else the work area, else the screen.
    int32_t screenWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN), screenHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (screenWidth == 0 || screenHeight == 0) {
      RECT work{};
      if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        screenWidth = work.right - work.left;
        screenHeight = work.bottom - work.top;
      } else {
        screenWidth = GetSystemMetrics(SM_CXSCREEN);
        screenHeight = GetSystemMetrics(SM_CYSCREEN);
      }
    }
    const int32_t createdHeight = m_rcDialogAtCreation.bottom - m_rcDialogAtCreation.top;
    // The dialog's bottom on the screen, held within the screen's height but
    // not above its height at creation, in the dialog's client coordinates.
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    RECT dialogClient;
    GetClientRect(dialog, &dialogClient);
    // Thickness of the frame below the client area. With the dialog's bottom at 900, the client
    // origin at 125 and a client height of 770 it is 5.
    const int32_t frameBottom = dlg.bottom - origin.y - dialogClient.bottom;
    // With a screen height of 768, the dialog's top at 100 and a created height of 600, the bottom
    // is max(min(900, 768), 700) = 768. Less the origin 125 and the frame 5, that is 638 in client
    // coordinates.
    const int32_t bottom =
        std::max(std::min<int32_t>(dlg.bottom, screenHeight), dlg.top + createdHeight) - origin.y - frameBottom;
    const int32_t pw = static_cast<int32_t>(m_Data.m_dwPageWidth), pl = static_cast<int32_t>(m_Data.m_dwPageLength);
    // Without a page extent (no page size or resolution yet) the image keeps
    // its rectangle.
    if (pw > 0 && pl > 0) {
      height = bottom - control.top - band - (framed ? kFrameMargin : 0);
      // The height leads and the width follows the page: a 2550 x 3300 page at height 660 becomes
      // 510 wide. The product is formed in 64 bits because page sizes in pixels can be large.
      width = static_cast<int32_t>(static_cast<int64_t>(height) * pw / pl);
      const int32_t limit = screenWidth - kFrameMargin;
      // When the image would pass the right limit, the width leads instead. On a 1024 wide screen
      // the limit is 1016; a control at 600 without rulers is cut from 510 to 416, and the height
      // becomes 416 * 3300 / 2550 = 538.
      if (control.left + band + width > limit) {
        width = std::max(0, limit - control.left - band);
        height = static_cast<int32_t>(static_cast<int64_t>(width) * pl / pw);
      }
      height = std::max(height, 0);
    }
    const int32_t right = control.left + band + width;
    const int32_t newBottom = control.top + band + height + (framed ? kFrameMargin : 0);
    SetWindowPos(m_hWnd, nullptr, 0, 0, band + width, band + height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // An unframed dialog is sized to end exactly at the control, without margin or frame
    // allowance.
    if (!framed) {
      SetWindowPos(dialog, nullptr, 0, 0, right, control.top + band + height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      // The dialog's client area grows to hold the control with a margin.
      RECT client;
      GetClientRect(dialog, &client);
      // What the window has beyond its client area. A 500 wide dialog with a 484 wide client area
      // adds 16, so a control ending at 700 needs 700 + 8 + 16 = 724.
      const int32_t extraX = (dlg.right - dlg.left) - client.right, extraY = (dlg.bottom - dlg.top) - client.bottom;
      // The height does not fall below the one at creation, so controls lower in the dialog stay
      // in view when the page is short.
      const int32_t w = right + kFrameMargin + extraX, h = std::max(newBottom + extraY, createdHeight);
      // An unchanged size is not set again, which avoids needless size messages on every update.
      if (w != dlg.right - dlg.left || h != dlg.bottom - dlg.top)
        SetWindowPos(dialog, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    GetWindowRect(dialog, &m_rcDialog);
  }
  RECT image, vruler{}, hruler{};
  if (band) {
    // Image and rulers share the band: with a band of 20 the image starts at (20, 20), the
    // vertical ruler takes x from 0 to 20 beside it and the horizontal one y from 0 to 20 above
    // it. The corner square stays empty.
    image = RECT{band, band, band + width, band + height};
    vruler = RECT{0, image.top, band, image.bottom};
    hruler = RECT{image.left, 0, image.right, band};
  } else {
    image = RECT{0, 0, width, height};
  }
  PlaceChild(m_Data.m_hImage, image, m_rcImage);
  PlaceChild(m_hVRuler, vruler, m_rcVRuler);
  PlaceChild(m_hHRuler, hruler, m_rcHRuler);
  GetWindowRect(m_hWnd, &m_rcControl);
  GetClientRect(m_hWnd, &m_rcClient);
}

// Collects the values that decide what the preview shows, for comparison with the previous set in
// Update. Reading the areas goes through the driver's tags, so the selection changes on the way
// and is put back before the remaining values are read. Requires a driver.
SDKPreviewSnapshotC SDKPreviewC::TakeSnapshot() {
  SDKDriverBaseC* d = m_pDriver;
  SDKPreviewSnapshotC s;
  s.window = LongOf(d->m_pWindowTag);
  s.subWindow = LongOf(d->m_pSubWindowTag);
  s.front = LongOf(d->m_pWindowCountFrontTag);
  s.back = LongOf(d->m_pWindowCountBackTag);
  // Reads whichever area is selected at the time of the call, as left, top, right and bottom. The
  // loops below therefore have to set the window tags before each call.
  auto area = [d]() {
    const int32_t x = LongOf(d->m_pXPositionTag), y = LongOf(d->m_pYPositionTag);
    return RECT{x, y, x + LongOf(d->m_pImageWidthTag), y + LongOf(d->m_pImageLengthTag)};
  };
  if (m_Data.m_bSingleArea) {
    s.frontAreas.push_back(area());
  } else {
    // Walking the areas selects them: Window and SubWindow come back after.
    try {
      // Front areas have the numbers 1 upwards and back areas the negative ones: with two in front
      // and one on the back the walk visits 1, 2 and -1.
      for (int32_t i = 1; i <= s.front; ++i) {
        if (d->m_pWindowTag) d->m_pWindowTag->SetLong(0, i);
        if (d->m_pSubWindowTag) d->m_pSubWindowTag->SetLong(0, 0);
        s.frontAreas.push_back(area());
      }
      for (int32_t i = 1; i <= s.back; ++i) {
        if (d->m_pWindowTag) d->m_pWindowTag->SetLong(0, -i);
        if (d->m_pSubWindowTag) d->m_pSubWindowTag->SetLong(0, 0);
        s.backAreas.push_back(area());
      }
    } catch (...) {
      // The selection is also put back when a tag throws in the middle of the walk; the error then
      // goes on to Update.
      if (d->m_pWindowTag) d->m_pWindowTag->SetLong(0, s.window);
      if (d->m_pSubWindowTag) d->m_pSubWindowTag->SetLong(0, s.subWindow);
      throw;
    }
    if (d->m_pWindowTag) d->m_pWindowTag->SetLong(0, s.window);
    if (d->m_pSubWindowTag) d->m_pSubWindowTag->SetLong(0, s.subWindow);
  }
  s.xres = RationalOf(d->m_pXResolutionTag);
  s.yres = RationalOf(d->m_pYResolutionTag);
  // The largest sizes are turned into pixels with the resolutions just read, so a change of
  // resolution shows up here as well.
  s.maxWidth = Pixels(LargestOf(d->m_pImageWidthInchTag), s.xres);
  s.maxLength = Pixels(LargestOf(d->m_pImageLengthInchTag), s.yres);
  if (m_hWnd && GetParent(m_hWnd)) GetWindowRect(GetParent(m_hWnd), &s.dialog);
  // Carries the driver's change flag along, so that Update can tell a changed view from changed
  // tag values.
  s.displayMode = d->m_lPreviewChanged;
  s.units = LongOf(d->m_pUnitsTag);
  s.snap = LongOf(d->m_pSnapCoordsTag);
  return s;
}

// Fits first and compares afterwards, so the snapshot contains the dialog rectangle after fitting.
// Rulers and image are redrawn when a value differs or the driver's change flag is set. If
// something throws, the old snapshot stays, and the next call compares against it again.
void SDKPreviewC::Update() {
  if (!m_bReady || !m_pDriver) return;
  try {
    m_Data.m_lUserValue = m_pDriver->m_lPaintValue;
    FitToPage(false);
    const SDKPreviewSnapshotC now = TakeSnapshot();
    if (!(now == m_Snapshot) || now.displayMode) {
      if (m_Data.m_pHRuler) m_Data.m_pHRuler->Update();
      if (m_Data.m_pVRuler) m_Data.m_pVRuler->Update();
      if (m_pImage) m_pImage->Update();
    }
    // The preview windows' change of view has been seen.
    m_pDriver->m_lPreviewChanged = 0;
    m_Snapshot = now;
    // The flag is cleared in the stored copy too. Otherwise the next snapshot, with the flag at 0,
    // would differ from this one and cause a second redraw.
    m_Snapshot.displayMode = 0;
  } catch (...) {
    ShowCurrentError();
  }
}

void SDKPreviewC::EnterColorPick() {
  if (m_pImage) m_pImage->EnterColorPick();
}

void SDKPreviewC::LeaveColorPick(bool keep) {
  if (m_pImage) m_pImage->LeaveColorPick(keep);
}

// --- Keys ------------------------------------------------------------------------------------------

LRESULT CALLBACK SDKPreviewC::KeyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<SDKPreviewC*>(SDKCustCtrlC::FromWindow(hwnd));
  if (!self) return DefWindowProcA(hwnd, message, wParam, lParam);
  // Copied out of the object first, so that passing on the message does not depend on the object
  // still being there.
  const WNDPROC previous = self->m_pPrevProc;
  auto passOn = [&]() { return CallWindowProcA(previous, hwnd, message, wParam, lParam); };
  SDKPrevImgC* image = self->m_pImage;
  if (message == WM_DESTROY) {
    // The former procedure is put back before it sees WM_DESTROY, so messages that come later no
    // longer pass through here.
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    return passOn();
  }
  if (!image) return passOn();
  const bool single = self->m_Data.m_bSingleArea != 0;
  const bool update = self->m_bUpdate;
  try {
    switch (message) {
      case WM_SETFOCUS:
        if (self->m_Data.m_hImage) InvalidateRect(self->m_Data.m_hImage, nullptr, FALSE);
        break;
      case WM_GETDLGCODE:
        // The update control also claims Tab and the other dialog keys. The preview leaves those
        // to the dialog and asks just for arrows and characters.
        return passOn() | (update ? DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTCHARS
                                  : DLGC_WANTARROWS | DLGC_WANTCHARS);
      case WM_KEYDOWN:
        if (wParam == VK_SHIFT) keys.shift = true;
        if (wParam == VK_CONTROL) keys.control = true;
        // With a single area there is nothing to select, add or delete, so only the modifier flags
        // above are kept up.
        if (single) break;
        switch (wParam) {
          case VK_SPACE:
            if (!update) image->OnSpaceKey();
            break;
          case VK_LEFT:
          case VK_UP:
          case VK_RIGHT:
          case VK_DOWN:
            if (update) {
              // Left and right step along direction 1, up and down along direction 2; right and
              // down go forwards.
              if (wParam == VK_LEFT || wParam == VK_RIGHT) image->SelectNextWindow(wParam == VK_RIGHT, 1);
              else image->SelectNextWindow(wParam == VK_DOWN, 2);
              // The arrow is also sent to the image window, whose key handling scrolls the view by
              // a page.
              if (self->m_Data.m_hImage) SendMessageA(self->m_Data.m_hImage, WM_KEYDOWN, wParam, lParam);
            } else {
              image->OnArrowKey(static_cast<int32_t>(wParam));
            }
            break;
          case VK_INSERT:
            if (update) break;  // the update window adds no areas
            if (keys.shift) image->AddSubWindow();
            else image->AddWindow();
            break;
          case VK_DELETE:
            // Returning here keeps the key from the former procedure.
            image->DeleteWindow(image->m_lCurrentArea, true);
            return 0;
          default:
            break;
        }
        break;
      case WM_KEYUP:
        if (wParam == VK_SHIFT) keys.shift = false;
        if (wParam == VK_CONTROL) keys.control = false;
        break;
      case WM_CHAR:
        if (wParam == '\t' && !single) {
          // Shift held down reverses the direction of the step.
          image->SelectNextWindow(!keys.shift, 0);
          return 0;
        }
        // Character 26 counts only while the control key is recorded as down; 27 restores the
        // saved values by itself.
        if ((wParam == 26 && keys.control) || wParam == 27) image->RestoreSavedValues();
        break;
      case WM_SYSKEYDOWN:
        // Windows reports the Alt key through the system key messages, so its flag is kept apart
        // from Shift and Control above.
        if (wParam == VK_MENU) keys.alt = true;
        break;
      case WM_SYSKEYUP:
        if (wParam == VK_MENU) keys.alt = false;
        break;
      case WM_SYSCHAR:
        if (wParam == '\b' && keys.alt) image->RestoreSavedValues();
        break;
      default:
        break;
    }
  } catch (...) {
    // Exceptions must not leave a window procedure. The error is shown, and the message is still
    // passed on below.
    self->ShowCurrentError();
  }
  return passOn();
}

// --- The update image window ------------------------------------------------------------------------

SDKUpdateImgC::SDKUpdateImgC(SDKPreviewDataC* host, int32_t clientWidth, int32_t clientHeight)
    : SDKPrevImgC(host, clientWidth, clientHeight) {}

SDKUpdateImgC::~SDKUpdateImgC() {
  // Values still marked as saved are flushed while the driver can be reached through the host's
  // data. The host must therefore outlive this object.
  if (m_bValuesSaved && Driver()) {
    Driver()->TagFlushValue(0);
    m_bValuesSaved = 0;
  }
  // A font that belongs to someone else is left alone; only an owned one is deleted.
  if (m_hLabelFont && m_bOwnLabelFont) DeleteObject(m_hLabelFont);
  if (m_hFramePen) DeleteObject(m_hFramePen);
  // A window that outlives the object must not keep a pointer to it.
  if (m_hWnd && IsWindow(m_hWnd)) SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
}

// Works out the magnification, either from the zoom tag or, after a selection, from the selected
// width, and hands it to ShowView. In the second case the matching zoom goes back into the tag.
// Without a paint callback or a client area nothing changes.
void SDKUpdateImgC::UpdateView(bool fromSelection) {
  SDKDriverBaseC* d = Driver();
  SDKPaintCallback callback = d->m_pPaintCallback;
  if (!callback || m_lClientWidth < 1 || m_lClientHeight < 1) return;
  const intptr_t user = m_pHost->m_lUserValue;
  const int64_t hn = m_pHost->m_XResolution.num, hd = m_pHost->m_XResolution.den;
  // Preset with the page's resolution, so that the calculation has a usable value if the callback
  // writes nothing.
  int32_t xres[2] = {static_cast<int32_t>(hn), 1}, yres[2] = {static_cast<int32_t>(hn), 1};
  int32_t width = 0, length = 0;
  // The request packs the tag number into the upper bits and the command into the lower 16; the
  // answer is written through the pointer.
  callback(TAG_XRESOLUTION << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(xres), user);
  callback(TAG_YRESOLUTION << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(yres), user);
  callback(TAG_IMAGEWIDTH << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(&width), user);
  callback(TAG_IMAGELENGTH << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(&length), user);
  int64_t a = hd * xres[0];
  if (a == 0) a = 1;
  // Magnification at zoom 0, rounded to the nearest whole number by adding half the divisor. With
  // a page resolution of 300/1, an image resolution of 100/1 and a client width of 400 it is (50 +
  // 300 * 400) / 100 = 1200.
  const int64_t base = (a / 2 + hn * xres[1] * m_lClientWidth) / a;
  const int64_t dw = m_pHost->m_dwPageWidth ? m_pHost->m_dwPageWidth : 1;
  SDKTagBaseC* zoom = d->FindTag(kTagZoom);
  int64_t z = LongOf(zoom);
  int64_t m;
  if (!fromSelection) {
    // Positive zoom adds half the base per step and negative zoom divides it. With base 1200, zoom
    // 2 gives 2400, zoom -1 gives 600 and zoom -2 gives 300. Zoom 0 takes the first branch, so
    // there is no division by zero.
    m = z >= 0 ? base + z * base / 2 : base / z / -2;
  } else {
    m = m_lMagnification;
    const int64_t w = std::llabs(static_cast<int64_t>(m_lSelStartX) - m_lSelEndX);
    // The selected width is stretched to the client width: 100 of 400 pixels turns 1200 into 4800.
    // A selection without width keeps the magnification.
    if (w > 0) m = m * m_lClientWidth / w;
    // The inverse of the zoom formula above: 4800 against base 1200 gives 3600 * 2 / 1200 = 6, and
    // 600 gives 1200 / -1200 = -1. Rounding affects the tag value, while the view uses m itself.
    if (base != 0) z = m - base >= 0 ? (m - base) * 2 / base : (m != 0 ? base / (m * -2) : 0);
    if (zoom) zoom->SetLong(0, static_cast<int32_t>(z));
  }
  m = std::max<int64_t>(m, 1);
  // The old magnification is kept because the selection was drawn at that scale; the scroll
  // positions below need it after the member has been overwritten. It is at least 1, as it is a
  // divisor.
  const int64_t previous = m_lMagnification > 0 ? m_lMagnification : 1;
  m_lZoomRecord = static_cast<int32_t>(z);
  m = std::min<int64_t>(m, kUpdateMaxMagnification);
  m_lMagnification = static_cast<int32_t>(m);
  ShowView(base, m, width, length, dw, [&] {
    if (!fromSelection || !m_hWnd) return;
    // The left edge of the selection becomes a percentage of the old magnification and is added to
    // the present position. An edge at 300 with magnification 1200 gives 25, so position 10
    // becomes 25 + 10 + 1 = 36.
    const int64_t h = std::min(m_lSelStartX, m_lSelEndX) * 100 / previous + GetScrollPos(m_hWnd, SB_HORZ) + 1;
    const int64_t v = std::min(m_lSelStartY, m_lSelEndY) * int64_t{m_lClientWidth} * 100 / previous /
                          m_lClientHeight +
                      GetScrollPos(m_hWnd, SB_VERT) + 1;
    SetScrollPos(m_hWnd, SB_HORZ, static_cast<int>(h), TRUE);
    SetScrollPos(m_hWnd, SB_VERT, static_cast<int>(v), TRUE);
  });
}

// The update window selects a rectangle with the left button and zooms into it with the right one.
// The selection members carry the state from one message to the next, and UpdateView reads them.
LRESULT SDKUpdateImgC::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  SDKDriverBaseC* d = Driver();
  // Kept in a local because WM_DESTROY clears the member.
  const HWND window = m_hWnd;
  SyncClient();
  // The macros keep the sign, which matters while the mouse is captured and can be left of or
  // above the window.
  const int32_t x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  const bool painting = d->m_pPaintCallback != nullptr;
  switch (message) {
    case WM_CREATE: {
      SetScrollRange(window, SB_HORZ, 1, 100, FALSE);
      SetScrollRange(window, SB_VERT, 1, 100, FALSE);
      ShowScrollBar(window, SB_BOTH, TRUE);
      // Showing the scroll bars makes the client area smaller, so it is measured again before
      // UpdateView works with its size.
      SyncClient();
      MakeLabelFont();
      m_hFramePen = CreatePen(PS_SOLID, 3, RGB(0xC0, 0xC0, 0xC0));
      UpdateView(false);
      m_lCurrentArea = LongOf(d->m_pWindowTag, 1);
      m_lCurrentSub = LongOf(d->m_pSubWindowTag, 0);
      m_lMode = 0;
      return 0;
    }
    case WM_DESTROY:
      // Cuts the link in both directions but does not delete the object, which belongs to the host
      // and is deleted in its destructor.
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      m_hWnd = nullptr;
      return 0;
    case WM_KILLFOCUS:
      if (m_pHost->m_pHRuler) m_pHost->m_pHRuler->MovePointerMarker(0, 0);
      if (m_pHost->m_pVRuler) m_pHost->m_pVRuler->MovePointerMarker(0, 0);
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      PaintPage(dc, ps.rcPaint);
      if (painting && m_bSelection) {
        // The drag may have gone up or to the left, so the corners are put in order before the
        // frame is drawn.
        const RECT sel{std::min(m_lSelStartX, m_lSelEndX), std::min(m_lSelStartY, m_lSelEndY),
                       std::max(m_lSelStartX, m_lSelEndX), std::max(m_lSelStartY, m_lSelEndY)};
        FrameRect(dc, &sel, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      }
      EndPaint(window, &ps);
      return 0;
    }
    case WM_KEYDOWN:
      ScrollByPage(wParam);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      return SDKPrevImgC::Handle(message, wParam, lParam);
    case WM_MOUSEMOVE:
      if (m_bDragging) {
        // The end point is held inside the client area because captured mouse moves can come from
        // outside it.
        m_lSelEndX = std::clamp(x, 0, m_lClientWidth);
        m_lSelEndY = std::clamp(y, 0, m_lClientHeight);
        m_bSelection = 1;
        InvalidateAll();
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (!painting) break;
      // The focus goes to the host window, where KeyProc receives the keys.
      if (m_pHost->m_hFocusWindow) SetFocus(m_pHost->m_hFocusWindow);
      m_lSelStartX = x;
      m_lSelStartY = y;
      m_bDragging = 1;
      // With the capture the button's release arrives here even when it happens outside the
      // window.
      SetCapture(window);
      break;
    case WM_LBUTTONUP:
      if (!painting) break;
      m_lSelEndX = std::clamp(x, 0, m_lClientWidth);
      m_lSelEndY = std::clamp(y, 0, m_lClientHeight);
      // A click without movement also counts as a selection; its width is 0, so a following zoom
      // leaves the magnification as it is.
      m_bSelection = 1;
      m_bDragging = 0;
      InvalidateAll();
      if (GetCapture() == window) ReleaseCapture();
      break;
    case WM_RBUTTONDOWN:
      if (!painting || !m_bSelection) break;
      UpdateView(true);
      // The selection is cleared only after UpdateView has taken the new magnification and scroll
      // positions from it.
      m_lSelStartX = m_lSelStartY = m_lSelEndX = m_lSelEndY = 0;
      m_bSelection = m_bDragging = 0;
      m_lZoomRecord = LongOf(d->FindTag(kTagZoom));
      // Makes the host's next Update redraw the image and rulers even if no value in its snapshot
      // differs.
      d->m_lPreviewChanged = 1;
      Refresh();
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
