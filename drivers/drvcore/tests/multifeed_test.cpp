// Multifeed detection: the responses offered and their texts, the length
// limit's choices and its forms in millimetres and inches, the length
// detection switches, the thickness level, the ultrasonic sensors and the
// ignore zone in the user's unit.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tagfixture.h"
#include "sdklib/tagcell.h"

namespace {

class Multifeed : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    if (HasFatalFailure()) return;
    SetCapabilities(0);
  }
  void Caps(const std::vector<SDKCapBitC>& caps) {
    SetCapabilities(0);
    for (const SDKCapBitC& cap : caps) SetCapability(cap, true);
  }
  // A value stored past the tag's checks (and its own setter's couplings
  // still run, through its raw operation).
  void Store(SDKTagBaseC& tag, int32_t value) {
    SDKBypassScopeC bypass(&d);
    tag.SetLong(0, value);
  }
  template <class Tag>
  static std::vector<std::string> Texts(Tag& tag, int32_t count) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < count; ++i) texts.emplace_back(tag.GetChoiceText(i, 0));
    return texts;
  }
  // The cropping mode of every window (the scanner crops automatically and
  // aggressively), with the letter page.
  void SetCropping(int32_t cropping) {
    SetCapability(SDKCap::kCroppingAutomatic, true);
    SetCapability(SDKCap::kCroppingAggressive, true);
    const int32_t window = d.m_Window.GetValue();
    for (int32_t w : {1, 2, -1, -2}) {
      d.m_Window = w;
      d.m_Cropping = cropping;
      d.m_PageSize = "Letter - 8.5 x 11 in";
    }
    d.m_Window = window;
    ASSERT_EQ(d.m_Cropping.GetValue(), cropping);
  }
  // The least multifeed length the scanner takes (with automatic cropping
  // the least length of all), the longest document it takes and the
  // longest document set.
  void SetLengths(int32_t leastInches, int32_t longestInches) {
    SetCapabilityWord(18, static_cast<uint32_t>(leastInches * 1200));
    SetCapabilityWord(19, 120000);
    SetCapabilityWord(SDKCap::kSheetHeightMaxWord, 120000);
    d.m_LongestDocument = SDKRatC(longestInches, 1);
    ASSERT_TRUE(d.m_LongestDocument.GetValue().Same(SDKRatC(longestInches, 1)));
  }
  // The Y resolution, one of a scanner's of the series.
  void SetYResolution(int32_t dpi) {
    d.m_Resolutions = {100, 150, 200, 240, 300, 400, 600};
    {
      SDKBypassScopeC bypass(&d);
      d.m_YResolution.Cell().SetRational(dpi, 1);
    }
    ASSERT_EQ(d.m_YResolution.GetValue().AsLong(), dpi);
  }
  static std::string Show(SDKRatC r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

};

// --- Responses to a multifeed -----------------------------------------------------------------

