// The choices and texts of the image tags: UIMode, SamplesPerPixel,
// BitsPerSample and XResolution per window; Compression, Binarization and
// ColorTable; Cropping and CroppingType; BackgroundAdjustMode,
// ForegroundBoldnessMode, NoiseFilterType and SharpenImage.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sdklib/tagcell.h"
#include "tagfixture.h"

namespace {

// The modes match the stored values used below: 0x101 goes with 1 sample of 1 bit, 0x108 with 1
// sample of 8 bits and 0x308 with 3 samples of 8 bits. The automatic grey and colour modes are the
// plain ones with 0x40000 added.
constexpr int32_t kBW = 0x101, kGrey = 0x108, kColour = 0x308, kAutoGrey = 0x40108, kAutoColour = 0x40308;

// A value stored for one Window value.
struct Stored {
  // The tag is held by name because the tables are built before a driver exists. Apply looks the
  // name up in the test's own driver and fails the test if there is no such tag.
  const char* tag;
  int32_t window;
  int32_t value;
};

// Many cases fill this by position, so the order of the members matters: {-1, 4, 2, 2, 0, 0, true,
// false, ...} is the back window of a duplex scan with two images a side, unmerged, bitonal-only
// and without bypass. A member inserted in the middle would shift those values. Cases with named
// members must keep the declared order too.
struct WindowState {
  int32_t window = 0;
  int32_t scanType = 0;
  int32_t countFront = 1, countBack = 1;
  int32_t merge = 0, uiMerge = 0;
  bool bitonalOnly = false;  // a driver dialog with the application's flag 0x1
  bool bypass = false;
  std::vector<Stored> stored = {};
};

// One question to a tag: the state it is asked in, the list it must offer and its default. The
// default is held apart from the list because some cases expect a default that the list does not
// contain.
struct WindowCase {
  const char* what;
  const char* tag;
  WindowState state;
  std::vector<int32_t> values;
  int32_t defaultValue;
};

class ImageChoices : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // Every scan type, so that duplex (4) and back only (6) can be chosen.
    OfferEveryScanType();
  }
  // Stores values past the choice rules (the bypass flag raised), then sets
  // the state the choices are asked in.
  void Apply(const WindowState& s) {
    // Raised first, so that combinations the choice rules would refuse can be stored. A case can
    // then describe a state directly, without finding a permitted sequence of steps that leads to
    // it.
    SetBypass(true);
    d.m_Window.SetLong(0, 0);
    d.m_ScanType.SetLong(0, s.scanType);
    d.m_WindowCountFront.SetLong(0, s.countFront);
    d.m_WindowCountBack.SetLong(0, s.countBack);
    d.m_ImageMerge.SetLong(0, s.merge);
    d.m_UIImageMerge.SetLong(0, s.uiMerge);
    // The entries are stored in the order given, and a later one overrides an earlier one. An
    // entry for window 0 reaches the back main image as well, so a different value for window -1
    // has to come after it.
    for (const Stored& v : s.stored) {
      d.m_Window.SetLong(0, v.window);
      SDKTagBaseC* tag = d.GetTagByName(v.tag);
      ASSERT_NE(tag, nullptr) << v.tag;
      tag->SetLong(0, v.value);
    }
    // Storing the values has moved Window about, so the window to be asked about is set last. Then
    // the bypass flag takes the case's own value, and the dialog comes after that, so none of the
    // storing happens inside a dialog.
    d.m_Window.SetLong(0, s.window);
    SetBypass(s.bypass);
    SetDialog(s.bitonalOnly, s.bitonalOnly ? 0x1 : 0);
  }
  void Check(const std::vector<WindowCase>& cases) {
    for (const WindowCase& c : cases) {
      SCOPED_TRACE(std::string(c.tag) + ": " + c.what);
      // Bypass and dialog are cleared before each case, so that one case's dialog does not
      // influence how the next case's values are stored.
      SetBypass(false);
      SetDialog(false);
      Apply(c.state);
      // A failed ASSERT in Apply returns from Apply alone. This test stops the loop, as the
      // choices of a half-applied state would say nothing.
      if (HasFatalFailure()) return;
      ChoiceSetOwner set = ChoicesOf(*d.GetTagByName(c.tag));
      ASSERT_NE(set, nullptr);
      EXPECT_EQ(Longs(set.get()), c.values);
      EXPECT_EQ(set->GetLongDefault(0), c.defaultValue);
      // Reading another window's values leaves Window as it was.
      EXPECT_EQ(d.m_Window.UserGetLong(0), c.state.window);
    }
  }
};

// The front main image bitonal, grey or colour (window 1 and, through
// Window 0, the back main image too).
const Stored kFrontBW[] = {{"SamplesPerPixel", 0, 1}, {"BitsPerSample", 0, 1}};
// Grey and colour both have 8 bits and differ in the samples, 1 against 3. Rules that look only at
// the bits therefore treat the two alike.
const Stored kFrontGrey[] = {{"SamplesPerPixel", 0, 1}, {"BitsPerSample", 0, 8}};
const Stored kFrontColour[] = {{"SamplesPerPixel", 0, 3}, {"BitsPerSample", 0, 8}};

// N is deduced from the array, so the front tables can be passed without a length. The additions
// are appended after the front values, which lets them override a window that the front values
// already reached.
template <size_t N>
std::vector<Stored> With(const Stored (&front)[N], std::vector<Stored> more = {}) {
  std::vector<Stored> all(front, front + N);
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

}  // namespace

