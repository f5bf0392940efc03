// The bar-code selection: the list BarCodeType and its operations, the
// sixteen on/off tags and BarcodeEnabled that read and change it, and the
// choices of BarCodeType, BCCount, BCOrientation and the search zone, with
// the zone's texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdklib/tagcell.h"
#include "tagfixture.h"

namespace {

// The order matters, because the tests compare the stored list element by element. Ten codes fill
// the ten free elements of the default list exactly, so an eleventh code has to grow it.
const std::vector<int32_t> kDefaultSet = {1, 2, 3, 4, 12, 13, 15, 18, 31, 40};
// The tests walk these names and expect the same value from all of them; no code is paired with a
// name by its index.
const char* const kBarcodeTags[] = {"BarcodeEan8",  "BarcodeEan13", "Barcode39",   "Barcode25",     "BarcodeCodabar",
                                    "BarcodeUpcE",  "Barcode128",   "BarcodeUpcA", "BarcodePDF417", "BarcodeQR"};
// In the list PatchCode2 is code 9 and PatchCode4 is code 25; the six names stand beside the six
// codes 9, 10, 11, 24, 25 and 26 that are offered while reading is off.
const char* const kPatchTags[] = {"PatchCode1", "PatchCode2", "PatchCode3", "PatchCode4", "PatchCode6", "PatchCodeT"};

class Barcodes : public DrvcoreTagFixture {
 protected:
  // The capability comes before FixupTagIds, the same order the test without bar-code support
  // uses, and the defaults come last. A test body therefore starts with ten free elements and
  // reading off.
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    SetCapability(SDKCap::kBarcodes, true);
    d.FixupTagIds();
    Defaults();
  }
  // The list's default, as the kit's SetDefault applies it (bypass raised),
  // and bar-code reading off.
  void Defaults() {
    // The scope covers both calls and ends with the function, so the test body runs under the
    // normal rules again.
    SDKBypassScopeC bypass(&d);
    d.m_BarCodeType.SetDefault();
    d.m_BarcodeEnabled.SetLong(0, 0);
  }
  // The list's elements as stored.
  std::vector<int32_t> List() {
    // The result has the list's full length, free elements included. A 0 in an expected list is a
    // free place, not a code.
    std::vector<int32_t> list;
    for (int32_t at = 0; at < d.m_BarCodeType.GetLength(); ++at) list.push_back(d.m_BarCodeType.UserGetLong(at));
    return list;
  }
  // The length is set before the elements, so a shorter list leaves nothing of the longer one
  // before it. An empty vector gives length 0 and writes no element. With the bypass raised, a
  // test can store codes the normal rules would not offer, such as 3 without bar-code support.
  void SetList(const std::vector<int32_t>& list) {
    SDKBypassScopeC bypass(&d);
    d.m_BarCodeType.SetLength(static_cast<int32_t>(list.size()));
    for (size_t at = 0; at < list.size(); ++at) d.m_BarCodeType.SetLong(static_cast<int32_t>(at), list[at]);
  }
  // For values a test needs in place without the tag's normal rules. Write, in contrast, runs
  // under whatever flags the caller has set.
  void Store(SDKTagBaseC& tag, int32_t value) {
    SDKBypassScopeC bypass(&d);
    tag.SetLong(0, value);
  }
  // Every cell of the tag (every window of a tag that Window indexes).
  void StoreRational(SDKTagRatC& tag, int32_t num, int32_t den) {
    SDKBypassScopeC bypass(&d);
    tag.Cell().SetRational(num, den);
  }
  // A missing tag gives -1, which is neither 0 nor 1, so the caller's comparison fails as well.
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  int32_t Read(const char* name) {
    SDKTagBaseC* tag = d.GetTagByName(name);
    EXPECT_NE(tag, nullptr) << name;
    return tag ? tag->GetLong(0) : -1;
  }
  // A failed ASSERT leaves this helper, not the test that called it.
  void Write(const char* name, int32_t value) {
    SDKTagBaseC* tag = d.GetTagByName(name);
    ASSERT_NE(tag, nullptr) << name;
    tag->SetLong(0, value);
  }
  // The set must not be null and stays the caller's. Passing get() of a temporary owner works,
  // since the temporary lives to the end of the full expression.
  static std::vector<int32_t> Longs(SDKChoiceBaseC* set) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < set->GetCount(); ++i) values.push_back(set->GetLong(i));
    return values;
  }
  // A range's minimum, maximum and default.
  static void ExpectRange(SDKChoiceBaseC* set, SDKRatC min, SDKRatC max, SDKRatC def) {
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetFlags(), static_cast<uint32_t>(SDK_CHOICE_RANGE));
    // The SDK_POS_ constants take the place of an index and pick the ends and the step of a range,
    // which has no elements to count through.
    const SDKRatC first = set->GetRational(SDK_POS_FIRST), last = set->GetRational(SDK_POS_LAST);
    EXPECT_TRUE(first.Same(min)) << first.num << "/" << first.den;
    EXPECT_TRUE(last.Same(max)) << last.num << "/" << last.den;
    // This local d hides the fixture's driver of the same name; the helper is static and could not
    // reach the driver anyway.
    const SDKRatC d = set->GetRationalDefault(0);
    EXPECT_TRUE(d.Same(def)) << d.num << "/" << d.den;
    EXPECT_EQ(set->GetRational(SDK_POS_STEP).num, 0) << "no steps";
  }
};

