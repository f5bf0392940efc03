// The page layout helpers on windows at known places (the window system's
// dialog base units are 8 x 16), and the page callbacks' translations
// through drvcore's tags.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sdklib/windowscope.h"
#include "tagfixture.h"
#include "templatepage.h"
#include "win32/ui/user.h"

namespace {

// --- Layout helpers --------------------------------------------------------------------------

class PageLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "PageLayoutHost";
    RegisterClassA(&wc);
    page_ = CreateWindowExA(0, "PageLayoutHost", "", WS_POPUP | WS_VISIBLE, 100, 100, 600, 500, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(page_, nullptr);
    // id: x, y, cx, cy in the page's client coordinates.
    Add(10, 10, 10, 100, 20);   // an anchor
    Add(11, 50, 100, 100, 20);  // a group's first control
    Add(12, 70, 130, 40, 25);   // and its second
    Add(20, 5, 5, 195, 45);     // a group box
  }
  void TearDown() override {
    DestroyWindow(page_);
    UnregisterClassA("PageLayoutHost", nullptr);
  }
  void Add(int id, int x, int y, int cx, int cy) {
    ASSERT_NE(CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, x, y, cx, cy, page_,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr),
              nullptr);
  }
  // A control's rectangle in the page as "left,top,right,bottom".
  std::string At(int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(page_, id), &r);
    MapWindowPoints(nullptr, page_, reinterpret_cast<POINT*>(&r), 2);
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }
  HWND page_ = nullptr;
};

TEST_F(PageLayout, PlaceBelowKeepsTheLeftEdgeAndCountsFractionalUnits) {
  // Half a unit is 8 pixels below the anchor's bottom (30); the missing 99
  // is passed over.
  PlaceBelow(page_, 10, 0.5, {11, 99, 12});
  EXPECT_EQ(At(11), "50,38,150,58");
  EXPECT_EQ(At(12), "70,38,110,63");
  // Without a gap: one unit.
  PlaceBelow(page_, 10, {11});
  EXPECT_EQ(At(11), "50,46,150,66");
  // A missing anchor moves nothing.
  PlaceBelow(page_, 98, 1, {11});
  EXPECT_EQ(At(11), "50,46,150,66");
}