TEST_F(ImageChoices, WindowOffersBothSidesAndTwoImagesEach) {
  // The sign gives the side and the number the image: 1 and 2 are the front images, -1 and -2 the
  // back ones, and 0, the default, stands for both sides.
  ChoiceSetOwner set = ChoicesOf(d.m_Window);
  EXPECT_EQ(Longs(set.get()), (std::vector<int32_t>{-2, -1, 0, 1, 2}));
  EXPECT_EQ(set->GetLongDefault(0), 0);
}

TEST_F(ImageChoices, UIModePerWindow) {
  // The lists below assume a device with three modes. The automatic modes are not among the three,
  // yet they are offered along with them.
  ASSERT_EQ(d.m_lModesCount, 3);  // 0x101, 0x108, 0x308
  // The full list is offered for both sides, for the front and for the back of a simplex scan. A
  // merged image loses the two automatic modes, and the bitonal-only option leaves 0x101 alone,
  // whatever the window.
  const std::vector<int32_t> all{kBW, kGrey, kColour, kAutoGrey, kAutoColour};
  // A second image complements its main image: behind a bitonal one it may be grey or colour, with
  // grey as default, and behind a grey or colour one it is bitonal. The back main image of a
  // duplex scan with two images a side instead follows the front: bitonal with bitonal, otherwise
  // anything but bitonal. In that last case the default is still 0x101, which the list does not
  // hold. With one image on the back the rule is off.
  Check({
      {"both sides, defaults", "UIMode", {0}, all, kBW},
      {"both sides, merged image", "UIMode", {.window = 0, .uiMerge = 1}, {kBW, kGrey, kColour}, kBW},
      {"front", "UIMode", {1}, all, kBW},
      {"back of a simplex scan", "UIMode", {-1}, all, kBW},
      {"bitonal-only, both sides", "UIMode", {.window = 0, .bitonalOnly = true}, {kBW}, kBW},
      {"bitonal-only, front", "UIMode", {.window = 1, .bitonalOnly = true}, {kBW}, kBW},
      {"bitonal-only, second front image", "UIMode",
       {.window = 2, .bitonalOnly = true, .stored = With(kFrontBW)}, {kBW}, kBW},
      {"bitonal-only, second back image", "UIMode",
       {.window = -2, .bitonalOnly = true, .stored = With(kFrontBW)}, {kBW}, kBW},
      // The kit's depth choice offers only 1 bit under the option, so the
      // front main image reads bitonal even where it holds 8 bits.
      {"bitonal-only, duplex back with a grey front", "UIMode",
       {-1, 4, 2, 2, 0, 0, true, false, With(kFrontGrey)}, {kBW}, kBW},
      {"bitonal-only, duplex back with a bitonal front", "UIMode",
       {-1, 4, 2, 2, 0, 0, true, false, With(kFrontBW)}, {kBW}, kBW},
      {"duplex back, two images a side, bitonal front", "UIMode", {-1, 4, 2, 2, 0, 0, false, false, With(kFrontBW)},
       {kBW}, kBW},
      {"duplex back, two images a side, grey front", "UIMode", {-1, 4, 2, 2, 0, 0, false, false, With(kFrontGrey)},
       {kGrey, kColour, kAutoGrey, kAutoColour}, kBW},
      {"duplex back, colour front, merged", "UIMode", {-1, 4, 2, 2, 0, 1, false, false, With(kFrontColour)},
       {kGrey, kColour}, kBW},
      {"duplex back, one image on the back", "UIMode", {-1, 4, 2, 1, 0, 0, false, false, With(kFrontGrey)}, all,
       kBW},
      {"second front image behind a bitonal front", "UIMode", {.window = 2, .stored = With(kFrontBW)},
       {kGrey, kColour}, kGrey},
      {"second front image behind a grey front", "UIMode", {.window = 2, .stored = With(kFrontGrey)}, {kBW}, kBW},
      {"second front image behind a colour front", "UIMode", {.window = 2, .stored = With(kFrontColour)}, {kBW},
       kBW},
      {"second back image behind a bitonal back", "UIMode",
       {.window = -2, .stored = With(kFrontGrey, {{"BitsPerSample", -1, 1}})}, {kGrey, kColour}, kGrey},
      {"second back image behind a grey back", "UIMode",
       {.window = -2, .stored = With(kFrontBW, {{"BitsPerSample", -1, 8}})}, {kBW}, kBW},
  });
}

TEST_F(ImageChoices, UIModeOfASecondImageWithOneDeviceMode) {
  // With a single device mode there is nothing to set against the bitonal main image, so the list
  // is empty. The default is 0x101 here, not the grey that three modes give.
  d.m_lModesCount = 1;
  Check({{"one mode", "UIMode", {.window = 2, .stored = With(kFrontBW)}, {}, kBW}});
}

