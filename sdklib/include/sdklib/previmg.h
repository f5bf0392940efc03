// The preview image window's model: the data of its host that the window
// reads, and the geometry of scan areas and settings areas (page pixels of
// the preview page, client pixels of the window), hit testing, the choice
// of the next area and the operations that add and delete areas.
//
// Areas: `Window` selects a scan area (1, 2 ... front, -1, -2 ... back, 0
// both sides), `SubWindow` a settings area of it (0 the scan area itself,
// 1 .. c with c = `SubWindowCount`, the number of settings areas). The
// tags keep every area as inch rationals (`XPositionInch`, `YPositionInch`,
// `ImageWidthInch`, `ImageLengthInch`; a settings area's position relative
// to its scan area).
//
// Geometry with a page extent, client size or resolution of 0 has no area:
// nothing is drawn, hit or stored; products are formed in 64 bits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sdklib/tagvalues.h"
#include "win32/types.h"
#include "win32/ui/user.h"

class SDKDriverBaseC;
class SDKRulerC;
typedef struct HDC__* HDC;
typedef struct HGDIOBJ__* HGDIOBJ;
#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

// What the preview host (SDKPreviewC) holds for its image window.
struct SDKPreviewDataC {
  SDKDriverBaseC* m_pDriver = nullptr;
  SDKRulerC* m_pHRuler = nullptr;  // null while the host has no rulers
  SDKRulerC* m_pVRuler = nullptr;
  int32_t m_bRulers = 0;           // rulers exist and follow the areas
  int32_t m_bSingleArea = 0;       // only the selected area is shown
  SDKRatC m_XResolution, m_YResolution;
  uint32_t m_dwPageWidth = 0, m_dwPageLength = 0;  // page extent in page pixels
  intptr_t m_lUserValue = 0;       // the host's copy of the paint callback's value
  HWND m_hFocusWindow = nullptr;
  // The image window: its client width sets the rulers' scale.
  HWND m_hImage = nullptr;
};

// Hit flags.
inline constexpr uint32_t SDK_HIT_AREA = 0x1;
inline constexpr uint32_t SDK_HIT_CURRENT = 0x2;
inline constexpr uint32_t SDK_HIT_SUBAREA = 0x8;
inline constexpr uint32_t SDK_HIT_CURRENT_SUB = 0x10;
inline constexpr uint32_t SDK_HIT_TOPLEFT = 0x100;
inline constexpr uint32_t SDK_HIT_TOPRIGHT = 0x200;
inline constexpr uint32_t SDK_HIT_BOTTOMRIGHT = 0x400;
inline constexpr uint32_t SDK_HIT_BOTTOMLEFT = 0x800;
inline constexpr uint32_t SDK_HIT_LEFT = 0x1000;
inline constexpr uint32_t SDK_HIT_TOP = 0x2000;
inline constexpr uint32_t SDK_HIT_RIGHT = 0x4000;
inline constexpr uint32_t SDK_HIT_BOTTOM = 0x8000;
inline constexpr uint32_t SDK_HIT_HANDLES = 0xFF00;
inline constexpr uint32_t SDK_HIT_BORDER_TOP = 0x10000;
inline constexpr uint32_t SDK_HIT_BORDER_LEFT = 0x20000;
inline constexpr uint32_t SDK_HIT_BORDER_BOTTOM = 0x40000;
inline constexpr uint32_t SDK_HIT_BORDER_RIGHT = 0x80000;
inline constexpr uint32_t SDK_HIT_BORDERS = 0xF0000;

inline constexpr int32_t SDK_NO_AREA = 999;

// The handle flag of a point on a client rectangle (0 for none), and the
// border flag (0 for none).
uint32_t SDKHitHandle(const RECT& r, int32_t x, int32_t y);
uint32_t SDKHitBorder(const RECT& r, int32_t x, int32_t y);

class SDKPrevImgC {
 public:
  SDKPrevImgC(SDKPreviewDataC* host, int32_t clientWidth, int32_t clientHeight)
      : m_pHost(host), m_lClientWidth(clientWidth), m_lClientHeight(clientHeight) {}
  virtual ~SDKPrevImgC() = default;