TEST_F(PageLayout, PlaceGroupAtMovesTheGroupAsOne) {
  struct Row {
    uint32_t flags;
    double gap;
    const char *first, *second;
  } rows[] = {
      {0, 1, "10,46,110,66", "30,76,70,101"},   // a unit below the anchor, at its left edge
      {0, 0.5, "10,38,110,58", "30,68,70,93"},  // half a unit
      {1, 1, "10,10,110,30", "30,40,70,65"},    // in the anchor's place; the gap does not count
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    SetWindowPos(GetDlgItem(page_, 11), nullptr, 50, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(GetDlgItem(page_, 12), nullptr, 70, 130, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(PlaceGroupAt(page_, 10, row.flags, row.gap, {99, 11, 12}), 2) << "the missing one is not counted";
    EXPECT_EQ(At(11), row.first);
    EXPECT_EQ(At(12), row.second);
  }
  EXPECT_EQ(PlaceGroupAt(page_, 98, 0, 1, {11, 12}), 0) << "no anchor, nothing moved";
  EXPECT_EQ(PlaceGroupAt(page_, 10, 0, 1, {97, 98}), 0);
}

TEST_F(PageLayout, FitGroupBoxEndsTheBoxAUnitBelowTheLast) {
  FitGroupBox(page_, 20, 12);  // 12 ends at 155
  EXPECT_EQ(At(20), "5,5,200,171");
  FitGroupBox(page_, 20, 99);
  EXPECT_EQ(At(20), "5,5,200,171") << "a missing last control changes nothing";
}

TEST_F(PageLayout, AWindowCollectionMovesItsControlsWhenApplied) {
  WindowCollectionC first;
  first.Capture(page_, {11, 99});
  ASSERT_EQ(first.Items().size(), 1u);
  WindowCollectionC both;
  both.Capture(page_, {12});
  both.Take(first);
  ASSERT_EQ(both.Items().size(), 2u);
  both.Offset(5, -6);
  EXPECT_EQ(At(11), "50,100,150,120") << "nothing moves before the collection is applied";
  both.Apply();
  EXPECT_EQ(At(11), "55,94,155,114");
  EXPECT_EQ(At(12), "75,124,115,149");
  // Shifted by the distance from the anchor (10,10) to the group box (5,5).
  WindowCollectionC shifted;
  shifted.Capture(page_, {11});
  shifted.Shift(10, 20);
  shifted.Apply();
  EXPECT_EQ(At(11), "50,89,150,109");
  shifted.Shift(10, 99);
  shifted.Apply();
  EXPECT_EQ(At(11), "50,89,150,109") << "a missing control gives no distance";
}

// --- Page callbacks through the tags ------------------------------------------------------------

class PageCallbacks : public DrvcoreTagFixture {
 protected:
  // A page callback run past the tags' rules: the simulated device offers
  // no backing choice.
  template <class F>
  void Bypassed(F f) {
    SDKBypassScopeC bypass(&d);
    f(&d, nullptr);
  }
  void Put(SDKTagBaseC& tag, int32_t value) {
    SDKBypassScopeC bypass(&d);
    tag.SetLong(0, value);
  }
  int32_t Raw(SDKTagBaseC& tag) {
    SDKBypassScopeC bypass(&d);
    return tag.UserGetLong(0);
  }
  // A tag of a side (SideIndex) or a window (Window), as stored.
  void PutAt(SDKTagBaseC& index, int32_t at, SDKTagBaseC& tag, int32_t value) {
    SDKBypassScopeC bypass(&d);
    const int32_t was = index.UserGetLong(0);
    index.SetLong(0, at);
    tag.SetLong(0, value);
    index.SetLong(0, was);
  }
  int32_t RawAt(SDKTagBaseC& index, int32_t at, SDKTagBaseC& tag) {
    SDKBypassScopeC bypass(&d);
    const int32_t was = index.UserGetLong(0);
    index.SetLong(0, at);
    const int32_t value = tag.UserGetLong(0);
    index.SetLong(0, was);
    return value;
  }
};

TEST_F(PageCallbacks, TheMainPageShowsTheContrastFromMinus50To50) {
  struct Row {
    int32_t contrast, shown;
  } rows[] = {{1, -50}, {50, 0}, {60, 10}, {100, 50}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.contrast);
    d.m_Contrast = row.contrast;
    ASSERT_EQ(d.m_Contrast.GetValue(), row.contrast);
    EXPECT_EQ(PPG_MAIN_activate(&d, nullptr), 0);
    EXPECT_EQ(d.m_UIContrast.GetValue(), row.shown);
    d.m_Contrast = 77;
    EXPECT_EQ(PPG_MAIN_killactive(&d, nullptr), 0);
    EXPECT_EQ(d.m_Contrast.GetValue(), row.contrast) << "stored back";
  }
}

TEST_F(PageCallbacks, TheFeederPageShowsTheBackingsAsTheWhiteBackground) {
  struct Row {
    int32_t front, rear, white;
  } rows[] = {{0, 0, 3}, {0, 3, 1}, {3, 0, 2}, {3, 3, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.white);
    PutAt(d.m_SideIndex, 0, d.m_Backing, row.front);
    PutAt(d.m_SideIndex, 1, d.m_Backing, row.rear);
    Put(d.m_WhiteBackground, 9);
    Bypassed(PPG_FEEDER_activate);
    EXPECT_EQ(Raw(d.m_WhiteBackground), row.white);
    // And back: the backings from the choice.
    PutAt(d.m_SideIndex, 0, d.m_Backing, 7);
    PutAt(d.m_SideIndex, 1, d.m_Backing, 7);
    Bypassed(PPG_FEEDER_killactive);
    EXPECT_EQ(RawAt(d.m_SideIndex, 0, d.m_Backing), row.front);
    EXPECT_EQ(RawAt(d.m_SideIndex, 1, d.m_Backing), row.rear);
    EXPECT_EQ(Raw(d.m_SideIndex), 0) << "the side as it was";
  }
}

TEST_F(PageCallbacks, TheFeederPageShowsTheCounterAsTextAndTheLengthDetectionAsABox) {
  d.m_SequentialCounter = 4711;
  struct Row {
    int32_t length, autoSet;
    int32_t shown, autoShown;
  } rows[] = {{0, 1, 0, 0}, {1, 0, 1, 0}, {2, 1, 1, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    Put(d.m_DFLength, row.length);
    Put(d.m_DFLengthAutoSet, row.autoSet);
    // The page is shown in a driver dialog, where the length detection box
    // sets DFLength and leaves the automatic setting alone.
    SetDialog(true);
    PPG_FEEDER_activate(&d, nullptr);
    SetDialog(false);
    EXPECT_STREQ(d.m_SequentialCounterStr.GetAscii(), "4711");
    EXPECT_EQ(Raw(d.m_UIDFLength), row.shown);
    // Without length detection the automatic setting does not apply: it
    // reads 0 whatever it holds.
    EXPECT_EQ(d.m_DFLengthAutoSet.GetValue(), row.autoShown);
  }
  // Back: the counter's text, and the length detection from the box and the
  // automatic setting.
  struct Back {
    int32_t box, autoSet, length;
  } backs[] = {{0, 1, 0}, {1, 0, 1}, {1, 1, 2}};
  for (const Back& back : backs) {
    SCOPED_TRACE(back.length);
    d.m_SequentialCounterStr = "815";
    Put(d.m_UIDFLength, back.box);
    Put(d.m_DFLengthAutoSet, back.autoSet);
    SetDialog(true);
    PPG_FEEDER_killactive(&d, nullptr);
    SetDialog(false);
    EXPECT_EQ(d.m_SequentialCounter.GetValue(), 815);
    EXPECT_EQ(Raw(d.m_DFLength), back.length);
  }
}

TEST_F(PageCallbacks, LeavingTheMultifeedPageWithoutSensorsEndsTheThicknessDetection) {
  SDKTagBaseC* sensors[5] = {&d.m_USMXSensorLeft, &d.m_USMXSensorCenterLeft, &d.m_USMXSensorCenter,
                             &d.m_USMXSensorCenterRight, &d.m_USMXSensorRight};
  auto pages = {std::make_pair(PPG_MULTIFEED_activate, PPG_MULTIFEED_killactive),
                std::make_pair(PPG_MULTIFEED_USMX_activate, PPG_MULTIFEED_USMX_killactive)};
  for (const auto& page : pages) {
    for (int on = -1; on < 5; ++on) {
      SCOPED_TRACE(on);
      for (int i = 0; i < 5; ++i) Put(*sensors[i], i == on ? 2 : 0);
      Put(d.m_DFThicknessEnable, 1);
      HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
      page.first(&d, window);
      EXPECT_EQ(d.m_hMultifeedPage, window);
      EXPECT_EQ(d.m_bMultifeedPageActive, 1);
      page.second(&d, window);
      EXPECT_EQ(d.m_hMultifeedPage, nullptr);
      EXPECT_EQ(d.m_bMultifeedPageActive, 0);
      EXPECT_EQ(Raw(d.m_DFThicknessEnable), on < 0 ? 0 : 1);
    }
  }
}

TEST_F(PageCallbacks, TheBlankPageTurnsEachWindowsDetectionOnByItsThreshold) {
  const int32_t windows[4] = {1, 2, -1, -2};
  struct Row {
    int32_t bitonal, grey, colour;
  } rows[4] = {{0, 5, 1}, {3, 0, 0}, {1, 1, 1}, {0, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    PutAt(d.m_Window, windows[i], d.m_BlankBitonal, rows[i].bitonal);
    PutAt(d.m_Window, windows[i], d.m_BlankGrayscale, rows[i].grey);
    PutAt(d.m_Window, windows[i], d.m_BlankColor, rows[i].colour);
    for (SDKTagBaseC* on : {static_cast<SDKTagBaseC*>(&d.m_BlankBitonalOn), static_cast<SDKTagBaseC*>(&d.m_BlankGrayOn),
                            static_cast<SDKTagBaseC*>(&d.m_BlankColorOn)})
      PutAt(d.m_Window, windows[i], *on, 7);
    // The switches apply while the window detects blank pages: by content
    // (2), whose thresholds start at 0.
    PutAt(d.m_Window, windows[i], d.m_BlankDetection, 2);
  }
  Put(d.m_Window, -1);
  EXPECT_EQ(PPG_BLANKIMAGEDETECT_activate(&d, nullptr), 0);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(windows[i]);
    EXPECT_EQ(RawAt(d.m_Window, windows[i], d.m_BlankBitonalOn), rows[i].bitonal >= 1 ? 1 : 0);
    EXPECT_EQ(RawAt(d.m_Window, windows[i], d.m_BlankGrayOn), rows[i].grey >= 1 ? 1 : 0);
    EXPECT_EQ(RawAt(d.m_Window, windows[i], d.m_BlankColorOn), rows[i].colour >= 1 ? 1 : 0);
  }
  EXPECT_EQ(Raw(d.m_Window), -1);
}

// --- PPG_BASIC_IMAGEPROCESSING ----------------------------------------------------------------------

// The basic page's rotation and blank threshold, on a scanner that offers
// every quarter turn and every automatic rotation, with a long page
// (automatic cropping) that may be turned each way.
class BasicImagePage : public PageCallbacks {
 protected:
  void SetUp() override {
    PageCallbacks::SetUp();
    for (const SDKCapBitC& bit :
         {SDKCap::kImageRotateOrthogonal0, SDKCap::kImageRotateOrthogonalAuto, SDKCap::kImageRotateOrthogonal90,
          SDKCap::kImageRotateOrthogonal180, SDKCap::kImageRotateOrthogonal270, SDKCap::kImageRotateOrthogonalAuto90,
          SDKCap::kImageRotateOrthogonalAuto180, SDKCap::kImageRotateOrthogonalAuto270, SDKCap::kCroppingAutomatic})
      SetCapability(bit, true);
    SetFeedOrientation(true);
    ASSERT_TRUE(d.m_bRotationSupported);
    d.m_Cropping = 0;
    ASSERT_EQ(d.m_Cropping.GetValue(), 0);
    // The page works on the window the sheet shows.
    Put(d.m_Window, 1);
  }
};

TEST_F(BasicImagePage, TheRotationShowsAsOneChoiceAndIsStoredBack) {
  // The settings, the page's rotation, and the settings the page stores
  // back (automatic rotation, and its angle or the two orientations).
  struct Row {
    int32_t autoRotation, angle, scan, data;
    int32_t basic;
    int32_t autoBack, angleBack, scanBack, dataBack;
  } rows[] = {
      // Automatic rotation: its angle; the fixed turns among the angles
      // come back as turns without automatic rotation.
      {1, 1, 1, 1, 4, 1, 1, 0, 0},
      {1, 2, 1, 1, 5, 1, 2, 0, 0},
      {1, 3, 1, 1, 6, 1, 3, 0, 0},
      {1, 4, 1, 1, 7, 1, 4, 0, 0},
      {1, 5, 1, 1, 1, 0, 0, 3, 2},
      {1, 6, 1, 1, 2, 0, 0, 3, 1},
      {1, 7, 1, 1, 3, 0, 0, 1, 2},
      // Otherwise the orientations; the ones without a rotation of their
      // own show none.
      {0, 1, 1, 1, 0, 0, 0, 1, 1},
      {0, 1, 3, 2, 1, 0, 0, 3, 2},
      {0, 1, 3, 1, 2, 0, 0, 3, 1},
      {0, 1, 1, 2, 3, 0, 0, 1, 2},
      {0, 1, 2, 2, 0, 0, 0, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.autoRotation << " " << row.angle << " " << row.scan << "/" << row.data);
    Put(d.m_AutoRotation, row.autoRotation);
    Put(d.m_AutoRotationAngle, row.angle);
    Put(d.m_ScanOrientation, row.scan);
    Put(d.m_DataOrientation, row.data);
    Put(d.m_BasicRotation, 9);
    EXPECT_EQ(PPG_BASIC_IMAGEPROCESSING_start(&d, nullptr), 0);
    EXPECT_EQ(Raw(d.m_BasicRotation), row.basic);

    // Stored back from the page's choice, after the other settings changed.
    Put(d.m_AutoRotation, 1 - row.autoBack);
    Put(d.m_AutoRotationAngle, 7);
    Put(d.m_ScanOrientation, 4);
    Put(d.m_DataOrientation, 2);
    EXPECT_EQ(PPG_BASIC_IMAGEPROCESSING_exit(&d, nullptr), 0);
    EXPECT_EQ(Raw(d.m_AutoRotation), row.autoBack);
    if (row.autoBack) {
      EXPECT_EQ(Raw(d.m_AutoRotationAngle), row.angleBack);
    } else {
      EXPECT_EQ(Raw(d.m_ScanOrientation), row.scanBack);
      EXPECT_EQ(Raw(d.m_DataOrientation), row.dataBack);
    }
  }
}

TEST_F(BasicImagePage, TheBlankThresholdIsTheLargestOfTheDetectionsOn) {
  struct Row {
    const char* what;
    int32_t detection;
    int32_t colourOn, colour, greyOn, grey, bitonalOn, bitonal;
    int32_t basic;  // 99: left as it was
  } rows[] = {
      {"all on", 1, 1, 10, 1, 30, 1, 20, 30},
      {"the largest is off", 1, 1, 10, 0, 30, 1, 20, 20},
      {"below 1 does not count", 2, 1, 0, 0, 0, 1, 0, 99},  // content thresholds start at 0
      {"none on", 1, 0, 40, 0, 40, 0, 40, 99},
      {"detection off", 0, 1, 10, 1, 30, 1, 20, 99},
      {"content detection", 2, 0, 5, 1, 7, 0, 9, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Put(d.m_BlankDetection, row.detection);
    Put(d.m_BlankColorOn, row.colourOn);
    Put(d.m_BlankColor, row.colour);
    Put(d.m_BlankGrayOn, row.greyOn);
    Put(d.m_BlankGrayscale, row.grey);
    Put(d.m_BlankBitonalOn, row.bitonalOn);
    Put(d.m_BlankBitonal, row.bitonal);
    Put(d.m_BasicBlank, 99);
    PPG_BASIC_IMAGEPROCESSING_start(&d, nullptr);
    EXPECT_EQ(Raw(d.m_BasicBlank), row.basic);
  }
  // Back: every detection on at the page's threshold, while detection is on.
  Put(d.m_BasicBlank, 25);
  Put(d.m_BlankColorOn, 0);
  Put(d.m_BlankGrayOn, 0);
  Put(d.m_BlankBitonalOn, 0);
  PPG_BASIC_IMAGEPROCESSING_exit(&d, nullptr);
  for (SDKTagBaseC* on : {static_cast<SDKTagBaseC*>(&d.m_BlankColorOn), static_cast<SDKTagBaseC*>(&d.m_BlankGrayOn),
                          static_cast<SDKTagBaseC*>(&d.m_BlankBitonalOn)})
    EXPECT_EQ(Raw(*on), 1);
  EXPECT_EQ(Raw(d.m_BlankColor), 25);
  EXPECT_EQ(Raw(d.m_BlankGrayscale), 25);
  EXPECT_EQ(Raw(d.m_BlankBitonal), 25);
  Put(d.m_BlankDetection, 0);
  Put(d.m_BasicBlank, 50);
  PPG_BASIC_IMAGEPROCESSING_exit(&d, nullptr);
  EXPECT_EQ(Raw(d.m_BlankColor), 25) << "nothing while detection is off";
}

TEST_F(BasicImagePage, LeavingThePageFramesTheEdgeFillByAQuarterOfTheResolution) {
  // The scanner's resolutions; the page's window (the second of the front)
  // at 600 dpi, the first (which Window 0 reads) at 300.
  d.m_Resolutions = {200, 300, 600};
  d.m_XResolution.m_Table.clear();
  Put(d.m_Window, 1);
  d.m_XResolution = SDKRatC(300, 1);
  Put(d.m_Window, 2);
  d.m_XResolution = SDKRatC(600, 1);
  ASSERT_EQ(d.m_XResolution.GetValue().AsLong(), 600);
  struct Row {
    int32_t fill;
    int32_t frame, left;
  } rows[] = {{0, 0, 0}, {1, 1, 150}, {2, 1, 150}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fill);
    PutAt(d.m_Window, 0, d.m_ImageEdgeFill, row.fill);
    PutAt(d.m_Window, 0, d.m_ImageEdgeFrame, 0);
    PutAt(d.m_Window, 0, d.m_ImageEdgeFillLeft, 0);
    Put(d.m_Window, 2);
    EXPECT_EQ(PPG_BASIC_IMAGEPROCESSING_killactive(&d, nullptr), 0);
    EXPECT_EQ(Raw(d.m_Window), 2) << "the window restored";
    EXPECT_EQ(RawAt(d.m_Window, 0, d.m_ImageEdgeFill), row.fill);
    EXPECT_EQ(RawAt(d.m_Window, 0, d.m_ImageEdgeFrame), row.frame);
    EXPECT_EQ(RawAt(d.m_Window, 0, d.m_ImageEdgeFillLeft), row.left);
  }
}

// --- The snap-to-size buttons -----------------------------------------------------------------------

TEST_F(PageCallbacks, TheSnapToSizeButtonsSelectTheDefaultSizesOrEverySize) {
  SetUserLanguage("en_US");
  SetCapability(SDKCap::kSnapToSize, true);
  d.m_bSizePageOpen = 1;
  d.m_SnapToSize = 0x4;
  EXPECT_EQ(SnapToSizeSelectAll(&d, nullptr), 0);
  EXPECT_EQ(d.m_SnapToSize.SDKTagLongC::GetLong(0), 0x7fffff) << "the 23 sizes";
  EXPECT_EQ(SnapToSizeReset(&d, nullptr), 0);
  EXPECT_EQ(d.m_SnapToSize.SDKTagLongC::GetLong(0), 0x240000) << "letter and ledger in US English";
  // Closed, the page's default is no size (read as the language's sizes
  // once the page opens again).
  d.m_bSizePageOpen = 0;
  d.m_SnapToSize = 0x4;
  SnapToSizeReset(&d, nullptr);
  EXPECT_EQ(d.m_SnapToSize.SDKTagLongC::GetLong(0), 0);
}

// Half a dialog base unit, in pixels.
constexpr int kHalfUnit = 8;

TEST_F(PageCallbacks, TheFeederPagesPowerRowsMoveUpWithoutTheBackgroundChoice) {
  struct Row {
    const char* what;
    bool background, powerOff;
  } rows[] = {{"background", true, true}, {"power_off", false, true}, {"power_saver_only", false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetCapability(SDKCap::kBackgroundBlack, row.background);
    SetCapability(SDKCap::kBackgroundWhite, row.background);
    SetCapability(SDKCap::kPowerOffTimeoutEnabled, row.powerOff);
    ASSERT_EQ(d.m_WhiteBackground.IsVisible(), row.background);
    ASSERT_TRUE(d.m_EnergySaver.IsVisible());
    ASSERT_EQ(d.m_PowerOffTimeout.IsVisible(), row.powerOff);
    TemplatePage feeder("PPG_FEEDER");
    ASSERT_NE(feeder.Page(), nullptr);
    RECT before[4];
    const int rowIds[4] = {1285, 1222, 1219, 1221};
    for (int i = 0; i < 4; ++i) before[i] = feeder.At(rowIds[i]);
    EXPECT_EQ(PPG_FEEDER_start(&d, feeder.Page()), 0);
    // The controls of hidden settings hidden, as the kit's controls do.
    for (const auto& [id, shown] : {std::make_pair(1279, row.background), std::make_pair(1278, row.background),
                                    std::make_pair(1219, row.powerOff), std::make_pair(1221, row.powerOff)})
      if (!shown) ShowWindow(GetDlgItem(feeder.Page(), id), SW_HIDE);
    feeder.Picture(row.what);
    if (row.background) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(feeder.At(rowIds[i]).top, before[i].top) << rowIds[i];
      continue;
    }
    // The power saver's label and choice half a unit below the time-out
    // group, each at its left edge.
    const int saver = feeder.At(1589).bottom + kHalfUnit;
    EXPECT_EQ(feeder.At(1285).top, saver);
    EXPECT_EQ(feeder.At(1222).top, saver);
    EXPECT_EQ(feeder.At(1285).left, before[0].left);
    EXPECT_EQ(feeder.At(1222).left, before[1].left);
    if (row.powerOff) {
      // The power-off row half a unit below the power saver's row.
      const int off = feeder.At(1222).bottom + kHalfUnit;
      EXPECT_EQ(feeder.At(1219).top, off);
      EXPECT_EQ(feeder.At(1221).top, off);
      EXPECT_EQ(feeder.At(1219).left, before[2].left);
    } else {
      EXPECT_EQ(feeder.At(1219).top, before[2].top);
      EXPECT_EQ(feeder.At(1221).top, before[3].top);
    }
  }
}

TEST_F(PageCallbacks, TheDropoutPageMovesTheAggressivenessIntoTheMissingCheckBoxsPlace) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    SetCapability(SDKCap::kEcdoIncludeNonDropped, keep);
    TemplatePage page("PPG_COLORDROPOUT");
    ASSERT_NE(page.Page(), nullptr);
    const RECT box = page.At(1240), label = page.At(1132), slider = page.At(1010), edit = page.At(1622);
    EXPECT_EQ(PPG_COLORDROPOUT_start(&d, page.Page()), 0);
    if (!keep) ShowWindow(GetDlgItem(page.Page(), 1240), SW_HIDE);
    page.Picture(keep ? "keep_original" : "no_original");
    const int dy = keep ? 0 : box.top - label.top;
    EXPECT_EQ(page.At(1132).top, label.top + dy);
    EXPECT_EQ(page.At(1132).left, label.left) << "the check box's left edge is the label's";
    EXPECT_EQ(page.At(1010).top, slider.top + dy) << "the row keeps its shape";
    EXPECT_EQ(page.At(1622).top, edit.top + dy);
  }
}

