// The imprinter tags' own values: the offsets in tenths of a millimetre as
// views of the pixel offsets, the counter's digit limit and its text form,
// the imprinter text that also sets the format or switches the imprinter
// off, the help button, the saved flag of the character set and the store
// of the inch tags; the imprinter tags' choice texts, the character-set
// names, and the imprinter and print-on-image positions shown and typed in
// the user's unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/help.h"
#include "tagfixture.h"
#include "win32/ui/shell.h"

namespace {

class ImprinterTags : public DrvcoreTagFixture {
 protected:
  // A scanner with a pre-image front printer: the paper imprinter is
  // present, can be switched on and is selected (ImprinterIndex 0).
  void PrinterScanner() {
    SetCapabilities(0);
    SetCapability(SDKCap::kPrinterPreImageFront, true);
    SetCapability(SDKCap::kImprinter, true);
    SetCapabilityWord(67, 0x1);
  }
  // Every element of a long tag's current cell, read past its rules.
  static std::vector<int32_t> Cell(SDKTagLongC& tag) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < tag.GetLength(); ++i) values.push_back(tag.SDKTagLongC::GetLong(i));
    return values;
  }
};

// --- Offsets in tenths of a millimetre ------------------------------------------------------

TEST_F(ImprinterTags, TheOffsetsInTenthsOfAMillimetreViewThePixelOffsets) {
  PrinterScanner();
  d.m_ImprinterEnable = 1;  // the Y offset applies while the imprinter is on
  ASSERT_EQ(d.m_ImprinterEnable.GetValue(), 1);
  struct Side {
    const char* name;
    SDKTagLongC& offset;
    SDKTagLongC& pixels;
  } const sides[] = {{"X", d.m_ImprinterXOffset, d.m_ImprinterXOffsetPixel},
                     {"Y", d.m_ImprinterYOffset, d.m_ImprinterYOffsetPixel}};
  for (const Side& s : sides) {
    SCOPED_TRACE(s.name);
    // Read: pixels over 1200 times 254, truncated toward zero.
    struct Read {
      int32_t pixels, tenths;
    } const reads[] = {{1200, 254}, {600, 127}, {4, 0}, {5, 1}, {0, 0}, {2400, 508}};
    for (const Read& r : reads) {
      s.pixels.SetLongAllElements(r.pixels);
      ASSERT_EQ(s.pixels.GetValue(), r.pixels);
      EXPECT_EQ(s.offset.GetValue(), r.tenths) << r.pixels << " pixels";
    }
    // Write: tenths over 254 times 1200, on every element of the pixel
    // offset; the offset keeps nothing of its own.
    s.pixels.SetLength(3);
    struct Write {
      int32_t tenths, pixels, readBack;
    } const writes[] = {{127, 600, 127}, {1, 4, 0}, {254, 1200, 254}, {0, 0, 0}};
    for (const Write& w : writes) {
      SCOPED_TRACE(w.tenths);
      s.offset.SDKTagLongC::SetLong(0, -77);  // a stray value in the offset's own cell
      s.offset.SetLong(0, w.tenths);
      EXPECT_EQ(Cell(s.pixels), std::vector<int32_t>(3, w.pixels));
      EXPECT_EQ(s.offset.GetValue(), w.readBack);
      EXPECT_EQ(s.offset.SDKTagLongC::GetLong(0), -77) << "its own cell untouched";
    }
    s.pixels.SetLength(1);
  }
}

// A pixel offset beyond its range is held at the range's end: the offset
// written through it is too.
TEST_F(ImprinterTags, AnOffsetBeyondThePageIsHeldByThePixelRange) {
  PrinterScanner();
  // The page less half an inch, in 1/1200 inch.
  SDKRatC width, length;
  d.m_PageSize.GetDimensions(&width, &length, false);
  const int32_t most = ((length - SDKRatC(1, 2)) * SDKRatC(1200, 1)).AsLong();
  ASSERT_GT(most, 6000);
  d.m_ImprinterXOffset = 100000;
  EXPECT_EQ(d.m_ImprinterXOffsetPixel.GetValue(), most);
  EXPECT_EQ(d.m_ImprinterXOffset.GetValue(), static_cast<int32_t>(static_cast<int64_t>(most) * 254 / 1200));
}