// --- The list and its on/off tags --------------------------------------------------------------

TEST_F(Barcodes, TheDefaultListIsTenFreeElements) {
  EXPECT_EQ(d.m_BarCodeType.GetLengthDefault(), 10);
  EXPECT_EQ(List(), std::vector<int32_t>(10, 0));
  EXPECT_FALSE(d.m_BarCodeType.HasPatchCode());
  for (const char* name : kBarcodeTags) EXPECT_EQ(Read(name), 0) << name;
  for (const char* name : kPatchTags) EXPECT_EQ(Read(name), 0) << name;
}

TEST_F(Barcodes, SwitchingReadingOnFillsTheListWithTheTenSymbologies) {
  // The first element is 0, so the assignment fills the list. A patch code in that place would
  // prevent it.
  d.m_BarcodeEnabled = 1;
  EXPECT_EQ(List(), kDefaultSet);
  for (const char* name : kBarcodeTags) EXPECT_EQ(Read(name), 1) << name;
  for (const char* name : kPatchTags) EXPECT_EQ(Read(name), 0) << name;
  // Off and on again: the list is full, nothing is added twice.
  d.m_BarcodeEnabled = 0;
  d.m_BarcodeEnabled = 1;
  EXPECT_EQ(List(), kDefaultSet);
}

TEST_F(Barcodes, RemovingMovesTheLaterCodesDownAndAddingTakesTheFirstFreePlace) {
  d.m_BarcodeEnabled = 1;
  d.m_Barcode39 = 0;
  // The seven codes behind 3 move one place forward and a 0 closes the list, so the length stays
  // ten.
  EXPECT_EQ(List(), (std::vector<int32_t>{1, 2, 4, 12, 13, 15, 18, 31, 40, 0}));
  EXPECT_EQ(d.m_Barcode39.GetValue(), 0);
  d.m_Barcode39 = 1;
  // Code 3 goes to the tenth place, the free one, and not back to its old third place: the list
  // keeps the order of adding and is not sorted.
  EXPECT_EQ(List(), (std::vector<int32_t>{1, 2, 4, 12, 13, 15, 18, 31, 40, 3}));
  // Set twice, added once.
  d.m_Barcode39 = 1;
  EXPECT_EQ(List(), (std::vector<int32_t>{1, 2, 4, 12, 13, 15, 18, 31, 40, 3}));
  // An eleventh code grows the list.
  d.m_PatchCode2 = 1;
  // All ten places are taken, so 9 is appended and the length becomes eleven.
  EXPECT_EQ(List(), (std::vector<int32_t>{1, 2, 4, 12, 13, 15, 18, 31, 40, 3, 9}));
  EXPECT_EQ(d.m_PatchCode2.GetValue(), 1);
  EXPECT_TRUE(d.m_BarCodeType.HasPatchCode());
  // Removing a code the list does not hold, or code 0, changes nothing.
  d.m_PatchCode6 = 0;
  // 0 marks a free place and so cannot be a code. Were it accepted by Add, this full list would
  // grow to twelve elements.
  d.m_BarCodeType.Remove(0);
  d.m_BarCodeType.Add(0);
  EXPECT_EQ(List(), (std::vector<int32_t>{1, 2, 4, 12, 13, 15, 18, 31, 40, 3, 9}));
  EXPECT_FALSE(d.m_BarCodeType.Contains(0));
}