// The transport page's rows below its feeding choices move up as one into
// the place of the choice the scanner does not offer. The scanner here has
// gentle feeding, so the active feed shows: the enhanced separation is the
// choice a scanner lacks. The jam action's row moves into the staple
// detection's place where the scanner lacks that.
TEST_F(PageCallbacks, TheTransportPagesRowsMoveUpIntoAHiddenFeedingChoicesPlace) {
  SetCapability(SDKCap::kAdfActiveFeedGentle, true);
  struct Row {
    const char* what;
    bool separation;
    int anchor;  // 0: nothing moves
  } rows[] = {{"separation", true, 0}, {"no_separation", false, 1286}};
  const int group[] = {1279, 1278, 1318, 1270, 1319, 1320, 1179, 1287, 1271, 1321};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetCapability(SDKCap::kAdfSeparationOn, row.separation);
    ASSERT_TRUE(d.m_ActiveFeed.IsVisible());
    ASSERT_EQ(d.m_EnhancedSeparation.IsVisible(), row.separation);
    const bool staple = d.m_StapleDetection.IsVisible();
    TemplatePage page("PPG_TRANSPORT");
    ASSERT_NE(page.Page(), nullptr);
    RECT before[std::size(group)];
    for (size_t i = 0; i < std::size(group); ++i) before[i] = page.At(group[i]);
    const RECT anchor = row.anchor ? page.At(row.anchor) : before[0];
    EXPECT_EQ(PPG_TRANSPORT_start(&d, page.Page()), 0);
    // The control of a hidden setting hidden, as the kit's controls do.
    if (!row.separation) ShowWindow(GetDlgItem(page.Page(), 1286), SW_HIDE);
    if (!staple) ShowWindow(GetDlgItem(page.Page(), 1287), SW_HIDE);
    page.Picture(row.what);
    // The group's first control takes the anchor's place; the others keep
    // their places relative to it.
    const int dx = anchor.left - before[0].left, dy = anchor.top - before[0].top;
    if (row.anchor) {
      ASSERT_NE(dy, 0);
    }
    for (size_t i = 0; i < std::size(group); ++i) {
      // Without the staple detection its row (1287, the eighth) takes the
      // jam action's row (the last two).
      const int sx = !staple && i >= 8 ? before[7].left - before[8].left : 0;
      const int sy = !staple && i >= 8 ? before[7].top - before[8].top : 0;
      EXPECT_EQ(page.At(group[i]).left, before[i].left + dx + sx) << group[i];
      EXPECT_EQ(page.At(group[i]).top, before[i].top + dy + sy) << group[i];
    }
  }
}