// The samples of a second image depend on the main image's bits. Behind 8 bits it is bitonal and
// has 1 sample; behind 1 bit it may have 1 or 3. In a back-only scan window 2 copies a back image:
// window -1 when that has 8 bits, and window -2 when it is bitonal. In a merged scan the back
// windows copy the front ones, -1 from 1 and -2 from 2.
TEST_F(ImageChoices, SamplesAndBitsPerWindow) {
  // The bits follow the same pattern: a second image gets 8 behind a bitonal main image and 1
  // behind a grey one, and merged back windows copy their front window. Bypass lifts the
  // second-image rules, so both depths come back, but it leaves the merge rule in force. The
  // copying cases store a value in the source window that differs from the rest, so the single
  // entry in the list shows where it was read.
  Check({
      {"both sides", "SamplesPerPixel", {0}, {1, 3}, 1},
      {"second front image behind colour", "SamplesPerPixel", {.window = 2, .stored = With(kFrontColour)}, {1}, 1},
      {"second front image behind grey (it is bitonal)", "SamplesPerPixel",
       {.window = 2, .stored = With(kFrontGrey)}, {1}, 1},
      {"second front image behind bitonal", "SamplesPerPixel", {.window = 2, .stored = With(kFrontBW)}, {1, 3}, 1},
      {"back only: the second front image takes the back's samples", "SamplesPerPixel",
       {.window = 2, .scanType = 6,
        .stored = With(kFrontBW, {{"SamplesPerPixel", -1, 3}, {"BitsPerSample", -1, 8}})}, {3}, 3},
      {"back only, bitonal back: the second back image's samples", "SamplesPerPixel",
       {.window = 2, .scanType = 6, .stored = With(kFrontBW, {{"SamplesPerPixel", -2, 3}})}, {3}, 3},
      {"bypass: no second-image rules", "SamplesPerPixel",
       {.window = 2, .bypass = true, .stored = With(kFrontColour)}, {1, 3}, 1},
      {"merged back takes the front's samples", "SamplesPerPixel",
       {.window = -1, .merge = 1, .stored = With(kFrontBW, {{"SamplesPerPixel", 1, 3}})}, {3}, 3},
      {"merged second back image takes window 2's", "SamplesPerPixel",
       {.window = -2, .merge = 1, .stored = With(kFrontBW, {{"SamplesPerPixel", 2, 3}})}, {3}, 3},
      {"bypass keeps the merge rule", "SamplesPerPixel",
       {.window = -1, .merge = 1, .bypass = true, .stored = With(kFrontBW, {{"SamplesPerPixel", 1, 3}})}, {3}, 3},
      {"duplex back, two images a side, bitonal front", "SamplesPerPixel",
       {-1, 4, 2, 2, 0, 0, false, false, With(kFrontBW)}, {1}, 1},
      {"duplex back, two images a side, grey front", "SamplesPerPixel",
       {-1, 4, 2, 2, 0, 0, false, false, With(kFrontGrey)}, {1, 3}, 1},
      // Windows 2 and -2 read each other here: the repeated build answers
      // the plain list instead of recursing.
      {"merged back-only scan reading itself", "SamplesPerPixel",
       {.window = 2, .scanType = 6, .merge = 1, .stored = With(kFrontBW, {{"SamplesPerPixel", 2, 3}})}, {3}, 3},

      {"both sides: the kit's depths", "BitsPerSample", {.window = 0, .stored = With(kFrontBW)}, {1, 8}, 1},
      {"bitonal-only: the kit's single depth", "BitsPerSample", {.window = 0, .bitonalOnly = true}, {1}, 1},
      {"second front image behind grey", "BitsPerSample", {.window = 2, .stored = With(kFrontGrey)}, {1}, 1},
      {"second front image behind bitonal", "BitsPerSample", {.window = 2, .stored = With(kFrontBW)}, {8}, 8},
      {"second back image behind a grey back", "BitsPerSample",
       {.window = -2, .stored = With(kFrontBW, {{"BitsPerSample", -1, 8}})}, {1}, 1},
      {"bypass: the kit's depths for window 2", "BitsPerSample",
       {.window = 2, .bypass = true, .stored = With(kFrontGrey, {{"SamplesPerPixel", 2, 1}})}, {1, 8}, 1},
      {"merged back takes the front's bits", "BitsPerSample",
       {.window = -1, .merge = 1, .stored = With(kFrontBW, {{"BitsPerSample", 1, 8}})}, {8}, 8},
      {"merged second back image takes window 2's", "BitsPerSample",
       {.window = -2, .merge = 1, .stored = With(kFrontGrey)}, {1}, 1},
      {"bypass keeps the merge rule", "BitsPerSample",
       {.window = -1, .merge = 1, .bypass = true, .stored = With(kFrontBW, {{"BitsPerSample", 1, 8}})}, {8}, 8},
      {"duplex back, two images a side", "BitsPerSample", {-1, 4, 2, 2, 0, 0, false, false, With(kFrontGrey)}, {8},
       8},
  });
}

// --- XResolution -----------------------------------------------------------------

namespace {

// Turns the choices into plain pairs that can be compared with ==. The denominators are kept, so a
// list that held 300/2 in place of 150/1 would not pass.
std::vector<std::pair<int32_t, int32_t>> Rationals(SDKChoiceBaseC* set) {
  std::vector<std::pair<int32_t, int32_t>> values;
  for (int32_t i = 0; i < set->GetCount(); ++i) values.emplace_back(set->GetRational(i).num, set->GetRational(i).den);
  return values;
}

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

}  // namespace

