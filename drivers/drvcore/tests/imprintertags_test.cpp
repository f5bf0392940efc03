// The imprinter tags' own values: the offsets in tenths of a millimetre as
// views of the pixel offsets, the counter's digit limit and its text form,
// the imprinter text that also sets the format or switches the imprinter
// off, the help button, the saved flag of the character set and the store
// of the inch tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
