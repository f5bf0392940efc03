// The imprinter tags' choices: the printers, the method, the counter's
// flags and range, the text's formats and fonts, the offsets bounded by the
// page, the print-on-image positions; the imprinter index mask; and the
// imprinter version setting (read once per process: each setting has a test
// of its own, run in a process of its own).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tagfixture.h"

namespace {

// What a range set reports.
struct ImpRangeOf {
  int32_t first, last, step, defaultValue;
  bool operator==(const ImpRangeOf&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ImpRangeOf& r) {
  return out << r.first << ".." << r.last << " step " << r.step << " default " << r.defaultValue;
}

const SDKCapBitC kPreFront = SDKCap::kPrinterPreImageFront, kPreRear = SDKCap::kPrinterPreImageRear,
                 kPostFront = SDKCap::kPrinterPostImageFront, kPostRear = SDKCap::kPrinterPostImageRear,
                 kImprinterPresent = SDKCap::kImprinter, kOnImage = SDKCap::kPrintOnImage, kStampCap = SDKCap::kStamp;

class ImprinterChoices : public DrvcoreTagFixture {
 protected:
  // A scanner with these capabilities and nothing else, its imprinter index
  // mask built as the session begin builds it (the printer positions, then
  // the stamp).
  void Scanner(const std::vector<SDKCapBitC>& caps) {
    SetCapabilities(0);
    for (const SDKCapBitC& cap : caps) SetCapability(cap, true);
    SetCapabilityWord(67, ((d._capabilitydata[0] >> 11) & 0xF) | (d.CanStamp() ? 0x10u : 0u));
  }
  // Stores a value past the rules (bypass raised).
  void Store(SDKTagBaseC& tag, int32_t value) {
    SetBypass(true);
    tag.SetLong(0, value);
    SetBypass(false);
  }
  static ImpRangeOf RangeOf(SDKChoiceBaseC* set) {
    EXPECT_EQ(set->GetFlags(), SDK_CHOICE_RANGE);
    return {set->GetLong(SDK_POS_FIRST), set->GetLong(SDK_POS_LAST), set->GetLong(SDK_POS_STEP),
            set->GetLongDefault(0)};
  }
  // The values and the default of a list.
  struct ListOf {
    std::vector<int32_t> values;
    int32_t defaultValue;
    bool operator==(const ListOf&) const = default;
  };
  static ListOf List(SDKChoiceBaseC* set) {
    EXPECT_EQ(set->GetFlags(), SDK_CHOICE_LIST);
    return {Longs(set), set->GetLongDefault(0)};
  }
  // Selects the printer of a mask bit (ImprinterIndex its ordinal).
  void Select(uint32_t bit) {
    const int32_t ordinal = d.StampCountIndex(bit);
    ASSERT_GE(ordinal, 0) << bit;
    Store(d.m_ImprinterIndex, ordinal);
    ASSERT_EQ(d.m_ImprinterIndex.GetValue(), ordinal);
  }
  // Each tag's own builder, past its gate.
  ListOf Increment() { return List(ChoiceSetOwner(d.m_ImpCounterIncrement.ImpCounterIncrementC::GetChoice()).get()); }
  ListOf Reset() { return List(ChoiceSetOwner(d.m_ImpCounterReset.ImpCounterResetC::GetChoice()).get()); }
  ListOf Method() { return List(ChoiceSetOwner(d.m_ImprinterMethod.ImprinterMethodC::GetChoice()).get()); }
  ListOf Enable() { return List(ChoiceSetOwner(d.m_ImprinterEnable.ImprinterEnableC::GetChoice()).get()); }
  ListOf Side() { return List(ChoiceSetOwner(d.m_ImpSide.ImpSideC::GetChoice()).get()); }
  ListOf Type() { return List(ChoiceSetOwner(d.m_ImpType.ImpTypeC::GetChoice()).get()); }
  ChoiceSetOwner Index() { return ChoiceSetOwner(d.m_ImprinterIndex.ImprinterIndexC::GetChoice()); }
  ImpRangeOf XOffset() {
    return RangeOf(ChoiceSetOwner(d.m_ImprinterXOffsetPixel.ImprinterXOffsetPixelC::GetChoice()).get());
  }
  ImpRangeOf YOffset() {
    return RangeOf(ChoiceSetOwner(d.m_ImprinterYOffsetPixel.ImprinterYOffsetPixelC::GetChoice()).get());
  }
};

}  // namespace

// The version a scanner of the test has without a setting.
TEST_F(ImprinterChoices, TheVersionIsThreeWithoutASetting) {
  EXPECT_EQ(List(ChoiceSetOwner(d.m_ImpVersion.ImpVersionC::GetChoice()).get()), (ListOf{{3}, 3}));
  EXPECT_EQ(d.m_ImpVersion.GetValue(), 3);
}

// Nothing to print with: the switch stays off, the method is print, the
// offsets start at 0.
TEST_F(ImprinterChoices, AScannerWithoutPrinterOrStamp) {
  Scanner({});
  EXPECT_EQ(Enable(), (ListOf{{0}, 0}));
  EXPECT_EQ(Method(), (ListOf{{0}, 0}));
  EXPECT_EQ(List(Index().get()), (ListOf{{}, 0}));
  EXPECT_EQ(XOffset().first, 0);
  EXPECT_EQ(YOffset().first, 0);
  EXPECT_EQ(Side(), (ListOf{{1}, 1}));
  EXPECT_EQ(Type(), (ListOf{{1}, 1}));
}

TEST_F(ImprinterChoices, CounterStepsAndResetsByTheScannersFlags) {
  struct Case {
    const char* what;
    std::vector<SDKCapBitC> caps;
    ListOf increment, reset;
  } const cases[] = {
      {"none", {}, {{}, 0}, {{}, 0}},
      {"patch types 2 and 6",
       {SDKCap::kPrinterIndexIncrementPatchType2, SDKCap::kPrinterIndexIncrementPatchType6},
       {{3, 5}, 3},
       {{}, 0}},
      {"every increment",
       {SDKCap::kPrinterIndexIncrementEverySheet, SDKCap::kPrinterIndexIncrementPatchTransfer,
        SDKCap::kPrinterIndexIncrementPatchType1, SDKCap::kPrinterIndexIncrementPatchType2,
        SDKCap::kPrinterIndexIncrementPatchType3, SDKCap::kPrinterIndexIncrementPatchType6},
       {{0, 1, 2, 3, 4, 5}, 0},
       {{}, 0}},
      {"every reset",
       {SDKCap::kPrinterIndexResetNever, SDKCap::kPrinterIndexResetPatchTransfer, SDKCap::kPrinterIndexResetPatchType1,
        SDKCap::kPrinterIndexResetPatchType2, SDKCap::kPrinterIndexResetPatchType3,
        SDKCap::kPrinterIndexResetPatchType6},
       {{}, 0},
       {{0, 1, 2, 3, 4, 5}, 0}},
      // Patch type 6 resets from the next word.
      {"reset on patch type 6 alone", {SDKCap::kPrinterIndexResetPatchType6}, {{}, 0}, {{5}, 5}},
      {"reset on transfer and type 3",
       {SDKCap::kPrinterIndexResetPatchTransfer, SDKCap::kPrinterIndexResetPatchType3},
       {{}, 0},
       {{1, 4}, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scanner(c.caps);
    EXPECT_EQ(Increment(), c.increment);
    EXPECT_EQ(Reset(), c.reset);
  }
  // The scanner's flags decide, whatever the tag-limit files exclude.
  Scanner({SDKCap::kPrinterIndexIncrementPatchType2, SDKCap::kPrinterIndexIncrementPatchType6});
  d.m_ImpCounterIncrement.ExcludeChoice(3);
  EXPECT_EQ(Increment(), (ListOf{{3, 5}, 3}));
  // The flags sit where the scanner's replies put them.
  Scanner({SDKCap::kPrinterIndexIncrementEverySheet, SDKCap::kPrinterIndexResetNever,
           SDKCap::kPrinterIndexResetPatchType3, SDKCap::kPrinterIndexResetPatchType6});
  EXPECT_EQ(d._capabilitydata[61], 0x200000u | 0x8000000u | 0x80000000u);
  EXPECT_EQ(d._capabilitydata[62], 0x1u);
}

// Side and place of the printers: the front when a printer prints on the
// front, before imaging when one prints before imaging.
TEST_F(ImprinterChoices, SideAndTypeOfThePrinters) {
  struct Case {
    std::vector<SDKCapBitC> caps;
    int32_t side, type;
  } const cases[] = {
      {{kPreRear, kPostRear}, 1, 0}, {{kPreFront}, 0, 0},  {{kPostFront}, 0, 1},
      {{kPostRear}, 1, 1},           {{kPreRear}, 1, 0},   {{kPreFront, kPreRear, kPostFront, kPostRear}, 0, 0},
      {{kStampCap, kOnImage}, 1, 1},
  };
  for (const Case& c : cases) {
    Scanner(c.caps);
    SCOPED_TRACE(d._capabilitydata[0]);
    EXPECT_EQ(Side(), (ListOf{{c.side}, c.side}));
    EXPECT_EQ(Type(), (ListOf{{c.type}, c.type}));
  }
}

// From version 3 on: one ordinal per printer position and the stamp; under
// the bypass every ordinal a scanner may have.
TEST_F(ImprinterChoices, ImprinterIndexOffersThePrintersTheScannerHas) {
  struct Case {
    const char* what;
    std::vector<SDKCapBitC> caps;
    std::vector<int32_t> values;
  } const cases[] = {
      {"rear positions", {kImprinterPresent, kPreRear, kPostRear}, {0, 1}},
      {"rear positions and the stamp", {kImprinterPresent, kPreRear, kPostRear, kStampCap}, {0, 1, 2}},
      {"every printer", {kImprinterPresent, kPreFront, kPreRear, kPostFront, kPostRear, kStampCap}, {0, 1, 2, 3, 4}},
      {"the stamp", {kStampCap}, {0}},
      {"print on image", {kOnImage}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scanner(c.caps);
    EXPECT_EQ(List(Index().get()), (ListOf{c.values, 0}));
    SetBypass(true);
    EXPECT_EQ(RangeOf(Index().get()), (ImpRangeOf{0, 4, 1, 0}));
    SetBypass(false);
  }
  // The printers the scanner has are offered whatever the tag-limit files
  // exclude.
  Scanner({kImprinterPresent, kPreFront, kPreRear, kStampCap});
  d.m_ImprinterIndex.ExcludeChoice(1);
  EXPECT_EQ(List(Index().get()), (ListOf{{0, 1, 2}, 0}));
}

TEST_F(ImprinterChoices, TheIndexMaskNamesThePrintersInOrder) {
  SetCapabilityWord(67, 0xABCD0016);  // pre-image rear, post-image front, the stamp; the high half not the mask's
  struct Case {
    int32_t ordinal;
    int32_t bit;
  } const ordinals[] = {{0, 0x2}, {1, 0x4}, {2, 0x10}, {3, 0}, {4, 0}, {100, 0}};
  for (const Case& c : ordinals) EXPECT_EQ(d.m_ImprinterIndex.GetIndexMask(c.ordinal), c.bit) << c.ordinal;
  struct Back {
    uint32_t bit;
    int32_t ordinal;
  } const bits[] = {{0x10, 2}, {0x1, -1}, {0x2, 0}, {0x4, 1}, {0x8, -1}, {0x6, -1}, {0x20, -1}, {0, -1}, {0x10000, -1}};
  for (const Back& b : bits) EXPECT_EQ(d.StampCountIndex(b.bit), b.ordinal) << b.bit;
  // A negative ordinal asks for the selected printer.
  Scanner({kImprinterPresent, kPreRear, kPostFront, kStampCap});
  ASSERT_EQ(d._capabilitydata[67] & 0xFFFF, 0x16u);
  for (int32_t selected = 0; selected < 3; ++selected) {
    Store(d.m_ImprinterIndex, selected);
    EXPECT_EQ(d.m_ImprinterIndex.GetIndexMask(-1), ordinals[selected].bit) << selected;
  }
}

// From version 3 on the selected printer gives the method: the stamp 1, a
// paper printer 0; before the driver has started it is 0.
TEST_F(ImprinterChoices, TheMethodFollowsTheSelectedPrinter) {
  Scanner({kImprinterPresent, kPreFront, kOnImage, kStampCap});
  Select(0x1);
  EXPECT_EQ(Method(), (ListOf{{0}, 0}));
  EXPECT_EQ(d.m_ImprinterMethod.GetValue(), 0);
  Select(0x10);
  EXPECT_EQ(Method(), (ListOf{{1}, 1}));
  EXPECT_EQ(d.m_ImprinterMethod.GetValue(), 1);
  SetStarted(false);
  EXPECT_EQ(Method(), (ListOf{{0}, 0}));
  SetStarted(true);
  // The stamp alone: ImprinterIndex does not apply while the method is being
  // worked out (the nested read counts as print), so the stamp's ordinal 0
  // is read as its disabled value 0 and still names the stamp.
  Scanner({kStampCap});
  EXPECT_EQ(Method(), (ListOf{{1}, 1}));
}

// The method a stamp selection gives holds while other threads and other
// drivers work out their own methods at the same time.
TEST_F(ImprinterChoices, TwoThreadsAskingTheMethodBothSeeTheStamp) {
  Scanner({kImprinterPresent, kPreFront, kStampCap});
  Select(0x10);
  ASSERT_EQ(d.m_ImprinterMethod.GetValue(), 1);
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  auto ask = [&] {
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    for (int i = 0; i < 2000; ++i) {
      ChoiceSetOwner set(d.m_ImprinterMethod.ImprinterMethodC::GetChoice());
      if (set->GetCount() != 1 || set->GetLong(0) != 1) wrong.fetch_add(1);
    }
  };
  std::thread first(ask), second(ask);
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
}

// On is offered where the method can be carried out.
TEST_F(ImprinterChoices, ImprinterEnableByMethodAndScanner) {
  struct Case {
    const char* what;
    std::vector<SDKCapBitC> caps;
    uint32_t selected;  // 0: nothing selected
    std::vector<int32_t> values;
  } const cases[] = {
      {"nothing", {}, 0, {0}},
      {"a printer", {kImprinterPresent, kPreFront}, 0x1, {0, 1}},
      {"print on image", {kOnImage}, 0, {0, 1}},
      {"the stamp", {kStampCap}, 0x10, {0, 1}},
      {"the stamp of a printer and a stamp", {kImprinterPresent, kPostRear, kStampCap}, 0x10, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scanner(c.caps);
    if (c.selected) Select(c.selected);
    EXPECT_EQ(Enable(), (ListOf{c.values, 0}));
  }
}

// The stamp dates in format 2, the printer in format 4.
TEST_F(ImprinterChoices, FormatsAndLevels) {
  const std::vector<int32_t> formats = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  Scanner({kImprinterPresent, kPreFront, kStampCap});
  Select(0x1);
  EXPECT_EQ(List(ChoiceSetOwner(d.m_ImprinterDateFormat.ImprinterDateFormatC::GetChoice()).get()),
            (ListOf{formats, 4}));
  Select(0x10);
  EXPECT_EQ(List(ChoiceSetOwner(d.m_ImprinterDateFormat.ImprinterDateFormatC::GetChoice()).get()),
            (ListOf{formats, 2}));
  EXPECT_EQ(List(ChoiceSetOwner(d.m_ImprinterTimeFormat.ImprinterTimeFormatC::GetChoice()).get()),
            (ListOf{formats, 0}));
  EXPECT_EQ(List(ChoiceSetOwner(d.m_ImprinterLevel.ImprinterLevelC::GetChoice()).get()), (ListOf{{0, 1, 2, 3}, 0}));
}

// The fonts the scanner prints (any of four flags each), "Normal" alone
// when it reports none; the default is the first.
TEST_F(ImprinterChoices, ImprinterFontListsTheSupportedFonts) {
  struct Case {
    uint32_t word9;
    std::vector<std::string> texts;
    std::vector<int32_t> values;
  } const cases[] = {
      {0, {"Normal"}, {0}},
      {0x800, {"Normal"}, {0}},
      {0x10, {"Large"}, {1}},
      {0x4, {"Bold"}, {2}},
      {0x180, {"Normal", "Large"}, {0, 1}},
      {0x209, {"Normal", "Bold"}, {0, 2}},
      {0xFFF, {"Normal", "Large", "Bold"}, {0, 1, 2}},
      {0xFFFFF000, {"Normal"}, {0}},  // no font flag among them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word9);
    SetCapabilityWord(9, c.word9);
    ChoiceSetOwner set(d.m_ImprinterFont.ImprinterFontC::GetChoice());
    ASSERT_EQ(set->GetCount(), static_cast<int32_t>(c.texts.size()));
    for (size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_STREQ(set->GetAscii(static_cast<int32_t>(i)), c.texts[i].c_str());
      EXPECT_EQ(set->FindAscii(c.texts[i].c_str(), nullptr), c.values[i]);
    }
    EXPECT_STREQ(set->GetAsciiDefault(), c.texts[0].c_str());
  }
}

// The offsets run from the printer's least position to the page's side less
// half an inch; the paper printer's greatest position caps them.
TEST_F(ImprinterChoices, OffsetsAreBoundedByThePageAndThePrinter) {
  const std::vector<SDKCapBitC> caps = {kImprinterPresent, kPreFront, kStampCap};
  d.m_Cropping = 2;
  d.m_PageSize = "Letter - 8.5 x 11 in";
  ASSERT_STREQ(d.m_PageSize.GetValue(), "Letter - 8.5 x 11 in");
  struct Case {
    const char* what;
    uint32_t selected;
    int32_t orientation;
    uint32_t positionMin, positionMax;
    ImpRangeOf x, y;
  } const cases[] = {
      {"printer, capped", 0x1, 1, 0, 3000, {0, 3000, 1, 0}, {0, 3000, 1, 0}},
      {"stamp, not capped", 0x10, 1, 0, 3000, {0, 12600, 1, 0}, {0, 9600, 1, 0}},
      {"printer, no maximum reported", 0x1, 1, 0, 0, {0, 12600, 1, 0}, {0, 9600, 1, 0}},
      {"printer, maximum above the page", 0x1, 1, 120, 20000, {120, 12600, 1, 0}, {120, 9600, 1, 0}},
      {"printer, between the sides", 0x1, 1, 0, 10000, {0, 10000, 1, 0}, {0, 9600, 1, 0}},
      // A quarter turn exchanges the page's sides.
      {"turned", 0x10, 2, 0, 3000, {0, 9600, 1, 0}, {0, 12600, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scanner(caps);
    SetCapabilityWord(SDKCap::kPrinterPositionMinWord, c.positionMin);
    SetCapabilityWord(SDKCap::kPrinterPositionMaxWord, c.positionMax);
    Select(c.selected);
    d.m_ScanOrientation = c.orientation;
    ASSERT_EQ(d.m_ScanOrientation.GetValue(), c.orientation);
    EXPECT_EQ(XOffset(), c.x);
    EXPECT_EQ(YOffset(), c.y);
  }
  // Without printer and stamp the least offset is 0 whatever is reported.
  Scanner({kOnImage});
  SetCapabilityWord(SDKCap::kPrinterPositionMinWord, 240);
  EXPECT_EQ(XOffset().first, 240);
  Scanner({});
  SetCapabilityWord(SDKCap::kPrinterPositionMinWord, 240);
  EXPECT_EQ(XOffset().first, 0);
}

// A page shorter than half an inch gives a negative bound, which the paper
// printer's cap (compared unsigned) replaces.
TEST_F(ImprinterChoices, APageShorterThanHalfAnInchIsCappedForThePrinter) {
  d.m_Cropping = 2;
  SetMaximumPage(SDKRatC(1, 4), SDKRatC(1, 4));
  d.m_PageSize = "Scanner's Maximum";
  ASSERT_STREQ(d.m_PageSize.GetValue(), "Scanner's Maximum");
  d.m_ScanOrientation = 1;
  Scanner({kImprinterPresent, kPreFront, kStampCap});
  SetCapabilityWord(SDKCap::kPrinterPositionMaxWord, 3000);
  Select(0x1);
  EXPECT_EQ(XOffset().last, 3000);
  Select(0x10);
  EXPECT_EQ(XOffset().last, -300);
}

TEST_F(ImprinterChoices, PrintOnImagePositionsAndFontResize) {
  Scanner({kOnImage});
  // Not reported: the fallbacks, each starting at 3000.
  EXPECT_EQ(RangeOf(ChoiceSetOwner(d.m_PrintOnImageLeft.PrintOnImageLeftC::GetChoice()).get()),
            (ImpRangeOf{3000, 14400, 1, 3000}));
  EXPECT_EQ(RangeOf(ChoiceSetOwner(d.m_PrintOnImageTop.PrintOnImageTopC::GetChoice()).get()),
            (ImpRangeOf{3000, 479400, 1, 3000}));
  // Reported: as the scanner gives them, each bound on its own.
  SetCapabilityWord(SDKCap::kPrintOnImageXMinWord, 600);
  SetCapabilityWord(SDKCap::kPrintOnImageXMaxWord, 9000);
  SetCapabilityWord(SDKCap::kPrintOnImageYMaxWord, 20000);
  EXPECT_EQ(RangeOf(ChoiceSetOwner(d.m_PrintOnImageLeft.PrintOnImageLeftC::GetChoice()).get()),
            (ImpRangeOf{600, 9000, 1, 600}));
  EXPECT_EQ(RangeOf(ChoiceSetOwner(d.m_PrintOnImageTop.PrintOnImageTopC::GetChoice()).get()),
            (ImpRangeOf{3000, 20000, 1, 3000}));
  SetCapabilityWord(SDKCap::kPrinterFontResizeMinWord, 2);
  SetCapabilityWord(SDKCap::kPrinterFontResizeMaxWord, 7);
  EXPECT_EQ(RangeOf(ChoiceSetOwner(d.m_PrinterFontResize.PrinterFontResizeC::GetChoice()).get()),
            (ImpRangeOf{2, 7, 1, 0}));
}

// Up to the largest number of the counter's digits, default 1.
TEST_F(ImprinterChoices, SequentialCounterUpToTheCounterDigits) {
  const std::pair<int32_t, int32_t> cases[] = {{4, 9999}, {1, 9}, {9, 999999999}, {6, 999999}};
  for (const auto& [digits, max] : cases) {
    d.m_ImprinterCounterDigits = digits;
    ASSERT_EQ(d.m_ImprinterCounterDigits.GetValue(), digits);
    EXPECT_EQ(RangeOf(ChoiceSetOwner(d.m_SequentialCounter.SequentialCounterC::GetChoice()).get()),
              (ImpRangeOf{0, max, 1, 1}))
        << digits;
  }
  // A value within the digits keeps within the range; one that outgrows
  // them reads as 1 (the counter restarts).
  d.m_ImprinterCounterDigits = 2;
  d.m_SequentialCounter = -4;
  EXPECT_EQ(d.m_SequentialCounter.GetValue(), 0);
  d.m_SequentialCounter = 4711;
  EXPECT_EQ(d.m_SequentialCounter.GetValue(), 1);
}

// --- The version setting, read once per process ---------------------------------------

namespace {

// Writes the imprinter version setting into the test's folder before the
// driver starts (its start reads the version first).
class ImprinterVersionSetting : public ImprinterChoices {
 protected:
  void BeforeStart() override { ASSERT_TRUE(WriteSetting("drvcore", "ImprinterVersion.Default", Setting())); }
  virtual const char* Setting() = 0;
  int32_t Version() { return List(ChoiceSetOwner(d.m_ImpVersion.ImpVersionC::GetChoice()).get()).values.at(0); }
};

class ImprinterVersion0 : public ImprinterVersionSetting {
  const char* Setting() override { return "0"; }
};
class ImprinterVersion1 : public ImprinterVersionSetting {
  const char* Setting() override { return "1"; }
};
class ImprinterVersion2 : public ImprinterVersionSetting {
  const char* Setting() override { return "2"; }
};
class ImprinterVersion5 : public ImprinterVersionSetting {
  const char* Setting() override { return "5"; }
};

}  // namespace

TEST_F(ImprinterVersion0, IsRaisedToTwoAndKeptForTheProcess) {
  EXPECT_EQ(Version(), 2);
  EXPECT_EQ(d.m_ImpVersion.GetValue(), 2);
  ASSERT_TRUE(WriteSetting("drvcore", "ImprinterVersion.Default", "4"));
  SDKResetSettingsCache();
  EXPECT_EQ(Version(), 2);
}

TEST_F(ImprinterVersion1, IsRaisedToTwo) { EXPECT_EQ(Version(), 2); }

TEST_F(ImprinterVersion5, IsKept) { EXPECT_EQ(Version(), 5); }

// Up to version 2 the method is chosen: print where the scanner prints,
// stamp where it stamps, both where it does neither; stamp is the default.
TEST_F(ImprinterVersion2, TheMethodIsChosenAndTheIndexFollowsIt) {
  ASSERT_EQ(Version(), 2);
  struct Case {
    const char* what;
    std::vector<SDKCapBitC> caps;
    std::vector<int32_t> methods;
  } const cases[] = {
      {"neither", {}, {0, 1}},
      {"a printer", {kImprinterPresent, kPreFront}, {0}},
      {"print on image", {kOnImage}, {0}},
      {"the stamp", {kStampCap}, {1}},
      {"a printer and the stamp", {kImprinterPresent, kPreFront, kStampCap}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scanner(c.caps);
    EXPECT_EQ(Method(), (ListOf{c.methods, 1}));
  }
  // The rear printers, no stamp: print offers the positions and one more.
  Scanner({kImprinterPresent, kPreRear, kPostRear});
  d.m_ImprinterMethod = 0;
  ASSERT_EQ(d.m_ImprinterMethod.GetValue(), 0);
  EXPECT_EQ(RangeOf(Index().get()), (ImpRangeOf{0, 2, 1, 0}));
  EXPECT_EQ(Enable(), (ListOf{{0, 1}, 0}));
  // Stamping: the single ordinal 0.
  Scanner({kImprinterPresent, kPreRear, kPostRear, kStampCap});
  d.m_ImprinterMethod = 1;
  ASSERT_EQ(d.m_ImprinterMethod.GetValue(), 1);
  ChoiceSetOwner one = Index();
  EXPECT_EQ(List(one.get()), (ListOf{{0}, 0}));
  // Under the bypass: 0 to 4.
  SetBypass(true);
  EXPECT_EQ(RangeOf(Index().get()), (ImpRangeOf{0, 4, 1, 0}));
  SetBypass(false);
}