TEST_F(PageCallbacks, TheSizePageIsKnownWhileItIsOpen) {
  SetCapability(SDKCap::kSnapToSize, true);
  TemplatePage page("PPG_SIZE");
  ASSERT_NE(page.Page(), nullptr);
  EXPECT_EQ(PPG_SIZE_start(&d, page.Page()), 0);
  EXPECT_EQ(d.m_bSizePageOpen, 1);
  EXPECT_EQ(d.FindPageWindow("ppg_size"), page.Page());
  for (int32_t enabled : {1, 0}) {
    SCOPED_TRACE(enabled);
    Put(d.m_SnapToSizeEnabled, enabled);
    EXPECT_EQ(PPG_SIZE_activate(&d, page.Page()), 0);
    EXPECT_EQ(page.At(1618).bottom, page.At(enabled ? 1115 : 1614).bottom + 16) << "a unit below the last control";
    page.Picture(enabled ? "snap_on" : "snap_off");
    EXPECT_EQ(PPG_SIZE_killactive(&d, page.Page()), 0);
    EXPECT_EQ(d.m_bSizePageOpen, 0);
  }
  EXPECT_EQ(PPG_SIZE_exit(&d, page.Page()), 0);
  EXPECT_EQ(d.FindPageWindow("ppg_size"), nullptr);
}

