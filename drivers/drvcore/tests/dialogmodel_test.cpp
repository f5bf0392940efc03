// The main dialog's translations on S1 through drvcore's tags: the image
// mode of every window when the sheet opens and the format it stands for
// when it closes with OK, the detection of each side, the stream check boxes
// and window counts by scan type, the merged camera mode, the threshold
// buttons and the basic mode's window synchronisation.
#include <gtest/gtest.h>

#include <string>

#include "jobfixture.h"
#include "sdklib/tagcell.h"
#include "sdklib/windowscope.h"

namespace {

constexpr int32_t kWindows[4] = {1, 2, -1, -2};

// The formats of the four windows (samples per pixel, bits per sample).
struct FormatC {
  int32_t samples, bits;
};

class DialogModelJob : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    d_ = &Scanner();
    // The translations run while the sheet is up.
    d_->m_bDialogActive = 1;
  }
  void TearDown() override {
    if (d_) d_->m_bDialogActive = 0;
    JobTest::TearDown();
  }
  SDK_DRIVERC& d() { return *d_; }

  // Values written and read as stored, past the tags' rules, in the window
  // (or side) given; Window (or SideIndex) as it was.
  void Store(SDKTagBaseC& tag, int32_t window, int32_t value) {
    SDKBypassScopeC bypass(&d());
    SDKTagBaseC& index = &tag == &d().m_DetectPageType || &tag == &d().m_UIDetectPageType ||
                                 &tag == &d().m_ACDAmount || &tag == &d().m_ACDThreshold
                             ? static_cast<SDKTagBaseC&>(d().m_SideIndex)
                             : d().m_Window;
    const int32_t was = index.UserGetLong(0);
    index.SetLong(0, window);
    tag.SetLong(0, value);
    index.SetLong(0, was);
  }
  int32_t Stored(SDKTagBaseC& tag, int32_t window) {
    SDKBypassScopeC bypass(&d());
    SDKTagBaseC& index = &tag == &d().m_DetectPageType || &tag == &d().m_UIDetectPageType ||
                                 &tag == &d().m_ACDAmount || &tag == &d().m_ACDThreshold
                             ? static_cast<SDKTagBaseC&>(d().m_SideIndex)
                             : d().m_Window;
    const int32_t was = index.UserGetLong(0);
    index.SetLong(0, window);
    const int32_t value = tag.UserGetLong(0);
    index.SetLong(0, was);
    return value;
  }
  // A tag without index as stored: past the tags' rules and outside the
  // dialog, whose couplings (the stream switches' window counts and
  // ScanType) would change what the test sets up.
  void Put(SDKTagBaseC& tag, int32_t value) {
    SDKBypassScopeC bypass(&d());
    d().m_bDialogActive = 0;
    tag.SetLong(0, value);
    d().m_bDialogActive = 1;
  }
  int32_t Raw(SDKTagBaseC& tag) {
    SDKBypassScopeC bypass(&d());
    return tag.UserGetLong(0);
  }
  // A window's image mode as stored, without the setter's dependents (the
  // setter writes the mode's format into the window).
  void StoreMode(int32_t window, int32_t mode) {
    SDKBypassScopeC bypass(&d());
    const int32_t was = d().m_Window.UserGetLong(0);
    d().m_Window.SetLong(0, window);
    d().m_UIMode.SDKTagLongC::SetLong(0, mode);
    d().m_Window.SetLong(0, was);
  }
  void Format(int32_t window, FormatC f) {
    Store(d().m_SamplesPerPixel, window, f.samples);
    Store(d().m_BitsPerSample, window, f.bits);
  }
  FormatC FormatOf(int32_t window) {
    return {Stored(d().m_SamplesPerPixel, window), Stored(d().m_BitsPerSample, window)};
  }
  // A tag of a side (SideIndex 0 front, 1 back).
  void StoreSide(SDKTagBaseC& tag, int32_t side, int32_t value) { Store(tag, side, value); }
  int32_t Side(SDKTagBaseC& tag, int32_t side) { return Stored(tag, side); }

  SDK_DRIVERC* d_ = nullptr;
};

