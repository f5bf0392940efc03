// A driver of this process with the preview's window and geometry tags:
// Window, SubWindow, the area counts, SnapCoords, Units, the zoom and
// colour-pick tags, the resolutions and the four inch values of an area.
// The preview image window's and the preview controls' tests share it.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "qorb/rtpagemem.h"
#include "sdklib/driverbase.h"
#include "testtags.h"

namespace prevtest {

// Gives tests a working driver object and a synthetic gray page without loading a driver module.
// Each tag member is built with its driver, name, number and a function that makes its choice; the
// constructor then initializes the tags and stores pointers to some of them in the base class.
// Window and SubWindow are shared state: they select which area's values the geometry tags read
// and write, so they must be set first.
constexpr uint16_t kWindow = 1690, kSubWindow = 6301;
inline const std::vector<SDKIndexTagC> kAreaIndex = {{kWindow, "Window"}, {kSubWindow, "SubWindow"}};

// The range runs from 0 to maxNum/maxDen inches: 17/2 gives 8.5 for horizontal values, 11/1 gives
// 11 for vertical ones.
inline SDKChoiceBaseC* Inches(SDKTestTagC<SDKTagRatC>* t, int32_t maxNum, int32_t maxDen) {
  return new SDKChoiceRangeC(0, 1, maxNum, maxDen, 0, 1, 0, 1, 1, t->Restrictions());
}

// The Window tag, with display texts for some values (none for the rest).
struct WindowTagC : SDKTestLongTagC {
  using SDKTestLongTagC::SDKTestLongTagC;
  // Both arguments are ignored; the text follows the tag's current value.
  const char* GetValueText(int32_t, uint32_t) override { return GetLong(0) == 2 ? "Second" : ""; }
};

// A long tag whose reads throw a test's code (0: none).
struct ThrowingLongTagC : SDKTestLongTagC {
  using SDKTestLongTagC::SDKTestLongTagC;
  int32_t GetLong(int32_t element) override {
    // The throw repeats on each read until the test puts m_lThrow back to 0.
    if (m_lThrow) throw m_lThrow;
    return SDKTestLongTagC::GetLong(element);
  }
  int32_t m_lThrow = 0;
};

struct AreaDriverC : SDKDriverBaseC {
  // Static, so that the captureless lambdas below can name the lists; the counts passed with them
  // must match the array sizes.
  static inline const int32_t kWindows[5] = {-2, -1, 0, 1, 2};
  static inline const int32_t kSubs[4] = {0, 1, 2, 3};
  static inline const int32_t kCounts[3] = {0, 1, 2};
  WindowTagC window{this, "Window", kWindow,
                         [](auto* t) { return new SDKChoiceListLongC(5, kWindows, 1, t->Restrictions()); }};
  SDKTestLongTagC subWindow{this, "SubWindow", kSubWindow,
                            [](auto* t) { return new SDKChoiceListLongC(4, kSubs, 0, t->Restrictions()); }};
  ThrowingLongTagC front{this, "WindowCountFront", 6302,
                        [](auto* t) { return new SDKChoiceListLongC(3, kCounts, 1, t->Restrictions()); }};
  SDKTestLongTagC back{this, "WindowCountBack", 6303,
                       [](auto* t) { return new SDKChoiceListLongC(3, kCounts, 0, t->Restrictions()); }};
  // Indexed by Window alone, so the count read or set belongs to the window selected at that
  // moment.
  ThrowingLongTagC subCount{this, "SubWindowCount", 6304,
                           [](auto* t) { return new SDKChoiceListLongC(4, kSubs, 0, t->Restrictions()); },
                           {{kWindow, "Window"}}};
  SDKTestLongTagC snap{this, "SnapCoords", 6305, [](auto* t) { return new SDKChoiceAnyLongC(t, 0, 1); }};
  SDKTestLongTagC units{this, "Units", 6306, [](auto* t) { return new SDKChoiceAnyLongC(t, 0, 1); }};
  SDKTestLongTagC zoom{this, "PreviewZoom", 5780, [](auto* t) { return new SDKChoiceAnyLongC(t, 0, 1); }};
  SDKTestLongTagC picking{this, "ColorPicking", 5813, [](auto* t) { return new SDKChoiceAnyLongC(t, 0, 1); }};
  SDKTestLongTagC pickLevel{this, "ColorPickLevel", 5814, [](auto* t) { return new SDKChoiceAnyLongC(t, 3, 1); }};
  SDKTestLongTagC red{this, "PickedRed", 5856, [](auto* t) { return new SDKChoiceAnyLongC(t, 11, 1); }};
  SDKTestLongTagC green{this, "PickedGreen", 5857, [](auto* t) { return new SDKChoiceAnyLongC(t, 12, 1); }};
  SDKTestLongTagC blue{this, "PickedBlue", 5858, [](auto* t) { return new SDKChoiceAnyLongC(t, 13, 1); }};
  // At 100/1 dots per inch the largest area, 8.5 x 11 inches, comes to 850 x 1100 pixels.
  SDKTestRatTagC xres{this, "XResolution", 282, [](auto* t) { return new SDKChoiceAnyRatC(t, 100, 1, 1); }};
  SDKTestRatTagC yres{this, "YResolution", 283, [](auto* t) { return new SDKChoiceAnyRatC(t, 100, 1, 1); }};
  SDKTestRatTagC x{this, "XPositionInch", 6310, [](auto* t) { return Inches(t, 17, 2); }, kAreaIndex};
  SDKTestRatTagC y{this, "YPositionInch", 6311, [](auto* t) { return Inches(t, 11, 1); }, kAreaIndex};
  SDKTestRatTagC w{this, "ImageWidthInch", 6312, [](auto* t) { return Inches(t, 17, 2); }, kAreaIndex};
  SDKTestRatTagC l{this, "ImageLengthInch", 6313, [](auto* t) { return Inches(t, 11, 1); }, kAreaIndex};
  // The areas in pixels, which a test caches itself (m_pXPositionTag ...).
  SDKTestLongTagC xpix{this, "XPosition", 286, [](auto* t) { return new SDKChoiceAnyLongC(t, 0, 1); }, kAreaIndex};
  SDKTestLongTagC ypix{this, "YPosition", 287, [](auto* t) { return new SDKChoiceAnyLongC(t, 0, 1); }, kAreaIndex};
  SDKTestLongTagC wpix{this, "ImageWidth", 256, [](auto* t) { return new SDKChoiceAnyLongC(t, 0, 1); }, kAreaIndex};
  SDKTestLongTagC lpix{this, "ImageLength", 257, [](auto* t) { return new SDKChoiceAnyLongC(t, 0, 1); }, kAreaIndex};