TEST_F(ImageChoices, XResolutionFromTheDevicesList) {
  struct Case {
    // The second case is in descending order and must stay so: the device's order is kept, not
    // sorted. The third repeats one value forty times and must come back with forty entries, so
    // duplicates are not merged either.
    std::vector<int32_t> resolutions;
    Pairs values;
  } cases[] = {
      {{150, 200, 300, 600}, {{150, 1}, {200, 1}, {300, 1}, {600, 1}}},
      {{600, 300}, {{600, 1}, {300, 1}}},
      // More than the 32 of a fixed table: every entry is kept.
      {std::vector<int32_t>(40, 75), Pairs(40, {75, 1})},
  };
  for (const Case& c : cases) {
    // A new driver for each case, because a driver keeps the list it was first filled with and
    // would answer the later cases with the resolutions of the first.
    SDK_DRIVERC driver;
    driver.m_Resolutions = c.resolutions;
    ChoiceSetOwner set(driver.m_XResolution.GetChoice());
    // The default does not depend on the list. In the second and third case 200 is not among the
    // choices and is still the default.
    EXPECT_EQ(Rationals(set.get()), c.values);
    // 200 dots per inch whether or not the device offers it.
    EXPECT_EQ(set->GetRationalDefault(0).num, 200);
    EXPECT_EQ(set->GetRationalDefault(0).den, 1);
  }
}

TEST_F(ImageChoices, XResolutionTableBelongsToItsDriverObject) {
  SDK_DRIVERC first, second;
  // Nothing to fill from yet: an empty list, filled by a later call.
  EXPECT_EQ(ChoiceSetOwner(first.m_XResolution.GetChoice())->GetCount(), 0);
  // The call before this one found no resolutions and returned an empty list. That must not count
  // as the one filling, or the four values assigned here would never show up.
  first.m_Resolutions = {150, 200, 300, 600};
  second.m_Resolutions = {100, 400};
  // Both drivers are filled before either list is looked at. If the table were shared between
  // objects, the second call would return the first driver's four values.
  ChoiceSetOwner one(first.m_XResolution.GetChoice());
  ChoiceSetOwner two(second.m_XResolution.GetChoice());
  EXPECT_EQ(Rationals(one.get()), (Pairs{{150, 1}, {200, 1}, {300, 1}, {600, 1}}));
  EXPECT_EQ(Rationals(two.get()), (Pairs{{100, 1}, {400, 1}}));
  // Once filled, a driver object keeps its list.
  first.m_Resolutions = {1200};
  // One driver gets other resolutions and the other loses its own, and neither change may reach a
  // list that has already been filled.
  second.m_Resolutions.clear();
  EXPECT_EQ(Rationals(ChoiceSetOwner(first.m_XResolution.GetChoice()).get()),
            (Pairs{{150, 1}, {200, 1}, {300, 1}, {600, 1}}));
  EXPECT_EQ(Rationals(ChoiceSetOwner(second.m_XResolution.GetChoice()).get()), (Pairs{{100, 1}, {400, 1}}));
  // A set handed out keeps its values.
  EXPECT_EQ(Rationals(one.get()), (Pairs{{150, 1}, {200, 1}, {300, 1}, {600, 1}}));
}

TEST_F(ImageChoices, XResolutionFilledOnceWhenTwoThreadsAskFirst) {
  // The two threads meet in the first filling only by chance, so the race is tried twenty times,
  // each time with a new driver whose table is still empty.
  for (int round = 0; round < 20; ++round) {
    SDK_DRIVERC driver;
    driver.m_Resolutions = {150, 200, 300, 600};
    int32_t counts[2] = {};
    // Each thread writes its own element of counts, and both are joined before the results are
    // read, so the test adds no race of its own. A list filled twice would show as 8 in place of
    // 4, and one read while half filled as fewer than 4.
    std::thread a([&] { counts[0] = ChoiceSetOwner(driver.m_XResolution.GetChoice())->GetCount(); });
    std::thread b([&] { counts[1] = ChoiceSetOwner(driver.m_XResolution.GetChoice())->GetCount(); });
    a.join();
    b.join();
    EXPECT_EQ(counts[0], 4);
    EXPECT_EQ(counts[1], 4);
    EXPECT_EQ(ChoiceSetOwner(driver.m_XResolution.GetChoice())->GetCount(), 4);
  }
}

// --- Compression ------------------------------------------------------------------
// The default compressions are read once per process; the fixture forgets
// them before each test, so that each test reads its own settings.

TEST_F(ImageChoices, CompressionDefaultsWithoutSettings) {
  // Two lists exist: 1 and 4 for bitonal images, 1 and 6 for grey and colour ones. When no setting
  // names another, the default is the compressing choice, 4 or 6, not 1.
  Check({
      {"bitonal", "Compression", {.window = 0, .stored = With(kFrontBW)}, {1, 4}, 4},
      {"grey", "Compression", {.window = 0, .stored = With(kFrontGrey)}, {1, 6}, 6},
      {"colour", "Compression", {.window = 0, .stored = With(kFrontColour)}, {1, 6}, 6},
  });
  // The tag's restrictions apply: without Group 4 the list keeps none.
  d.m_Compression.ExcludeChoice(4);
  // The values are applied again because Check has left the state of its last case behind, a
  // colour image, whose list would not contain 4 in the first place.
  Apply({.window = 0, .stored = With(kFrontBW)});
  ChoiceSetOwner set = ChoicesOf(d.m_Compression);
  EXPECT_EQ(Longs(set.get()), (std::vector<int32_t>{1}));
  // The default was 4 and has been excluded, so it moves to 1, which is still in the list.
  EXPECT_EQ(set->GetLongDefault(0), 1);
}

