// The fixture of the pan window tests: panview loaded by name (so that it
// loads the annotation library as it does for applications), its exports
// bound, a parent and a view window of the test, a page-memory settings
// object, pages made from pixel functions, and the pan window's pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "panview/panview.h"
#include "qorb/rtpagemem.h"
#include "win32/module.h"
#include "win32/ui/driver.h"
#include "win32/ui/picture.h"

namespace pantest {

struct PanApi {
  decltype(&VyxPanInitialize) initialize;
  decltype(&VyxPanNew) make;
  decltype(&VyxPanFree) release;
  decltype(&VyxPanOpen) open;
  decltype(&VyxPanUpdate) update;
  decltype(&VyxPanQuickUpdate) quickUpdate;
  decltype(&VyxPanClose) close;
  decltype(&VyxPanIsVisible) isVisible;
  decltype(&VyxPanTagSet) set;
  decltype(&VyxPanTagGet) get;
  decltype(&VyxPanGetScrollInfo) scrollInfo;
  decltype(&PanWndProc) windowProc;
};

// What the view window heard: its scroll messages, with the track position
// and answer VyxPanGetScrollInfo gave inside each, and whether a quick update
// made then changed the view rectangle.
struct Heard {
  UINT message;
  int code, position;
  int trackPosition, answer;
  bool quickUpdateMoved;
};

class PanTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads panview (again) and binds its exports.
  void loadPanview();
  void unloadPanview();

  // A 1-bit page (PhotometricInterpretation 0: a set bit is black) whose
  // pixel (x, y) is black when black(x, y).
  int32_t bilevelPage(int32_t width, int32_t height, const std::function<bool(int, int)>& black, bool complete = true,
                      int32_t linesGiven = -1);
  // A 24-bit RGB page.
  int32_t colourPage(int32_t width, int32_t height, const std::function<COLORREF(int, int)>& colour);
  // Options 2 to 5: parent, view window, page memory and the page.
  void useSource(int32_t page);
  // Opens the window and then asks for a client area of width x height,
  // which the update fits to the page's aspect ratio.
  void openInClientArea(int32_t width, int32_t height);
  // A page-memory setting of page index 0.
  void setting(int32_t tag, int32_t value);

  // The pan window's client pixels as last painted.
  std::vector<uint32_t> clientPixels(int* width, int* height);
  COLORREF clientPixel(int x, int y);
  SIZE clientSize();


 public:
  win32::ui::Driver driver;
  HMODULE module = nullptr;
  PanApi api{};
  HWND parent = nullptr, view = nullptr;
  int32_t memory = 0;
  VyxPan* pan = nullptr;
  std::vector<int32_t> pages;
  static std::vector<Heard> heard;
  static PanTest* current;
};

inline COLORREF rgbOf(uint32_t pixel) { return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF); }

void pump();

}  // namespace pantest
