// The choice builders that depend on other settings: ATP, the image
// streams, the batch codes, BrightnessAuto, CameraMode, CharacterSet,
// ColorDropout, EnergySaver, EnhancedSeparation, Feeder, IAControl, the
// counter levels, QorbADFTimeout, QorbBatchCount, ImpCounterResetValue,
// JamAction, LongestDocument, JpegQuantization, the image-logging switches,
// Mode, PatchList, the patch readers, the power-off and transport
// time-outs, the sorting destinations, rule lists and lengths, TogglePatch,
// the image merge, the ultrasonic sensors, Units and XOverScanPixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <filesystem>
#include <functional>
#include <memory>
#include <cstdlib>
#include <iterator>
#include <set>
#include <vector>

#include "drvcore/replies.h"
#include "tagfixture.h"

namespace {

// What a range set reports.
struct RangeOf {
  int32_t first, last, step, count, defaultValue;
  bool operator==(const RangeOf&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RangeOf& r) {
  return out << r.first << ".." << r.last << " step " << r.step << " count " << r.count << " default "
             << r.defaultValue;
}

RangeOf Range(SDKChoiceBaseC* set) {
  return {set->GetLong(SDK_POS_FIRST), set->GetLong(SDK_POS_LAST), set->GetLong(SDK_POS_STEP), set->GetCount(),
          set->GetLongDefault(0)};
}

class DependentChoices : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // Every scan type, so that duplex (4) and back only (6) can be chosen.
    OfferEveryScanType();
  }
  // Stores a value past the rules (bypass raised).
  void Store(SDKTagBaseC& tag, int32_t value) {
    SetBypass(true);
    tag.SetLong(0, value);
    SetBypass(false);
  }
  void StoreText(SDKTagBaseC& tag, const char* text) {
    SetBypass(true);
    tag.SetAscii(text);
    SetBypass(false);
  }
  void AddColour(int32_t id, uint32_t mask, const char* name) {
    const size_t n = std::strlen(name);
    char* text = new char[n + 3]();
    std::memcpy(text, name, n);
    d.AddColorDropoutNode(new ColorDropoutNode{mask, id, text, nullptr});
  }
  std::vector<int32_t> Values(SDKTagBaseC& tag) { return Longs(ChoicesOf(tag).get()); }
  int32_t Default(SDKTagBaseC& tag) { return ChoicesOf(tag)->GetLongDefault(0); }
};

}  // namespace

// --- ACDAmount to ColorBalanceMode -------------------------------------------------------

TEST_F(DependentChoices, ATPFollowsTheDitherNoneExactly) {
  d.m_Dithers = {{"None", 1, 0}, {"none", 2, 0}, {"Diffusion", 3, 0}};
  struct Case {
    const char* dither;
    std::vector<int32_t> values;
  } cases[] = {{"None", {0, 1}}, {"none", {0}}, {"Diffusion", {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dither);
    StoreText(d.m_Dither, c.dither);
    ASSERT_STREQ(d.m_Dither.GetValue(), c.dither);
    ChoiceSetOwner set = ChoicesOf(d.m_ATP);
    EXPECT_EQ(Longs(set.get()), c.values);
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
}

TEST_F(DependentChoices, SecondStreamsReadTheirSideAndPutWindowBack) {
  struct Case {
    const char* what;
    const char* tag;
    int32_t first;      // the side's first stream
    int32_t pageType;   // DetectPageType
    std::vector<int32_t> values;
  } cases[] = {
      {"back, first stream on", "BackStreamSecondary", 1, 0, {0, 1}},
      {"back, first stream off", "BackStreamSecondary", 0, 0, {0}},
      {"back, page-type detection", "BackStreamSecondary", 1, -2, {0}},
      {"front, first stream on", "FrontStreamSecondary", 1, 0, {0, 1}},
      {"front, first stream off", "FrontStreamSecondary", 0, 0, {0}},
      {"front, page-type detection", "FrontStreamSecondary", 1, 1, {0}},
  };
  // The back streams apply with a rear camera.
  SetCapability(SDKCap::kCameraTypeRear, true);
  for (const Case& c : cases) {
    for (int32_t window : {0, 1, -1, 2}) {
      SCOPED_TRACE(std::string(c.what) + ", Window " + std::to_string(window));
      const bool back = std::strcmp(c.tag, "BackStreamSecondary") == 0;
      Store(back ? static_cast<SDKTagBaseC&>(d.m_BackStreamPrimary) : d.m_FrontStreamPrimary, c.first);
      // The detection of the stream's side: the builder selects the side's
      // window, and SideIndex follows it.
      d.m_SideIndex = back ? 1 : 0;
      Store(d.m_DetectPageType, c.pageType);
      Store(d.m_Window, window);
      ChoiceSetOwner set = ChoicesOf(*d.GetTagByName(c.tag));
      EXPECT_EQ(Longs(set.get()), c.values);
      EXPECT_EQ(set->GetLongDefault(0), 0);
      EXPECT_EQ(d.m_Window.GetValue(), window);
    }
  }
}

TEST_F(DependentChoices, BatchCodesFollowTheImageAddressLevels) {
  struct Case {
    bool level1, level2, level3;
    std::vector<int32_t> atStart, level;
  } cases[] = {
      {false, false, false, {0}, {1}},
      {true, false, true, {0, 1, 3}, {1, 3}},
      {true, false, false, {0, 1}, {1}},
      {true, true, true, {0, 1, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level1) + std::to_string(c.level2) + std::to_string(c.level3));
    d.m_IAFormat.m_bLevel1Used = c.level1;
    d.m_IAFormat.m_bLevel2Used = c.level2;
    d.m_IAFormat.m_bLevel3Used = c.level3;
    EXPECT_EQ(Longs(ChoiceSetOwner(d.m_BatchCodeAtStart.BatchCodeAtStartC::GetChoice()).get()), c.atStart);
    EXPECT_EQ(Longs(ChoiceSetOwner(d.m_BatchCodeLevel.BatchCodeLevelC::GetChoice()).get()), c.level);
    EXPECT_EQ(ChoiceSetOwner(d.m_BatchCodeAtStart.BatchCodeAtStartC::GetChoice())->GetLongDefault(0), 0);
    EXPECT_EQ(ChoiceSetOwner(d.m_BatchCodeLevel.BatchCodeLevelC::GetChoice())->GetLongDefault(0), 1);
  }
}

TEST_F(DependentChoices, BrightnessAutoUpToTheDevicesMaximum) {
  d.m_lAutoBrightnessMax = 200;
  EXPECT_EQ(Range(ChoiceSetOwner(d.m_BrightnessAuto.BrightnessAutoC::GetChoice()).get()), (RangeOf{0, 200, 1, 201, 200}));
  d.m_lAutoBrightnessMax = 0;
  EXPECT_EQ(Range(ChoiceSetOwner(d.m_BrightnessAuto.BrightnessAutoC::GetChoice()).get()), (RangeOf{0, 0, 1, 1, 0}));
}

TEST_F(DependentChoices, CameraModeWithoutFlatbedOrTogglePatch) {
  struct Case {
    int32_t scanType, toggle;
    std::vector<int32_t> values;
  } cases[] = {{0, 0, {0, 1}}, {0, 1, {0}}, {2, 0, {0}}, {2, 1, {0}}, {4, 0, {0, 1}}};
  // The toggle patch reads its value where the scanner toggles patches.
  SetCapability(SDKCap::kPatchToggleSameSide, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scanType) + "/" + std::to_string(c.toggle));
    Store(d.m_ScanType, c.scanType);
    Store(d.m_TogglePatch, c.toggle);
    ASSERT_EQ(d.m_ScanType.GetValue(), c.scanType);
    EXPECT_EQ(Values(d.m_CameraMode), c.values);
    EXPECT_EQ(Default(d.m_CameraMode), 0);
  }
}