// --- The counter ----------------------------------------------------------------------------

TEST_F(ImprinterTags, CounterDigitsCountsOneBelowTen) {
  struct Case {
    int32_t value, digits;
  } const cases[] = {{0, 1},  {9, 1},         {10, 2},        {999, 3},  {1000, 4},         {-5, 1},
                     {-1, 1}, {INT32_MIN, 1}, {999999999, 9}, {1000000000, 10}, {INT32_MAX, 10}};
  for (const Case& c : cases) EXPECT_EQ(SDK_DRIVERC::CounterDigits(c.value), c.digits) << c.value;
}

TEST_F(ImprinterTags, ACounterThatOutgrewItsDigitsReadsOne) {
  PrinterScanner();
  struct Case {
    int32_t width, stored, read;
  } const cases[] = {
      {3, 999, 999}, {3, 1000, 1}, {3, 0, 0}, {3, -5, -5}, {1, 9, 9}, {1, 10, 1}, {9, 999999999, 999999999},
      {9, 1000000000, 1}, {9, INT32_MAX, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " digits, " + std::to_string(c.stored));
    d.m_ImprinterCounterDigits = c.width;
    ASSERT_EQ(d.m_ImprinterCounterDigits.GetValue(), c.width);
    d.m_SequentialCounter.SDKTagLongC::SetLong(0, c.stored);
    EXPECT_EQ(d.m_SequentialCounter.UserGetLong(0), c.read);
    EXPECT_EQ(d.m_SequentialCounter.SDKTagLongC::GetLong(0), c.stored) << "the stored value stays";
  }
  // Through the gate the value read is then held in the range 0 to 999.
  d.m_ImprinterCounterDigits = 3;
  d.m_SequentialCounter.SDKTagLongC::SetLong(0, 1000);
  EXPECT_EQ(d.m_SequentialCounter.GetValue(), 1);
}

// --- The imprinter text ---------------------------------------------------------------------