  // Page pixels of (area, settings area); false when the resolution or a
  // rational has a zero divisor.
  bool GetAreaRect(int32_t area, int32_t sub, RECT& rect);
  // Page to client pixels and back; false with a zero page extent or client size.
  bool PageToClient(const RECT& page, RECT& client) const;
  // keepSize: the size of the last area rectangle (moves); else the size of
  // the client rectangle (resizes, new areas).
  bool ClientToPage(const RECT& client, bool keepSize, RECT& page) const;
  // The client rectangle of an area (a settings area offset by its scan
  // area's client origin).
  bool GetClientRect(int32_t area, int32_t sub, RECT& client);
  // Stores page pixels for (area, settings area): snapped to the user's
  // units with SnapCoords on, else exactly (the low byte of flags 0: the
  // left edge moved, the right edge kept); a scan area's settings areas are
  // fitted into it. False when nothing could be stored.
  bool StoreAreaRect(const RECT& page, int32_t area, int32_t sub, uint32_t flags);

  // The areas shown: front and back counts, settings areas of the current one.
  int32_t FrontCount();
  int32_t BackCount();
  int32_t SubCount();
  // Front areas 1 .. n, then back areas -1 .. -m.
  std::vector<int32_t> ScanAreas();

  // The hit at a client point: the area number (SDK_NO_AREA for none), its
  // flags, the rectangle hit and the settings area whose border was hit.
  int32_t HitTest(int32_t x, int32_t y, uint32_t& flags, RECT& hit, int32_t& sub);
  // The settings area of the current scan area at a client point (-1 for
  // none): the current one (with its handles), a border, else the
  // smallest that holds the point.
  int32_t HitTestSubWindow(int32_t x, int32_t y, uint32_t& flags, RECT& hit);

  // Switches the current area or settings area (kind 0 Tab, 1 settings
  // areas, 2 scan areas).
  void SelectNextWindow(bool forward, int32_t kind);
  // The number a new scan area gets, or 0 when none can be added.
  int32_t CanAddWindow(bool balance);
  int32_t CanAddSubWindow();
  int32_t AddWindow();
  int32_t AddSubWindow();
  // Answers false where the user hears a beep.
  bool DeleteWindow(int32_t area, bool fromKey);

  // Painting (between BeginPaint and EndPaint of the window): the page
  // through the paint callback (the workspace colour without one, gray
  // when the callback paints nothing), then the areas with the haze, or the
  // crosshair while colour picking.
  void Paint(HDC dc, const RECT& clip);
  // The page alone: through the paint callback (gray when it paints
  // nothing), the workspace colour without one.
  void PaintPage(HDC dc, const RECT& clip);
  // Left, Right, Up, Down: the scroll position moves by one scroll page
  // (0 to 100) and the controls are refreshed; other keys nothing.
  void ScrollByPage(WPARAM key);
  // Frames every area (the current one last, with its handles, label and
  // settings areas) and dims all but the current area.
  void PaintWindows(HDC dc);
  void PaintSubWindows(HDC dc, int32_t area, const RECT& scan);
  // mark: the rulers mark r as well.
  void DrawHandles(HDC dc, const RECT& r, bool mark = false);
  void DrawCrosshair(HDC dc);
  // The label of a scan area: the display text of Window for it, else
  // "F n" (front area n + 1) or "B n" (back area -(n + 1)).
  std::string AreaLabel(int32_t area);

  // The window procedure of "SDKPrevImg": created with the object as its
  // creation parameter (the host owns the object). Mouse editing: a press
  // on another area selects it, a press inside the current area or a move
  // with the button held over it moves it, a press on a handle resizes it
  // (opposite edges at least 8 client pixels apart), Shift with a press
  // draws a new scan area, Ctrl with a press on the other side's area 1
  // selects both sides. A drag ends when the release has been painted.
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND m_hWnd = nullptr;

  // Colour picking (mode 7): the page magnified with scroll bars, the
  // colour under the pointer picked into kit tags 5856 to 5858 (red, green,
  // blue). Enter saves 5813 (set to 1) and 5856 to 5858 and takes the
  // driver's colour-pick level from 5814; Leave sets the zoom level 5780 to
  // 0 and, without keep, puts the saved values back.
  virtual void EnterColorPick();
  virtual void LeaveColorPick(bool keep);
  // -4433 without a paint callback, a page, a resolution or an answer.
  virtual int32_t PickColorAt(int32_t x, int32_t y);
  // The magnification from the zoom level 5780 (1 to 32768), the view ratio
  // and offsets given to the paint callback, and the scroll bars.
  virtual void UpdateView();
  // Space: leaves colour picking keeping the colour; the arrows move the
  // crosshair while picking, else choose settings areas (Left, Right) and
  // scan areas (Up, Down).
  void OnSpaceKey() { LeaveColorPick(true); }
  void OnArrowKey(int32_t key);
  void Invalidate() { InvalidateAll(); }
  // Takes the current area and settings area from the tags (not during a
  // drag, nor in single-area mode), recomputes the view and repaints.
  virtual void Update();
  // Puts back the tag values saved by the window (none are saved today).
  void RestoreSavedValues();
  // The cursor for hit flags (0x100000: colour picking, the dropper cursor
  // of the resource modules).
  void SetCursorFor(uint32_t flags);
  // The rulers of the host (when it has them) mark an area's edges (none
  // removes the marks) and follow the pointer.
  void MarkRulers(const RECT* r);
  void PointRulers(int32_t x, int32_t y);
  // Bit 0x8000 of the driver's dialog flags hides the areas: they are not
  // drawn, hit or given sizing cursors.
  bool AreasHidden() const;
  // The label font from "face/size" (the window's font, else "MS Sans
  // Serif/8") through the driver's localisation: the window's own font
  // when the localised text is the same, else a font made from the text
  // (none when it has no '/').
  void MakeLabelFont();
  // The label font was made here (not the window's own).
  bool m_bOwnLabelFont = false;
  int32_t m_bValuesSaved = 0;
  int32_t m_lMagnification = 1;
  int32_t m_bSavedRulers = 0;
  int32_t m_lSaved5813 = 0;
  int32_t m_lSavedColour[3] = {};

