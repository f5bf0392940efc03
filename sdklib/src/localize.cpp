// Window localisation: texts and fonts of dialogs, pages, sheets and panels.
#include "sdklib/localize.h"


#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>

#include "sdklib/driverbase.h"
#include "sdklib/handleblock.h"
#include "sdklib/sheetlayout.h"
#include "win32/system.h"
#include "win32/ui/controls.h"
#include "kitshared.h"

namespace {

using sdkkit::ClassIs;

constexpr int kWindowTextSize = 1024;

// Texts are read and translated in buffers of this size.
// Dialog panels of a sheet carry these control ids (top 11 to 20, left 21
// to 30, right 31 to 40, bottom 41 to 42 and on).
constexpr int kFirstPanelId = 11, kLastPanelId = 42;

int ScreenDpiY() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

HFONT WindowFont(HWND window) { return reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)); }

// The translation of the font text of a window's font when it differs
// from that text; empty otherwise.
std::string TranslatedSpec(HWND window) {
  char spec[64];
  if (!window || !SDKGetFontSpec(WindowFont(window), spec, sizeof spec)) return {};
  char translated[kWindowTextSize];
  SDKLocalise(spec, translated, sizeof translated);
  return std::strcmp(spec, translated) == 0 ? std::string() : std::string(translated);
}

}  // namespace

// --- Texts -----------------------------------------------------------------------------

void SDKLocalizeWindowText(HWND window) {
  if (!window) return;
  if (GetWindowTextLengthA(window) >= kWindowTextSize) return;
  char text[kWindowTextSize] = {};
  GetWindowTextA(window, text, sizeof text);
  char translated[kWindowTextSize];
  SDKLocalise(text, translated, sizeof translated);
  if (std::strcmp(text, translated) != 0) SetWindowTextA(window, translated);
}

void SDKLocalizeChildren(HWND window) {
  if (!window) return;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SDKLocalizeWindowText(child);
}

void SDKLocalizeWindowTree(HWND window) {
  if (!window) return;
  SDKLocalizeFont(window);
  SDKLocalizeWindowText(window);
  SDKLocalizeChildren(window);
}