// The compression defaults are read from the settings once per process,
// when the driver first lists compressions, so each case writes its setting
// before the driver starts.
struct CompressionDefaultCase {
  const char* name;
  const char* key;
  // The text of the setting as a user would write it. The parameters show that case does not
  // matter: "g4" selects 4 and "JpEg" selects 6.
  const char* text;
  std::vector<WindowCase> cases;
};

// The test library finds this by argument lookup and uses it when it reports a parameter. Without
// it a failure would print the raw bytes of the struct.
void PrintTo(const CompressionDefaultCase& c, std::ostream* out) { *out << c.name; }

class CompressionDefault : public ImageChoices, public ::testing::WithParamInterface<CompressionDefaultCase> {
 protected:
  // Runs ahead of the driver's start, so the setting is in place when the defaults are read.
  // Written in the test body it could come too late, as the values are kept after the first
  // reading.
  void BeforeStart() override { ASSERT_TRUE(WriteSetting("drvcore", GetParam().key, GetParam().text)); }
};

TEST_P(CompressionDefault, IsReadAtTheStart) { Check(GetParam().cases); }

// The two keys act independently: "G3" under the bitonal key moves the bitonal default to 1 and
// leaves grey at 6, and a colour setting leaves bitonal at 4. A colour text other than JPEG gives
// 1. The names form part of the test names and so must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    ImageChoices, CompressionDefault,
    ::testing::Values(
        CompressionDefaultCase{"BitonalG3",
                               "Default.Compression.Bitonal",
                               "G3",
                               {{"bitonal", "Compression", {.window = 0, .stored = With(kFrontBW)}, {1, 4}, 1},
                                {"grey", "Compression", {.window = 0, .stored = With(kFrontGrey)}, {1, 6}, 6}}},
        CompressionDefaultCase{"BitonalAnyCaseOfG4",
                               "Default.Compression.Bitonal",
                               "g4",
                               {{"bitonal", "Compression", {.window = 0, .stored = With(kFrontBW)}, {1, 4}, 4}}},
        CompressionDefaultCase{"ColourAnyCaseOfJpeg",
                               "Default.Compression.Color",
                               "JpEg",
                               {{"colour", "Compression", {.window = 0, .stored = With(kFrontColour)}, {1, 6}, 6}}},
        CompressionDefaultCase{"ColourOtherText",
                               "Default.Compression.Color",
                               "none",
                               {{"colour", "Compression", {.window = 0, .stored = With(kFrontColour)}, {1, 6}, 1},
                                {"bitonal", "Compression", {.window = 0, .stored = With(kFrontBW)}, {1, 4}, 4}}}),
    [](const ::testing::TestParamInfo<CompressionDefaultCase>& info) { return std::string(info.param.name); });

TEST_F(ImageChoices, CompressionOfAFoldedDocumentsBackIsTheFronts) {
  SetCapability(SDKCap::kSleeveDocumentNone, true);
  SetCapability(SDKCap::kSleeveDocumentFolded, true);
  // The windows hold different compressions: 1 on both front images, 4 and 6 on the back ones. A
  // back list consisting of 1 alone can therefore come only from the front. The front itself keeps
  // both choices, and so does the back when the scan type is 3, because the rule needs a duplex
  // scan.
  const std::vector<Stored> folded = With(kFrontBW, {{"CarrierSheet", 0, 4},
                                                    {"Compression", 1, 1},
                                                    {"Compression", -1, 4},
                                                    {"Compression", 2, 1},
                                                    {"Compression", -2, 6}});
  Check({
      {"back of a duplex scan", "Compression", {-1, 4, 1, 1, 0, 0, false, false, folded}, {1}, 1},
      {"second back image", "Compression", {-2, 4, 1, 1, 0, 0, false, false, folded}, {1}, 1},
      {"front keeps its list", "Compression", {1, 4, 1, 1, 0, 0, false, false, folded}, {1, 4}, 4},
      {"simplex back keeps its list", "Compression", {-1, 3, 1, 1, 0, 0, false, false, folded}, {1, 4}, 4},
  });
}

// --- Binarization, ColorTable ---------------------------------------------------------

namespace {

// A template because it takes both the driver's own tags and the OfferingC tags with an invented
// list. The choice set supplies the count alone; the texts are asked from the tag by position, and
// that is the lookup under test.
template <class Tag>
std::vector<std::string> Texts(Tag& tag) {
  ChoiceSetOwner set(tag.GetChoice());
  std::vector<std::string> texts;
  for (int32_t i = 0; i < set->GetCount(); ++i) texts.emplace_back(tag.GetChoiceText(i, 0));
  return texts;
}

}  // namespace