std::string Windows(const int32_t (&values)[4]) {
  std::string text;
  for (int32_t v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

// --- Image modes ------------------------------------------------------------------------------

TEST_F(DialogModelJob, EveryImageModeOnOpen) {
  // The product of samples and bits gives the mode; the first window of a
  // side with detection on gives the detecting variant; an unlisted product
  // leaves the mode the window had (264 here).
  struct Row {
    const char* what;
    FormatC formats[4];
    int32_t detect[2];
    int32_t modes[4];
  } rows[] = {
      {"bitonal", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {0, 0}, {257, 257, 257, 257}},
      {"every product", {{3, 8}, {1, 8}, {1, 4}, {1, 1}}, {0, 0}, {776, 264, 260, 257}},
      {"front detects", {{3, 8}, {3, 8}, {1, 4}, {1, 8}}, {1, 0}, {262920, 776, 260, 264}},
      {"back detects", {{1, 8}, {1, 4}, {1, 4}, {1, 4}}, {0, -2}, {264, 260, 262404, 260}},
      {"both detect", {{1, 8}, {1, 8}, {3, 8}, {1, 8}}, {-3, 1}, {262408, 264, 262920, 264}},
      {"bitonal never detects", {{1, 1}, {1, 8}, {1, 1}, {1, 8}}, {1, 1}, {257, 264, 257, 264}},
      {"unlisted products", {{3, 16}, {1, 2}, {3, 1}, {1, 16}}, {1, 1}, {264, 264, 264, 264}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (int i = 0; i < 4; ++i) {
      Format(kWindows[i], row.formats[i]);
      StoreMode(kWindows[i], 264);
    }
    for (int side : {0, 1}) StoreSide(d().m_DetectPageType, side, row.detect[side]);
    d().OpenDialogModel();
    int32_t modes[4];
    for (int i = 0; i < 4; ++i) modes[i] = Stored(d().m_UIMode, kWindows[i]);
    EXPECT_EQ(Windows(modes), Windows(row.modes));
    // The formats are the dialog's to change, not the opening's.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(FormatOf(kWindows[i]).samples, row.formats[i].samples);
      EXPECT_EQ(FormatOf(kWindows[i]).bits, row.formats[i].bits);
    }
  }
}

TEST_F(DialogModelJob, EveryImageModeOnClose) {
  // Each mode gives its format; an unlisted mode keeps the window's format.
  struct Row {
    int32_t mode;
    FormatC format;
  } rows[] = {{257, {1, 1}},    {260, {1, 4}},    {264, {1, 8}}, {776, {3, 8}}, {262404, {1, 4}},
              {262408, {1, 8}}, {262920, {3, 8}}, {0, {3, 16}},  {265, {3, 16}}, {0x40101, {3, 16}}};
  Put(d().m_ScanType, 4);
  Put(d().m_UIPaperSource, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    for (int32_t window : kWindows) {
      Format(window, {3, 16});
      StoreMode(window, row.mode);
    }
    {
      SDKBypassScopeC bypass(&d());
      d().CloseDialogModel();
    }
    for (int32_t window : kWindows) {
      SCOPED_TRACE(window);
      EXPECT_EQ(FormatOf(window).samples, row.format.samples);
      EXPECT_EQ(FormatOf(window).bits, row.format.bits);
    }
  }
}

TEST_F(DialogModelJob, EachSidesDetectionIsRecordedOnOpen) {
  // The level, amount and threshold of the side whose first window detects
  // show in that side's dialog tags; a side without detection shows 0. The
  // dialog's level passes on to the side's detection, so that a preset
  // level (high, medium, low) shows its own amount and threshold.
  struct Row {
    int32_t detect[2];
    int32_t shown[2];
  } rows[] = {{{1, 0}, {1, 0}}, {{0, 1}, {0, 1}}, {{-2, -3}, {-2, -3}}, {{1, -1}, {1, -1}}, {{0, 0}, {0, 0}}};
  // The detection choice applies once the session's start-up queries are
  // done.
  d().SetCapability(SDKCap::kSession, true);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.detect[0]) + "/" + std::to_string(row.detect[1]));
    for (int32_t window : kWindows) Format(window, {3, 8});
    for (int side : {0, 1}) {
      // The dialog's level first: in a dialog it passes on to the side's
      // detection, and the level there sets its preset.
      StoreSide(d().m_UIDetectPageType, side, 7);
      StoreSide(d().m_DetectPageType, side, row.detect[side]);
      StoreSide(d().m_ACDAmount, side, 30 + side);
      StoreSide(d().m_ACDThreshold, side, 40 + side);
    }
    d().OpenDialogModel();
    for (int side : {0, 1}) {
      SCOPED_TRACE(side);
      // The dialog's level applies on the side's first window while its mode
      // detects; a side without detection shows its disabled level, 0.
      {
        SDKWindowScopeC first(&d().m_Window, &d().m_SubWindow, side == 0 ? 1 : -1);
        EXPECT_EQ(d().m_UIDetectPageType.GetValue(), row.shown[side]);
      }
      // Showing the second window's mode does not switch the side's
      // detection off.
      EXPECT_EQ(Side(d().m_DetectPageType, side), row.detect[side]);
      // A custom level, and a side without detection, keep the side's own
      // amount and threshold; a preset level sets its own.
      int32_t amount = 30 + side, threshold = 40 + side;
      if (row.shown[side] == -3) amount = 116, threshold = 20;
      if (row.shown[side] == -2) amount = 47, threshold = 20;
      if (row.shown[side] == -1) amount = 9, threshold = 20;
      EXPECT_EQ(Side(d().m_ACDAmount, side), amount);
      EXPECT_EQ(Side(d().m_ACDThreshold, side), threshold);
    }
  }
}