TEST_F(DependentChoices, CharacterSetUpToItsMember) {
  EXPECT_EQ(Range(ChoiceSetOwner(d.m_CharacterSet.CharacterSetC::GetChoice()).get()), (RangeOf{1, 31, 1, 31, 15}));
}

// --- ColorBrightness to HoleRemoval ---------------------------------------------------------

TEST_F(DependentChoices, ColorDropoutFromTheScannersList) {
  d.FreeColorDropoutList();
  Store(d.m_BitsPerSample, 8);
  ChoiceSetOwner empty = ChoicesOf(d.m_ColorDropout);
  EXPECT_EQ(Longs(empty.get()), (std::vector<int32_t>{0}));
  EXPECT_EQ(empty->GetFlags(), SDK_CHOICE_LIST);

  AddColour(0, 9, "(none)");
  EXPECT_EQ(Values(d.m_ColorDropout), (std::vector<int32_t>{0}));
  // Blue at 8 bits; a further colour of the other context left out without
  // a gap.
  AddColour(3, 8, "Blue");
  AddColour(4, 1, "Orange");
  AddColour(5, 8, "Violet");
  ChoiceSetOwner before = ChoicesOf(d.m_ColorDropout);
  EXPECT_EQ(Longs(before.get()), (std::vector<int32_t>{0, 3, 5}));
  Store(d.m_BitsPerSample, 1);
  EXPECT_EQ(Values(d.m_ColorDropout), (std::vector<int32_t>{0, 4}));
  // A set built before keeps its values after a later call built another.
  EXPECT_EQ(Longs(before.get()), (std::vector<int32_t>{0, 3, 5}));
  // More colours than a table of 64: every one that passes is offered.
  for (int32_t id = 6; id < 106; ++id) AddColour(id, 1, "More");
  EXPECT_EQ(ChoicesOf(d.m_ColorDropout)->GetCount(), 102);
}

TEST_F(DependentChoices, EnergySaverFromTheLowPowerRange) {
  auto build = [&] { return ChoiceSetOwner(d.m_EnergySaver.EnergySaverC::GetChoice()); };
  // The start values that StartDriver stores until the scanner reports its
  // own (the simulated device reports none and keeps them).
  SetCapabilityWord(48, 1 | 240u << 16);
  SetCapabilityWord(49, 1 | 15u << 16);
  EXPECT_EQ(Range(build().get()), (RangeOf{1, 240, 1, 240, 15}));
  SetCapabilityWord(48, 5 | 60u << 16);
  SetCapabilityWord(49, 5 | 30u << 16);
  EXPECT_EQ(Range(build().get()), (RangeOf{5, 60, 5, 12, 30}));
  // A step of 0: the kit's range without steps.
  SetCapabilityWord(49, 0 | 30u << 16);
  EXPECT_EQ(build()->GetCount(), 1201);
  // A default outside the limits is handed on.
  SetCapabilityWord(49, 1 | 500u << 16);
  EXPECT_EQ(build()->GetLongDefault(0), 500);
}

TEST_F(DependentChoices, EnhancedSeparationAndFeeder) {
  SetCapability(SDKCap::kAdfSeparationOn, false);
  auto separation = [&] { return ChoiceSetOwner(d.m_EnhancedSeparation.EnhancedSeparationC::GetChoice()); };
  EXPECT_EQ(Longs(separation().get()), (std::vector<int32_t>{0}));
  EXPECT_EQ(separation()->GetLongDefault(0), 0);
  SetCapability(SDKCap::kAdfSeparationOn, true);
  EXPECT_EQ(Longs(separation().get()), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(separation()->GetLongDefault(0), 1);

  SetFeederFlags(0x25);
  SetCapability(SDKCap::kPaperSourceFlatbed, true);
  EXPECT_EQ(Values(d.m_Feeder), (std::vector<int32_t>{0x27}));
  EXPECT_EQ(d.m_Feeder.GetLong(0), 0x27);
  EXPECT_EQ(d.m_dwFeederFlags, 0x27u);
  SetCapability(SDKCap::kPaperSourceFlatbed, false);
  EXPECT_EQ(Values(d.m_Feeder), (std::vector<int32_t>{0x25}));
  EXPECT_EQ(d.m_Feeder.GetLong(0), 0x25);
}

TEST_F(DependentChoices, FrontStreamPrimaryWhileABackStreamIsOn) {
  struct Case {
    int32_t backPrimary, backSecondary;
    std::vector<int32_t> values;
  } cases[] = {{0, 0, {1}},
               {1, 0, {0, 1}},
               // The back's second stream reads 0 while its first is off.
               {0, 1, {1}},
               {1, 1, {0, 1}}};
  // The back streams apply with a rear camera.
  SetCapability(SDKCap::kCameraTypeRear, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.backPrimary) + "/" + std::to_string(c.backSecondary));
    Store(d.m_BackStreamPrimary, c.backPrimary);
    Store(d.m_BackStreamSecondary, c.backSecondary);
    ChoiceSetOwner set(d.m_FrontStreamPrimary.FrontStreamPrimaryC::GetChoice());
    EXPECT_EQ(Longs(set.get()), c.values);
    EXPECT_EQ(set->GetLongDefault(0), c.values[0]);
  }
}