TEST_F(Barcodes, APatchCodeFirstKeepsTheBarcodeSymbologiesOut) {
  d.m_PatchCode2 = 1;
  EXPECT_EQ(List(), (std::vector<int32_t>{9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Only the first element is looked at: it is not free, so reading is
  // switched on without a symbology.
  d.m_BarcodeEnabled = 1;
  EXPECT_EQ(List(), (std::vector<int32_t>{9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  for (const char* name : kBarcodeTags) EXPECT_EQ(Read(name), 0) << name;
}

TEST_F(Barcodes, PatchCodes) {
  // A patch code counts wherever it stands. {0, 26} and {25, 0, 1} show that a free element
  // neither ends the search nor hides a code, and 8 and 5 are not patch codes.
  struct Case {
    std::vector<int32_t> list;
    bool patch;
  } const cases[] = {{{}, false},         {{0, 0}, false},     {{11}, true},       {{1, 2, 24}, true},
                     {{15, 3, 9}, true},  {{40, 31, 18}, false}, {{0, 26}, true},    {{10}, true},
                     {{25, 0, 1}, true},  {{8, 5}, false}};
  SetCapabilities(0xFFFFFFFFu);  // every code among the choices
  for (const Case& c : cases) {
    SetList(c.list);
    // The qualified call runs the base class's SetLong and skips the tag's own reaction. A plain
    // assignment could fill a list whose first element is free, such as {0, 0}, and spoil the
    // case.
    d.m_BarcodeEnabled.SDKTagLongC::SetLong(0, 1);
    EXPECT_EQ(d.m_BarCodeType.HasPatchCode(), c.patch) << ::testing::PrintToString(c.list);
  }
}

TEST_F(Barcodes, RemoveBarcodesKeepsThePatchCodes) {
  d.m_BarcodeEnabled.SDKTagLongC::SetLong(0, 1);
  // 15 and 3 are neighbours on purpose: removing 15 moves 3 into its place, so a pass that simply
  // went on to the next index would miss it.
  SetList({24, 15, 3, 0});
  d.m_BarCodeType.RemoveBarcodes();
  EXPECT_EQ(List(), (std::vector<int32_t>{24, 0, 0, 0}));
}

TEST_F(Barcodes, UnderTheBypassFlagEveryOnOffTagReadsOne) {
  // The list holds ten zeros and reading is off at this point, so the 1 does not come from the
  // list. Code that needs the real state of a symbology cannot ask these tags while the flag is
  // up.
  SDKBypassScopeC bypass(&d);
  for (const char* name : kBarcodeTags) EXPECT_EQ(Read(name), 1) << name;
  for (const char* name : kPatchTags) EXPECT_EQ(Read(name), 1) << name;
}

// Settings files and defaults are applied with the bypass flag raised: the
// on/off tags keep their values, the list stays. A window copy raises the
// copying flag as well, and its bar-code tags change the list.
TEST_F(Barcodes, AWindowCopyChangesTheListASettingsFileDoesNot) {
  d.m_BarcodeEnabled = 1;
  struct Case {
    const char* what;
    const char* tag;
    bool copying;
    std::vector<int32_t> list;
  } const cases[] = {
      {"settings file", "Barcode128", false, kDefaultSet},
      {"settings file, patch", "PatchCode2", false, kDefaultSet},
      {"window copy", "Barcode128", true, {1, 2, 3, 4, 12, 13, 18, 31, 40, 0}},
      {"window copy, patch", "PatchCode2", true, kDefaultSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The third case takes 15 out of the list, so the cases must not inherit it from one another.
    SetList(kDefaultSet);
    {
      SDKBypassScopeC bypass(&d);
      d.m_bCopyingWindowSettings = c.copying ? 1 : 0;
      // Both values are the opposite of what the list says: 15 is in it and 9 is not. A write that
      // reached the list would show as 15 gone or 9 added. Of the four cases that happens just for
      // Barcode128 in a window copy; the patch code leaves the list alone even then.
      Write(c.tag, std::string(c.tag) == "PatchCode2" ? 1 : 0);
      d.m_bCopyingWindowSettings = 0;
    }
    EXPECT_EQ(List(), c.list);
  }
}

TEST_F(Barcodes, WithoutBarcodeSupportTheListIsNeverWritten) {
  SetCapability(SDKCap::kBarcodes, false);
  // SetUp ran this with bar-code support on, so it runs again after the capability is taken away.
  d.FixupTagIds();
  d.m_BarcodeEnabled = 1;
  d.m_Barcode39 = 1;
  d.m_PatchCode2 = 1;
  EXPECT_EQ(List(), std::vector<int32_t>(10, 0));
  for (const char* name : kBarcodeTags) EXPECT_EQ(Read(name), 0) << name;
  for (const char* name : kPatchTags) EXPECT_EQ(Read(name), 0) << name;
  // A list restored from a settings file reads as empty all the same.
  SetList({3, 9});
  EXPECT_FALSE(d.m_BarCodeType.Contains(3));
  EXPECT_FALSE(d.m_BarCodeType.HasPatchCode());
  EXPECT_EQ(d.m_Barcode39.GetValue(), 0);
}

TEST_F(Barcodes, SavedWithBarcodeSupport) {
  EXPECT_TRUE(d.m_BarCodeType.IsSaved());
  EXPECT_TRUE(d.m_BarcodeEnabled.IsSaved());
  EXPECT_TRUE(d.m_Barcode39.IsSaved());
  // FixupTagIds is not repeated here: IsSaved follows the capability at once. The on/off tag stays
  // saved either way, unlike the list and BarcodeEnabled.
  SetCapability(SDKCap::kBarcodes, false);
  EXPECT_FALSE(d.m_BarCodeType.IsSaved());
  EXPECT_FALSE(d.m_BarcodeEnabled.IsSaved());
  EXPECT_TRUE(d.m_Barcode39.IsSaved());
}

// --- The list's choices ------------------------------------------------------------------------

TEST_F(Barcodes, TheCodesOffered) {
  // Seventeen values: 0 for a free element, the ten symbologies and the six patch codes. Reading
  // off leaves 0 and the patch codes; reading on leaves all but 0.
  const std::vector<int32_t> every = {0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 15, 18, 24, 25, 26, 31, 40};
  struct Case {
    const char* what;
    int32_t enabled;
    bool bypass;
    std::vector<int32_t> codes;
  } const cases[] = {
      {"reading off", 0, false, {0, 9, 10, 11, 24, 25, 26}},
      {"reading on", 1, false, {1, 2, 3, 4, 9, 10, 11, 12, 13, 15, 18, 24, 25, 26, 31, 40}},
      {"bypass, reading off", 0, true, every},
      {"bypass, reading on", 1, true, every},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.m_BarcodeEnabled.SDKTagLongC::SetLong(0, c.enabled);
    // The flag is up just while the set is built; the set keeps its codes after the flag is
    // lowered.
    SetBypass(c.bypass);
    ChoiceSetOwner set(d.m_BarCodeType.GetChoice());
    SetBypass(false);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Longs(set.get()), c.codes);
    // The default is 0 even with reading on, where 0 is not among the codes offered.
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
}

TEST_F(Barcodes, AChoiceLimitOfAnOnOffTagTakesItsCodeOut) {
  d.m_BarcodeEnabled = 1;
  // Excluding the value 1 means the tag can no longer be on, so its code leaves the list's
  // choices: 40 here and 25 with the next line, which turns sixteen codes into fourteen.
  d.m_BarcodeQR.ExcludeChoice(1);
  d.m_PatchCode4.ExcludeChoice(1);
  ChoiceSetOwner set(d.m_BarCodeType.GetChoice());
  EXPECT_EQ(Longs(set.get()), (std::vector<int32_t>{1, 2, 3, 4, 9, 10, 11, 12, 13, 15, 18, 24, 26, 31}));
  // The list holds QR Code no longer: it reads as the choices' default.
  EXPECT_FALSE(d.m_BarCodeType.Contains(40));
  EXPECT_EQ(d.m_BarcodeQR.GetValue(), 0);
  // The list's own restrictions apply to the codes.
  d.m_BarCodeType.ExcludeChoice(3);
  EXPECT_EQ(Longs(ChoiceSetOwner(d.m_BarCodeType.GetChoice()).get()),
            (std::vector<int32_t>{1, 2, 4, 9, 10, 11, 12, 13, 15, 18, 24, 26, 31}));
}

// --- Count and directions ----------------------------------------------------------------------

TEST_F(Barcodes, TheCountFollowsTheReportedRange) {
  // A reported 0 is replaced for its own end alone: a minimum of 0 becomes 1 and a maximum of 0
  // becomes 6, so {2, 0} gives 2 to 6. Other values pass as reported, even {5, 2}, where the ends
  // are not exchanged.
  struct Case {
    uint32_t min, max;
    int32_t low, high;
  } const cases[] = {{1, 4, 1, 4}, {0, 0, 1, 6}, {2, 0, 2, 6}, {0, 3, 1, 3}, {5, 2, 5, 2}};
  d.m_BarcodeEnabled = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
    SetCapabilityWord(SDKCap::kBarcodeCountMinWord, c.min);
    SetCapabilityWord(SDKCap::kBarcodeCountMaxWord, c.max);
    ChoiceSetOwner set(d.m_BCCount.GetChoice());
    ASSERT_EQ(set->GetFlags(), static_cast<uint32_t>(SDK_CHOICE_RANGE));
    EXPECT_EQ(set->GetLong(SDK_POS_FIRST), c.low);
    EXPECT_EQ(set->GetLong(SDK_POS_LAST), c.high);
    EXPECT_EQ(set->GetLongDefault(0), c.low);
  }
}

TEST_F(Barcodes, TheDirectionsTheScannerSearches) {
  const SDKCapBitC horizontal = SDKCap::kBarcodeSearchHorizontal, vertical = SDKCap::kBarcodeSearchVertical,
                   both = SDKCap::kBarcodeSearchBoth;
  // The default is the highest direction offered: 2 with all three modes, 1 with horizontal and
  // vertical, 0 with horizontal alone. The directions come in ascending order whatever the order
  // of the modes. With no mode the list is empty and its default is 0.
  struct Case {
    std::vector<SDKCapBitC> modes;
    std::vector<int32_t> directions;
    int32_t defaultValue;
  } const cases[] = {{{horizontal, vertical, both}, {0, 1, 2}, 2},
                     {{vertical, horizontal}, {0, 1}, 1},
                     {{both}, {2}, 2},
                     {{horizontal}, {0}, 0},
                     {{}, {}, 0}};
  d.m_BarcodeEnabled = 1;
  for (const Case& c : cases) {
    // The bits outlast a case, so all three are cleared before the case's own are set.
    for (const SDKCapBitC& bit : {horizontal, vertical, both}) SetCapability(bit, false);
    for (const SDKCapBitC& bit : c.modes) SetCapability(bit, true);
    ChoiceSetOwner set(d.m_BCOrientation.GetChoice());
    EXPECT_EQ(Longs(set.get()), c.directions);
    EXPECT_EQ(set->GetLongDefault(0), c.defaultValue);
  }
  // With restrictions the empty list is refused (-4433).
  d.m_BCOrientation.ExcludeChoice(1);
  // The last case left all three modes off, and this step depends on it. The same empty list was
  // returned without an error before the exclusion; ADD_FAILURE is reached when GetChoice does not
  // throw.
  try {
    ChoiceSetOwner set(d.m_BCOrientation.GetChoice());
    ADD_FAILURE() << "an empty restricted list";
  } catch (int32_t error) {
    EXPECT_EQ(error, -4433);
  }
  // Horizontal and vertical give 0 and 1; the exclusion of 1 is still in force, so 0 remains.
  SetCapability(vertical, true);
  SetCapability(horizontal, true);
  EXPECT_EQ(Longs(ChoiceSetOwner(d.m_BCOrientation.GetChoice()).get()), (std::vector<int32_t>{0}));
}

// --- The search zone ---------------------------------------------------------------------------

class BarcodeZone : public Barcodes {
 protected:
  void SetUp() override {
    Barcodes::SetUp();
    d.m_BarcodeEnabled = 1;
    d.m_BCArea = 1;
    d.m_PageSize = "Letter - 8.5 x 11 in";
    // The expected ranges rest on this page: 8.5 inches is 17/2 and 11 inches is 11/1. If the name
    // were not taken, the tests would fail later with misleading numbers.
    ASSERT_STREQ(d.m_PageSize.GetValue(), "Letter - 8.5 x 11 in");
    d.m_ScanOrientation = 1;
    // The resolutions the scanner offers (the simulated start-up reports
    // none).
    d.m_Resolutions = {100, 150, 200, 240, 300, 400, 600};
  }
  void Position(SDKRatC x, SDKRatC y) {
    d.m_BCXPositionInch = x;
    d.m_BCYPositionInch = y;
  }
};

TEST_F(BarcodeZone, TheZoneLiesOnThePage) {
  // The largest size is the page less the position: 17/2 - 2 = 13/2, 17/2 - 1/3 = 49/6 and 11 -
  // 2/3 = 31/3. At y = 21/2 just 11 - 21/2 = 1/2 inch is left, less than the minimum of 1, so the
  // maximum is held at 1.
  struct Case {
    const char* what;
    SDKRatC x, y;
    SDKRatC width, length;
  } const cases[] = {
      {"at the corner", {0, 1}, {0, 1}, {17, 2}, {11, 1}},
      {"two inches in", {2, 1}, {0, 1}, {13, 2}, {11, 1}},
      {"past the least length", {0, 1}, {21, 2}, {17, 2}, {1, 2}},
      {"thirds", {1, 3}, {2, 3}, {49, 6}, {31, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Position(c.x, c.y);
    ASSERT_TRUE(d.m_BCXPositionInch.GetValue().Same(c.x));
    ASSERT_TRUE(d.m_BCYPositionInch.GetValue().Same(c.y));
    // The position ranges are the same in all four cases: they come from the page and do not
    // depend on where the zone lies or how large it is.
    ExpectRange(ChoiceSetOwner(d.m_BCXPositionInch.GetChoice()).get(), {0, 1}, {17, 2}, {0, 1});
    ExpectRange(ChoiceSetOwner(d.m_BCYPositionInch.GetChoice()).get(), {0, 1}, {11, 1}, {0, 1});
    // The default equals the maximum, so a zone without a size of its own reaches to the edge of
    // the page.
    ExpectRange(ChoiceSetOwner(d.m_BCWidthInch.GetChoice()).get(), {1, 1}, c.width, c.width);
    ExpectRange(ChoiceSetOwner(d.m_BCLengthInch.GetChoice()).get(), {1, 1}, c.length, c.length);
  }
}

// The page's width and length change places for an even scan orientation.
TEST_F(BarcodeZone, AQuarterTurnExchangesThePositionRanges) {
  d.m_ScanOrientation = 2;
  ASSERT_EQ(d.m_ScanOrientation.GetValue(), 2);
  ExpectRange(ChoiceSetOwner(d.m_BCXPositionInch.GetChoice()).get(), {0, 1}, {11, 1}, {0, 1});
  ExpectRange(ChoiceSetOwner(d.m_BCYPositionInch.GetChoice()).get(), {0, 1}, {17, 2}, {0, 1});
  // Going back to 1 shows that the ranges follow the current orientation and are not kept from an
  // earlier call.
  d.m_ScanOrientation = 1;
  ExpectRange(ChoiceSetOwner(d.m_BCXPositionInch.GetChoice()).get(), {0, 1}, {17, 2}, {0, 1});
  ExpectRange(ChoiceSetOwner(d.m_BCYPositionInch.GetChoice()).get(), {0, 1}, {11, 1}, {0, 1});
}

// Under the bypass flag the size takes a Letter page whatever is selected;
// the positions follow the page.
TEST_F(BarcodeZone, UnderTheBypassFlagTheSizeIsALetterPages) {
  // A4 differs from Letter in both directions, so the size and the positions show which page they
  // used: 210 mm is 210 / 25.4 = 1050/127 inches, against Letter's 17/2.
  d.m_PageSize = "A4 - 210 x 297 mm";
  ASSERT_STREQ(d.m_PageSize.GetValue(), "A4 - 210 x 297 mm");
  // The position is not zero, to show that the size ignores it under the flag: the width stays
  // 17/2 and does not drop to 13/2. It is set before the flag is raised, so it is stored under the
  // normal rules.
  Position({2, 1}, {3, 1});
  SDKBypassScopeC bypass(&d);
  ExpectRange(ChoiceSetOwner(d.m_BCWidthInch.GetChoice()).get(), {1, 1}, {17, 2}, {17, 2});
  ExpectRange(ChoiceSetOwner(d.m_BCLengthInch.GetChoice()).get(), {1, 1}, {11, 1}, {11, 1});
  // A4 in inches: 210 and 297 mm.
  ExpectRange(ChoiceSetOwner(d.m_BCXPositionInch.GetChoice()).get(), {0, 1}, {1050, 127}, {0, 1});
}

TEST_F(BarcodeZone, TheZoneInTheUsersUnit) {
  // At 200 dots an inch, 1.5 inches are 300 pixels and 400 pixels are 2 inches. The y position and
  // the length convert with the same 200, though the test stores just the x resolution.
  StoreRational(d.m_XResolution, 200, 1);
  SDKTagRatC* zone[] = {&d.m_BCXPositionInch, &d.m_BCYPositionInch, &d.m_BCWidthInch, &d.m_BCLengthInch};
  // The zone starts at the corner so that 3/2 and 2 inches lie within the size ranges. The loop
  // later leaves both positions at 2, which still allows a width of 13/2 and a length of 9.
  Position({0, 1}, {0, 1});
  for (SDKTagRatC* tag : zone) {
    SCOPED_TRACE(tag->GetName());
    // Units 1 gives inches and 0 gives pixels. The value itself stays in inches: after the switch
    // to 0 the stored 3/2 reads as 300 pixels without being written again.
    Store(d.m_Units, 1);
    tag->SetValueTextAt(0, "1.5", 0);
    EXPECT_TRUE(tag->GetValue().Same(SDKRatC(3, 2)));
    EXPECT_STREQ(tag->GetValueText(0, 0), "1.50 in");
    Store(d.m_Units, 0);
    EXPECT_STREQ(tag->GetValueText(0, 0), "300 pix");
    tag->SetValueTextAt(0, "400", 0);
    EXPECT_TRUE(tag->GetValue().Same(SDKRatC(2, 1)));
    // A text without a length changes nothing and reports nothing.
    EXPECT_NO_THROW(tag->SetValueTextAt(0, "abc", 0));
    EXPECT_TRUE(tag->GetValue().Same(SDKRatC(2, 1)));
  }
}

}  // namespace