TEST_F(ImprinterTags, TheApplicationsTextSetsTheFormatOrSwitchesTheImprinterOff) {
  PrinterScanner();
  struct Case {
    const char* what;
    bool dialog;
    const char* text;
    const char* format;  // ImprinterFormat afterwards
    int32_t enable;      // ImprinterEnable afterwards
  } const cases[] = {
      {"a text from the application", false, "Batch %D", "Batch %D", 1},
      {"the empty text from the application", false, "", "Before", 0},
      {"no text from the application", false, nullptr, "Before", 0},
      {"a text in the settings dialog", true, "Batch %D", "Before", 1},
      {"the empty text in the settings dialog", true, "", "Before", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDialog(false);
    d.m_ImprinterEnable = 1;
    d.m_ImprinterFormat = "Before";
    ASSERT_STREQ(d.m_ImprinterFormat.GetValue(), "Before");
    SetDialog(c.dialog);
    d.m_ImprinterStringTag.SetAscii(c.text);
    EXPECT_STREQ(d.m_ImprinterStringTag.UserGetAscii(), c.text ? c.text : "");
    SetDialog(false);
    EXPECT_STREQ(d.m_ImprinterFormat.UserGetAscii(), c.format);
    EXPECT_EQ(d.m_ImprinterEnable.GetValue(), c.enable);
  }
}

// --- The help button ------------------------------------------------------------------------

TEST_F(ImprinterTags, TheHelpButtonOpensTheFormatHelpOnlyOnTheImprinterPage) {
  d.m_Help.Enable(true);
  d.m_Help.SetFlags(SDK_HELP_HTML);
  d.m_Help.SetHelpFile("C:\\Help\\DRVCORE.chm");
  struct Case {
    const char* what;
    bool page;
    int32_t value;
    bool opens;
  } const cases[] = {
      {"pressed on the page", true, 1, true},
      {"pressed off the page", false, 1, false},
      {"0 on the page", true, 0, false},
      {"2 on the page", true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win32::ui::resetHelpShellRecord();
    SetImprinterPageActive(c.page);
    d.m_ImprinterHelpButton.SetLong(0, c.value);
    std::vector<std::string> opened;
    for (const auto& r : win32::ui::helpShellRecord())
      if (r.call == "HtmlHelp") opened.push_back(r.file);
    EXPECT_EQ(opened, c.opens ? std::vector<std::string>{"C:\\Help\\DRVCORE.chm::/ImprinterFormat.htm"}
                              : std::vector<std::string>{});
    EXPECT_EQ(d.m_ImprinterHelpButton.UserGetLong(0), 0);
    EXPECT_EQ(d.m_ImprinterHelpButton.GetValue(), 0);
  }
  SetImprinterPageActive(false);
  d.m_Help.SetHelpFile(nullptr);
}

// --- Saved settings -------------------------------------------------------------------------

TEST_F(ImprinterTags, TheCharacterSetIsSavedOnlyForAScannerThatReportsCharacterSets) {
  struct Case {
    uint32_t word54;
    bool saved;
  } const cases[] = {
      {0, false},    {0x8, true},   {0x10, true}, {0x20, true},          {0x40, true},
      {0x80, true},  {0x100, true}, {0x7, false}, {0x200 | 0x4, false},  {0xFFFFFE07, false},
  };
  for (const Case& c : cases) {
    SetCapabilityWord(SDKCap::kCharsetWord, c.word54);
    EXPECT_EQ(d.m_CharacterSet.IsSaved(), c.saved) << std::hex << c.word54;
  }
}

// --- The inch tags --------------------------------------------------------------------------

TEST_F(ImprinterTags, TheInchTagsStoreARationalAsItComes) {
  PrinterScanner();
  d.m_ImprinterEnable = 1;
  SDKTagRatC* const tags[] = {&d.m_ImprinterXOffsetInch, &d.m_ImprinterYOffsetInch, &d.m_PrintOnImageLeftInch,
                              &d.m_PrintOnImageTopInch};
  for (SDKTagRatC* tag : tags) {
    SCOPED_TRACE(tag->GetName());
    tag->SetRational(0, 6, 8);
    const SDKRatC stored = tag->UserGetRational(0);
    EXPECT_EQ(stored.num, 6);
    EXPECT_EQ(stored.den, 8);
  }
}

// --- Choice texts ---------------------------------------------------------------------------

// The text of each value offered, in order (values outside a tag's own set
// offered through OfferingC).
template <class Tag>
std::vector<std::string> TextsOf(SDK_DRIVERC& d, std::vector<int32_t> values) {
  OfferingC<Tag> tag(&d, std::move(values));
  std::vector<std::string> texts;
  ChoiceSetOwner set(tag.GetChoice());
  for (int32_t i = 0; i < set->GetCount(); ++i) {
    const char* text = tag.GetChoiceText(i, 0xFFFF);
    texts.push_back(text ? text : "(null)");
  }
  return texts;
}

using TextList = std::vector<std::string>;

TEST_F(ImprinterTags, ChoiceTextsByValue) {
  EXPECT_EQ(TextsOf<SDK_DRIVERC::ImpCounterIncrementC>(d, {0, 1, 2, 3, 4, 5, 6}),
            (TextList{"Every Sheet", "Patch Type T", "Patch Type 1", "Patch Type 2", "Patch Type 3", "Patch Type 6",
                   "invalid value"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::ImpCounterResetC>(d, {0, 1, 2, 3, 4, 5, -1}),
            (TextList{"Never", "Patch Type T", "Patch Type 1", "Patch Type 2", "Patch Type 3", "Patch Type 6",
                   "invalid value"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::ImprinterDateDelimC>(d, {0, 1, 2, 3, 4, 5}),
            (TextList{"None", "'/' (slash)", "'-' (dash)", "'.' (dot)", "' ' (space)", "None"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::ImprinterDateFormatC>(d, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
            (TextList{"MMDDYYYY", "MMDDYY", "DDMMYYYY", "DDMMYY", "YYYYMMDD", "YYMMDD", "DDD", "YYYYDDD", "YYDDD",
                   "invalid value"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::ImprinterLeadingZeroesC>(d, {0, 1, 2, 3}),
            (TextList{"Display as Spaces", "Display", "Do Not Display", "Invalid value"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::ImprinterLevelC>(d, {0, 1, 2, 3, 4}),
            (TextList{"All Levels", "Level 1", "Level 2", "Level 3", ""}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::ImprinterOrientationC>(d, {1, 2, 3, 4, 0}),
            (TextList{"0", "90", "180", "270", "unknown value"}));
  // The first three time formats end in a space.
  EXPECT_EQ(TextsOf<SDK_DRIVERC::ImprinterTimeFormatC>(d, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
            (TextList{"HHmm ", "HHmmss ", "HHmmss.xx ", "hhmm", "hhmmss", "hhmmss.xx", "hhmm tt", "hhmmss tt",
                   "hhmmss.xx tt", "hhmm"}));
  // The tags' own sets: the orientation offers 1 to 4, the delimiter 0 to 4.
  EXPECT_STREQ(d.m_ImprinterOrientation.GetChoiceText(1, 0), "90");
  EXPECT_STREQ(d.m_ImprinterDateDelim.ImprinterDateDelimC::GetChoiceText(0, 0), "None");
}

// The texts are localised by their English text, except the orientation's
// degrees, which are answered as they are.
TEST_F(ImprinterTags, ChoiceTextsAreLocalisedButTheDegrees) {
  ASSERT_EQ(SetTranslations({{"Every Sheet", "Jedes Blatt"},
                             {"HHmm ", "SSmm "},
                             {"Invalid value", "Ungueltiger Wert"},
                             {"0", "null"},
                             {"unknown value", "unbekannter Wert"}}),
            0);
  EXPECT_EQ(TextsOf<SDK_DRIVERC::ImpCounterIncrementC>(d, {0, 1}), (TextList{"Jedes Blatt", "Patch Type T"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::ImprinterTimeFormatC>(d, {0, 3}), (TextList{"SSmm ", "hhmm"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::ImprinterLeadingZeroesC>(d, {7}), (TextList{"Ungueltiger Wert"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::ImprinterOrientationC>(d, {1, 0}), (TextList{"0", "unknown value"}));
}

// --- Character-set names --------------------------------------------------------------------

TEST_F(ImprinterTags, CharacterSetNamesFollowTheScannersSets) {
  struct Case {
    const char* what;
    uint32_t word54;
    TextList names;  // for n = -1, 0 to 5
  } const cases[] = {
      {"every set", 0x1F8, {"None", "Numbers", "Latin", "Chinese/Japanese", "Korean", "Arabic", "None"}},
      {"all but Korean", 0x1F8 & ~0x20u, {"None", "Numbers", "Latin", "Chinese/Japanese", "", "Arabic", "None"}},
      {"Latin only", 0x40, {"None", "", "Latin", "", "", "", "None"}},
      {"none reported", 0, {"None", "", "", "", "", "", "None"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCapabilityWord(SDKCap::kCharsetWord, c.word54);
    TextList names;
    for (int32_t n = -1; n <= 5; ++n) names.push_back(d.m_CharacterSet.GetValueText(n, 0));
    EXPECT_EQ(names, c.names);
  }
  ASSERT_EQ(SetTranslations({{"Latin", "Lateinisch"}, {"None", "Keine"}}), 0);
  SetCapabilityWord(SDKCap::kCharsetWord, 0x40);
  EXPECT_STREQ(d.m_CharacterSet.GetValueText(1, 0), "Lateinisch");
  EXPECT_STREQ(d.m_CharacterSet.GetValueText(7, 0), "None") << "not localised";
}

// --- Positions in the user's unit -----------------------------------------------------------

class ImprinterPositions : public ImprinterTags {
 protected:
  void SetUp() override {
    ImprinterTags::SetUp();
    PrinterScanner();
    d.m_ImprinterEnable = 1;  // the Y offset's inch tag applies while the imprinter is on
    ASSERT_EQ(d.m_ImprinterEnable.GetValue(), 1);
  }
  void SetUnits(int32_t units) {
    d.m_Units = units;
    ASSERT_EQ(d.m_Units.GetValue(), units);
  }
  // The value texts of a tag under Units 0, 1 and 2.
  TextList InEachUnit(SDKTagBaseC& tag) {
    TextList texts;
    for (int32_t units : {0, 1, 2}) {
      SetUnits(units);
      texts.push_back(tag.GetValueText(0, 0));
    }
    return texts;
  }
  struct OffsetC {
    const char* name;
    SDKTagRatC& inches;
    SDKTagLongC& pixels;
  };
  std::vector<OffsetC> Offsets() {
    return {{"X", d.m_ImprinterXOffsetInch, d.m_ImprinterXOffsetPixel},
            {"Y", d.m_ImprinterYOffsetInch, d.m_ImprinterYOffsetPixel}};
  }
  std::vector<OffsetC> Positions() {
    return {{"left", d.m_PrintOnImageLeftInch, d.m_PrintOnImageLeft},
            {"top", d.m_PrintOnImageTopInch, d.m_PrintOnImageTop}};
  }
  // Types text into the tag: the error it reports, 0 for none.
  static int32_t Type(SDKTagBaseC& tag, const char* text) {
    try {
      tag.SetValueTextAt(0, text, 0);
    } catch (int32_t error) {
      return error;
    }
    return 0;
  }
  static void ExpectRational(const SDKRatC& value, int32_t num, int32_t den) {
    EXPECT_EQ(value.num, num);
    EXPECT_EQ(value.den, den);
  }
};

TEST_F(ImprinterPositions, OffsetsShowThreeSignificantDigits) {
  for (const OffsetC& o : Offsets()) {
    SCOPED_TRACE(o.name);
    o.pixels.SetLongAllElements(600);
    EXPECT_EQ(InEachUnit(o.inches), (TextList{"600 pix", "0.5 in", "1.27 cm"}));
    o.pixels.SetLongAllElements(1234);
    EXPECT_EQ(InEachUnit(o.inches), (TextList{"1234 pix", "1.03 in", "2.61 cm"}));
  }
  // The format is localised before the number goes in.
  ASSERT_EQ(SetTranslations({{"%0.3g in", "%0.3g Zoll"}}), 0);
  d.m_ImprinterXOffsetPixel.SetLongAllElements(600);
  SetUnits(1);
  EXPECT_STREQ(d.m_ImprinterXOffsetInch.GetValueText(0, 0), "0.5 Zoll");
}

TEST_F(ImprinterPositions, PrintOnImagePositionsShowTwoDecimalInches) {
  for (const OffsetC& p : Positions()) {
    SCOPED_TRACE(p.name);
    p.pixels.SetLongAllElements(3000);
    ASSERT_EQ(p.pixels.GetValue(), 3000);
    EXPECT_EQ(InEachUnit(p.inches), (TextList{"3000 pix", "2.50 in", "6.35 cm"}));
    p.pixels.SetLongAllElements(4000);
    EXPECT_EQ(InEachUnit(p.inches), (TextList{"4000 pix", "3.33 in", "8.46667 cm"}));
  }
}

// A typed offset sets every element of the pixel offset; the inch value is
// what the pixel offset then holds, over 1200.
TEST_F(ImprinterPositions, TypedOffsets) {
  for (const OffsetC& o : Offsets()) {
    SCOPED_TRACE(o.name);
    const int32_t most = ChoicesOf(o.pixels)->GetLong(SDK_POS_LAST);
    ASSERT_GT(most, 2400);
    const SDKRatC mostInches(most, 1200);
    struct Case {
      int32_t unitsBefore;
      const char* text;
      int32_t units, pixels, num, den;
    } const cases[] = {
        {2, "1 in", 1, 1200, 1, 1},
        {1, "2.54 cm", 2, 1200, 1, 1},
        {0, "100", 0, 100, 1, 12},
        {1, "1/2", 1, 600, 1, 2},
        {1, "3 cm", 2, 1417, 1417, 1200},
        {0, "2 in", 1, 2400, 2, 1},
        // Beyond the range: the pixel offset's maximum, and the inch value
        // that maximum over 1200, not the value typed.
        {1, "100 in", 1, most, mostInches.num, mostInches.den},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      SetUnits(c.unitsBefore);
      o.pixels.SetLength(2);
      EXPECT_EQ(Type(o.inches, c.text), 0);
      EXPECT_EQ(d.m_Units.GetValue(), c.units);
      EXPECT_EQ(o.pixels.GetValue(), c.pixels);
      EXPECT_EQ(o.pixels.GetLong(1), c.pixels) << "every element";
      ExpectRational(o.inches.UserGetRational(0), c.num, c.den);
      o.pixels.SetLength(1);
    }
  }
}

// A typed print-on-image position keeps the value typed as its inch value,
// while the pixel position answers it within its range.
TEST_F(ImprinterPositions, TypedPrintOnImagePositions) {
  for (const OffsetC& p : Positions()) {
    SCOPED_TRACE(p.name);
    const int32_t most = ChoicesOf(p.pixels)->GetLong(SDK_POS_LAST);
    struct Case {
      int32_t unitsBefore;
      const char* text;
      int32_t units, pixels, num, den;
    } const cases[] = {
        {2, "5 in", 1, 6000, 5, 1},
        {1, "12.7 cm", 2, 6000, 5, 1},
        {1, "3600 pix", 0, 3600, 3, 1},
        {0, "4200", 0, 4200, 7, 2},
        // Beyond the range: the pixel position answers its maximum, the inch
        // value stays as typed.
        {1, "500 in", 1, most, 500, 1},
        // Below it: the minimum.
        {1, "1 in", 1, 3000, 1, 1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      SetUnits(c.unitsBefore);
      EXPECT_EQ(Type(p.inches, c.text), 0);
      EXPECT_EQ(d.m_Units.GetValue(), c.units);
      EXPECT_EQ(p.pixels.GetValue(), c.pixels);
      ExpectRational(p.inches.UserGetRational(0), c.num, c.den);
    }
  }
}

// A text without digits reports -4501 and changes nothing, not even Units
// (a unit word alone included).
TEST_F(ImprinterPositions, ATextWithoutDigitsChangesNothing) {
  std::vector<OffsetC> tags = Offsets();
  for (const OffsetC& p : Positions()) tags.push_back(p);
  for (const OffsetC& t : tags) {
    SCOPED_TRACE(t.name);
    SetUnits(2);
    t.pixels.SetLongAllElements(3600);
    t.inches.SDKTagRatC::SetRational(0, 3, 1);
    for (const char* text : {"abc", "in", "cm", "", " \t"}) {
      SCOPED_TRACE(text);
      EXPECT_EQ(Type(t.inches, text), VYX_ERR_PARAM);
      EXPECT_EQ(d.m_Units.GetValue(), 2);
      EXPECT_EQ(t.pixels.GetValue(), 3600);
      ExpectRational(t.inches.UserGetRational(0), 3, 1);
    }
  }
}

}  // namespace