// --- IACheckDigit to JpegCustomLength -------------------------------------------------------
// IAControl's default is read once per process; the fixture forgets it
// before each test, so that each setting is read again.

namespace {

// The driver's start already asks IAControl for its default: the settings
// are written into the test's folder before the fixture starts the driver.
class IAControlSettings : public DependentChoices {
 protected:
  void BeforeStart() override {
    for (const auto& [section, key, value] : Settings()) ASSERT_TRUE(WriteSetting(section, key, value));
  }
  virtual std::vector<std::tuple<const char*, const char*, const char*>> Settings() = 0;
};

class IAControlEmulated : public IAControlSettings {
  std::vector<std::tuple<const char*, const char*, const char*>> Settings() override {
    return {{"Scanner", "Driver", "VarnuDrv"}, {"VarnuDrv", "EmulateImageAddress", "1"}};
  }
};

class IAControlNotEmulated : public IAControlSettings {
  std::vector<std::tuple<const char*, const char*, const char*>> Settings() override {
    return {{"Scanner", "Driver", "VarnuDrv"}, {"OtherDrv", "EmulateImageAddress", "1"}};
  }
};

}  // namespace

TEST_F(IAControlEmulated, BySettingOfTheNamedDriversSection) {
  auto build = [&] { return ChoiceSetOwner(d.m_IAControl.IAControlC::GetChoice()); };
  EXPECT_EQ(Longs(build().get()), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(build()->GetLongDefault(0), 1);
  // Kept for the life of the process.
  ASSERT_TRUE(WriteSetting("VarnuDrv", "EmulateImageAddress", "0"));
  SDKResetSettingsCache();
  EXPECT_EQ(build()->GetLongDefault(0), 1);
}

TEST_F(IAControlNotEmulated, WithoutTheSettingInTheNamedSection) {
  EXPECT_EQ(ChoiceSetOwner(d.m_IAControl.IAControlC::GetChoice())->GetLongDefault(0), 0);
}

TEST_F(DependentChoices, CounterLevelsFollowTheirWidths) {
  auto level1 = [&] { return Range(ChoiceSetOwner(d.m_IACounterLevel1.IACounterLevel1C::GetChoice()).get()); };
  struct Case {
    int32_t width;
    int32_t max;
  } cases[] = {{6, 999999}, {3, 999}, {0, 999999999}, {6, 999999}, {0, 999999999}, {9, 999999999}, {1, 9}};
  // The widths apply in an image-address mode. The format has no counter,
  // so that a width may be 0 (a level the format uses has a width of at
  // least 1) and may reach 9 (no preset limits it).
  SetCapability(SDKCap::kIndexingImageAddress, true);
  StoreText(d.m_UIAFormat, "Address");
  Store(d.m_IAEnable, 4);
  ASSERT_STREQ(d.m_IAFormat.GetValue(), "Address");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Store(d.m_IACounterWidth1, c.width);
    ASSERT_EQ(d.m_IACounterWidth1.GetValue(), c.width);
    EXPECT_EQ(level1(), (RangeOf{0, c.max, 1, c.max + 1, 0}));
  }
  // The third width applies while the second is set.
  Store(d.m_IACounterWidth2, 2);
  Store(d.m_IACounterWidth3, 2);
  EXPECT_EQ(Range(ChoiceSetOwner(d.m_IACounterLevel3.IACounterLevel3C::GetChoice()).get()), (RangeOf{0, 99, 1, 100, 1}));
  EXPECT_EQ(Range(ChoiceSetOwner(d.m_IACounterLevel2.IACounterLevel2C::GetChoice()).get()), (RangeOf{0, 99, 1, 100, 0}));
  // Restrictions leave the ranges as they are.
  d.m_IACounterLevel2.ExcludeChoice(5);
  d.m_IACounterLevel2.IncludeChoice(7);
  EXPECT_EQ(Range(ChoiceSetOwner(d.m_IACounterLevel2.IACounterLevel2C::GetChoice()).get()), (RangeOf{0, 99, 1, 100, 0}));
}