void SDKLocalizeSheetTexts(HWND sheet) {
  if (!sheet) return;
  SDKLocalizeWindowText(sheet);
  for (HWND child = GetWindow(sheet, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    if (id >= kFirstPanelId && id <= kLastPanelId)
      SDKLocalizeChildren(child);
    else
      SDKLocalizeWindowText(child);
  }
}

// --- Fonts -----------------------------------------------------------------------------

void SDKLocalizeFont(HWND window) {
  const std::string spec = TranslatedSpec(window);
  if (spec.empty()) return;
  if (HFONT font = SDKCreateFontFromSpec(spec.c_str())) SDKApplyFontScaled(window, font);
}

void SDKLocalizePanelFonts(HWND sheet, HWND page) {
  if (!sheet) return;
  const std::string spec = TranslatedSpec(page);
  if (spec.empty()) return;
  HFONT font = SDKCreateFontFromSpec(spec.c_str());
  if (!font) return;
  // Every panel id of each side: the layout may leave a gap where a panel
  // was not placed, and the panels after it take the font too.
  for (int first : {SDK_PANEL_FIRST_TOP, SDK_PANEL_FIRST_LEFT, SDK_PANEL_FIRST_RIGHT, SDK_PANEL_FIRST_BOTTOM})
    for (int id = first; id < first + SDK_PANELS_PER_SIDE; ++id)
      if (HWND panel = GetDlgItem(sheet, id)) SDKApplyFontScaled(panel, font);
}

bool SDKGetFontSpec(HFONT font, char* spec, int32_t size) {
  if (!spec || size <= 0) return false;
  spec[0] = 0;
  LOGFONTA lf{};
  if (!font || GetObjectA(font, sizeof lf, &lf) != sizeof lf) return false;
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  const int n = std::snprintf(spec, static_cast<size_t>(size), "%s/%d", lf.lfFaceName,
                              static_cast<int>(SDKHeightToPoints(lf.lfHeight)));
  return n > 0 && n < size;
}

HFONT SDKCreateFontFromSpec(const char* spec) {
  if (!spec) return nullptr;
  const char* slash = std::strchr(spec, '/');
  if (!slash) return nullptr;
  // One font per font text for the life of the process: windows given
  // the font keep it without owning it.
  static std::mutex lock;
  static std::map<std::string, HFONT> fonts;
  std::lock_guard<std::mutex> guard(lock);
  auto found = fonts.find(spec);
  if (found != fonts.end()) return found->second;
  LOGFONTA lf{};
  lf.lfHeight = SDKPointsToHeight(ParseDecimalText(slash + 1, 0));
  lf.lfCharSet = DEFAULT_CHARSET;
  const size_t face = std::min<size_t>(static_cast<size_t>(slash - spec), LF_FACESIZE - 1);
  std::memcpy(lf.lfFaceName, spec, face);
  HFONT font = CreateFontIndirectA(&lf);
  if (font) fonts.emplace(spec, font);
  return font;
}

int32_t SDKPointsToHeight(int32_t points) {
  if (points < 1) return points;
  return -MulDiv(points, ScreenDpiY(), 72);
}

int32_t SDKHeightToPoints(int32_t height) {
  if (height >= 0) return height;
  return -MulDiv(height, 72, ScreenDpiY());
}

int32_t ParseDecimalText(const char* text, int32_t length) {
  if (!text) return 0;
  const bool negative = *text == '-';
  if (negative) ++text;
  const int32_t digits = length == 0 ? 1000 : length;
  // The magnitude is kept at the largest the result can hold, so that a long
  // run of digits (a translation may bring one) cannot overflow.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t value = 0;
  for (int32_t n = 0; n < digits && *text >= '0' && *text <= '9'; ++n, ++text) {
    value = value * 10 + (*text - '0');
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

void SDKMeasureFont(HDC dc, HFONT font, int32_t* averageWidth, int32_t* height) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  SIZE extent{};
  GetTextExtentPoint32A(dc, kAlphabet, static_cast<int>(sizeof kAlphabet - 1), &extent);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  if (averageWidth) *averageWidth = (extent.cx / 26 + 1) / 2;
  if (height) *height = metrics.tmHeight;
  if (previous) SelectObject(dc, previous);
}

void SDKApplyFontScaled(HWND window, HFONT font) {
  if (!window) return;
  HFONT old = WindowFont(window);
  if (!old && GetParent(window)) old = WindowFont(GetParent(window));
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return;
  int32_t oldWidth = 0, oldHeight = 0, newWidth = 0, newHeight = 0;
  SDKMeasureFont(dc, old, &oldWidth, &oldHeight);
  if (font) SDKMeasureFont(dc, font, &newWidth, &newHeight);
  DeleteDC(dc);
  if (!font || oldWidth <= 0 || oldHeight <= 0) return;
  auto scaleX = [&](int v) { return MulDiv(v, newWidth, oldWidth); };
  auto scaleY = [&](int v) { return MulDiv(v, newHeight, oldHeight); };

  // The client area takes the new proportions; the frame stays as it is.
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  const int frameX = (outer.right - outer.left) - client.right;
  const int frameY = (outer.bottom - outer.top) - client.bottom;
  SetWindowPos(window, nullptr, 0, 0, scaleX(client.right) + frameX, scaleY(client.bottom) + frameY,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(child, &r);
    // A combo box is placed with its dropped list: its height includes it.
    if (ClassIs(child, "COMBOBOX") || ClassIs(child, "SDKComboBox")) {
      RECT dropped{};
      if (SendMessageA(child, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)) &&
          dropped.bottom > r.bottom)
        r.bottom = dropped.bottom;
    }
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ScreenToClient(window, &corners[0]);
    ScreenToClient(window, &corners[1]);
    const int left = scaleX(corners[0].x), top = scaleY(corners[0].y);
    const int width = scaleX(corners[1].x) - left, height = scaleY(corners[1].y) - top;
    SetWindowPos(child, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (ClassIs(child, "SDKEdit") || ClassIs(child, "SDKHSlider") || ClassIs(child, "SDKCheckList"))
      SendMessageA(child, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
  }
}

const char* SDKGetVersionString() { return "Tenvaro Version 2.6.12512.17005"; }
