// The preview rulers ("SDKRuler"): ticks and numbers in the user's Units
// along the top and the left of the preview image, a dashed XOR line that
// follows the pointer, and XOR lines at the edges of the area being edited.
#pragma once

#include <cstdint>
#include <vector>

#include "sdklib/tagvalues.h"
#include "win32/types.h"
#include "win32/ui/user.h"

struct SDKPreviewDataC;
typedef struct HDC__* HDC;

// One level of a unit's scale: ticks count 1/g of the unit; the divisors
// (in 1/g) go from the labelled one to the finest tick step, each with its
// tick length in pixels.
struct SDKRulerLevelC {
  int32_t g;
  std::vector<int32_t> divisors;
  std::vector<int32_t> lengths;
};

// A tick as the ruler draws it: its position from the ruler's start, its
// length, and the number written beside it (-1 for none).
struct SDKRulerTickC {
  int32_t position;
  int32_t length;
  int32_t number;
};

class SDKRulerC {
 public:
  explicit SDKRulerC(SDKPreviewDataC* host) : m_pHost(host) {}
  virtual ~SDKRulerC();
  SDKRulerC(const SDKRulerC&) = delete;
  SDKRulerC& operator=(const SDKRulerC&) = delete;

  // Repaints the whole ruler when its client extent, the Units value or the
  // host's page extent differ from those of the last paint.
  virtual void Update();
  // Moves the dashed pointer line to x - 1 (horizontal) or y - 1
  // (vertical); (0, 0) takes it out of view.
  void MovePointerMarker(int32_t x, int32_t y);
  // Marks the edges of an area (left and right, or top and bottom; null
  // for none): an edge that stays is left alone.
  void MarkRange(const RECT* range);
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // The scale of a unit (Units 1 inch, 2 centimetre, 3 point, any other
  // value pixel).
  static const std::vector<SDKRulerLevelC>& Scale(int32_t units);
  // Ruler pixels per unit: hostWidth client pixels show pageWidth page
  // pixels at resolution (pixels per inch); 0 when either is 0.
  static double PixelsPerUnit(int32_t units, int32_t hostWidth, SDKRatC resolution, uint32_t pageWidth);
  // The level whose numbers fit and whose finest ticks are at least 2
  // pixels apart, finest first; 0 when none does.
  static int32_t ChooseLevel(int32_t units, double c, int32_t end);
  // The ticks between start and end at c pixels per unit (none when c is 0).
  static std::vector<SDKRulerTickC> Ticks(int32_t units, double c, int32_t start, int32_t end);

  void Paint(HDC dc);
  HWND m_hWnd = nullptr;
  SDKPreviewDataC* m_pHost;
  int32_t m_bHorizontal = 0;
  int32_t m_lPointer = -1;
  int32_t m_lStart = 0;
  int32_t m_lEnd = 0;
  RECT m_rcRange = {-1, -1, -1, -1};
  int32_t m_lUnits = 0;
  int32_t m_lPageWidth = 0;
  int32_t m_lPageLength = 0;

 protected:
  // The XOR line at ruler coordinate x (drawing twice erases it).
  void DrawMarker(HDC dc, int32_t x);
  int32_t UnitsValue() const;
  // The client width of the host's image window, whose pixels the ruler measures.
  int32_t HostWidth() const;
};