TEST_F(DependentChoices, CounterLevelsOfTwoDriversOnTwoThreads) {
  SDK_DRIVERC other;
  other.NewDriver();
  HandOver(other);
  other.StartDriver();
  // The widths apply in an image-address mode. The format has no counter,
  // so that a width may be 0 (a level the format uses has a width of at
  // least 1) and may reach 9 (no preset limits it).
  SetCapability(SDKCap::kIndexingImageAddress, true);
  StoreText(d.m_UIAFormat, "Address");
  Store(d.m_IAEnable, 4);
  ASSERT_STREQ(d.m_IAFormat.GetValue(), "Address");
  Store(d.m_IACounterWidth1, 3);
  SetBypass(true);
  other.SetCapability(SDKCap::kIndexingImageAddress, true);
  other.m_bBypassRules = 1;
  other.m_IAEnable.SetLong(0, 4);
  other.m_IACounterWidth1.SetLong(0, 6);
  other.m_bBypassRules = 0;
  SetBypass(false);
  ASSERT_EQ(other.m_IACounterWidth1.GetValue(), 6);
  std::atomic<int> wrong{0};
  auto ask = [&wrong](SDK_DRIVERC& driver, int32_t max) {
    for (int i = 0; i < 300; ++i) {
      ChoiceSetOwner set(driver.m_IACounterLevel1.IACounterLevel1C::GetChoice());
      if (set->GetLong(SDK_POS_LAST) != max) ++wrong;
    }
  };
  std::thread a(ask, std::ref(d), 999);
  std::thread b(ask, std::ref(other), 999999);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(DependentChoices, QorbTimeoutAndBatchCountInAndOutsideDialogs) {
  auto timeout = [&] { return Range(ChoiceSetOwner(d.m_QorbADFTimeout.QorbADFTimeoutC::GetChoice()).get()); };
  auto batch = [&] { return Range(ChoiceSetOwner(d.m_QorbBatchCount.QorbBatchCountC::GetChoice()).get()); };
  // The start values that StartDriver stores (minimum 0, maximum 120,
  // step 1, default 5).
  SetCapabilityWord(52, 0 | 120u << 16);
  SetCapabilityWord(53, 1 | 5u << 16);
  SetDialog(false);
  EXPECT_EQ(timeout(), (RangeOf{0, 120, 1, 121, 5}));
  EXPECT_EQ(batch(), (RangeOf{0, 32767, 1, 32768, 0}));
  SetDialog(true);
  EXPECT_EQ(timeout(), (RangeOf{1, 120, 1, 120, 5}));
  EXPECT_EQ(batch(), (RangeOf{1, 32767, 1, 32767, 0}));
  // The scanner's maximum and default (high halves of words 52 and 53).
  SetCapabilityWord(52, 10 | 300u << 16);
  SetCapabilityWord(53, 7 | 45u << 16);
  EXPECT_EQ(timeout(), (RangeOf{1, 300, 1, 300, 45}));
  SetDialog(false);
}

TEST_F(DependentChoices, ImpCounterResetValueUpToTheDigits) {
  for (auto [digits, max] : {std::pair{9, 999999999}, std::pair{1, 9}, std::pair{4, 9999}}) {
    SCOPED_TRACE(digits);
    Store(d.m_ImprinterCounterDigits, digits);
    ASSERT_EQ(d.m_ImprinterCounterDigits.GetValue(), digits);
    EXPECT_EQ(Range(ChoiceSetOwner(d.m_ImpCounterResetValue.ImpCounterResetValueC::GetChoice()).get()),
              (RangeOf{0, max, 1, max + 1, 1}));
  }
}

TEST_F(DependentChoices, JamActionFromTheJamResponses) {
  struct Case {
    bool endOfJob, stopFeeder, bypass;
    std::vector<int32_t> values;
  } cases[] = {
      {true, true, false, {0, 1}},  {false, true, false, {1}}, {true, false, false, {0}},
      {false, false, false, {}},    {false, false, true, {0, 1}}, {true, false, true, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.endOfJob) + std::to_string(c.stopFeeder) + std::to_string(c.bypass));
    SetCapability(SDKCap::kPaperJamEndOfJob, c.endOfJob);
    SetCapability(SDKCap::kPaperJamStopFeeder, c.stopFeeder);
    SetBypass(c.bypass);
    ChoiceSetOwner set(d.m_JamAction.JamActionC::GetChoice());
    SetBypass(false);
    EXPECT_EQ(Longs(set.get()), c.values);
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
}

// The start of the driver already built the list (the tag's default), in
// the language then in force: later translations leave it as it is.
TEST_F(DependentChoices, IAPatchListNamesItsPatchTags) {
  auto build = [&] { return ChoiceSetOwner(d.m_IAPatchList.IAPatchListC::GetChoice()); };
  ChoiceSetOwner set = build();
  ASSERT_EQ(set->GetCount(), 4);
  const std::vector<std::string> texts{"Level 2", "Level 3", "Transfer Patch As Level 2", "Transfer Patch As Level 3"};
  const char* const names[] = {"PatchCode2", "PatchCode3", "PatchTLevel2", "PatchTLevel3"};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(set->GetAscii(i), texts[static_cast<size_t>(i)]);
    EXPECT_EQ(set->GetItem(i)->GetValue(), i);
    // The second value is the address of the patch tag's name, whole.
    intptr_t second = 0;
    EXPECT_EQ(set->FindAscii(texts[static_cast<size_t>(i)].c_str(), &second), i);
    ASSERT_NE(second, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(second), names[i]);
    EXPECT_EQ(reinterpret_cast<const char*>(second), d.GetTagByName(names[i])->GetName());
  }
  EXPECT_STREQ(set->GetAsciiDefault(), "Level 2");
  ASSERT_EQ(SetTranslations({{"Level 2", "Stufe 2"}}), 0);
  ASSERT_STREQ(SDKLocalisedText("Level 2", &d), "Stufe 2");
  EXPECT_STREQ(build()->GetAsciiDefault(), "Level 2");
  // Without restrictions: an excluded text stays on offer.
  d.m_IAPatchList.ExcludeChoice("Level 3");
  EXPECT_EQ(build()->GetCount(), 4);
}

// --- JpegQuantization to UseOldAffects ------------------------------------------------------