// --- Streams and window counts -----------------------------------------------------------------

TEST_F(DialogModelJob, StreamsByScanTypeOnOpen) {
  struct Row {
    int32_t scanType, front, back;
    int32_t frontPrimary, frontSecondary, backPrimary, backSecondary;
    const char* stream;
  } rows[] = {
      {0, 2, 2, 1, 1, 0, 9, "Front Image #1"}, {0, 1, 1, 1, 0, 0, 9, "Front Image #1"},
      {2, 2, 2, 0, 9, 0, 9, "Front Image #1"}, {3, 2, 1, 1, 1, 0, 9, "Front Image #1"},
      {4, 2, 1, 1, 1, 1, 0, "Front Image #1"}, {4, 1, 2, 1, 0, 1, 1, "Front Image #1"},
      {6, 2, 2, 0, 9, 1, 1, "Back Image #1"},  {6, 1, 1, 0, 9, 1, 0, "Back Image #1"},
  };
  d().SetCapability(SDKCap::kPaperSourceFlatbed, true);  // ScanType 2 is offered
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.scanType) + " " + std::to_string(row.front) + "/" + std::to_string(row.back));
    Put(d().m_ScanType, row.scanType);
    ASSERT_EQ(d().m_ScanType.GetValue(), row.scanType);
    Put(d().m_WindowCountFront, row.front);
    Put(d().m_WindowCountBack, row.back);
    // 9: a value the opening leaves alone.
    Put(d().m_FrontStreamSecondary, 9);
    Put(d().m_BackStreamSecondary, 9);
    Put(d().m_Window, 2);
    d().OpenDialogModel();
    EXPECT_EQ(Raw(d().m_FrontStreamPrimary), row.frontPrimary);
    EXPECT_EQ(Raw(d().m_FrontStreamSecondary), row.frontSecondary);
    EXPECT_EQ(Raw(d().m_BackStreamPrimary), row.backPrimary);
    EXPECT_EQ(Raw(d().m_BackStreamSecondary), row.backSecondary);
    SDKBypassScopeC bypass(&d());
    EXPECT_STREQ(d().m_StreamList.GetAscii(), row.stream);
    EXPECT_EQ(d().m_Window.UserGetLong(0), 2) << "the window of the start";
  }
}

