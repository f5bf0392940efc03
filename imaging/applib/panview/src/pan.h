// Inside panview: the runtime operations it binds, the module-wide state
// shared by every pan window of the process, and the geometry and painting
// helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "applib/rtops.h"
#include "panview/panview.h"
#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "win32/ui/gdi.h"

namespace panview {

// The runtime operations panview binds when first needed, by their names in
// the runtime's tables, and the fields they are bound into.
#define PANVIEW_OPERATIONS(X)                 \
  X(DispatchAlloc, alloc)                     \
  X(DispatchFree, release)                    \
  X(PagesPageGet, pageGet)                    \
  X(PagesViewNew, viewNew)                    \
  X(PagesViewFree, viewFree)                  \
  X(PagesViewSet, viewSet)                    \
  X(PagesViewGet, viewGet)                    \
  X(PagesViewCopy, viewCopy)                  \
  X(PagesRenderBand, renderBand)              \
  X(PagesDraw, draw)                          \
  X(PagesPaletteForPage, paletteForPage)      \
  X(PagesPaletteFromValue, paletteFromValue)  \
  X(PagesPaletteRealiseQuery, realiseQuery)   \
  X(PagesPaletteRealiseChange, realiseChange) \
  X(PagesPaletteRelease, paletteRelease)      \
  X(PagesRational, rational)

struct Runtime {
  APPLIB_OWN_OPERATIONS(PANVIEW_OPERATIONS)
};
// Null when a library or an operation is missing.
const Runtime* runtime();

// The system switches of the original platform: the Windows 95 family
// (window position without the + 1) and NT 3.51 (outer heights one pixel
// less). Neither system exists here.
inline constexpr bool kWindows95 = false;
inline constexpr bool kWindowsNT351 = false;

inline constexpr size_t kBandBytes = 16384;

// Module-wide state, shared by every pan window of the process (all on the
// application's user-interface thread).
struct ModuleState {
  HMODULE annotLibrary = nullptr;
  VyxpOverlayFunction annotCallback = nullptr;
  VyxpOverlay overlay{};
  uint8_t band[kBandBytes];
  // Dragging the view rectangle.
  bool dragging = false;
  POINT grab{};
  HCURSOR savedCursor = nullptr;
  // Live resizing.
  bool resizing = false;
  bool liveMode = false;
  int edge = 0;          // 1 to 4 corners, 5 to 8 left, right, top, bottom
  RECT startRect{};      // the outer rectangle when the resize began
  POINT startMouse{};
  bool skipMove = false;
  POINT skipAt{};
  // The first size message after creation has been handled.
  bool sizeSeen = false;
};
ModuleState& state();

inline HWND hwndOf(uint32_t id) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(id)); }
inline uint32_t idOf(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }

// The frame and caption sizes between client and outer sizes.
int frameWidth();
int frameHeight();
int captionHeight();
// Outer height of a client height, and back (one pixel less on NT 3.51).
int outerHeight(int client);
int clientHeight(int outer);

// a x b / c rounded to the nearest (halves away from zero), 64-bit inside;
// 0 when c is 0.
int32_t mulDivRound(int64_t a, int64_t b, int64_t c);

// Parent, view window and page memory set, and a page image or source value
// A with both callbacks.
bool usableSource(const VyxPan& pan);

// A page for drawing or measuring: the record's page image, else one fetched
// through the callbacks (released by release()).
struct SourcePage {
  int32_t page = 0;
  bool fetched = false;
};
SourcePage fetchPage(const VyxPan& pan);
void releasePage(const VyxPan& pan, SourcePage& page);

// The page's width and height as the page memory's orientation of the page
// index turns it; false when they cannot be read.
bool pageDimensions(const VyxPan& pan, int32_t page, int32_t& width, int32_t& height);
// The same from the record's page source; 2560 x 3300 without a page.
void sourceDimensions(const VyxPan& pan, int32_t& width, int32_t& height);

// The view window's visible size: the override rectangle, else the view's
// client rectangle.
SIZE viewSize(const VyxPan& pan);
// The pan window's client size (the record's when there is no window).
SIZE clientSize(const VyxPan& pan);

// Packed rationals (numerator low, denominator high).
void panScales(const Runtime& rt, SIZE client, int32_t pageWidth, int32_t pageHeight, int32_t& sx, int32_t& sy);
void viewScales(const Runtime& rt, const VyxPan& pan, SIZE view, int32_t pageWidth, int32_t pageHeight, int32_t& vx,
                int32_t& vy);
// The view rectangle in pan client coordinates.
RECT viewRectangle(const Runtime& rt, const VyxPan& pan, int32_t sx, int32_t sy, int32_t pageWidth,
                   int32_t pageHeight);
// Recomputes the record's view rectangle from its page source.
void updateViewRectangle(VyxPan& pan);

// Adjusts a proposed outer size to the page's aspect ratio; stores the new
// client size in the record.
SIZE adjustSize(VyxPan& pan, SIZE outer);

// Paints `area` of the window: full paints recompute the view rectangle,
// partial ones (moves and quick updates) keep it.
void paint(VyxPan& pan, HDC dc, const RECT& area, bool full);
// Repaints the part of the window under `area` now, keeping the view
// rectangle.
void repaintArea(VyxPan& pan, const RECT& area);

// Registers the window class.
int32_t registerPanClass();

}  // namespace panview