TEST_F(Multifeed, ResponsesOfferedInTheirOrderWithStopAsDefault) {
  // The response applies while a detection is on.
  d.m_DFLength = 1;
  ASSERT_EQ(d.m_DFLength.GetValue(), 1);
  using namespace SDKCap;
  struct Case {
    const char* what;
    std::vector<SDKCapBitC> caps;
    Offered offered;
  } const cases[] = {
      {"continue and end of job", {kMultifeedResponseContinue, kMultifeedResponseEndOfJob}, {{0, 1}, 1}},
      {"stop the feeder alone", {kMultifeedResponseStopFeeder}, {{3}, 1}},
      {"none", {}, {{}, 1}},
      {"three",
       {kMultifeedResponseInteractiveHoldPaperAtExit, kMultifeedResponseContinue, kMultifeedResponseStopFeeder},
       {{0, 3, 8}, 1}},
      {"all nine, reported in bit order",
       {kMultifeedResponseEndOfJob, kMultifeedResponseEndOfJobLeavePaper, kMultifeedResponseContinue,
        kMultifeedResponseStopFeeder, kMultifeedResponseStopFeederLeavePaper, kMultifeedResponseEndOfJobGenerateImage,
        kMultifeedResponseEndOfJobHoldPaperAtExit, kMultifeedResponseStopFeederHoldPaperAtExit,
        kMultifeedResponseInteractiveHoldPaperAtExit},
       {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Caps(c.caps);
    EXPECT_EQ(Of(d.m_DFAction), c.offered);
  }
  // While the driver sets its tags in bulk: the first six, whatever the
  // scanner reported, on every call.
  Caps({kMultifeedResponseStopFeeder});
  SetBypass(true);
  for (int call = 0; call < 2; ++call) EXPECT_EQ(Of(d.m_DFAction), (Offered{{0, 1, 2, 3, 4, 5}, 1})) << call;
  SetBypass(false);
  EXPECT_EQ(Of(d.m_DFAction), (Offered{{3}, 1}));
  // A stored response the scanner does not offer reads as the default.
  Store(d.m_DFAction, 5);
  EXPECT_EQ(d.m_DFAction.GetValue(), 1);
}

TEST_F(Multifeed, ResponseAndThicknessTextsByValue) {
  d.m_DFLength = 1;
  using namespace SDKCap;
  Caps({kMultifeedResponseInteractiveHoldPaperAtExit, kMultifeedResponseContinue, kMultifeedResponseStopFeeder});
  EXPECT_STREQ(d.m_DFAction.GetChoiceText(2, 0), "Interactive Multifeed Recovery");
  // Every response's text; a value outside 0 to 8 has the empty text.
  OfferingC<SDK_DRIVERC::DFActionC> all(&d, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1});
  EXPECT_EQ(Texts(all, 11), (std::vector<std::string>{"Continue Scanning", "Stop Scanning",
                                                       "Stop Scanning - generate image(s)",
                                                       "Pause Scanning - generate image(s)",
                                                       "Stop Scanning - leave paper in path",
                                                       "Pause Scanning - leave paper in path",
                                                       "Stop Scanning - leave paper at exit",
                                                       "Pause Scanning - leave paper at exit",
                                                       "Interactive Multifeed Recovery", "", ""}));
  // The thickness levels 0 to 3; position 4 of the range is the value 4.
  EXPECT_EQ(Texts(d.m_QorbDFThickness, 5),
            (std::vector<std::string>{"Off", "Low", "Medium", "High", "Invalid Value"}));
  // Localised by their English texts.
  ASSERT_EQ(SetTranslations({{"Stop Scanning", "Scannen anhalten"}, {"Invalid Value", "Ungueltiger Wert"}}), 0);
  EXPECT_EQ(Texts(all, 2), (std::vector<std::string>{"Continue Scanning", "Scannen anhalten"}));
  OfferingC<SDK_DRIVERC::QorbDFThicknessC> outside(&d, {-1, 7});
  EXPECT_EQ(Texts(outside, 2), (std::vector<std::string>{"Ungueltiger Wert", "Ungueltiger Wert"}));
}

// --- Length limit -----------------------------------------------------------------------------

// With automatic cropping the least length is the scanner's (3 inches
// here); with fixed cropping the page's (a letter page, 11 inches).
TEST_F(Multifeed, LengthLimitChoicesFollowTheLengthMode) {
  SetLengths(3, 40);
  d.m_UIDFLength = 1;  // the feeder page's box: the automatic box applies
  struct Case {
    const char* what;
    int32_t cropping, length, autoSet;
    bool single;
    SDKRatC first, last;
  } const cases[] = {
      {"a set length", 0, 1, 0, false, SDKRatC(381, 5), SDKRatC(1016, 1)},
      {"the length set automatically", 0, 2, 0, true, SDKRatC(381, 5), SDKRatC(381, 5)},
      {"a set length, fixed cropping", 2, 1, 0, false, SDKRatC(1397, 5), SDKRatC(1016, 1)},
      {"the automatic box checked", 2, 1, 1, true, SDKRatC(1397, 5), SDKRatC(1397, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCropping(c.cropping);
    d.m_DFLength = c.length;
    d.m_DFLengthAutoSet = c.autoSet;
    ASSERT_EQ(d.m_DFLength.GetValue(), c.length);
    ASSERT_EQ(d.m_DFLengthAutoSet.GetValue(), c.autoSet);
    ChoiceSetOwner set = ChoicesOf(d.m_DFMaxLenMM);
    EXPECT_EQ(set->IsRange(), !c.single);
    EXPECT_EQ(set->GetCount() == 1, c.single);
    const SDKRatC first = set->GetRational(SDK_POS_FIRST), last = set->GetRational(SDK_POS_LAST);
    EXPECT_TRUE(first.Same(c.first)) << Show(first);
    EXPECT_TRUE(last.Same(c.last)) << Show(last);
    const SDKRatC standard = set->GetRationalDefault(0);
    EXPECT_TRUE(standard.Same(c.single ? c.first : SDKRatC(1397, 5))) << Show(standard);
    if (!c.single) {
      EXPECT_EQ(set->GetRational(SDK_POS_STEP).num, 0) << "any length in between";
    }
  }
}

// With automatic cropping a limit below the least length reads as the
// longest one; otherwise the stored limit, held within the choices.
TEST_F(Multifeed, LengthLimitReadByCropping) {
  SetLengths(3, 40);
  d.m_DFLength = 1;
  struct Case {
    const char* what;
    int32_t cropping;
    SDKRatC stored, reads;
  } const cases[] = {
      {"automatic, below the least", 0, SDKRatC(50, 1), SDKRatC(1016, 1)},
      {"aggressive, below the least", 1, SDKRatC(0, 1), SDKRatC(1016, 1)},
      {"automatic, above the least", 0, SDKRatC(100, 1), SDKRatC(100, 1)},
      {"automatic, past the longest", 0, SDKRatC(2000, 1), SDKRatC(1016, 1)},
      // The least length is then the letter page's 11 inches.
      {"fixed, below the least", 2, SDKRatC(50, 1), SDKRatC(1397, 5)},
      {"fixed, within", 2, SDKRatC(300, 1), SDKRatC(300, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCropping(c.cropping);
    d.m_DFMaxLenMM = c.stored;
    const SDKRatC raw = d.m_DFMaxLenMM.SDKTagRatC::GetRational(0);
    EXPECT_TRUE(raw.Same(c.stored)) << "stored as it is: " << Show(raw);
    const SDKRatC read = d.m_DFMaxLenMM.GetValue();
    EXPECT_TRUE(read.Same(c.reads)) << Show(read);
  }
  // The length set automatically offers the least length alone.
  SetCropping(0);
  d.m_DFLength = 2;
  d.m_DFMaxLenMM = SDKRatC(50, 1);
  EXPECT_TRUE(d.m_DFMaxLenMM.GetValue().Same(SDKRatC(381, 5))) << Show(d.m_DFMaxLenMM.GetValue());
}

TEST_F(Multifeed, TwoThreadsReadingTheLimitBothGetItAdjusted) {
  SetLengths(3, 40);
  d.m_DFLength = 1;
  SetCropping(0);
  d.m_DFMaxLenMM = SDKRatC(50, 1);
  std::atomic<int> ready{0};
  std::atomic<int> unadjusted{0};
  auto read = [&] {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int i = 0; i < 300; ++i)
      if (!d.m_DFMaxLenMM.GetValue().Same(SDKRatC(1016, 1))) ++unadjusted;
  };
  std::thread a(read), b(read);
  a.join();
  b.join();
  EXPECT_EQ(unadjusted.load(), 0);
}

TEST_F(Multifeed, LimitInInchesIsTheLimitInMillimetres) {
  SetLengths(3, 40);
  SetCropping(2);
  d.m_DFLength = 1;
  d.m_DFMaxLenInch = SDKRatC(11, 1);
  EXPECT_TRUE(d.m_DFMaxLenMM.GetValue().Same(SDKRatC(1397, 5))) << Show(d.m_DFMaxLenMM.GetValue());
  EXPECT_TRUE(d.m_DFMaxLenInch.GetValue().Same(SDKRatC(11, 1))) << Show(d.m_DFMaxLenInch.GetValue());
  // Reads follow DFMaxLenMM, whatever the inch tag stored.
  d.m_DFMaxLenMM = SDKRatC(508, 1);
  EXPECT_TRUE(d.m_DFMaxLenInch.GetValue().Same(SDKRatC(20, 1))) << Show(d.m_DFMaxLenInch.GetValue());
  EXPECT_TRUE(d.m_DFMaxLenInch.SDKTagRatC::GetRational(0).Same(SDKRatC(11, 1)));
}

// --- Length detection switches ----------------------------------------------------------------

TEST_F(Multifeed, LengthSwitchesFollowEachOtherByDialogState) {
  struct Step {
    const char* what;
    bool dialog;
    SDKTagLongC* tag;
    int32_t value;
    int32_t length, autoSet, ui;
  } const steps[] = {
      {"detection box on", false, &d.m_UIDFLength, 1, 1, 0, 1},
      {"automatic length", false, &d.m_DFLength, 2, 2, 1, 1},
      {"set length", false, &d.m_DFLength, 1, 1, 0, 1},
      {"automatic length in a dialog", true, &d.m_DFLength, 2, 2, 0, 1},
      {"automatic box in a dialog", true, &d.m_DFLengthAutoSet, 1, 2, 1, 1},
      {"automatic box off in a dialog", true, &d.m_DFLengthAutoSet, 0, 1, 0, 1},
      {"automatic box outside a dialog", false, &d.m_DFLengthAutoSet, 1, 1, 1, 1},
      {"detection box on in a dialog", true, &d.m_UIDFLength, 1, 1, 1, 1},
      {"detection box off", false, &d.m_UIDFLength, 0, 0, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    SetDialog(s.dialog);
    s.tag->SetLongAllElements(s.value);
    EXPECT_EQ(d.m_DFLength.GetValue(), s.length);
    EXPECT_EQ(d.m_DFLengthAutoSet.GetValue(), s.autoSet);
    EXPECT_EQ(d.m_UIDFLength.GetValue(), s.ui);
  }
}

// --- Thickness --------------------------------------------------------------------------------

TEST_F(Multifeed, ThicknessLevelIsAViewOfTheSwitchAndTheSensitivity) {
  struct Step {
    int32_t level;
    int32_t enable, sensitivity, reads;
  } const steps[] = {{2, 1, 2, 2}, {0, 0, 2, 0}, {3, 1, 3, 3}, {1, 1, 1, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.level);
    d.m_QorbDFThickness = s.level;
    EXPECT_EQ(d.m_DFThicknessEnable.GetValue(), s.enable);
    EXPECT_EQ(d.m_UltrasonicSensitivity.UserGetLong(0), s.sensitivity) << "kept while detection is off";
    EXPECT_EQ(d.m_QorbDFThickness.GetValue(), s.reads);
    EXPECT_EQ(d.m_QorbDFThickness.SDKTagLongC::GetLong(0), 0) << "stores nothing of its own";
  }
}

// --- Ultrasonic sensors -----------------------------------------------------------------------

TEST_F(Multifeed, SensorsKeepAtLeastOneActive) {
  d.m_DFThicknessEnable = 1;  // the sensors apply with thickness detection
  ASSERT_EQ(d.m_DFThicknessEnable.GetValue(), 1);
  SetCapabilitiesKnown(true);
  d.m_UltrasonicSensors.Assign(7);
  for (SDKTagLongC* sensor : {static_cast<SDKTagLongC*>(&d.m_UltrasonicSensorLeft),
                              static_cast<SDKTagLongC*>(&d.m_UltrasonicSensorMiddle),
                              static_cast<SDKTagLongC*>(&d.m_UltrasonicSensorRight)})
    sensor->SDKTagLongC::SetLong(0, 1);
  struct Step {
    const char* what;
    SDKTagLongC* tag;
    int32_t value;
    uint32_t mask;
    int32_t stored;  // the switched sensor's own value afterwards
  } const steps[] = {
      {"left off", &d.m_UltrasonicSensorLeft, 0, 3, 0},
      {"middle off", &d.m_UltrasonicSensorMiddle, 0, 1, 0},
      {"the last one off: refused", &d.m_UltrasonicSensorRight, 0, 1, 1},
      {"left on", &d.m_UltrasonicSensorLeft, 1, 5, 1},
      {"right off", &d.m_UltrasonicSensorRight, 0, 4, 0},
      {"middle on", &d.m_UltrasonicSensorMiddle, 1, 6, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.tag->SetLongAllElements(s.value);
    EXPECT_EQ(d.m_UltrasonicSensors.Get(), s.mask);
    EXPECT_EQ(d.m_UltrasonicSensor.GetValue(), static_cast<int32_t>(s.mask));
    EXPECT_EQ(s.tag->UserGetLong(0), s.stored);
  }
  // The mask set whole; the sensors keep their values.
  d.m_UltrasonicSensor = 5;
  EXPECT_EQ(d.m_UltrasonicSensors.Get(), 5u);
  EXPECT_EQ(d.m_UltrasonicSensorLeft.UserGetLong(0), 1);
  EXPECT_EQ(d.m_UltrasonicSensorMiddle.UserGetLong(0), 1);
  EXPECT_EQ(d.m_UltrasonicSensorRight.UserGetLong(0), 0);
}

TEST_F(Multifeed, SensorsBeforeTheCapabilitiesAreKnownAreOnlyStored) {
  d.m_DFThicknessEnable = 1;
  SetCapabilitiesKnown(false);
  d.m_UltrasonicSensors.Assign(7);
  d.m_UltrasonicSensorLeft = 0;
  EXPECT_EQ(d.m_UltrasonicSensorLeft.UserGetLong(0), 0);
  EXPECT_EQ(d.m_UltrasonicSensors.Get(), 7u);
  // Every sensor off: still only stored.
  d.m_UltrasonicSensorMiddle = 0;
  d.m_UltrasonicSensorRight = 0;
  EXPECT_EQ(d.m_UltrasonicSensorRight.UserGetLong(0), 0);
  EXPECT_EQ(d.m_UltrasonicSensors.Get(), 7u);
  EXPECT_EQ(d.m_UltrasonicSensor.UserGetLong(0), 7);
}

// --- Ignore zone ------------------------------------------------------------------------------

TEST_F(Multifeed, IgnoreZoneInInches) {
  d.m_DFThicknessEnable = 1;  // the zone applies with thickness detection
  struct Case {
    SDKRatC inches;
    int32_t stored, zone;
    SDKRatC reads;
  } const cases[] = {
      {SDKRatC(3, 2), 150, 150, SDKRatC(3, 2)},
      {SDKRatC(1, 3), 33, 100, SDKRatC(1, 1)},
      {SDKRatC(7, 1), 700, 700, SDKRatC(7, 1)},
      {SDKRatC(-9, 1), -900, 100, SDKRatC(1, 1)},
      {SDKRatC(9, 1), 900, 700, SDKRatC(7, 1)},
      {SDKRatC(2999, 1000), 299, 299, SDKRatC(299, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.inches));
    d.m_USMXIgnoreZoneInch = c.inches;
    EXPECT_EQ(d.m_USMXIgnoreZone.UserGetLong(0), c.stored);
    EXPECT_EQ(d.m_USMXIgnoreZone.GetValue(), c.zone);
    const SDKRatC read = d.m_USMXIgnoreZoneInch.GetValue();
    EXPECT_EQ(read.num, c.reads.num) << Show(read);
    EXPECT_EQ(read.den, c.reads.den) << Show(read);
    EXPECT_TRUE(d.m_USMXIgnoreZoneInch.SDKTagRatC::GetRational(0).Same(c.inches)) << "its own store";
  }
}

TEST_F(Multifeed, IgnoreZoneShownInTheUsersUnit) {
  d.m_DFThicknessEnable = 1;
  SetYResolution(300);
  struct Case {
    int32_t zone, units;
    const char* text;
  } const cases[] = {
      {150, 1, "1.50 in"}, {150, 2, "3.81 cm"}, {150, 0, "450 pix"},
      // 300 x 133 / 100 = 399.
      {133, 0, "399 pix"}, {700, 1, "7.00 in"}, {100, 2, "2.54 cm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    d.m_USMXIgnoreZone = c.zone;
    d.m_Units = c.units;
    ASSERT_EQ(d.m_Units.GetValue(), c.units);
    EXPECT_STREQ(d.m_USMXIgnoreZoneInch.GetValueText(0, 0), c.text);
  }
  // Pixels truncated at the Y resolution: 150 x 133 / 100 = 199.5.
  SetYResolution(150);
  d.m_USMXIgnoreZone = 133;
  d.m_Units = 0;
  EXPECT_STREQ(d.m_USMXIgnoreZoneInch.GetValueText(0, 0), "199 pix");
  // The format is localised before the number goes in.
  ASSERT_EQ(SetTranslations({{"%.2f in", "%.2f Zoll"}}), 0);
  d.m_Units = 1;
  EXPECT_STREQ(d.m_USMXIgnoreZoneInch.GetValueText(0, 0), "1.33 Zoll");
}

TEST_F(Multifeed, IgnoreZoneTypedInAnyUnit) {
  d.m_DFThicknessEnable = 1;
  SetYResolution(300);
  struct Case {
    const char* text;
    int32_t unitsBefore;
    int32_t units, zone;
  } const cases[] = {
      {"2 cm", 1, 2, 78},       // 200 / 2.54, truncated
      {"1.5 in", 2, 1, 150},    {"3/2\"", 0, 1, 150},  {"450 pix", 1, 0, 150},
      {"4", 1, 1, 400},         {"600", 0, 0, 200},    {"5.08", 2, 2, 200},
      {"1 1/4", 1, 1, 125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    d.m_Units = c.unitsBefore;
    d.m_USMXIgnoreZone = 300;
    d.m_USMXIgnoreZoneInch.SetValueTextAt(0, c.text, 0);
    EXPECT_EQ(d.m_Units.GetValue(), c.units);
    // As stored: a zone below 1 inch reads as 1 inch.
    EXPECT_EQ(d.m_USMXIgnoreZone.UserGetLong(0), c.zone);
  }
  // A text without a number: -4501, the zone kept.
  d.m_USMXIgnoreZone = 300;
  for (const char* bad : {"abc", "", "cm"}) {
    SCOPED_TRACE(bad);
    int32_t code = 0;
    try {
      d.m_USMXIgnoreZoneInch.SetValueTextAt(0, bad, 0);
    } catch (int32_t e) {
      code = e;
    }
    EXPECT_EQ(code, -4501);
    EXPECT_EQ(d.m_USMXIgnoreZone.GetValue(), 300);
  }
}

}  // namespace