// The sleeve page is known while it lives: its length controls follow the
// length mode set on it. Without the flatbed's choice the "Split Document"
// group takes the "Flatbed" group's place, its controls keeping their
// places within it.
TEST_F(PageCallbacks, TheSleevePageMovesTheSplitGroupUpAndLaysOutItsLengths) {
  // A scanner that splits documents into two images.
  SetCapability(SDKCap::kSplitDocumentCountNone, true);
  SetCapability(SDKCap::kSplitDocumentCountTwo, true);
  const int group[] = {1296, 1001, 1297, 1061, 1118, 1298, 1119};
  for (bool flatbed : {true, false}) {
    SCOPED_TRACE(flatbed ? "flatbed" : "no_flatbed");
    SetCapability(SDKCap::kFlatbedMultiDocLocateOff, flatbed);
    SetCapability(SDKCap::kPaperSourceFlatbed, flatbed);
    ASSERT_EQ(d.m_FlatbedMUDL.IsVisible(), flatbed);
    Put(d.m_SplitDocumentMode, 2);
    Put(d.m_SplitDocumentLengthMode, 3);
    ASSERT_EQ(d.m_SplitDocumentLengthMode.GetValue(), 3);
    TemplatePage page("PPG_SLEEVE");
    ASSERT_NE(page.Page(), nullptr);
    RECT before[std::size(group)];
    for (size_t i = 0; i < std::size(group); ++i) before[i] = page.At(group[i]);
    const RECT flatbedGroup = page.At(1295);
    // The upper length stands elsewhere than where the mode puts it.
    SetWindowPos(GetDlgItem(page.Page(), 1119), nullptr, 400, 250, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    before[6] = page.At(1119);
    EXPECT_EQ(PPG_SLEEVE_start(&d, page.Page()), 0);
    EXPECT_EQ(d.m_bSleevePageMark, 1);
    EXPECT_EQ(SDK_DRIVERC::s_hSleevePage, page.Page());
    if (!flatbed) {
      // The flatbed's group hidden, as the kit hides a hidden setting's
      // controls.
      ShowWindow(GetDlgItem(page.Page(), 1295), SW_HIDE);
      ShowWindow(GetDlgItem(page.Page(), 1294), SW_HIDE);
    }
    page.Picture(flatbed ? "between" : "between_no_flatbed");
    const int dx = flatbed ? 0 : flatbedGroup.left - before[0].left;
    const int dy = flatbed ? 0 : flatbedGroup.top - before[0].top;
    if (!flatbed) {
      ASSERT_LT(dy, 0);
    }
    for (size_t i = 0; i + 1 < std::size(group); ++i) {
      EXPECT_EQ(page.At(group[i]).left, before[i].left + dx) << group[i];
      EXPECT_EQ(page.At(group[i]).top, before[i].top + dy) << group[i];
    }
    // "Between": the "and" shown and enabled, the upper length right of it.
    HWND andLabel = GetDlgItem(page.Page(), 1298);
    EXPECT_TRUE(IsWindowVisible(andLabel));
    EXPECT_TRUE(IsWindowEnabled(andLabel));
    EXPECT_EQ(page.At(1119).left, page.At(1298).right);
    EXPECT_EQ(page.At(1119).top, page.At(1298).top);
    // "Less than" set on the page: the upper length alone, in the lower
    // one's place.
    d.m_SplitDocumentLengthMode = 1;
    EXPECT_FALSE(IsWindowVisible(andLabel));
    EXPECT_EQ(page.At(1119).left, page.At(1118).left);
    EXPECT_EQ(page.At(1119).top, page.At(1118).top);
    // Leaving the page keeps it known; closing the sheet forgets it, and
    // the length mode no longer moves its controls.
    EXPECT_EQ(PPG_SLEEVE_killactive(&d, page.Page()), 0);
    EXPECT_EQ(d.m_bSleevePageMark, 1);
    EXPECT_EQ(flatbed ? PPG_SLEEVE_exit(&d, page.Page()) : PPG_SLEEVE_exitcancel(&d, page.Page()), 0);
    EXPECT_EQ(d.m_bSleevePageMark, 0);
    EXPECT_EQ(SDK_DRIVERC::s_hSleevePage, nullptr);
    d.m_SplitDocumentLengthMode = 3;
    EXPECT_FALSE(IsWindowVisible(andLabel));
    EXPECT_EQ(page.At(1119).left, page.At(1118).left);
  }
}

TEST_F(PageCallbacks, TheBackgroundPageShowsTheRowsOfItsModes) {
  TemplatePage page("PPG_COLORBACKGROUND");
  ASSERT_NE(page.Page(), nullptr);
  const RECT mode = page.At(1206), apply = page.At(1210);
  struct Row {
    int32_t background, foreground;
    const char* what;
  } rows[] = {{0, 0, "off"}, {2, 2, "aggressiveness"}, {3, 1, "apply_and_aggressiveness"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Put(d.m_Window, 1);
    // A grey image, for which the foreground boldness (8 bits per sample)
    // and the background adjustment apply.
    Put(d.m_UIMode, 0x108);
    Put(d.m_BitsPerSample, 8);
    Put(d.m_BackgroundAdjustMode, row.background);
    Put(d.m_ForegroundBoldnessMode, row.foreground);
    ASSERT_EQ(d.m_BackgroundAdjustMode.GetValue(), row.background);
    ASSERT_EQ(d.m_ForegroundBoldnessMode.GetValue(), row.foreground);
    EXPECT_EQ(PPG_COLORBACKGROUND_activate(&d, page.Page()), 0);
    EXPECT_EQ(d.FindPageWindow("ppg_colorbackground"), page.Page());
    for (int id : {1244, 1210, 1239, 1208, 1240, 1242, 1209, 1243}) ShowWindow(GetDlgItem(page.Page(), id), SW_SHOW);
    if (row.background < 3)
      for (int id : {1244, 1210}) ShowWindow(GetDlgItem(page.Page(), id), SW_HIDE);
    if (row.background < 2)
      for (int id : {1239, 1208, 1240}) ShowWindow(GetDlgItem(page.Page(), id), SW_HIDE);
    if (row.foreground != 2)
      for (int id : {1242, 1209, 1243}) ShowWindow(GetDlgItem(page.Page(), id), SW_HIDE);
    page.Picture(row.what);
    const int unit = 16;
    if (row.background == 2) {
      EXPECT_EQ(page.At(1208).top, mode.bottom + unit) << "below the mode";
    }
    if (row.background == 3) {
      EXPECT_EQ(page.At(1210).top, mode.bottom + unit);
      EXPECT_EQ(page.At(1208).top, page.At(1210).bottom + unit) << "below the colour";
    }
    EXPECT_EQ(page.At(1236).bottom, page.At(row.background >= 2 ? 1208 : 1206).bottom + unit);
    EXPECT_EQ(page.At(1238).top, page.At(1236).bottom + unit) << "the foreground group a unit below";
    EXPECT_EQ(page.At(1238).bottom, page.At(row.foreground == 2 ? 1209 : 1207).bottom + unit);
    EXPECT_EQ(PPG_COLORBACKGROUND_killactive(&d, page.Page()), 0);
    EXPECT_EQ(d.FindPageWindow("ppg_colorbackground"), nullptr);
  }
  (void)apply;
}

TEST_F(PageCallbacks, TheBackgroundPageFollowsTheStreamShown) {
  // The front's modes show no rows, the back's every row of both groups.
  for (int32_t w : {1, -1}) {
    PutAt(d.m_Window, w, d.m_UIMode, 0x108);
    PutAt(d.m_Window, w, d.m_BitsPerSample, 8);
    PutAt(d.m_Window, w, d.m_BackgroundAdjustMode, w == 1 ? 0 : 2);
    PutAt(d.m_Window, w, d.m_ForegroundBoldnessMode, w == 1 ? 0 : 2);
  }
  Put(d.m_Window, 1);
  TemplatePage page("PPG_COLORBACKGROUND");
  ASSERT_NE(page.Page(), nullptr);
  EXPECT_EQ(PPG_COLORBACKGROUND_activate(&d, page.Page()), 0);
  const int unit = 16;
  ASSERT_EQ(page.At(1236).bottom, page.At(1206).bottom + unit);
  ASSERT_EQ(page.At(1238).bottom, page.At(1207).bottom + unit);
  SetDialog(true);
  d.m_StreamList = "Back Image #1";
  ASSERT_EQ(d.m_Window.UserGetLong(0), -1);
  EXPECT_EQ(page.At(1236).bottom, page.At(1208).bottom + unit) << "the back's aggressiveness row";
  EXPECT_EQ(page.At(1238).top, page.At(1236).bottom + unit);
  EXPECT_EQ(page.At(1238).bottom, page.At(1209).bottom + unit);
  d.m_StreamList = "Front Image #1";
  EXPECT_EQ(page.At(1236).bottom, page.At(1206).bottom + unit) << "the front's mode alone";
  EXPECT_EQ(page.At(1238).bottom, page.At(1207).bottom + unit);
  // A text that names no stream leaves the page as it is, even with the
  // back's window current.
  d.m_Window = -1;
  d.m_StreamList = "Back Image #3";
  EXPECT_EQ(page.At(1236).bottom, page.At(1206).bottom + unit);
  EXPECT_EQ(PPG_COLORBACKGROUND_killactive(&d, page.Page()), 0);
  SetDialog(false);
}

TEST_F(PageCallbacks, TheEdgeFillPageShowsTheSidesInInches) {
  struct Row {
    int32_t frame;
    int sides;  // the sides shown and stored
  } rows[] = {{0, 4}, {1, 1}};
  SDKTagBaseC* stored[4] = {&d.m_ImageEdgeFillLeft, &d.m_ImageEdgeFillRight, &d.m_ImageEdgeFillTop,
                            &d.m_ImageEdgeFillBottom};
  SDKTagRatC* shown[4] = {&d.m_UIImageEdgeFillLeft, &d.m_UIImageEdgeFillRight, &d.m_UIImageEdgeFillTop,
                          &d.m_UIImageEdgeFillBottom};
  // The sides' ranges as a session that could not ask them leaves them: up
  // to 12.21 in across and 400 in along, in steps of 1/100 in.
  for (int word : {21, 24, 27, 30}) {
    SetCapabilityWord(word, 0);
    SetCapabilityWord(word + 1, word == 21 || word == 27 ? 14652 : 480000);
    SetCapabilityWord(word + 2, 12);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frame);
    for (int32_t w : {1, -1}) {
      PutAt(d.m_Window, w, d.m_ImageEdgeFrame, row.frame);
      PutAt(d.m_Window, w, d.m_ImageEdgeFill, 1);
      for (int i = 0; i < 4; ++i) {
        // 1/4, 1/2, 3/4 and 1 inch in front, twice that behind.
        PutAt(d.m_Window, w, *stored[i], (w == 1 ? 300 : 600) * (i + 1));
        SDKBypassScopeC bypass(&d);
        SDKWindowScopeC at(&d.m_Window, nullptr, w);
        shown[i]->SetRational(0, 5, 1);
      }
    }
    Put(d.m_Window, 2);
    TemplatePage page("PPG_EDGEFILL");
    ASSERT_NE(page.Page(), nullptr);
    EXPECT_EQ(PPG_EDGEFILL_activate(&d, page.Page()), 0);
    EXPECT_EQ(d.FindPageWindow("ppg_edgefill"), page.Page());
    EXPECT_EQ(page.At(1241).bottom, page.At(row.frame ? 1243 : 1176).bottom + 32) << "two units below the sides";
    page.Picture(row.frame ? "frame" : "sides");
    for (int32_t w : {1, -1}) {
      SDKBypassScopeC bypass(&d);
      SDKWindowScopeC at(&d.m_Window, nullptr, w);
      for (int i = 0; i < 4; ++i) {
        const SDKRatC inches = shown[i]->GetRational(0);
        if (i < row.sides)
          EXPECT_TRUE(inches.Same(SDKRatC((w == 1 ? 1 : 2) * (i + 1), 4))) << w << " " << i << ": " << inches.num << "/" << inches.den;
        else
          EXPECT_TRUE(inches.Same(SDKRatC(5, 1))) << "the frame shows the left side alone";
      }
    }
    // Back: the page's inches into 1/1200 inch.
    for (int32_t w : {1, -1})
      for (int i = 0; i < 4; ++i) {
        SDKBypassScopeC bypass(&d);
        SDKWindowScopeC at(&d.m_Window, nullptr, w);
        shown[i]->SetRational(0, (w == 1 ? 1 : 3) * (i + 1), 8);
      }
    EXPECT_EQ(PPG_EDGEFILL_killactive(&d, page.Page()), 0);
    EXPECT_EQ(d.FindPageWindow("ppg_edgefill"), nullptr);
    EXPECT_EQ(Raw(d.m_Window), 2) << "the window restored";
    // In frame mode the left side's width fills the other three.
    for (int32_t w : {1, -1})
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(RawAt(d.m_Window, w, *stored[i]), (w == 1 ? 150 : 450) * (row.frame ? 1 : i + 1)) << w << " " << i;
  }
}

// While the edge-fill page is shown in a dialog, a new fill or frame fits
// the group to the rows the fill shows: the sides for a colour fill (the
// left side alone in frame mode), the fill's choice otherwise. Outside a
// dialog, while the defaults are set and once the page is left, the page
// stays as it is.
TEST_F(PageCallbacks, TheEdgeFillAndFrameArrangeTheShownPage) {
  const int unit = 16;
  TemplatePage page("PPG_EDGEFILL");
  ASSERT_NE(page.Page(), nullptr);
  Put(d.m_Window, 1);
  Put(d.m_ImageEdgeFill, 0);
  Put(d.m_ImageEdgeFrame, 0);
  SetDialog(true);
  EXPECT_EQ(PPG_EDGEFILL_activate(&d, page.Page()), 0);
  ASSERT_EQ(page.At(1241).bottom, page.At(1209).bottom + unit);
  struct Step {
    const char* what;
    bool dialog;
    SDKTagBaseC* tag;
    int32_t value;
    int below, gap;  // the control the group ends below, in units
  } const steps[] = {
      {"white fill", true, &d.m_ImageEdgeFill, 1, 1176, 2},
      {"frame on", true, &d.m_ImageEdgeFrame, 1, 1243, 2},
      {"black fill in the frame", true, &d.m_ImageEdgeFill, 2, 1243, 2},
      {"frame off", true, &d.m_ImageEdgeFrame, 0, 1176, 2},
      {"no fill", true, &d.m_ImageEdgeFill, 0, 1209, 1},
      {"white fill outside a dialog", false, &d.m_ImageEdgeFill, 1, 1209, 1},
      {"frame on outside a dialog", false, &d.m_ImageEdgeFrame, 1, 1209, 1},
      {"frame set again in the dialog", true, &d.m_ImageEdgeFrame, 1, 1243, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    SetDialog(step.dialog);
    *step.tag = step.value;
    ASSERT_EQ(Raw(*step.tag), step.value);
    EXPECT_EQ(page.At(1241).bottom, page.At(step.below).bottom + step.gap * unit);
  }
  // The defaults (no fill) leave the page for the fill it shows.
  SetDialog(true);
  d.m_ImageEdgeFill.SetDefaultOne();
  EXPECT_EQ(Raw(d.m_ImageEdgeFill), 0);
  EXPECT_EQ(page.At(1241).bottom, page.At(1243).bottom + 2 * unit);
  EXPECT_EQ(PPG_EDGEFILL_killactive(&d, page.Page()), 0);
  d.m_ImageEdgeFill = 0;
  EXPECT_EQ(page.At(1241).bottom, page.At(1243).bottom + 2 * unit) << "the page left";
  SetDialog(false);
}

TEST_F(PageCallbacks, TheLayoutPageKeepsEveryWindowsAreaAndIsKnownWhileShown) {
  const int32_t windows[4] = {1, 2, -1, -2};
  std::vector<std::string> before;
  auto areas = [&] {
    std::vector<std::string> out;
    SDKWindowScopeC keep(&d.m_Window, &d.m_SubWindow, 1);
    for (int32_t w : windows) {
      d.m_Window = w;
      for (SDKTagRatC* t : {static_cast<SDKTagRatC*>(&d.m_XPositionInch), static_cast<SDKTagRatC*>(&d.m_YPositionInch),
                            static_cast<SDKTagRatC*>(&d.m_ImageWidthInch), static_cast<SDKTagRatC*>(&d.m_ImageLengthInch)}) {
        const SDKRatC r = t->GetValue();
        out.push_back(std::to_string(w) + ":" + std::to_string(r.num) + "/" + std::to_string(r.den));
      }
    }
    return out;
  };
  {
    SDKWindowScopeC keep(&d.m_Window, &d.m_SubWindow, 1);
    d.m_Window = -1;
    d.m_XPositionInch = SDKRatC(1, 2);
    d.m_ImageWidthInch = SDKRatC(5, 1);
  }
  before = areas();
  for (auto page : {std::make_pair(PPG_LAYOUT_activate, PPG_LAYOUT_killactive),
                    std::make_pair(PPG_LAYOUT_TREMSY_activate, PPG_LAYOUT_TREMSY_killactive)}) {
    EXPECT_EQ(page.first(&d, nullptr), 0);
    EXPECT_EQ(d.m_bLayoutPageActive, 1);
    EXPECT_EQ(areas(), before);
    EXPECT_EQ(page.second(&d, nullptr), 0);
    EXPECT_EQ(d.m_bLayoutPageActive, 0);
  }
}

// A template's example is shown in the driver's example font where the
// user interface is English or has no language, and keeps its own font
// elsewhere or while the driver has no example font.
TEST_F(PageCallbacks, TheExampleFontIsTheDriversForEnglishOrNoLanguage) {
  ASSERT_NE(d.m_hFixedFont, nullptr);
  HGDIOBJ const driverFont = d.m_hFixedFont;
  struct Row {
    uint32_t language;
    bool driverHasFont, given;
  } rows[] = {{0, true, true}, {1033, true, true}, {1031, true, false}, {1036, true, false}, {1033, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.language << (row.driverHasFont ? "" : " without the font"));
    TemplatePage page("PPG_IMPRINTER");
    ASSERT_NE(page.Page(), nullptr);
    HWND example = GetDlgItem(page.Page(), 1121);
    const auto before = SendMessageA(example, WM_GETFONT, 0, 0);
    d.m_lUILanguage = row.language;
    d.m_hFixedFont = row.driverHasFont ? driverFont : nullptr;
    d.SetExampleFont(page.Page(), 1121);
    d.m_hFixedFont = driverFont;
    const auto after = reinterpret_cast<HGDIOBJ>(SendMessageA(example, WM_GETFONT, 0, 0));
    if (row.given)
      EXPECT_EQ(after, driverFont);
    else
      EXPECT_EQ(after, reinterpret_cast<HGDIOBJ>(before));
  }
}

// Without a paper imprinter its box is hidden and the image boxes below it
// take its left edge (the paper box moved right here to tell the edges
// apart), keeping their rows.
TEST_F(PageCallbacks, WithoutThePaperImprinterTheImageBoxesTakeItsLeftEdge) {
  for (bool imprinter : {true, false}) {
    SCOPED_TRACE(imprinter);
    SetCapability(SDKCap::kImprinter, imprinter);
    SetCapability(SDKCap::kPrintOnImage, true);
    TemplatePage page("PPG_IMPRINTER");
    ASSERT_NE(page.Page(), nullptr);
    const RECT paper = page.At(1316), front = page.At(1318), rear = page.At(1319);
    SetWindowPos(GetDlgItem(page.Page(), 1316), nullptr, paper.left + 24, paper.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(PPG_IMPRINTER_start(&d, page.Page()), 0);
    EXPECT_EQ(PPG_IMPRINTER_activate(&d, page.Page()), 0);
    EXPECT_EQ(d.m_ImprinterEnable.IsVisible(), imprinter) << "on the imprinter page";
    // The controls of hidden settings hidden, as the kit's controls do.
    if (!imprinter) ShowWindow(GetDlgItem(page.Page(), 1316), SW_HIDE);
    if (!d.m_ImprinterLevel.IsVisible())
      for (int id : {1131, 1128}) ShowWindow(GetDlgItem(page.Page(), id), SW_HIDE);
    page.Picture(imprinter ? "paper" : "no_paper");
    const int left = imprinter ? front.left : paper.left + 24;
    EXPECT_EQ(page.At(1318).left, left);
    EXPECT_EQ(page.At(1319).left, imprinter ? rear.left : left);
    EXPECT_EQ(page.At(1318).top, front.top);
    EXPECT_EQ(page.At(1319).top, rear.top);
    d.m_bIAPending[0] = 0;
  }
}

TEST_F(PageCallbacks, TheImageAddressPageShowsItsTemplateAndMovesThePatchPictureOnce) {
  SetCapability(SDKCap::kIndexingImageAddress, true);
  {
    SDKBypassScopeC bypass(&d);
    d.m_IAFormat.SetAscii("A.B.C");
    // The image-address mode, in which the page's format applies.
    d.m_IAEnable.SetLong(0, 4);
  }
  d.m_lUILanguage = 1033;
  TemplatePage page("PPG_IMGADDWITHINDEX");
  ASSERT_NE(page.Page(), nullptr);
  const RECT group = page.At(1404), picture = page.At(1518), last = page.At(1358);
  EXPECT_EQ(PPG_IMGADDWITHINDEX_start(&d, page.Page()), 0);
  EXPECT_EQ(PPG_IMGADDWITHINDEX_activate(&d, page.Page()), 0);
  page.Picture("activated");
  const int dx = group.left - picture.left, dy = group.bottom + kHalfUnit - picture.top;
  EXPECT_EQ(page.At(1518).left, picture.left + dx);
  EXPECT_EQ(page.At(1518).top, picture.top + dy);
  EXPECT_EQ(page.At(1358).top, last.top + dy) << "the picture's controls move with it";
  EXPECT_EQ(d.m_bImageAddressPageActive, 1);
  EXPECT_STREQ(d.m_UIAFormat.UserGetAscii(), "A.B.C");
  // The example of the format, and its fields.
  EXPECT_STREQ(d.m_ImageAddressExample.UserGetAscii(), "A.B.C");
  EXPECT_STREQ(d.m_IAStartingStringC.UserGetAscii(), "C");
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(GetDlgItem(page.Page(), 1192), WM_GETFONT, 0, 0)),
            reinterpret_cast<HGDIOBJ>(d.m_hFixedFont))
      << "the example in the driver's font";
  // Shown again: not moved again.
  EXPECT_EQ(PPG_IMGADDWITHINDEX_activate(&d, page.Page()), 0);
  EXPECT_EQ(page.At(1518).top, picture.top + dy);
  PPG_IMGADDWITHINDEX_exit(&d, page.Page());
}

}  // namespace