  SDKPreviewDataC* m_pHost;
  int32_t m_lClientWidth, m_lClientHeight;
  HGDIOBJ m_hLabelFont = nullptr;  // no labels without it
  int32_t m_lMode = 0;             // 0 idle ... 7 colour picking
  int32_t m_lCrossX = 100, m_lCrossY = 100;
  int32_t m_lLabelWidth = 0;
  bool m_bCrossVisible = true;     // the window or its parent has the focus
  RECT m_rcLastArea = {};
  int32_t m_lCurrentArea = 1;
  int32_t m_lCurrentSub = 0;

 protected:
  SDKDriverBaseC* Driver() const { return m_pHost->m_pDriver; }
  bool Single() const { return m_pHost->m_bSingleArea != 0; }
  void Select(int32_t area, int32_t sub);
  void ResetToWholePage(int32_t area, int32_t sub);
  // Called where the window repaints (nothing without a window).
  virtual void InvalidateAll();
  virtual void Beep();
  virtual void Refresh();
  void FitSettingsAreas(int32_t area, const RECT& page, bool snap, int32_t units);
  int32_t HitTestAreas(int32_t x, int32_t y, uint32_t& flags, RECT& hit, int32_t& sub);
  // The borders of the current scan area's settings areas: true with flags,
  // hit and sub set when the point is on one. An error is shown with its
  // own caption and counts as no hit, so the hit test goes on.
  bool HitTestSubWindowBorder(int32_t x, int32_t y, uint32_t& flags, RECT& hit, int32_t& sub);
  // The settings-area step of a move of the current settings area (mode 4),
  // run while its frame is painted; r is its client rectangle, updated.
  void MoveSubStep(int32_t area, int32_t sub, const RECT& scan, RECT& r);
  int32_t m_lDraggedSub = 0;
  // Window messages (the update window has its own) and drag steps.
  virtual LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  // The view of magnification m (base: the whole page in view) given to the
  // paint callback: the view ratio, the scroll bars (scrolled runs once the
  // page is set, before the offsets are read from them) and the offsets.
  void ShowView(int64_t base, int64_t m, int32_t width, int32_t length, int64_t dw,
                const std::function<void()>& scrolled);
  void SyncClient();
  void BeginDrag(int32_t mode, const RECT& rect, uint32_t hit, int32_t x, int32_t y);
  void MoveStep();
  void ResizeStep();
  void FinishDrags(HDC dc);

  // The pixel rectangles of the areas (XPosition, YPosition and their sums
  // with ImageWidth and ImageLength) when a drag step began; in single-area
  // mode Window, SubWindow and the one area.
  struct AreaSnapshotC {
    int32_t front = 0, back = 0, window = 0, sub = 0;
    std::vector<std::pair<int32_t, RECT>> areas;
  };
  AreaSnapshotC m_Snapshot;
  RECT PixelRect();
  void TakeSnapshot();
  // After a drag step: the other areas that tags moved meanwhile (or, in
  // single-area mode, the area on any difference) are repainted.
  void InvalidateChangedAreas();
  RECT m_rcDrag = {};
  uint32_t m_dwDragHit = 0;
  int32_t m_lGrabX = 0, m_lGrabY = 0;
  int32_t m_lPrevX = -1, m_lPrevY = -1, m_lCurX = 0, m_lCurY = 0;
  int32_t m_bReleased = 0;
  int32_t m_lDraggedArea = 0;
  void WriteRationals(const RECT& page, bool snap, int32_t units, uint32_t flags);
};