  AreaDriverC() {
    // Rules are bypassed while the tags are still being set up. Every tag is initialized before
    // the first default is set, as indexed tags depend on others. Tags added by a derived driver
    // are constructed after this body has run, so these loops miss them.
    m_bBypassRules = 1;
    for (int32_t i = 0; i < GetTagCount(); ++i) GetTagEntry(i).tag->Initialize();
    for (int32_t i = 0; i < GetTagCount(); ++i) GetTagEntry(i).tag->SetDefault();
    m_bBypassRules = 0;
    FixupTagIds();
    m_pWindowTag = &window;
    m_pSubWindowTag = &subWindow;
    m_pWindowCountFrontTag = &front;
    m_pWindowCountBackTag = &back;
    m_pSubWindowCountTag = &subCount;
    m_pSnapCoordsTag = &snap;
    m_pUnitsTag = &units;
    m_pXResolutionTag = &xres;
    m_pYResolutionTag = &yres;
    m_pXPositionInchTag = &x;
    m_pYPositionInchTag = &y;
    m_pImageWidthInchTag = &w;
    m_pImageLengthInchTag = &l;
  }
  // Sets an area's four inch values.
  void SetArea(int32_t area, int32_t sub, SDKRatC px, SDKRatC py, SDKRatC pw, SDKRatC pl) {
    // The selection comes first, or the values would land in the previously selected area. It
    // stays on this area afterwards, so a test that needs another one current must select it
    // again.
    window.SetLong(0, area);
    subWindow.SetLong(0, sub);
    x.SetRational(0, px.num, px.den);
    y.SetRational(0, py.num, py.den);
    w.SetRational(0, pw.num, pw.den);
    l.SetRational(0, pl.num, pl.den);
  }
  // Returns x, y, width and length in that order, and also leaves Window and SubWindow on the area
  // it read.
  std::vector<SDKRatC> Area(int32_t area, int32_t sub) {
    window.SetLong(0, area);
    subWindow.SetLong(0, sub);
    return {x.GetRational(0), y.GetRational(0), w.GetRational(0), l.GetRational(0)};
  }
};

// A gray page of 850 x 1100 pixels in page memory, the pixels from
// shade (x, y); the caller frees it.
inline int32_t NewGrayPage(const std::function<uint8_t(int, int)>& shade) {
  int32_t page = 0;
  // A result of 0 means no page was created, so callers check for it before use.
  if (VyxpPageNew(&page) != 0) return 0;
  // These are TIFF tag numbers: 850 x 1100, 8 bits, one sample, 0 as black, uncompressed.
  // Resolution is left to the caller.
  for (auto [tag, value] : {std::pair{256, 850}, {257, 1100}, {258, 8}, {277, 1}, {262, 1}, {259, 1}})
    VyxpPageSet(page, tag, value);
  // One byte per pixel and no line padding, so pixel (2, 1) is at index 1 * 850 + 2 = 852.
  std::vector<uint8_t> data(850 * 1100);
  for (int y = 0; y < 1100; ++y)
    for (int x = 0; x < 850; ++x) data[static_cast<size_t>(y * 850 + x)] = shade(x, y);
  VyxpPageAppend(page, data.data(), static_cast<int32_t>(data.size()));
  VyxpPageEnd(page);
  return page;
}

}  // namespace prevtest
