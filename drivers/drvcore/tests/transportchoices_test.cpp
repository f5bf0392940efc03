// The choices of the paper source, the scan type, the property mode and the platen length, and of the transport: feeding, carrier sheets, stacking,
// the elevator, the time-out response and the thinning amount; their texts.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "closeclock.h"
#include "sdklib/tagcell.h"
#include "tagfixture.h"

namespace {

// Checks which values the settings tags offer, which default they name and which text goes with a
// value. A test first shapes the state that the tags read, meaning the scanner's capability bits,
// stored values, and the dialog, bypass and started flags, and then asks for the offered set and
// compares it whole. The fixture's driver d carries that state through a test, so a loop over
// cases must set or put back whatever its next case depends on. The platen length stays with a
// driver object once found, so those tests start and end drivers of their own instead of using d.
class TransportChoices : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // A scanner that reports nothing; each test adds what it needs.
    SetCapabilities(0);
  }
  // Replaces the whole capability record instead of adding to it, so a case in a loop does not
  // inherit bits from the case before. An empty list gives a scanner that reports nothing.
  void Caps(const std::vector<SDKCapBitC>& caps) {
    SetCapabilities(0);
    for (const SDKCapBitC& cap : caps) SetCapability(cap, true);
  }
  // A value stored past the tag's checks.
  void Store(SDKTagBaseC& tag, int32_t value) {
    // The bypass lasts only until Store returns, so later reads go through the tag's normal rules
    // again. A stored value can therefore still read back as something else, which is why the
    // tests assert GetValue after storing.
    SDKBypassScopeC bypass(&d);
    tag.SetLong(0, value);
  }
  // The text is asked for by position in the offered set, not by value: for the choices 0, 100 and
  // 250 the loop passes 0, 1 and 2. The result therefore follows the offered order and changes
  // with whatever narrows the list.
  template <class Tag>
  static std::vector<std::string> Texts(Tag& tag) {
    ChoiceSetOwner set(tag.GetChoice());
    std::vector<std::string> texts;
    for (int32_t i = 0; i < set->GetCount(); ++i) texts.emplace_back(tag.GetChoiceText(i, 0));
    return texts;
  }
  // The resolutions of a scanner of the series, offered from now on.
  static void UseResolutions(SDK_DRIVERC& driver) {
    // Both steps belong together: the new list alone would leave the X resolution's table with
    // entries from before. Set a resolution only after this call, and pick one from this list.
    driver.m_Resolutions = {100, 150, 200, 240, 300, 400, 600};
    driver.m_XResolution.m_Table.clear();
  }
};

// --- Paper source -------------------------------------------------------------------------------