TEST_F(DependentChoices, LongestDocumentFromTheSheetHeights) {
  struct Case {
    const char* what;
    uint32_t min, max;  // the sheetheight range words, 1/1200 inch
    SDKRatC first, last, step;
    int32_t count;
  } const cases[] = {
      {"minimum 0, maximum 120000", 0, 120000, {5, 2}, {100, 1}, {1, 10}, 976},
      {"both reported", 2400, 48000, {2, 1}, {40, 1}, {1, 10}, 381},
      {"no maximum", 2400, 0, {2, 1}, {36, 1}, {0, 1}, 0},
      {"nothing reported", 0, 0, {2, 1}, {36, 1}, {0, 1}, 0},
      // A word past 2^31 is a length, never a negative one.
      {"maximum past 2^31", 3000, 0x80000000u, {5, 2}, SDKRatC::Wide(0x80000000u, 1200), {1, 10}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCapabilityWord(SDKCap::kSheetHeightMinWord, c.min);
    SetCapabilityWord(SDKCap::kSheetHeightMaxWord, c.max);
    ChoiceSetOwner set(d.m_LongestDocument.LongestDocumentC::GetChoice());
    ASSERT_TRUE(set->IsRange());
    EXPECT_TRUE(set->GetRational(SDK_POS_FIRST).Same(c.first)) << set->GetRational(SDK_POS_FIRST).num;
    // The last value on the steps, within a step of the maximum.
    EXPECT_NEAR(set->GetRational(SDK_POS_LAST).AsDouble(), c.last.AsDouble(), 0.1);
    EXPECT_TRUE(set->GetRational(SDK_POS_STEP).Same(c.step)) << set->GetRational(SDK_POS_STEP).num;
    if (c.count >= 0 && c.step.num != 0) {
      EXPECT_EQ(set->GetCount(), c.count);
    }
    EXPECT_TRUE(set->GetRationalDefault(0).Same(SDKRatC(17, 1)));
    EXPECT_EQ(set->GetLengthDefault(), 1);
  }
  SetCapabilityWord(SDKCap::kSheetHeightMinWord, 0);
  SetCapabilityWord(SDKCap::kSheetHeightMaxWord, 0);
}

TEST_F(DependentChoices, JpegQuantizationInAndOutsideDialogs) {
  struct Case {
    const char* what;
    bool dialog, bypass;
    bool range;
    std::vector<int32_t> values;
  } const cases[] = {
      {"no dialog", false, false, true, {-2, -1, 0, 1, 2, 3}},
      {"no dialog, bypass", false, true, true, {-2, -1, 0, 1, 2, 3}},
      {"a dialog", true, false, false, {-2, -1, 0, 1, 3}},
      {"a dialog, bypass", true, true, true, {-2, -1, 0, 1, 2, 3}},
  };
  // Without restrictions: an excluded value stays.
  for (bool excluded : {false, true}) {
    if (excluded) d.m_JpegQuantization.ExcludeChoice(-2);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (excluded ? ", -2 excluded" : ""));
      SetDialog(c.dialog);
      SetBypass(c.bypass);
      ChoiceSetOwner set(d.m_JpegQuantization.JpegQuantizationC::GetChoice());
      SetBypass(false);
      EXPECT_EQ(set->IsRange(), c.range);
      EXPECT_EQ(Longs(set.get()), c.values);
      EXPECT_EQ(set->GetLongDefault(0), -1);
    }
  }
  SetDialog(false);
}