TEST_F(DialogModelJob, TheOpeningKeepsTheScanTypeAndWindowCounts) {
  // The last dialog chose the flatbed; the application has since set
  // another scan type. Opening and closing with OK keeps it, and the counts.
  struct Row {
    int32_t scanType, front, back;
  } rows[] = {{4, 2, 2}, {4, 1, 1}, {6, 1, 2}, {3, 2, 1}, {0, 1, 1}, {2, 1, 1}};
  d().SetCapability(SDKCap::kPaperSourceFlatbed, true);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.scanType) + " " + std::to_string(row.front) + "/" + std::to_string(row.back));
    d().m_UIPaperSource.SetLong(0, 2);
    ASSERT_EQ(d().m_UIPaperSource.m_iLastValue, 2);
    Put(d().m_ScanType, row.scanType);
    Put(d().m_DuplexAutomatic, 0);
    Put(d().m_TransportTimeoutResponse, 0);
    Put(d().m_WindowCountFront, row.front);
    Put(d().m_WindowCountBack, row.back);
    d().OpenDialogModel();
    EXPECT_EQ(Raw(d().m_ScanType), row.scanType);
    EXPECT_EQ(Raw(d().m_WindowCountFront), row.front);
    EXPECT_EQ(Raw(d().m_WindowCountBack), row.back);
    {
      SDKBypassScopeC bypass(&d());
      d().CloseDialogModel();
    }
    EXPECT_EQ(Raw(d().m_ScanType), row.scanType);
  }
}

TEST_F(DialogModelJob, TheStreamsSetInTheOpenDialogGiveTheScanType) {
  // A duplex scan from the feeder: the user switches the back off, and the
  // dialog closes with a front-only scan.
  d().SetCapability(SDKCap::kPaperSourceFlatbed, true);
  Put(d().m_ScanType, 4);
  Put(d().m_DuplexAutomatic, 0);
  Put(d().m_TransportTimeoutResponse, 0);
  Put(d().m_WindowCountFront, 1);
  Put(d().m_WindowCountBack, 1);
  d().OpenDialogModel();
  ASSERT_EQ(Raw(d().m_UIPaperSource), 1);
  ASSERT_EQ(Raw(d().m_BackStreamPrimary), 1);
  d().m_BackStreamPrimary.SetLong(0, 0);
  EXPECT_EQ(Raw(d().m_ScanType), 3);
  d().m_FrontStreamSecondary.SetLong(0, 1);
  EXPECT_EQ(Raw(d().m_WindowCountFront), 2);
  {
    SDKBypassScopeC bypass(&d());
    d().CloseDialogModel();
  }
  EXPECT_EQ(Raw(d().m_ScanType), 3);
  EXPECT_EQ(Raw(d().m_WindowCountFront), 2);
}