TEST_F(ImageChoices, BinarizationMethodsAndTexts) {
  ChoiceSetOwner set = ChoicesOf(d.m_Binarization);
  EXPECT_EQ(Longs(set.get()), (std::vector<int32_t>{-2, -1, 0, 1}));
  EXPECT_EQ(set->GetLongDefault(0), -2);
  EXPECT_EQ(Texts(d.m_Binarization),
            (std::vector<std::string>{"Best (Vantrel)", "Better (Vantrel)", "Draft (Fixed)", "Normal (ATP)"}));
  // Without restrictions: an excluded method stays on offer.
  d.m_Binarization.ExcludeChoice(0);
  // The same kind of exclusion removes a choice from Compression. Here the list stays complete, so
  // the tag's restrictions play no part in it.
  EXPECT_EQ(Longs(ChoicesOf(d.m_Binarization).get()), (std::vector<int32_t>{-2, -1, 0, 1}));

  // OfferingC puts values on offer that the normal list lacks, which makes their texts reachable.
  // The values 7 and -3 have no text of their own and get "Draft (Fixed)", the text of value 0.
  OfferingC<SDK_DRIVERC::BinarizationC> all(&d, {2, 3, 4, 5, 6, 7, -3});
  EXPECT_EQ(Texts(all), (std::vector<std::string>{"Dithering", "Error Diffusion",
                                                  "64-level 45 degree clustered dot screen",
                                                  "64-level dispersed dot screen", "64-level Bayer dither",
                                                  "Draft (Fixed)", "Draft (Fixed)"}));
}

TEST_F(ImageChoices, ChoiceTextsAreLocalised) {
  ASSERT_EQ(SetTranslations({{"Dithering", "Rasterung"}, {"Lone Pixel", "Einzelpixel"}, {"(none)", "(keine)"}}), 0);
  // Value 2 has a translation and value 1 has none, so one list shows both outcomes: the
  // translated text, and the original where the table has no entry.
  OfferingC<SDK_DRIVERC::BinarizationC> dither(&d, {2, 1});
  EXPECT_EQ(Texts(dither), (std::vector<std::string>{"Rasterung", "Normal (ATP)"}));
  EXPECT_STREQ(d.m_NoiseFilterType.GetChoiceText(1, 0), "Einzelpixel");
  OfferingC<SDK_DRIVERC::SharpenImageC> sharpen(&d, {0});
  EXPECT_STREQ(sharpen.GetChoiceText(0, 0), "(keine)");
}

