// Helpers shared by the common controls (not installed).
#pragma once

#include <memory>
#include <string>

#include "../internal.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/gdi.h"

namespace win32::ui::comctl {

// Fixed atoms of the common control classes, below the applications' range.
constexpr ATOM kProgressAtom = 0xBFF0;
constexpr ATOM kUpDownAtom = 0xBFF1;
constexpr ATOM kTrackbarAtom = 0xBFF2;
constexpr ATOM kTabAtom = 0xBFE0;
constexpr ATOM kTooltipAtom = 0xBFE1;
constexpr ATOM kListViewAtom = 0xBFFA;
constexpr ATOM kDateTimeAtom = 0xBFFB;

// The control record of a window, made on first use.
template <class T>
T* stateOf(HWND h) {
  auto w = find(h);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_unique<T>();
  return static_cast<T*>(w->control.get());
}

inline DWORD styleOf(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)); }

inline RECT clientOf(HWND h) {
  RECT c{};
  GetClientRect(h, &c);
  return c;
}

// Sends WM_NOTIFY with the header filled in from the control; answers the
// parent's result (0 without a parent).
LRESULT notifyParent(HWND h, UINT code, NMHDR* hdr);

// A solid rectangle in a colour.
void fillColor(HDC dc, const RECT& r, COLORREF color);

void registerProgressClass();
void registerUpDownClass();
void registerTrackbarClass();
void registerTabClass();
void registerTooltipClass();

// List views, image lists and date-time pickers.
void registerListViewClass();
void registerDateTimeClass();
bool imageListSize(HIMAGELIST list, int* cx, int* cy);
// The point of a list-view item (its check box or its label) in client
// coordinates, scrolled into view.
bool listViewItemPoint(HWND h, int index, bool onCheckBox, POINT* at, std::string* why);
// A date picked from the drop-down calendar (the whole value for an up-down
// picker), as a user does; false with the reason when it cannot be picked.
bool dateTimePick(HWND h, const SYSTEMTIME& when, std::string* why);

}  // namespace win32::ui::comctl