TEST_F(DialogModelJob, WindowCountsOnClose) {
  // Detection on a side's window makes that side one window; otherwise the
  // second stream's box decides (the back's only with ScanType 6).
  struct Row {
    const char* what;
    int32_t scanType, frontSecondary, backSecondary;
    int32_t modes[4];
    int32_t front, back;
  } rows[] = {
      {"two front streams", 4, 1, 1, {264, 264, 264, 264}, 2, 3},
      {"one front stream", 4, 0, 1, {264, 264, 264, 264}, 1, 3},
      {"front detection", 4, 1, 1, {262408, 264, 264, 264}, 1, 3},
      {"back streams of ScanType 6", 6, 1, 1, {264, 264, 264, 264}, 2, 2},
      {"no second back stream", 6, 1, 0, {264, 264, 264, 264}, 2, 3},
      {"back detection", 6, 1, 1, {264, 264, 262920, 264}, 2, 1},
      {"both detect", 6, 1, 1, {262920, 264, 262404, 264}, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Put(d().m_ScanType, row.scanType);
    Put(d().m_UIPaperSource, 0);
    Put(d().m_CameraMode, 0);
    Put(d().m_WindowCountFront, 3);
    Put(d().m_WindowCountBack, 3);
    // The second streams offer a choice with the first on and without
    // detection.
    Put(d().m_FrontStreamPrimary, 1);
    Put(d().m_BackStreamPrimary, 1);
    for (int side : {0, 1}) StoreSide(d().m_DetectPageType, side, 0);
    Put(d().m_FrontStreamSecondary, row.frontSecondary);
    Put(d().m_BackStreamSecondary, row.backSecondary);
    for (int i = 0; i < 4; ++i) StoreMode(kWindows[i], row.modes[i]);
    {
      SDKBypassScopeC bypass(&d());
      d().CloseDialogModel();
    }
    EXPECT_EQ(Raw(d().m_WindowCountFront), row.front);
    EXPECT_EQ(Raw(d().m_WindowCountBack), row.back);
    EXPECT_EQ(Raw(d().m_ScanType), row.scanType);
  }
}

TEST_F(DialogModelJob, TheCameraModeForcesOneWindowPerSideWithoutDetection) {
  // Two streams a side, detection set on the back.
  for (int32_t camera : {1, 0}) {
    SCOPED_TRACE(camera);
    Put(d().m_ScanType, 6);
    Put(d().m_UIPaperSource, 0);
    Put(d().m_WindowCountBack, 3);
    Put(d().m_FrontStreamPrimary, 1);
    Put(d().m_BackStreamPrimary, 1);
    Put(d().m_FrontStreamSecondary, 1);
    Put(d().m_BackStreamSecondary, 1);
    Put(d().m_ImageMerge, 4);
    Put(d().m_UIImageMerge, 2);
    StoreSide(d().m_DetectPageType, 0, 0);
    StoreSide(d().m_DetectPageType, 1, 1);
    for (int32_t window : kWindows) StoreMode(window, 264);
    Put(d().m_CameraMode, camera);
    {
      SDKBypassScopeC bypass(&d());
      d().CloseDialogModel();
    }
    EXPECT_EQ(Raw(d().m_WindowCountFront), camera ? 1 : 2);
    // (Without the camera mode the back keeps its detection, which leaves
    // its second stream out, so its count stays as it was.)
    EXPECT_EQ(Raw(d().m_WindowCountBack), camera ? 1 : 3);
    EXPECT_EQ(Raw(d().m_ScanType), camera ? 3 : 6);
    EXPECT_EQ(Side(d().m_DetectPageType, 0), 0);
    EXPECT_EQ(Side(d().m_DetectPageType, 1), camera ? 0 : 1);
    EXPECT_EQ(Raw(d().m_TogglePatch), 0);
    EXPECT_EQ(Raw(d().m_ImageMerge), camera ? 2 : 0);
  }
}

TEST_F(DialogModelJob, TheMergeShowsAsTheCameraModeOnOpen) {
  for (int32_t merge : {3, 0}) {
    SCOPED_TRACE(merge);
    Put(d().m_ImageMerge, merge);
    Put(d().m_UIImageMerge, 9);
    d().OpenDialogModel();
    EXPECT_EQ(Raw(d().m_CameraMode), merge ? 1 : 0);
    EXPECT_EQ(Raw(d().m_UIImageMerge), merge ? merge : 9);
  }
}

// --- The buttons ----------------------------------------------------------------------------------

TEST_F(DialogModelJob, TheThresholdButtonsSetTheBrightnessOfTheWindow) {
  // The buttons store their brightness as the manual one (automatic off) in
  // the selected window; another window keeps its own.
  struct Row {
    int32_t (*button)(SDKDriverBaseC*, HWND);
    int32_t brightness;
  } rows[] = {{ThresholdLighten, -2}, {ThresholdNormal, -1}, {ThresholdDarken, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.brightness);
    for (int32_t window : kWindows) {
      Put(d().m_Window, window);
      {
        // Past the rules, which the windows' images need not meet.
        SDKBypassScopeC bypass(&d());
        d().m_Brightness = -3;
      }
      ASSERT_EQ(Stored(d().m_BrightnessAuto, window), 1);
      Store(d().m_BrightnessManual, window, 50);
    }
    Put(d().m_Window, -1);
    EXPECT_EQ(row.button(&d(), nullptr), 0);
    const int32_t manual = Stored(d().m_BrightnessManual, -1);
    EXPECT_EQ(Stored(d().m_BrightnessAuto, -1), 0);
    for (int32_t window : {1, 2, -2}) {
      EXPECT_EQ(Stored(d().m_BrightnessManual, window), 50) << window;
      EXPECT_EQ(Stored(d().m_BrightnessAuto, window), 1) << window;
    }
    // The manual brightness is what the tag makes of the button's value.
    Put(d().m_Window, 2);
    {
      // Past the rules, as above.
      SDKBypassScopeC bypass(&d());
      d().m_Brightness = row.brightness;
    }
    EXPECT_EQ(manual, Stored(d().m_BrightnessManual, 2));
    EXPECT_NE(manual, 50);
  }
}

// --- Basic mode -------------------------------------------------------------------------------------

TEST_F(DialogModelJob, SyncBasicWindowsCopiesTheBasicSettings) {
  // Window 1's basic settings reach window 2; with a duplex scan also the
  // back's first window's reach its second, and the front's colour table
  // the back's. Other settings stay.
  struct Row {
    int32_t scanType;
    bool back;
  } rows[] = {{4, true}, {0, false}};
  // The basic mode is a choice of the simplified interface.
  d().m_bSimplifiedUI = 1;
  // Two colour tables the scanner offers.
  std::string tables[2];
  {
    ChoiceSetOwner choices(d().m_ColorTable.GetChoice());
    ASSERT_TRUE(choices && choices->GetCount() >= 2);
    tables[0] = choices->GetAscii(0);
    tables[1] = choices->GetAscii(1);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scanType);
    Put(d().m_UseProperties, 0);
    Put(d().m_ScanType, row.scanType);
    // Detection on both sides: it is read on the side of the window
    // selected when the copy starts (the back's, for Window -1).
    StoreSide(d().m_DetectPageType, 0, 1);
    StoreSide(d().m_DetectPageType, 1, 1);
    Store(d().m_AutoDeskew, 1, 0);
    Store(d().m_AutoDeskew, -1, 0);
    Store(d().m_AutoDeskew, 2, 1);
    Store(d().m_AutoDeskew, -2, 1);
    Store(d().m_Brightness, 1, 10);
    Store(d().m_Brightness, 2, 20);
    {
      SDKBypassScopeC bypass(&d());
      d().m_XResolution.Cell(1).SetRational(300, 1);
      d().m_XResolution.Cell(-1).SetRational(300, 1);
      d().m_XResolution.Cell(2).SetRational(150, 1);
      d().m_XResolution.Cell(-2).SetRational(150, 1);
      d().m_SideIndex = 0;
      d().m_ColorTable.SetAscii(tables[0].c_str());
      d().m_SideIndex = 1;
      d().m_ColorTable.SetAscii(tables[1].c_str());
      d().m_SideIndex = 0;
    }
    Put(d().m_Window, -1);
    d().SyncBasicWindows();
    EXPECT_EQ(Stored(d().m_AutoDeskew, 2), 0);
    EXPECT_EQ(Stored(d().m_Brightness, 2), 20) << "not a basic setting";
    EXPECT_EQ(Stored(d().m_AutoDeskew, -2), row.back ? 0 : 1);
    SDKBypassScopeC bypass(&d());
    EXPECT_EQ(d().m_XResolution.Cell(2).GetRational().AsLong(), 300);
    EXPECT_EQ(d().m_XResolution.Cell(-2).GetRational().AsLong(), row.back ? 300 : 150);
    d().m_SideIndex = 1;
    EXPECT_EQ(std::string(d().m_ColorTable.GetAscii()), tables[row.back ? 0 : 1]);
    EXPECT_EQ(d().m_SideIndex.UserGetLong(0), 1);
    d().m_SideIndex = 0;
    EXPECT_EQ(d().m_Window.UserGetLong(0), -1) << "the window as it was";
  }
}

TEST_F(DialogModelJob, SyncBasicWindowsLeavesTheAdvancedModeAlone) {
  d().m_bSimplifiedUI = 1;
  Put(d().m_UseProperties, 1);
  StoreSide(d().m_DetectPageType, 0, 1);
  Store(d().m_AutoDeskew, 1, 0);
  Store(d().m_AutoDeskew, 2, 1);
  d().SyncBasicWindows();
  EXPECT_EQ(Stored(d().m_AutoDeskew, 2), 1);
}

}  // namespace