TEST_F(TransportChoices, PaperSourceByFlatbedDialogAndStreams) {
  SetCapability(SDKCap::kCroppingLongPaper, true);
  // A rear camera, with which the back's first stream applies.
  SetCapability(SDKCap::kCameraTypeRear, true);
  struct Case {
    const char* what;
    bool flatbed, dialog, bypass;
    int32_t front, merge, cropping, back;  // the front's first stream may be off only with a back one
    Offered offered;
  } const cases[] = {
      {"no flatbed", false, false, false, 1, 0, 2, 0, {{1}, 1}},
      {"no flatbed, in a dialog", false, true, false, 1, 0, 2, 0, {{1}, 1}},
      {"no dialog", true, false, false, 0, 1, 6, 1, {{0, 1, 2}, 0}},
      {"dialog", true, true, false, 1, 0, 2, 0, {{0, 1, 2}, 0}},
      {"dialog, front stream off", true, true, false, 0, 0, 2, 1, {{1}, 1}},
      {"dialog, merged images", true, true, false, 1, 2, 2, 0, {{1}, 1}},
      {"dialog, continuous cropping", true, true, false, 1, 0, 6, 0, {{1}, 1}},
      {"dialog, back stream on", true, true, false, 1, 0, 2, 1, {{0, 1}, 0}},
      {"dialog under bypass", true, true, true, 0, 1, 6, 1, {{0, 1, 2}, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCapability(SDKCap::kPaperSourceFlatbed, c.flatbed);
    // The four values are stored and asserted while dialog and bypass are off, because either of
    // them changes what the tags offer and could spoil the preconditions of the case.
    Store(d.m_BackStreamPrimary, c.back);
    Store(d.m_FrontStreamPrimary, c.front);
    Store(d.m_ImageMerge, c.merge);
    Store(d.m_Cropping, c.cropping);
    ASSERT_EQ(d.m_FrontStreamPrimary.GetValue(), c.front);
    ASSERT_EQ(d.m_ImageMerge.GetValue(), c.merge);
    ASSERT_EQ(d.m_Cropping.GetValue(), c.cropping);
    ASSERT_EQ(d.m_BackStreamPrimary.GetValue(), c.back);
    SetDialog(c.dialog);
    SetBypass(c.bypass);
    // Only the dialog makes the other settings count. In it, a front stream that is off, merged
    // images or cropping 6 each leave the feeder alone, {1}, while a back stream that is on
    // removes just the flatbed, giving {0, 1}. Under bypass the same settings narrow nothing.
    EXPECT_EQ(Of(d.m_UIPaperSource), c.offered);
    // Put back here so that the asserts of the next case read their values outside the dialog and
    // the bypass.
    SetBypass(false);
    SetDialog(false);
  }
}

TEST_F(TransportChoices, PaperSourceDefaultFromTheSettingEveryCall) {
  SetCapability(SDKCap::kPaperSourceFlatbed, true);
  EXPECT_EQ(Of(d.m_UIPaperSource).defaultValue, 0) << "without the setting";
  // The value 2 falls back to 0 although the flatbed is offered, so a value being in the list is
  // not enough to make it the default. The second "1" at the end shows that an earlier answer is
  // not kept: the default goes from 0 back to 1.
  for (const auto& [setting, expected] : std::vector<std::pair<const char*, int32_t>>{
           {"1", 1}, {"2", 0}, {"-1", 0}, {"0", 0}, {"1", 1}}) {
    ASSERT_TRUE(WriteSetting("drvcore", "PaperSource.Default", setting));
    EXPECT_EQ(Of(d.m_UIPaperSource).defaultValue, expected) << setting;
  }
}

TEST_F(TransportChoices, PaperSourceTexts) {
  // An offering with a fixed list lets the text lookup be tried for values the tag itself would
  // not offer here, such as 3 and -1.
  OfferingC<SDK_DRIVERC::UIPaperSourceC> every(&d, {0, 1, 2, 3, -1});
  SetCapability(SDKCap::kPaperSourceFlatbed, true);
  EXPECT_EQ(Texts(every), (std::vector<std::string>{"Automatic", "ADF", "Flatbed", "Unknown", "Unknown"}));
  SetCapability(SDKCap::kPaperSourceFlatbed, false);
  // Without a flatbed there is nothing to choose between, so 0 reads "ADF" instead of "Automatic".
  // The text of 2 does not depend on the capability.
  EXPECT_EQ(Texts(every), (std::vector<std::string>{"ADF", "ADF", "Flatbed", "Unknown", "Unknown"}));
  EXPECT_EQ(Texts(d.m_UIPaperSource), (std::vector<std::string>{"ADF"}));
}

// The paper source keeps the value last written to it, which the stream
// rules read: the flatbed chosen stays the last value even when the read
// answers the feeder once the flatbed is gone.
TEST_F(TransportChoices, PaperSourceKeepsTheLastValueWritten) {
  SetCapability(SDKCap::kPaperSourceFlatbed, true);
  d.m_UIPaperSource.SetLong(0, 2);
  EXPECT_EQ(d.m_UIPaperSource.m_iLastValue, 2);
  EXPECT_EQ(d.m_UIPaperSource.GetValue(), 2);
  SetCapability(SDKCap::kPaperSourceFlatbed, false);
  EXPECT_EQ(Of(d.m_UIPaperSource), (Offered{{1}, 1}));
  // The read and the last value part here: the read follows the offered list, now {1}, while
  // m_iLastValue still holds the 2 that was written. Code that needs the value in effect must not
  // take it from m_iLastValue.
  EXPECT_NE(d.m_UIPaperSource.GetValue(), 2);
  EXPECT_EQ(d.m_UIPaperSource.m_iLastValue, 2);
  // The back's first stream reads the last value: with the flatbed last
  // chosen it offers the back off only.
  EXPECT_EQ(Of(d.m_BackStreamPrimary).values, (std::vector<int32_t>{0}));
  SetCapability(SDKCap::kPaperSourceFlatbed, true);
  d.m_UIPaperSource.SetLong(0, 1);
  // A new write does move the last value, so the 2 above was kept for want of a write and is not
  // fixed for good.
  EXPECT_EQ(d.m_UIPaperSource.m_iLastValue, 1);
}

// --- Scan type ------------------------------------------------------------------------------------

TEST_F(TransportChoices, ScanTypesByModeCroppingFlatbedAndCamera) {
  SetSimplifiedUI(true);  // UseProperties applies
  SetCapability(SDKCap::kCroppingLongPaper, true);
  struct Case {
    const char* what;
    bool dialog;
    int32_t useProperties, cropping;
    bool flatbed, rear;
    // The first two rows show that basic mode in a dialog ignores the flatbed, and that cropping 6
    // does not take away 0 there. In advanced mode cropping 6 drops both 0 and 2, so the default
    // moves to 3. Outside a dialog the mode does not matter: useProperties 0 still gives the full
    // list.
    Offered offered;
    std::vector<std::string> texts;
  } const cases[] = {
      {"basic, no rear camera", true, 0, 2, true, false, {{0}, 0}, {"Front"}},
      {"basic, rear camera", true, 0, 6, true, true, {{0, 4}, 0}, {"Front", "Front and Back"}},
      {"advanced, continuous, duplex flatbed", true, 1, 6, true, true, {{3, 4, 6}, 3},
       {"Simplex", "Duplex", "Back Only"}},
      {"no dialog, flatbed and rear camera", false, 0, 2, true, true, {{0, 2, 3, 4, 6}, 0},
       {"Automatic", "Flatbed", "Simplex", "Duplex", "Back Only"}},
      {"no dialog, feeder, front only", false, 1, 2, false, false, {{0, 3}, 0}, {"Automatic", "Simplex"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCapability(SDKCap::kPaperSourceFlatbed, c.flatbed);
    SetCapability(SDKCap::kCameraTypeRear, c.rear);
    Store(d.m_UseProperties, c.useProperties);
    Store(d.m_Cropping, c.cropping);
    ASSERT_EQ(d.m_UseProperties.GetValue(), c.useProperties);
    ASSERT_EQ(d.m_Cropping.GetValue(), c.cropping);
    SetDialog(c.dialog);
    EXPECT_EQ(Of(d.m_ScanType), c.offered);
    // Read while the dialog is still on, since the texts depend on the mode as well as the list: 0
    // is "Front" and 4 is "Front and Back" in basic mode, but "Automatic" and "Duplex" elsewhere.
    EXPECT_EQ(Texts(d.m_ScanType), c.texts);
    SetDialog(false);
  }
}

TEST_F(TransportChoices, ScanTypesWithoutTextsAreSpelledAsCallersCompareThem) {
  OfferingC<SDK_DRIVERC::ScanTypeC> other(&d, {1, 5, 7, -1});
  // The text is compared letter for letter and callers rely on it, so a change of spelling in the
  // driver breaks them as well as this test. The parentheses build four copies of the text, one
  // for each offered value.
  EXPECT_EQ(Texts(other), (std::vector<std::string>(4, "unkown value")));
}

// --- Property mode --------------------------------------------------------------------------------

// The default is the mode of configsettings.xml's basic flag.
TEST_F(TransportChoices, UsePropertiesDefaultsToTheStoredMode) {
  SetSimplifiedUI(true);  // UseProperties applies
  // The flag and the value run opposite ways: basic 1 gives default 0, the basic properties, and
  // basic 0 gives default 1, the advanced ones.
  for (const auto& [basic, defaultValue] : {std::pair<uint8_t, int32_t>{1, 0}, {0, 1}}) {
    // The cast makes the trace print a number, as a uint8_t would be streamed as a character.
    SCOPED_TRACE(static_cast<int>(basic));
    d.GetConfigSettings().basic = basic;
    EXPECT_EQ(Of(d.m_UseProperties), (Offered{{0, 1}, defaultValue}));
  }
  EXPECT_EQ(Texts(d.m_UseProperties), (std::vector<std::string>{"Use Basic Properties", "Use Advanced Properties"}));
  OfferingC<SDK_DRIVERC::UsePropertiesC> other(&d, {2, -1});
  EXPECT_EQ(Texts(other), (std::vector<std::string>(2, "unknown value")));
}

// --- Platen length --------------------------------------------------------------------------------

TEST_F(TransportChoices, MillimetersToThousandthsThroughSinglePrecision) {
  // The fraction is cut toward zero, not rounded: 180 / 25.4 is 7.0866 inches, which gives 7086,
  // and -25 gives -984 where rounding down would give -985. 254 mm must come out as exactly 10000.
  // The two extremes do not fit in 32 bits after the conversion and stay at the limit instead of
  // wrapping.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},         {25, 984},     {297, 11692},        {420, 16535},
                                               {180, 7086},    {-25, -984},   {1, 39},             {254, 10000},
                                               {INT32_MAX, INT32_MAX},        {INT32_MIN, INT32_MIN}};
  for (const auto& [mm, thousandths] : cases) EXPECT_EQ(MillimetersToThousandths(mm), thousandths) << mm;
}

// The length in pixels at the front's X resolution of the flatbed the
// scanner reports, found on the first call after the start.
TEST_F(TransportChoices, PlatenLengthAfterTheStart) {
  struct Case {
    const char* what;
    std::vector<SDKCapBitC> caps;
    // The results are cut to whole pixels. A3 is 420 mm or 16535 thousandths, and at 200 dpi 16535
    // * 200 / 1000 = 3307. A4 is 297 mm or 11692, and at 300 dpi that is 3507.6, so 3507. In the
    // last row the A3 bit counts for nothing without the flatbed bit.
    int32_t dpi, before, after;
  } const cases[] = {
      {"A3 at 200 dpi", {SDKCap::kPaperSourceFlatbed, SDKCap::kFlatbedTypeA3}, 200, 0, 3307},
      {"A4 at 300 dpi", {SDKCap::kPaperSourceFlatbed}, 300, 0, 3507},
      {"passport at 300 dpi", {SDKCap::kPaperSourceFlatbed, SDKCap::kFlatbedTypePassport}, 300, 0, 2125},
      {"no flatbed", {SDKCap::kFlatbedTypeA3}, 300, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh driver for each case, because a length found in one case would be answered again in
    // the next.
    SDK_DRIVERC driver;
    driver.NewDriver();
    HandOver(driver);
    driver.StartDriver();
    // The start may have left flatbed bits in the record, so all three are cleared before the bits
    // of the case are set.
    for (const SDKCapBitC& cap : {SDKCap::kPaperSourceFlatbed, SDKCap::kFlatbedTypeA3, SDKCap::kFlatbedTypePassport})
      driver._capabilitydata[cap.word] &= ~(1u << cap.bit);
    for (const SDKCapBitC& cap : c.caps) driver._capabilitydata[cap.word] |= 1u << cap.bit;
    UseResolutions(driver);
    driver.m_XResolution.Cell(1).SetRational(c.dpi, 1);
    ASSERT_TRUE(driver.m_XResolution.Cell(1).GetRational().Same(SDKRatC(c.dpi, 1)));
    // Turned off by hand to see the answer before the start. The 0 given here must not be kept as
    // the found length, or the second read below would repeat it.
    driver.m_bStarted = false;
    EXPECT_EQ(Of(driver.m_PlatenLength), (Offered{{c.before}, c.before}));
    driver.m_bStarted = true;
    EXPECT_EQ(Of(driver.m_PlatenLength), (Offered{{c.after}, c.after}));
    CloseClock clock;  // the close's pause passes at once
    driver.EndDriver();
  }
}

// Each driver object keeps the length of its own scanner's flatbed, once
// found, whatever the record says later.
TEST_F(TransportChoices, EachDriverReportsItsOwnPlaten) {
  auto open = [](SDK_DRIVERC& driver, bool a3) {
    driver.NewDriver();
    HandOver(driver);
    driver.StartDriver();
    driver._capabilitydata[SDKCap::kPaperSourceFlatbed.word] |= 1u << SDKCap::kPaperSourceFlatbed.bit;
    if (a3)
      driver._capabilitydata[SDKCap::kFlatbedTypeA3.word] |= 1u << SDKCap::kFlatbedTypeA3.bit;
    else
      driver._capabilitydata[SDKCap::kFlatbedTypeA3.word] &= ~(1u << SDKCap::kFlatbedTypeA3.bit);
    driver._capabilitydata[SDKCap::kFlatbedTypePassport.word] &= ~(1u << SDKCap::kFlatbedTypePassport.bit);
    UseResolutions(driver);
    driver.m_XResolution.Cell(1).SetRational(300, 1);
  };
  // Both drivers are alive together, so a length shared between objects would show when a3 is read
  // again after a4 has found its own.
  SDK_DRIVERC a3, a4;
  open(a3, true);
  ASSERT_TRUE(a3.m_XResolution.Cell(1).GetRational().Same(SDKRatC(300, 1)));
  // 16535 thousandths at 300 dpi is 4960.5, cut to 4960.
  EXPECT_EQ(Of(a3.m_PlatenLength).values, std::vector<int32_t>{4960});
  open(a4, false);
  EXPECT_EQ(Of(a4.m_PlatenLength).values, std::vector<int32_t>{3507});
  EXPECT_EQ(Of(a3.m_PlatenLength).values, std::vector<int32_t>{4960});
  // Found once: the A3 driver keeps its length.
  a3._capabilitydata[SDKCap::kFlatbedTypeA3.word] &= ~(1u << SDKCap::kFlatbedTypeA3.bit);
  EXPECT_EQ(Of(a3.m_PlatenLength).values, std::vector<int32_t>{4960});
  CloseClock clock;  // the closes' pauses pass at once
  a4.EndDriver();
  a3.EndDriver();
}

// --- Transport lists ------------------------------------------------------------------------------

TEST_F(TransportChoices, ListsOfWhatTheScannerReports) {
  struct Case {
    const char* what;
    // A reference to the base class lets one table hold tags of different types. The tags belong
    // to d, so they see the capabilities set later in the loop.
    SDKTagBaseC& tag;
    std::vector<SDKCapBitC> caps;
    // The page default is not simply the largest capacity: 100 with 250 gives 100, 250 alone gives
    // 0, and 250 with 300 gives 300. The time-out response has no fixed first choice: with nothing
    // reported its list is empty, and with {1, 2} its default is still 0, which is not in the
    // list.
    Offered offered;
  } const cases[] = {
      {"active feed, nothing", d.m_ActiveFeed, {}, {{0}, 0}},
      // Without gentle feeding the active feed does not apply: its
      // disabled choice alone.
      {"active feed, normal", d.m_ActiveFeed, {SDKCap::kAdfActiveFeedNormal}, {{0}, 0}},
      {"active feed, both", d.m_ActiveFeed, {SDKCap::kAdfActiveFeedNormal, SDKCap::kAdfActiveFeedGentle},
       {{0, 1, 2}, 0}},
      {"carrier sheet, nothing", d.m_CarrierSheet, {}, {{0}, 0}},
      {"carrier sheet, every kind", d.m_CarrierSheet,
       {SDKCap::kSleeveDocumentFolded, SDKCap::kSleeveDocumentTwoSided, SDKCap::kSleeveDocumentOneSidedRear,
        SDKCap::kSleeveDocumentOneSidedFront},
       {{0, 1, 2, 3, 4}, 0}},
      {"carrier sheet, folded", d.m_CarrierSheet, {SDKCap::kSleeveDocumentFolded}, {{0, 4}, 0}},
      {"handling, nothing", d.m_DocumentHandling, {}, {{0}, 0}},
      {"handling, every kind", d.m_DocumentHandling,
       {SDKCap::kAdfHandlingThin, SDKCap::kAdfHandlingThick, SDKCap::kAdfHandlingFragile,
        SDKCap::kAdfHandlingSpecial, SDKCap::kAdfHandlingStackingBest, SDKCap::kAdfHandlingStackingImproved},
       {{0, 1, 2, 3, 4, 5, 6}, 0}},
      // Fragile comes after special, whatever their bits.
      {"handling, fragile and thin", d.m_DocumentHandling, {SDKCap::kAdfHandlingThin, SDKCap::kAdfHandlingFragile},
       {{0, 4, 6}, 0}},
      {"pages, nothing", d.m_MaxPages, {}, {{0}, 0}},
      {"pages, 100 and 250", d.m_MaxPages, {SDKCap::kPaperSourceElevator100, SDKCap::kPaperSourceElevator250},
       {{0, 100, 250}, 100}},
      {"pages, every elevator", d.m_MaxPages,
       {SDKCap::kPaperSourceElevator750, SDKCap::kPaperSourceElevator500, SDKCap::kPaperSourceElevator300,
        SDKCap::kPaperSourceElevator250, SDKCap::kPaperSourceElevator100},
       {{0, 100, 250, 300, 500, 750}, 750}},
      {"pages, 250 alone", d.m_MaxPages, {SDKCap::kPaperSourceElevator250}, {{0, 250}, 0}},
      {"pages, 300 and 250", d.m_MaxPages, {SDKCap::kPaperSourceElevator300, SDKCap::kPaperSourceElevator250},
       {{0, 250, 300}, 300}},
      {"response, nothing", d.m_TransportTimeoutResponse, {}, {{}, 0}},
      {"response, stop feeder and wait", d.m_TransportTimeoutResponse,
       {SDKCap::kAdfTimeoutResponseWaitForPaper, SDKCap::kAdfTimeoutResponseStopFeeder}, {{1, 2}, 0}},
      {"response, every one", d.m_TransportTimeoutResponse,
       {SDKCap::kAdfTimeoutResponseWaitForPaper, SDKCap::kAdfTimeoutResponseStopFeeder,
        SDKCap::kAdfTimeoutResponseEndOfJob},
       {{0, 1, 2}, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Caps(c.caps);
    EXPECT_EQ(Of(c.tag), c.offered);
  }
}

TEST_F(TransportChoices, TransportTexts) {
  OfferingC<SDK_DRIVERC::ActiveFeedC> feed(&d, {0, 1, 2, 5});
  EXPECT_EQ(Texts(feed), (std::vector<std::string>{"None", "Gentle", "Normal", "unknown value"}));
  OfferingC<SDK_DRIVERC::CarrierSheetC> sheet(&d, {0, 1, 2, 3, 4, 5});
  EXPECT_EQ(Texts(sheet), (std::vector<std::string>{"None", "One Sided - Front", "One Sided - Back", "Two Sided",
                                                    "Folded", "Invalid Value"}));
  OfferingC<SDK_DRIVERC::DocumentHandlingC> handling(&d, {0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(Texts(handling), (std::vector<std::string>{"Normal", "Improved Stacking", "Best Stacking", "Special",
                                                       "Fragile", "Thick", "Thin", "invalid value"}));
  // The page texts go by the value itself, so 7, which is no known capacity, gets the fallback.
  // The fallbacks differ between the tags in wording and in capitals, and each must match exactly.
  OfferingC<SDK_DRIVERC::MaxPagesC> pages(&d, {0, 100, 250, 300, 500, 750, 7});
  EXPECT_EQ(Texts(pages), (std::vector<std::string>{"Normal", "100 Sheets", "250 Sheets", "300 Sheets", "500 Sheets",
                                                    "750 Sheets", "Invalid value"}));
  // The response is read from the real tag, not a fixed offering, so all three capabilities are
  // needed to get three texts.
  Caps({SDKCap::kAdfTimeoutResponseEndOfJob, SDKCap::kAdfTimeoutResponseStopFeeder,
        SDKCap::kAdfTimeoutResponseWaitForPaper});
  EXPECT_EQ(Texts(d.m_TransportTimeoutResponse),
            (std::vector<std::string>{"Stop Scanning", "Pause Scanning", "Pause Scanning - wait for paper"}));
}

// The translations are closed again after the test (the fixture).
TEST_F(TransportChoices, FallbackTextsLocalisedOrAsTheyAre) {
  // The table also translates the two fallbacks expected to stay in English. Their unchanged texts
  // thus show that the tags do not look them up, not that an entry was absent.
  ASSERT_EQ(SetTranslations({{"unknown value", "unbekannter Wert"},
                             {"unkown value", "unbekannter Wert"},
                             {"Invalid Value", "Ungueltiger Wert"},
                             {"Gentle", "Sanft"},
                             {"Duplex", "Beidseitig"}}),
            0);
  OfferingC<SDK_DRIVERC::ActiveFeedC> feed(&d, {1, 5});
  EXPECT_EQ(Texts(feed), (std::vector<std::string>{"Sanft", "unknown value"}));
  // Unlike the fallbacks of the active feed and the scan type, this one does go through the
  // translations.
  OfferingC<SDK_DRIVERC::CarrierSheetC> sheet(&d, {5});
  EXPECT_EQ(Texts(sheet), (std::vector<std::string>{"Ungueltiger Wert"}));
  OfferingC<SDK_DRIVERC::ScanTypeC> scan(&d, {4, 5});
  EXPECT_EQ(Texts(scan), (std::vector<std::string>{"Beidseitig", "unkown value"}));
}

// The reported range once started, signed and in the order reported;
// -4 to 4 before.
TEST_F(TransportChoices, ThinningRangeOnceStarted) {
  struct Case {
    const char* what;
    bool started;
    // The record holds unsigned words, so -2 is stored as 4294967294 and has to come back as -2
    // when the range is built.
    uint32_t min, max;
    int32_t first, last;
  } const cases[] = {
      {"before the start", false, static_cast<uint32_t>(-2), 3, -4, 4},
      {"reported", true, static_cast<uint32_t>(-2), 3, -2, 3},
      {"reported upside down", true, 5, static_cast<uint32_t>(-1), 5, -1},
  };
  SetBypass(true);  // the range applies to black and white windows only
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCapabilityWord(SDKCap::kThinThickenAmountMinWord, c.min);
    SetCapabilityWord(SDKCap::kThinThickenAmountMaxWord, c.max);
    SetStarted(c.started);
    ChoiceSetOwner set = ChoicesOf(d.m_ThicknessAmount);
    ASSERT_TRUE(set->IsRange());
    // A range reported as 5 to -1 is passed on as it stands, neither swapped nor replaced by -4 to
    // 4, and its step stays 1. Code that walks the range cannot assume that first is below last.
    EXPECT_EQ(set->GetLong(SDK_POS_FIRST), c.first);
    EXPECT_EQ(set->GetLong(SDK_POS_LAST), c.last);
    EXPECT_EQ(set->GetLong(SDK_POS_STEP), 1);
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
  SetStarted(true);
  SetBypass(false);
}

}  // namespace