TEST_F(ImageChoices, ColorTableByDocumentTypes) {
  struct Case {
    const char* what;
    std::vector<SDKCapBitC> caps;
    std::vector<std::string> texts;
    std::vector<int32_t> values;
  } cases[] = {
      {"no document type", {}, {"Text with Graphics"}, {1}},
      {"photo only", {SDKCap::kDocumentTypePhoto}, {"Text with Graphics", "Photograph"}, {1, 3}},
      {"every type",
       {SDKCap::kDocumentTypePhoto, SDKCap::kDocumentTypeText, SDKCap::kDocumentTypeTextWithPhoto},
       {"Text with Graphics", "Text", "Text with Photographs", "Photograph"},
       {1, 0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the whole capability word, so that types switched on by an earlier case, or by the
    // fixture, do not appear in this one.
    SetCapabilityWord(16, 0);
    for (SDKCapBitC cap : c.caps) SetCapability(cap, true);
    ChoiceSetOwner set = ChoicesOf(d.m_ColorTable);
    std::vector<std::string> texts;
    std::vector<int32_t> values;
    for (int32_t i = 0; i < set->GetCount(); ++i) {
      // An entry of this list carries a text and a number, and both are collected in step, so a
      // text paired with the wrong value would show up.
      texts.emplace_back(set->GetAscii(i));
      values.push_back(set->GetItem(i)->GetValue());
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(values, c.values);
    EXPECT_STREQ(set->GetAsciiDefault(), "Text with Graphics");
  }
}

// --- Image enhancement ---------------------------------------------------------------

TEST_F(ImageChoices, NoiseFilterWithAndWithoutTheBackgroundFilter) {
  Apply({.window = 0, .stored = With(kFrontBW)});
  // Switched off explicitly first, then on, so the fourth choice can be put down to this
  // capability. The default is 1, the lone pixel filter, and not the first entry of the list.
  SetCapability(SDKCap::kFilterNoiseBackground, false);
  ChoiceSetOwner set = ChoicesOf(d.m_NoiseFilterType);
  EXPECT_EQ(Longs(set.get()), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(set->GetLongDefault(0), 1);
  EXPECT_EQ(Texts(d.m_NoiseFilterType), (std::vector<std::string>{"None", "Lone Pixel", "Majority Rule"}));
  SetCapability(SDKCap::kFilterNoiseBackground, true);
  EXPECT_EQ(Longs(ChoicesOf(d.m_NoiseFilterType).get()), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Texts(d.m_NoiseFilterType),
            (std::vector<std::string>{"None", "Lone Pixel", "Majority Rule", "Background"}));
  // 4 and -1 lie just outside the known values on either side. This tag names them "Invalid
  // Value", where others fall back to a valid text or to an empty one.
  OfferingC<SDK_DRIVERC::NoiseFilterTypeC> other(&d, {4, -1});
  EXPECT_EQ(Texts(other), (std::vector<std::string>{"Invalid Value", "Invalid Value"}));
}

TEST_F(ImageChoices, ForegroundBoldnessOnTheBasicProperties) {
  SetSimplifiedUI(true);  // UseProperties applies
  // A grey image, so that the mode applies in a dialog (UIMode above 260)
  // and outside one (8 bits per sample) and offers its choices.
  Apply({.window = 0, .stored = With(kFrontGrey, {{"UIMode", 0, kGrey}})});
  // Both values are confirmed first because the mode's applicability rests on them: UIMode inside
  // a dialog, BitsPerSample outside. If either had been refused, the lists below would differ for
  // a reason that has nothing to do with the properties.
  ASSERT_EQ(d.m_UIMode.GetValue(), kGrey);
  ASSERT_EQ(d.m_BitsPerSample.GetValue(), 8);
  struct Case {
    const char* what;
    bool dialog;
    int32_t useProperties;
    std::vector<int32_t> values;
  } cases[] = {
      {"outside a dialog, basic properties", false, 0, {0, 1, 2}},
      {"outside a dialog, advanced properties", false, 1, {0, 1, 2}},
      {"in a dialog, basic properties", true, 0, {0, 1}},
      {"in a dialog, advanced properties", true, 1, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The dialog is closed while the property choice is stored and confirmed, and is then set as
    // the case wants it. The choice 2 is missing only when a dialog and the basic properties come
    // together; either one alone leaves the list complete.
    SetDialog(false);
    d.m_UseProperties.SetLong(0, c.useProperties);
    ASSERT_EQ(d.m_UseProperties.GetValue(), c.useProperties);
    SetDialog(c.dialog);
    ChoiceSetOwner set = ChoicesOf(d.m_ForegroundBoldnessMode);
    EXPECT_EQ(Longs(set.get()), c.values);
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
  SetDialog(false);
  EXPECT_EQ(Texts(d.m_ForegroundBoldnessMode),
            (std::vector<std::string>{"None", "Automatic", "Automatic - advanced"}));
  // Values outside 0 to 2 give an empty text here.
  OfferingC<SDK_DRIVERC::ForegroundBoldnessModeC> outside(&d, {3, -1});
  EXPECT_EQ(Texts(outside), (std::vector<std::string>{"", ""}));
}

TEST_F(ImageChoices, BackgroundAdjustModes) {
  Apply({.window = 0, .stored = With(kFrontGrey)});  // BackgroundAdjustMode applies to 8 bits
  ChoiceSetOwner set = ChoicesOf(d.m_BackgroundAdjustMode);
  EXPECT_EQ(Longs(set.get()), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(set->GetLongDefault(0), 0);
  EXPECT_EQ(Texts(d.m_BackgroundAdjustMode),
            (std::vector<std::string>{"None", "Automatic", "Automatic - advanced", "Change to white"}));
  // 4 is the first value past the end of the list and, as with the boldness mode, has an empty
  // text and no error text.
  OfferingC<SDK_DRIVERC::BackgroundAdjustModeC> outside(&d, {4});
  EXPECT_EQ(Texts(outside), (std::vector<std::string>{""}));
}

TEST_F(ImageChoices, SharpenImageTexts) {
  Apply({.window = 0, .stored = With(kFrontGrey)});  // SharpenImage applies to 8 bits
  EXPECT_EQ(Texts(d.m_SharpenImage), (std::vector<std::string>{"(none)", "Normal", "High", "Exaggerated"}));
  // Unknown values read as "(none)", the text of value 0, so they cannot be told from it by their
  // text.
  OfferingC<SDK_DRIVERC::SharpenImageC> other(&d, {4, -1});
  EXPECT_EQ(Texts(other), (std::vector<std::string>{"(none)", "(none)"}));
}

TEST_F(ImageChoices, CroppingByTheScannersModesAndTheBasicProperties) {
  SetSimplifiedUI(true);  // UseProperties applies
  using Caps = std::vector<SDKCapBitC>;
  const Caps all{SDKCap::kCroppingAutomatic, SDKCap::kCroppingAggressive,  SDKCap::kCroppingRelative,
                 SDKCap::kCroppingPhoto,     SDKCap::kCroppingPhotoInRoi, SDKCap::kCroppingLongPaper};
  struct Case {
    const char* what;
    Caps caps;
    // True means a dialog and UseProperties 0 together. The loop stores the second before it opens
    // the dialog.
    bool basicDialog;  // a driver dialog on the basic properties
    // Outside the basic dialog 2 is offered whatever the scanner reports, and each reported mode
    // adds its own value: automatic 0, aggressive 1, relative 3, photo 4. In the basic dialog a
    // reported 0 or 1 pushes out everything else and the default becomes 0, even for aggressive
    // alone, whose list holds just 1. If neither is reported, the basic dialog shows the ordinary
    // list with default 2.
    std::vector<int32_t> values;
    int32_t defaultValue;
  } const cases[] = {
      {"none reported", {}, false, {2}, 2},
      {"none reported, basic dialog", {}, true, {2}, 2},
      {"relative and photo", {SDKCap::kCroppingRelative, SDKCap::kCroppingPhoto}, false, {2, 3, 4}, 2},
      {"relative and photo, basic dialog",
       {SDKCap::kCroppingRelative, SDKCap::kCroppingPhoto},
       true,
       {2, 3, 4},
       2},
      {"automatic only", {SDKCap::kCroppingAutomatic}, false, {0, 2}, 2},
      {"automatic only, basic dialog", {SDKCap::kCroppingAutomatic}, true, {0}, 0},
      {"aggressive only, basic dialog", {SDKCap::kCroppingAggressive}, true, {1}, 0},
      {"automatic, aggressive and photo",
       {SDKCap::kCroppingAutomatic, SDKCap::kCroppingAggressive, SDKCap::kCroppingPhoto},
       false,
       {0, 1, 2, 4},
       2},
      {"automatic, aggressive and photo, basic dialog",
       {SDKCap::kCroppingAutomatic, SDKCap::kCroppingAggressive, SDKCap::kCroppingPhoto},
       true,
       {0, 1},
       0},
      {"every mode", all, false, {0, 1, 2, 3, 4, 5, 6}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDialog(false);
    d.m_UseProperties.SetLong(0, c.basicDialog ? 0 : 1);
    ASSERT_EQ(d.m_UseProperties.GetValue(), c.basicDialog ? 0 : 1);
    // The cropping capabilities are cleared through both words before the case's own are set, so a
    // mode reported in one case is gone in the next.
    SetCapabilityWord(16, 0);
    SetCapabilityWord(17, 0);
    for (SDKCapBitC cap : c.caps) SetCapability(cap, true);
    SetDialog(c.basicDialog);
    ChoiceSetOwner set = ChoicesOf(d.m_Cropping);
    EXPECT_EQ(Longs(set.get()), c.values);
    EXPECT_EQ(set->GetLongDefault(0), c.defaultValue);
  }
  // The advanced properties in a dialog offer the whole list.
  SetDialog(false);
  // The last case has left every cropping mode switched on, so a shortened list here could only
  // come from the dialog. The property choice is changed while no dialog is open, as in the loop
  // above.
  d.m_UseProperties.SetLong(0, 1);
  SetDialog(true);
  EXPECT_EQ(Longs(ChoicesOf(d.m_Cropping).get()), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  SetDialog(false);
  // The scanner's "fixed" mode (word 17, bit 3) is not what offers 2.
  SetCapabilityWord(17, 1u << 3);
  SetCapabilityWord(16, 0);
  EXPECT_EQ(Longs(ChoicesOf(d.m_Cropping).get()), (std::vector<int32_t>{2}));
}

TEST_F(ImageChoices, CroppingTextsFollowTheValueAtThePosition) {
  SetCapabilityWord(16, 0);
  SetCapabilityWord(17, 0);
  for (SDKCapBitC cap : {SDKCap::kCroppingAutomatic, SDKCap::kCroppingAggressive, SDKCap::kCroppingRelative,
                         SDKCap::kCroppingPhoto, SDKCap::kCroppingPhotoInRoi, SDKCap::kCroppingLongPaper})
    SetCapability(cap, true);
  // With all modes reported, position and value coincide, so this list alone cannot show which of
  // the two the text follows. The shorter list after it separates them.
  EXPECT_EQ(Texts(d.m_Cropping),
            (std::vector<std::string>{"Automatic", "Aggressive", "Fixed To Transport", "Relative To Document",
                                      "Photo", "Photo w/ROI", "Continuous"}));
  // Position 1 of 0, 2, 3 is fixed to the transport, not aggressive.
  OfferingC<SDK_DRIVERC::CroppingC> three(&d, {0, 2, 3});
  EXPECT_STREQ(three.GetChoiceText(1, 0), "Fixed To Transport");
  // 7 is one past the last value and -1 one before the first; both give the error text.
  OfferingC<SDK_DRIVERC::CroppingC> outside(&d, {7, -1});
  EXPECT_EQ(Texts(outside), (std::vector<std::string>{"Invalid Value", "Invalid Value"}));
  ASSERT_EQ(SetTranslations({{"Photo w/ROI", "Foto mit ROI"}, {"Invalid Value", "Ungültiger Wert"}}), 0);
  // The error text goes through the translation as well: 9 is unknown and comes out in the
  // translated wording, just like the valid 5 beside it.
  OfferingC<SDK_DRIVERC::CroppingC> translated(&d, {5, 9});
  EXPECT_EQ(Texts(translated), (std::vector<std::string>{"Foto mit ROI", "Ungültiger Wert"}));
}

TEST_F(ImageChoices, CroppingTypesByTheScannersModes) {
  struct Case {
    // The types 0 and 1 are there even when nothing is reported. Photo adds 3, and long paper
    // together with photo in a region adds 2 and 4. The region mode does not bring in 3, so the
    // two photo capabilities count separately.
    const char* what;
    std::vector<SDKCapBitC> caps;
    std::vector<int32_t> values;
  } const cases[] = {
      {"none reported", {}, {0, 1}},
      {"long paper and photo with a region, no photo",
       {SDKCap::kCroppingLongPaper, SDKCap::kCroppingPhotoInRoi},
       {0, 1, 2, 4}},
      {"photo only", {SDKCap::kCroppingPhoto}, {0, 1, 3}},
      // Automatic, aggressive and relative add no type of their own.
      {"automatic, aggressive, relative",
       {SDKCap::kCroppingAutomatic, SDKCap::kCroppingAggressive, SDKCap::kCroppingRelative},
       {0, 1}},
      {"all three",
       {SDKCap::kCroppingLongPaper, SDKCap::kCroppingPhoto, SDKCap::kCroppingPhotoInRoi},
       {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case as in the cropping test. The default stays 0 throughout, since the
    // added types come after 0 and 1 and do not displace them.
    SetCapabilityWord(16, 0);
    SetCapabilityWord(17, 0);
    for (SDKCapBitC cap : c.caps) SetCapability(cap, true);
    ChoiceSetOwner set = ChoicesOf(d.m_CroppingType);
    EXPECT_EQ(Longs(set.get()), c.values);
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
}
