// The image streams: the back's first image, never offered on the flatbed,
// the list of the four images by their windows, and what setting them does
// in a driver dialog (the window counts, the scan type, the window shown).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdklib/stdtags.h"

#include "tagfixture.h"

namespace {

class Streams : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // Every scan type: the kit's list, and the flatbed and rear camera the
    // driver's own list asks for.
    for (int32_t i = 0; i < SDK_CAP_SCAN_TYPES; ++i) d.m_lScanTypes[i] = i;
    d.m_lScanTypesCount = SDK_CAP_SCAN_TYPES;
    SetCapability(SDKCap::kPaperSourceFlatbed, true);
    SetCapability(SDKCap::kCameraTypeRear, true);
  }
};

TEST_F(Streams, TheBacksFirstImageIsNotOfferedOnTheFlatbed) {
  struct Case {
    const char* what;
    int32_t scanType, lastPaperSource, paperSource;
    std::vector<int32_t> offered;
  } const cases[] = {
      {"feeder, both sides", 4, 1, 1, {0, 1}},
      {"front only", 3, 0, 0, {0, 1}},
      {"flatbed scan type", 2, 0, 0, {0}},
      {"flatbed last chosen", 3, 2, 0, {0}},
      // The paper source's stored value is not what counts.
      {"flatbed stored, feeder last chosen", 3, 1, 2, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.m_ScanType = c.scanType;
    ASSERT_EQ(d.m_ScanType.GetValue(), c.scanType);
    d.m_UIPaperSource.SDKTagLongC::SetLong(0, c.paperSource);
    d.m_UIPaperSource.m_iLastValue = c.lastPaperSource;
    ChoiceSetOwner set = ChoicesOf(d.m_BackStreamPrimary);
    EXPECT_EQ(Longs(set.get()), c.offered);
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
}

TEST_F(Streams, ThePaperSourceLastSetCountsNotItsRead) {
  d.m_ScanType = 3;
  // Set through its own setter; the dialog's choices (no flatbed while the
  // back's first image is on) may then read it as another source.
  SetDialog(true);
  d.m_UIPaperSource.SetLong(0, 2);
  ASSERT_EQ(d.m_UIPaperSource.m_iLastValue, 2);
  EXPECT_EQ(Longs(ChoicesOf(d.m_BackStreamPrimary).get()), (std::vector<int32_t>{0}));
  d.m_UIPaperSource.SetLong(0, 1);
  EXPECT_EQ(Longs(ChoicesOf(d.m_BackStreamPrimary).get()), (std::vector<int32_t>{0, 1}));
}

TEST_F(Streams, AStoredBackImageReadsOffOnTheFlatbed) {
  d.m_ScanType = 3;
  d.m_UIPaperSource.m_iLastValue = 1;
  d.m_BackStreamPrimary.SDKTagLongC::SetLong(0, 1);
  ASSERT_EQ(d.m_BackStreamPrimary.GetValue(), 1);
  d.m_ScanType = 2;
  ASSERT_EQ(d.m_ScanType.GetValue(), 2);
  EXPECT_EQ(d.m_BackStreamPrimary.GetValue(), 0);
}

TEST_F(Streams, TheListNamesTheFourImagesAndTheirTags) {
  // Whatever the scanner reports.
  SetCapabilities(0);
  ChoiceSetOwner set = ChoicesOf(d.m_StreamList);
  ASSERT_EQ(set->GetCount(), 4);
  const char* const names[] = {"Front Image #1", "Front Image #2", "Back Image #1", "Back Image #2"};
  const char* const tags[] = {"FrontStreamPrimary", "FrontStreamSecondary", "BackStreamPrimary",
                              "BackStreamSecondary"};
  const int32_t windows[] = {1, 2, -1, -2};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(set->GetAscii(i), names[i]);
    intptr_t second = 0;
    EXPECT_EQ(set->FindAscii(names[i], &second), windows[i]);
    ASSERT_NE(second, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(second), tags[i]);
    // The name is the stream tag's own.
    EXPECT_EQ(d.GetTagByName(tags[i]), d.GetTagByName(reinterpret_cast<const char*>(second)));
  }
  EXPECT_STREQ(set->GetAsciiDefault(), "Front Image #1");
  intptr_t second = 1;
  EXPECT_EQ(set->FindAscii("Back Image #3", &second), 0);
  EXPECT_EQ(second, 0);
}

// --- Setting the streams -------------------------------------------------------------------

class StreamWrites : public Streams {
 protected:
  void SetUp() override {
    Streams::SetUp();
    // The advanced dialog, which offers every scan type.
    d.m_UseProperties = 1;
    ASSERT_EQ(d.m_UseProperties.GetValue(), 1);
  }
  // The four switches as stored (no dialog: nothing else changes), then
  // the scan type and the paper source (through its setter, which keeps
  // it as the last chosen).
  void Prepare(int32_t frontPrimary, int32_t frontSecondary, int32_t backPrimary, int32_t backSecondary,
               int32_t scanType, int32_t paper) {
    SetDialog(false);
    d.m_UIPaperSource = paper;
    d.m_FrontStreamPrimary.SetLong(0, frontPrimary);
    d.m_FrontStreamSecondary.SetLong(0, frontSecondary);
    d.m_BackStreamPrimary.SetLong(0, backPrimary);
    d.m_BackStreamSecondary.SetLong(0, backSecondary);
    d.m_ScanType = scanType;
    ASSERT_EQ(d.m_ScanType.GetValue(), scanType);
  }
};

TEST_F(StreamWrites, ASideKeepsAtLeastOneWindow) {
  SetCapability(SDKCap::kPaperSourceFlatbed, false);
  Prepare(0, 0, 0, 0, 3, 1);
  SetDialog(true);
  d.m_FrontStreamPrimary.SetLong(0, 1);
  EXPECT_EQ(d.m_WindowCountFront.UserGetLong(0), 1);
  d.m_FrontStreamSecondary.SetLong(0, 1);
  ASSERT_EQ(d.m_FrontStreamSecondary.UserGetLong(0), 1);
  EXPECT_EQ(d.m_WindowCountFront.UserGetLong(0), 2);
  // Both off (a back image on, so that the front may go): 1, not 0.
  d.m_BackStreamPrimary.SetLong(0, 1);
  ASSERT_EQ(d.m_FrontStreamPrimary.GetValue(), 1);
  d.m_FrontStreamSecondary.SetLong(0, 0);
  EXPECT_EQ(d.m_WindowCountFront.UserGetLong(0), 1);
  d.m_WindowCountFront = 2;
  d.m_FrontStreamPrimary.SetLong(0, 0);
  ASSERT_EQ(d.m_FrontStreamPrimary.GetValue(), 0);
  EXPECT_EQ(d.m_WindowCountFront.UserGetLong(0), 1);
  // The back the same way: its second image on gives two windows.
  d.m_BackStreamSecondary.SetLong(0, 1);
  ASSERT_EQ(d.m_BackStreamSecondary.UserGetLong(0), 1);
  EXPECT_EQ(d.m_WindowCountBack.UserGetLong(0), 2);
  d.m_BackStreamPrimary.SetLong(0, 0);
  EXPECT_EQ(d.m_WindowCountBack.UserGetLong(0), 1);
}

TEST_F(StreamWrites, TheScanTypeFollowsTheStreamsInADialog) {
  enum Switch { kFront, kFrontSecond, kBack, kBackSecond };
  struct Case {
    const char* what;
    bool flatbed;
    int32_t paper;  // the paper source set before
    int32_t before;  // the scan type before
    int32_t front, back;  // the first stream of each side, stored before
    Switch set;  // the switch then set through its setter
    int32_t value;
    int32_t scanType;  // what ScanType reads after
  } const cases[] = {
      {"no flatbed, front only", false, 1, 0, 0, 0, kFront, 1, 3},
      {"no flatbed, front's second image", false, 1, 6, 1, 0, kFrontSecond, 1, 3},
      {"no flatbed, back only", false, 1, 0, 0, 0, kBack, 1, 6},
      {"no flatbed, both", false, 1, 0, 1, 0, kBack, 1, 4},
      {"no flatbed, back only after simplex", false, 1, 3, 0, 0, kBack, 1, 4},
      {"no flatbed, back's second image after simplex", false, 1, 3, 0, 1, kBackSecond, 1, 4},
      {"no flatbed, the back off again", false, 1, 4, 1, 1, kBack, 0, 3},
      {"flatbed chosen, front", true, 2, 4, 0, 0, kFront, 1, 2},
      {"flatbed chosen, back", true, 2, 3, 1, 0, kBack, 1, 2},
      {"flatbed chosen, front's second image", true, 2, 0, 1, 0, kFrontSecond, 1, 2},
      {"feeder chosen, front only", true, 1, 0, 0, 0, kFront, 1, 3},
      {"feeder chosen, both", true, 1, 0, 1, 0, kBack, 1, 4},
      {"automatic, front only", true, 0, 3, 0, 0, kFront, 1, 0},
      {"automatic, both", true, 0, 3, 1, 0, kBack, 1, 4},
      // The front off: the dialog offers the feeder alone, so the paper
      // source reads as the feeder.
      {"automatic, then the front off", true, 0, 0, 1, 1, kFront, 0, 6},
      {"automatic, then the front off after simplex", true, 0, 3, 1, 1, kFront, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCapability(SDKCap::kPaperSourceFlatbed, c.flatbed);
    Prepare(c.front, 0, c.back, c.set == kBackSecond ? 1 : 0, c.before, c.paper);
    if (HasFatalFailure()) return;
    SetDialog(true);
    SDKTagBaseC* tags[] = {&d.m_FrontStreamPrimary, &d.m_FrontStreamSecondary, &d.m_BackStreamPrimary,
                           &d.m_BackStreamSecondary};
    tags[c.set]->SetLong(0, c.value);
    ASSERT_EQ(tags[c.set]->UserGetLong(0), c.value);
    EXPECT_EQ(d.m_ScanType.GetValue(), c.scanType);
    // Every element of ScanType's cell.
    for (int32_t i = 0; i < d.m_ScanType.GetLength(); ++i) EXPECT_EQ(d.m_ScanType.UserGetLong(i), c.scanType);
  }
}

// While the driver sets its tags (defaults, window copies) the paper source
// reads as stored: then, with the flatbed and automatic, a back-only
// selection gives both sides after automatic and the back otherwise.
TEST_F(StreamWrites, BackOnlyWithTheAutomaticSourceAsStored) {
  struct Case {
    int32_t before, scanType;
  } const cases[] = {{0, 4}, {3, 6}, {6, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Prepare(0, 0, 0, 0, c.before, 0);
    SetDialog(true);
    SDKBypassScopeC bypass(&d);
    d.m_BackStreamPrimary.SetLong(0, 1);
    ASSERT_EQ(d.m_UIPaperSource.GetValue(), 0);
    EXPECT_EQ(d.m_ScanType.GetValue(), c.scanType);
  }
}

TEST_F(StreamWrites, EveryStreamOffReadsAsTheFrontOn) {
  // The front's first image is offered alone while both back images are
  // off, so no selection leaves every stream off: switching the last one
  // off reads as the front alone.
  SetCapability(SDKCap::kPaperSourceFlatbed, false);
  Prepare(0, 0, 1, 0, 6, 1);
  SetDialog(true);
  d.m_BackStreamPrimary.SetLong(0, 0);
  EXPECT_EQ(d.m_FrontStreamPrimary.GetValue(), 1);
  EXPECT_EQ(d.m_ScanType.GetValue(), 3);
  EXPECT_EQ(d.m_WindowCountBack.UserGetLong(0), 1);
}

TEST_F(StreamWrites, OutsideADialogOnlyTheSwitchIsStored) {
  SetCapability(SDKCap::kPaperSourceFlatbed, false);
  Prepare(1, 0, 0, 0, 0, 1);
  d.m_WindowCountFront = 1;
  d.m_WindowCountBack = 1;
  d.m_FrontStreamSecondary.SetLong(0, 1);
  EXPECT_EQ(d.m_FrontStreamSecondary.UserGetLong(0), 1);
  EXPECT_EQ(d.m_FrontStreamSecondary.m_iLastValue, 1);
  EXPECT_EQ(d.m_WindowCountFront.UserGetLong(0), 1);
  EXPECT_EQ(d.m_ScanType.GetValue(), 0);
  d.m_BackStreamPrimary.SetLong(0, 1);
  EXPECT_EQ(d.m_BackStreamPrimary.m_iLastValue, 1);
  EXPECT_EQ(d.m_WindowCountBack.UserGetLong(0), 1);
  EXPECT_EQ(d.m_ScanType.GetValue(), 0);
  // The scan type's own derivation does nothing outside a dialog either.
  d.UpdateScanTypeFromStreams();
  EXPECT_EQ(d.m_ScanType.GetValue(), 0);
}

// CameraMode applies while no extra image was last set on: the back's first
// image set through its setter keeps it from applying until it is set off
// again through the setter, whatever restores the stored value meanwhile.
TEST_F(StreamWrites, TheBacksFirstImageKeepsTheCameraModeFromApplying) {
  SetCapability(SDKCap::kPaperSourceFlatbed, false);
  Prepare(1, 0, 0, 0, 3, 1);
  ASSERT_TRUE(d.m_CameraMode.IsApplicable());
  SetDialog(true);
  d.m_BackStreamPrimary.SetLong(0, 1);
  EXPECT_FALSE(d.m_CameraMode.IsApplicable());
  d.m_BackStreamPrimary.SDKTagLongC::SetLong(0, 0);
  EXPECT_FALSE(d.m_CameraMode.IsApplicable()) << "restored past the setter";
  d.m_BackStreamPrimary.SetLong(0, 0);
  EXPECT_TRUE(d.m_CameraMode.IsApplicable());
  // Outside a dialog the setter keeps the value all the same.
  SetDialog(false);
  d.m_BackStreamPrimary.SetLong(0, 1);
  EXPECT_FALSE(d.m_CameraMode.IsApplicable());
}

// --- Selecting the stream shown ----------------------------------------------------------------

class StreamSelection : public Streams {
 protected:
  // Every element of Window's cell.
  void ExpectWindow(int32_t window) {
    ASSERT_GE(d.m_Window.GetLength(), 1);
    for (int32_t i = 0; i < d.m_Window.GetLength(); ++i) EXPECT_EQ(d.m_Window.UserGetLong(i), window) << i;
  }
};

TEST_F(StreamSelection, ANameSelectsItsImagesWindow) {
  SetDialog(true);
  const struct {
    const char* name;
    int32_t window;
  } cases[] = {{"Back Image #2", -2}, {"Front Image #2", 2}, {"Back Image #1", -1}, {"Front Image #1", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.m_StreamList = c.name;
    EXPECT_STREQ(d.m_StreamList.UserGetAscii(), c.name);
    ExpectWindow(c.window);
  }
}

TEST_F(StreamSelection, ATranslatedNameSelectsToo) {
  ASSERT_EQ(SetTranslations({{"Back Image #2", "Rückseite Bild 2"}}), 0);
  ASSERT_STREQ(SDKLocalisedText("Back Image #2", &d), "Rückseite Bild 2");
  SetDialog(true);
  d.m_Window = 1;
  d.m_StreamList = "Rückseite Bild 2";
  EXPECT_STREQ(d.m_StreamList.UserGetAscii(), "Rückseite Bild 2");
  ExpectWindow(-2);
  // The English name still selects it with the translation loaded.
  d.m_Window = 1;
  d.m_StreamList = "Back Image #2";
  ExpectWindow(-2);
}

TEST_F(StreamSelection, OtherTextsAreStoredAlone) {
  const struct {
    const char* what;
    bool dialog;
    const char* text;
  } cases[] = {
      {"no such image", true, "Back Image #3"},
      {"a name cut short", true, "Back Image #"},
      {"case differs", true, "back image #2"},
      {"empty", true, ""},
      {"outside a dialog", false, "Back Image #2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetDialog(false);
    d.m_Window = 2;
    SetDialog(c.dialog);
    d.m_StreamList = c.text;
    EXPECT_STREQ(d.m_StreamList.UserGetAscii(), c.text);
    ExpectWindow(2);
  }
}

}  // namespace