TEST_F(DependentChoices, ModeOfASidesSecondWindow) {
  const int32_t modes[] = {257, 264, 776};
  std::copy(std::begin(modes), std::end(modes), d.m_lModes);
  d.m_lModesCount = 3;
  const std::vector<int32_t> kit = Longs(ChoiceSetOwner(d.m_Mode.SDKTagModeC::GetChoice()).get());
  ASSERT_EQ(kit, (std::vector<int32_t>{257, 264, 776}));
  auto at = [&](int32_t window, int32_t mode) {
    SCOPED_TRACE("window " + std::to_string(window) + ", mode " + std::to_string(mode));
    Store(d.m_Window, window);
    Store(d.m_Mode, mode);
    ASSERT_EQ(d.m_Mode.GetValue(), mode);
  };
  struct Case {
    const char* what;
    int32_t front, back;  // the mode of window 1 and of window -1
    int32_t window;
    bool bypass;
    std::vector<int32_t> values;
    int32_t defaultValue;
    bool exclude776 = false;
  } const cases[] = {
      {"front colour", 776, 257, 2, false, {257}, 257},
      {"front grey", 264, 776, 2, false, {257}, 257},
      {"front black and white", 257, 776, 2, false, {776, 264}, 776},
      // Without restrictions.
      {"front black and white, 776 excluded", 257, 264, 2, false, {776, 264}, 776, true},
      {"back colour", 257, 776, -2, false, {257}, 257},
      {"back black and white", 776, 257, -2, false, {776, 264}, 776},
      {"bypass", 776, 257, 2, true, kit, 0},
      {"window 1", 776, 257, 1, false, kit, 0},
      {"both sides", 776, 257, 0, false, kit, 0},
      {"window -1", 776, 257, -1, false, kit, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    at(1, c.front);
    at(-1, c.back);
    if (c.exclude776) d.m_Mode.ExcludeChoice(776);
    Store(d.m_Window, c.window);
    ASSERT_EQ(d.m_Window.UserGetLong(0), c.window);
    SetBypass(c.bypass);
    ChoiceSetOwner set(d.m_Mode.ModeC::GetChoice());
    SetBypass(false);
    EXPECT_EQ(Longs(set.get()), c.values);
    if (c.values != kit) {
      EXPECT_EQ(set->GetLongDefault(0), c.defaultValue);
    } else {
      EXPECT_EQ(set->GetLongDefault(0), ChoiceSetOwner(d.m_Mode.SDKTagModeC::GetChoice())->GetLongDefault(0));
    }
    EXPECT_EQ(d.m_Window.UserGetLong(0), c.window) << "Window is put back";
    d.m_Mode.ClearExcludedChoices();
  }
}

TEST_F(DependentChoices, PatchReadersKeepTheLastReaderOn) {
  SDKTagBaseC* readers[] = {&d.m_PatchReader1, &d.m_PatchReader2, &d.m_PatchReader3, &d.m_PatchReader4};
  struct Case {
    int32_t reader;     // 1 to 4
    int32_t enabled;    // PatchReader
    std::vector<int32_t> values;
  } const cases[] = {
      {2, 2, {1}}, {2, 3, {0, 1}}, {2, 15, {0, 1}}, {1, 1, {1}}, {1, 8, {0, 1}},
      {3, 4, {1}}, {3, 5, {0, 1}}, {4, 8, {1}},     {4, 7, {0, 1}},
  };
  // The readers apply while patch codes are read: a patch type (24, patch
  // code 1) in the bar-code list of a scanner that reads bar codes.
  SetCapability(SDKCap::kBarcodes, true);
  SetCapability(SDKCap::kIndexingImageAddress, true);
  d.FixupTagIds();
  Store(d.m_BarCodeType, 24);
  ASSERT_EQ(d.m_UIPatchCode.GetValue(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE("reader " + std::to_string(c.reader) + ", PatchReader " + std::to_string(c.enabled));
    Store(d.m_PatchReader, c.enabled);
    ASSERT_EQ(d.m_PatchReader.UserGetLong(0), c.enabled);
    SDKTagBaseC& reader = *readers[c.reader - 1];
    ChoiceSetOwner set(reader.GetChoice());
    EXPECT_EQ(Longs(set.get()), c.values);
    EXPECT_EQ(set->GetLongDefault(0), 1);
    // Without restrictions.
    static_cast<SDKTagLongC&>(reader).ExcludeChoice(0);
    EXPECT_EQ(Values(reader), c.values);
    static_cast<SDKTagLongC&>(reader).ClearExcludedChoices();
  }
}

TEST_F(DependentChoices, TimeoutsFromTheCapabilityRecord) {
  auto powerOff = [&] { return Range(ChoiceSetOwner(d.m_PowerOffTimeout.PowerOffTimeoutC::GetChoice()).get()); };
  auto transport = [&] { return Range(ChoiceSetOwner(d.m_TransportTimeout.TransportTimeoutC::GetChoice()).get()); };
  struct Case {
    const char* what;
    uint32_t words[4];  // words 50 to 53: minimum | maximum << 16, step | default << 16
    RangeOf powerOff, transport;
  } const cases[] = {
      // StartDriver's start values: power-off 0..240 step 1 default 60,
      // transport 0..120 step 1 default 5 (the fixture's simulated start-up
      // leaves the words at 0).
      {"start values", {0 | 240u << 16, 1 | 60u << 16, 0 | 120u << 16, 1 | 5u << 16},
       {0, 240, 1, 241, 60}, {1, 120, 1, 120, 5}},
      {"the scanner's report", {15 | 480u << 16, 15 | 120u << 16, 10 | 300u << 16, 7 | 45u << 16},
       {15, 480, 15, 32, 120}, {1, 300, 1, 300, 45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int word = 0; word < 4; ++word) SetCapabilityWord(50 + word, c.words[word]);
    EXPECT_EQ(powerOff(), c.powerOff);
    EXPECT_EQ(transport(), c.transport);
  }
  // A step of 0: the kit's range without steps; a default outside the
  // limits is handed on.
  SetCapabilityWord(51, 0 | 900u << 16);
  ChoiceSetOwner stepless(d.m_PowerOffTimeout.PowerOffTimeoutC::GetChoice());
  EXPECT_EQ(stepless->GetCount(), 1201);
  EXPECT_EQ(stepless->GetLongDefault(0), 900);
  // Both take the tag's restrictions.
  SetCapabilityWord(51, 15 | 120u << 16);
  d.m_PowerOffTimeout.ExcludeChoice(15);
  d.m_TransportTimeout.ExcludeChoice(1);
  EXPECT_EQ(ChoiceSetOwner(d.m_PowerOffTimeout.PowerOffTimeoutC::GetChoice())->GetLong(0), 30);
  EXPECT_EQ(ChoiceSetOwner(d.m_TransportTimeout.TransportTimeoutC::GetChoice())->GetLong(0), 2);
}

TEST_F(DependentChoices, ScanAheadUpToThePageLimit) {
  d.m_lMaxPagesLimit = 500;
  ChoiceSetOwner set = ChoicesOf(d.m_ScanAheadMaxPages);
  EXPECT_EQ(Range(set.get()), (RangeOf{0, 500, 1, 501, 0}));
  d.m_lMaxPagesLimit = 20;
  EXPECT_EQ(Range(ChoicesOf(d.m_ScanAheadMaxPages).get()), (RangeOf{0, 20, 1, 21, 0}));
}

TEST_F(DependentChoices, SortingDestinationTagsAnswerSortingDestinationsSet) {
  SDKTagLongC* tags[] = {&d.m_SortingMultifeedDestination,   &d.m_SortingPatchDestination,
                         &d.m_SortingPatchDestinationUI,     &d.m_SortingPatchSheetsDestination,
                         &d.m_SortingPatchSheetsDestinationUI, &d.m_SortingSizeDestination,
                         &d.m_SortingSizeDestinationUI};
  auto same = [](SDKChoiceBaseC* a, SDKChoiceBaseC* b) {
    EXPECT_EQ(a->GetFlags(), b->GetFlags());
    EXPECT_EQ(a->GetCount(), b->GetCount());
    EXPECT_EQ(a->GetLongDefault(0), b->GetLongDefault(0));
    if (a->GetCount() == b->GetCount() && a->GetFlags() != SDK_CHOICE_ANY) {
      EXPECT_EQ(Longs(a), Longs(b));
    }
  };
  // The multifeed destination offers its choices while multifeeds are sorted.
  Store(d.m_SortingMultifeedEnable, 1);
  for (int32_t destination : {0, 2}) {
    Store(d.m_SortingDestination, destination);
    for (SDKTagLongC* tag : tags) {
      SCOPED_TRACE(std::string(tag->GetName()) + ", SortingDestination " + std::to_string(destination));
      tag->ExcludeChoice(destination);
      tag->ExcludeChoice(1);
      ChoiceSetOwner own(d.m_SortingDestination.GetChoice());
      ChoiceSetOwner set(tag->GetChoice());
      same(set.get(), own.get());
      tag->ClearExcludedChoices();
    }
  }
}

TEST_F(DependentChoices, RuleDialogsOfferWhatNoRuleUses) {
  struct Case {
    std::set<int32_t> used;
    std::vector<int32_t> values;
    int32_t defaultValue;
  };
  const Case patches[] = {
      {{}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 13},
      {{2, 5}, {1, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}, 13},
      {{13, 1}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {13}, 13},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {}, 0},
  };
  for (const Case& c : patches) {
    SCOPED_TRACE("patch types used: " + std::to_string(c.used.size()));
    d.UsedPatchTypes = c.used;
    ChoiceSetOwner set = ChoicesOf(d.m_SortingPatchTypeUI);
    EXPECT_EQ(Longs(set.get()), c.values);
    EXPECT_EQ(set->GetLongDefault(0), c.defaultValue);
  }
  const Case sizes[] = {
      {{}, {1, 2, 3}, 1}, {{1}, {2, 3}, 2}, {{2}, {1, 3}, 1}, {{1, 3}, {2}, 2}, {{1, 2, 3}, {}, 0},
  };
  for (const Case& c : sizes) {
    SCOPED_TRACE("size operations used: " + std::to_string(c.used.size()));
    d.UsedSizeOperations = c.used;
    ChoiceSetOwner set = ChoicesOf(d.m_SortingSizeOperationUI);
    EXPECT_EQ(Longs(set.get()), c.values);
    EXPECT_EQ(set->GetLongDefault(0), c.defaultValue);
  }
  // Both take the tags' restrictions (an empty list none).
  d.UsedPatchTypes = {2, 5};
  d.m_SortingPatchTypeUI.ExcludeChoice(13);
  ChoiceSetOwner patch = ChoicesOf(d.m_SortingPatchTypeUI);
  EXPECT_EQ(Longs(patch.get()), (std::vector<int32_t>{1, 3, 4, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(patch->GetLongDefault(0), 1);
  d.UsedSizeOperations = {1, 2, 3};
  d.m_SortingSizeOperationUI.ExcludeChoice(0);
  EXPECT_EQ(ChoicesOf(d.m_SortingSizeOperationUI)->GetCount(), 0);
  d.UsedSizeOperations = {};
  d.m_SortingSizeOperationUI.ExcludeChoice(1);
  EXPECT_EQ(Values(d.m_SortingSizeOperationUI), (std::vector<int32_t>{2, 3}));
}

TEST_F(DependentChoices, SizeRuleLengthsByTheDestination) {
  struct Case {
    int32_t destination;
    int32_t max;
  } const cases[] = {{2, 6}, {0, 15}, {1, 15}};
  const struct {
    SDKTagRatC& tag;
    std::function<SDKChoiceBaseC*()> build;
  } lengths[] = {{d.m_SortingSizeLength1, [&] { return d.m_SortingSizeLength1.SortingSizeLength1C::GetChoice(); }},
                 {d.m_SortingSizeLength2, [&] { return d.m_SortingSizeLength2.SortingSizeLength2C::GetChoice(); }}};
  // A scanner with every destination, so that the stored rule's
  // destination reads as stored.
  for (SDKCapBitC cap : {SDKCap::kPaperDestinationLowerTray, SDKCap::kPaperDestinationUpperTray,
                         SDKCap::kPaperDestinationRearExit})
    SetCapability(cap, true);
  for (const auto& length : lengths) {
    // Without restrictions.
    length.tag.ExcludeChoice(SDKRatC(6, 1));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(length.tag.GetName()) + ", destination " + std::to_string(c.destination));
      Store(d.m_SortingSizeDestination, c.destination);
      ASSERT_EQ(d.m_SortingSizeDestination.GetValue(), c.destination);
      ChoiceSetOwner set(length.build());
      ASSERT_TRUE(set->IsRange());
      EXPECT_EQ(set->GetCount(), 1201);
      EXPECT_TRUE(set->GetRational(SDK_POS_FIRST).Same(SDKRatC(5, 2)));
      EXPECT_TRUE(set->GetRational(SDK_POS_LAST).Same(SDKRatC(c.max, 1)));
      EXPECT_TRUE(set->GetRational(SDK_POS_STEP).Same(SDKRatC(0, 1)));
      EXPECT_TRUE(set->GetRationalDefault(0).Same(SDKRatC(6, 1)));
      EXPECT_EQ(set->GetLengthDefault(), 1);
    }
  }
}

TEST_F(DependentChoices, TogglePatchAndFixedListsWithoutRestrictions) {
  d.m_TogglePatch.ExcludeChoice(3);
  d.m_TogglePatch.ExcludeChoice(0);
  struct Case {
    int32_t scanType;
    std::vector<int32_t> values;
  } const cases[] = {{4, {0, 1, 3}}, {0, {0, 1}}, {2, {0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanType);
    Store(d.m_ScanType, c.scanType);
    ASSERT_EQ(d.m_ScanType.GetValue(), c.scanType);
    ChoiceSetOwner set(d.m_TogglePatch.TogglePatchC::GetChoice());
    EXPECT_EQ(Longs(set.get()), c.values);
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
  // The fixed lists without restrictions, beside one with them.
  d.m_StampOrientation.ExcludeChoice(2);
  d.m_TogglePatchEffect.ExcludeChoice(1);
  d.m_USMXSensorLeft.ExcludeChoice(2);
  EXPECT_EQ(Longs(ChoiceSetOwner(d.m_StampOrientation.StampOrientationC::GetChoice()).get()),
            (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Longs(ChoiceSetOwner(d.m_TogglePatchEffect.TogglePatchEffectC::GetChoice()).get()),
            (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Longs(ChoiceSetOwner(d.m_USMXSensorLeft.USMXSensorLeftC::GetChoice()).get()),
            (std::vector<int32_t>{0, 1}));
}

TEST_F(DependentChoices, UltrasonicSensorsOnceTheCapabilitiesAreRead) {
  d.m_UltrasonicSensorLeft.ExcludeChoice(1);
  d.m_UltrasonicSensor.ExcludeChoice(7);
  for (bool known : {false, true}) {
    SCOPED_TRACE(known ? "capabilities read" : "not read");
    SetCapabilitiesKnown(known);
    ChoiceSetOwner all(d.m_UltrasonicSensor.UltrasonicSensorC::GetChoice());
    if (known) {
      EXPECT_EQ(Range(all.get()), (RangeOf{1, 7, 1, 7, 7}));
    } else {
      EXPECT_EQ(all->GetFlags(), SDK_CHOICE_LIST);
      EXPECT_EQ(Longs(all.get()), (std::vector<int32_t>{7}));
    }
    const std::vector<int32_t> each = known ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{1};
    ChoiceSetOwner left(d.m_UltrasonicSensorLeft.UltrasonicSensorLeftC::GetChoice());
    ChoiceSetOwner middle(d.m_UltrasonicSensorMiddle.UltrasonicSensorMiddleC::GetChoice());
    ChoiceSetOwner right(d.m_UltrasonicSensorRight.UltrasonicSensorRightC::GetChoice());
    for (SDKChoiceBaseC* set : {left.get(), middle.get(), right.get()}) {
      EXPECT_EQ(Longs(set), each);
      EXPECT_EQ(set->GetLongDefault(0), 1);
    }
    // A set built earlier keeps its values.
    SetCapabilitiesKnown(!known);
    EXPECT_EQ(Longs(left.get()), each);
  }
}

TEST_F(DependentChoices, ImageMergeInAndOutsideDialogs) {
  d.m_UIImageMerge.ExcludeChoice(0);
  d.m_UIImageMerge.ExcludeChoice(1);
  for (bool dialog : {false, true}) {
    SCOPED_TRACE(dialog);
    SetDialog(dialog);
    ChoiceSetOwner set(d.m_UIImageMerge.UIImageMergeC::GetChoice());
    EXPECT_EQ(Longs(set.get()), dialog ? (std::vector<int32_t>{1, 2, 3, 4}) : (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(set->GetLongDefault(0), dialog ? 1 : 0);
  }
  SetDialog(false);
}

TEST_F(DependentChoices, OverscanBorderWithAddBorder) {
  for (int32_t border : {1, 0}) {
    SCOPED_TRACE(border);
    Store(d.m_AddBorder, border);
    ASSERT_EQ(d.m_AddBorder.GetValue(), border);
    ChoiceSetOwner set(d.m_XOverScanPixel.XOverScanPixelC::GetChoice());
    EXPECT_EQ(set->GetCount(), 1);
    EXPECT_EQ(set->GetFlags(), SDK_CHOICE_LIST);
    const SDKRatC expected = border ? SDKRatC(120, 1) : SDKRatC(0, 1);
    EXPECT_TRUE(set->GetRational(0).Same(expected));
    EXPECT_TRUE(set->GetRationalDefault(0).Same(expected));
  }
}

// The choices whose default (or texts) the first call in the process fixes;
// the fixture forgets what an earlier test's call fixed.

// The driver's start asks for the default first, while the switch for
// logging the scanner's images is off.
TEST_F(DependentChoices, LogImageDefaultKeepsTheFirstCallsSwitch) {
  ASSERT_EQ(d.GetConfigSettings().logimagefromscanner, 0);
  // The image-logging switches offer their choices while logging is on
  // (stored past its setter, which would start the session's trace).
  SetBypass(true);
  d.m_TurnOnLogging.SDKTagLongC::SetLong(0, 1);
  SetBypass(false);
  EXPECT_EQ(Values(d.m_LogImageFromScanner), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Default(d.m_LogImageFromScanner), 0);
  Store(d.m_LogImageFromScanner, 1);
  ASSERT_EQ(d.GetConfigSettings().logimagefromscanner, 1);
  EXPECT_EQ(Default(d.m_LogImageFromScanner), 0);
  // Restrictions apply.
  d.m_LogImageFromScanner.ExcludeChoice(0);
  EXPECT_EQ(Values(d.m_LogImageFromScanner), (std::vector<int32_t>{1}));
}

namespace {

// PatchList's texts are localised at the first call, which the driver's
// start makes: the translation is loaded before.
class PatchListChoices : public DependentChoices {
 protected:
  void BeforeStart() override {
    ASSERT_EQ(SetTranslations({{"Feature Patch Type 1", "Merkmalpatch Typ 1"}}), 0);
  }
};

}  // namespace

TEST_F(PatchListChoices, ThreeTypesWithTheirPatchTagsLocalisedOnce) {
  ChoiceSetOwner set = ChoicesOf(d.m_PatchList);
  ASSERT_EQ(set->GetCount(), 3);
  const char* const texts[] = {"Merkmalpatch Typ 1", "Feature Patch Type 4", "Feature Patch Type 6"};
  const char* const names[] = {"PatchCode1", "PatchCode4", "PatchCode6"};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(set->GetAscii(i), texts[i]);
    EXPECT_EQ(set->GetItem(i)->GetValue(), i);
    intptr_t second = 0;
    EXPECT_EQ(set->FindAscii(texts[i], &second), i);
    EXPECT_STREQ(reinterpret_cast<const char*>(second), names[i]);
  }
  EXPECT_STREQ(set->GetAsciiDefault(), "Merkmalpatch Typ 1");
  // Later translations leave the texts; an excluded text stays.
  ASSERT_EQ(SetTranslations({{"Feature Patch Type 4", "Merkmalpatch Typ 4"}}), 0);
  d.m_PatchList.ExcludeChoice("Feature Patch Type 4");
  ChoiceSetOwner later = ChoicesOf(d.m_PatchList);
  EXPECT_EQ(later->GetCount(), 3);
  EXPECT_STREQ(later->GetAscii(1), "Feature Patch Type 4");
}

namespace {

// Units' default is the language default that the tag recorded when its
// driver object was made, taken at the first call in the process: the
// drivers are made here, with the user's language set first (the fixture's
// own driver is never asked).
class UnitsDefault : public DrvcoreTagFixture {
 protected:
  // No driver of the fixture's: each test makes its own, the first Units
  // choice of the test the first since the values kept were forgotten.
  void SetUp() override { DrvcoreTestForgetFirstReads(); }
  std::unique_ptr<SDK_DRIVERC> Made(const char* locale) {
    SetUserLanguage(locale);
    auto driver = std::make_unique<SDK_DRIVERC>();
    unsetenv("LC_ALL");
    return driver;
  }
};

}  // namespace

TEST_F(UnitsDefault, InchesForUSEnglish) {
  auto us = Made("en_US.UTF-8");
  ChoiceSetOwner set(us->m_Units.UnitsC::GetChoice());
  EXPECT_EQ(Longs(set.get()), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(set->GetLongDefault(0), 1);
  auto german = Made("de_DE.UTF-8");
  ASSERT_EQ(german->m_Units.m_lDefault, 2);
  EXPECT_EQ(ChoiceSetOwner(german->m_Units.UnitsC::GetChoice())->GetLongDefault(0), 1) << "kept for the process";
}

TEST_F(UnitsDefault, CentimetresForGerman) {
  auto german = Made("de_DE.UTF-8");
  ChoiceSetOwner set(german->m_Units.UnitsC::GetChoice());
  EXPECT_EQ(set->GetLongDefault(0), 2);
  // The tag's restrictions apply.
  german->m_Units.ExcludeChoice(2);
  EXPECT_EQ(Longs(ChoiceSetOwner(german->m_Units.UnitsC::GetChoice()).get()), (std::vector<int32_t>{0, 1}));
}
