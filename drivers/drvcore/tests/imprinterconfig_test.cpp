// The imprinter set-up of the batch start on S1 as a T6310 (pre-image front
// and post-image rear printers, print on image, image address, the digital
// stamp): the requests it sends, read from the XML-stream trace, the printer
// write sequence of the imprinter's template, and the tags it puts back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "drvcore/tokens.h"
#include "fixedparser.h"
#include "jobfixture.h"
#include "win32/com.h"

namespace {

// Drives the imprinter set-up and checks it from outside, by the requests it leaves in the trace
// and by the tags it leaves behind. A test calls Ready for a driver with printing on, sets the
// template and the tags under test (through Levels when each level has its own text), calls Run
// and then asks Sent for single values. Run stores its trace in text_, replacing that of the run
// before, so Sent has to follow the Run it is about. In the answers "-" means that the field was
// not sent, while an empty string means that it was sent empty.
class ImprinterConfigTest : public T6310JobTest {
 protected:
  // The T6310 with the imprinter on at a position the scanner takes, every
  // font, counter increment and reset, and ImprinterIndex 0 (the pre-image
  // front printer) selected.
  SDK_DRIVERC& Ready() {
    SDK_DRIVERC& d = T6310();
    d.SetCapability(SDKCap::kImprinter, true);
    EXPECT_TRUE(d.SupportsPrintOnImage());
    EXPECT_TRUE(d.SupportsImageAddress());
    EXPECT_TRUE(d.CanStamp());
    // 0x19 is bits 0, 3 and 4. TheShortForm clears bits 0 and 3 to leave the stamp as the only
    // printer, so it relies on this starting value.
    EXPECT_EQ(d._capabilitydata[67] & 0xFFFF, 0x19u) << "pre-image front, post-image rear and the stamp";
    for (uint8_t bit : {0, 4, 8}) d.SetCapability(SDKCapBitC{9, bit}, true);  // bold, large, small cine
    for (SDKCapBitC cap : {SDKCap::kPrinterIndexIncrementEverySheet, SDKCap::kPrinterIndexIncrementPatchTransfer,
                           SDKCap::kPrinterIndexIncrementPatchType1, SDKCap::kPrinterIndexIncrementPatchType2,
                           SDKCap::kPrinterIndexIncrementPatchType3, SDKCap::kPrinterIndexIncrementPatchType6,
                           SDKCap::kPrinterIndexResetNever, SDKCap::kPrinterIndexResetPatchTransfer,
                           SDKCap::kPrinterIndexResetPatchType1, SDKCap::kPrinterIndexResetPatchType2,
                           SDKCap::kPrinterIndexResetPatchType3, SDKCap::kPrinterIndexResetPatchType6})
      d.SetCapability(cap, true);
    // Printing on for printers 0 and 1 (the tags that apply while printing
    // is enabled then read the same under either).
    for (int32_t printer : {1, 0}) {
      // The index comes first because the tags written after it belong to the selected printer.
      // The list runs 1, then 0, so that printer 0 is the one left selected for the tests.
      d.m_ImprinterIndex = printer;
      d.m_ImprinterEnable = 1;
      d.m_ImprinterYOffsetPixel = 300;
      EXPECT_EQ(d.m_ImprinterIndex.GetValue(), printer);
      EXPECT_EQ(d.m_ImprinterEnable.GetValue(), 1);
      EXPECT_EQ(d.m_ImprinterYOffsetPixel.GetValue(), 300);
    }
    return d;
  }
  // The image address active with ImprinterLevel applying: a template per
  // level (levels 1 to 3) and the level selected.
  void Levels(SDK_DRIVERC& d, const std::vector<std::string>& templates, int32_t selected) {
    // The templates need at least three entries, because the loop below reads entries 0 to 2
    // without checking the size.
    d.m_IAEnable = 4;
    d.m_IAFormat = "A%1L";
    // Switched to the image address with an empty text, the first printer
    // went off: printing on again.
    d.m_ImprinterIndex = 0;
    d.m_ImprinterEnable = 1;
    d.m_bImageAddressMode = 1;
    for (int32_t i = 1; i <= 3; ++i) {
      // The level selects which text ImprinterStringTag writes, so it has to be set before the
      // template in each round.
      d.m_ImprinterLevel = i;
      d.m_ImprinterStringTag = templates[static_cast<size_t>(i - 1)].c_str();
    }
    d.m_ImprinterLevel = selected;
    ASSERT_EQ(d.m_ImprinterLevel.GetValue(), selected);
    // Going to level 2 and reading its text shows that the levels hold separate texts. This moves
    // the level, so the wanted one is selected again afterwards. A failed ASSERT here returns from
    // this helper only, and the calling test goes on.
    d.m_ImprinterLevel = 2;
    ASSERT_STREQ(d.m_ImprinterStringTag.GetValue(), templates[1].c_str());
    d.m_ImprinterLevel = selected;
  }
  // Runs the set-up: its error (0 for none); the trace's text in text_.
  int32_t Run(bool shortOnly = false) {
    // Opened just before the call, so the trace holds this run's requests and nothing from the tag
    // settings before it.
    TraceFile trace;
    int32_t error = 0;
    try {
      driver_->ScanImprinterConfigure(shortOnly ? 1 : 0);
    } catch (int32_t e) {
      error = e;
    }
    // Read after the catch, so a run that ended in an error still leaves the requests it had sent
    // up to then for the test to look at.
    text_ = trace.text();
    return error;
  }
  std::string Sent(const std::string& id) const { return Value(SetsOf(text_), id); }
  std::string text_;
};

// --- The printer write sequence -------------------------------------------------------

TEST_F(ImprinterConfigTest, TheSequenceFillsItsSlotWithZ) {
  // The sequence is built from slots of 40 characters. With image address supported there are
  // four: levels 1 to 3, then the text for all levels. The single text goes into the last, behind
  // 120 filler characters, and "YST" plus 37 fillers completes its 40. Without image address there
  // is one slot and no level field.
  SDK_DRIVERC& d = Ready();
  d.m_ImprinterStringTag = "%Y%S%T";
  struct Case {
    const char* what;
    bool imageAddress;
    std::string sequence, level;
  } cases[] = {
      {"image address supported, not active", true, Z(120) + "YST" + Z(37), "alllevels"},
      {"no image address", false, "YST" + Z(37), "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.SetCapability(SDKCap::kIndexingImageAddress, c.imageAddress);
    d.m_bImageAddressMode = 0;
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("printerwritesequencestring"), c.sequence);
    EXPECT_EQ(Sent("printerimageaddresslevel"), c.level);
    // The token XML is traced.
    EXPECT_NE(text_.find("<processedtokens"), std::string::npos);
  }
}

TEST_F(ImprinterConfigTest, EachLevelHasItsSlot) {
  SDK_DRIVERC& d = Ready();
  Levels(d, {"%Y", "%S", "%T"}, 2);
  ASSERT_EQ(Run(), 0);
  // Each level's one-character text is padded with 39 fillers to its slot of 40, and the fourth
  // slot, for all levels, stays filler. The selected level changes the level field but not this
  // layout: all three texts go out although level 2 is selected.
  EXPECT_EQ(Sent("printerwritesequencestring"), "Y" + Z(39) + "S" + Z(39) + "T" + Z(39) + Z(40));
  EXPECT_EQ(Sent("printerimageaddresslevel"), "level2");
  EXPECT_EQ(d.m_ImprinterLevel.GetValue(), 2);
}

// Literal text goes as messages: the sequence holds their numbers, counted
// over all levels in the order first met, and the message fields hold the
// texts; a template without any sends the placeholders.
TEST_F(ImprinterConfigTest, MessagesAcrossTheLevels) {
  SDK_DRIVERC& d = Ready();
  const char* const kDefaults[] = {"111", "222", "333", "444", "555", "666"};
  for (bool second : {true, false}) {
    SCOPED_TRACE(second ? "message 2 supported" : "message 1 only");
    d.SetCapability(SDKCap::kPrinterMessage2, second);
    d.m_bImageAddressMode = 0;
    d.m_ImprinterStringTag = "%S%Y";
    ASSERT_EQ(Run(), 0);
    // The conditional applies to the whole of "i == 0 || second". Message 1 is therefore expected
    // in both rounds, and messages 2 to 6 only while the message 2 capability is on.
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(Sent("printerwritesequencemessage" + std::to_string(i + 1)), i == 0 || second ? kDefaults[i] : "-")
          << i;
  }
  // The loop ended with this capability off, and the second text, "CD", needs its message field.
  d.SetCapability(SDKCap::kPrinterMessage2, true);
  Levels(d, {"AB %S", "CD %Y", "AB %T"}, 1);
  ASSERT_EQ(Run(), 0);
  // "AB" is met first and becomes 1, "CD" becomes 2, and the "AB" of level 3 uses 1 again. Two
  // messages are therefore in use and message 3 keeps its placeholder 333. The space of the
  // template stays, so "1 S" is three characters and 37 fillers complete the slot.
  EXPECT_EQ(Sent("printerwritesequencestring"), "1 S" + Z(37) + "2 Y" + Z(37) + "1 T" + Z(37) + Z(40));
  EXPECT_EQ(Sent("printerwritesequencemessage1"), "AB");
  EXPECT_EQ(Sent("printerwritesequencemessage2"), "CD");
  EXPECT_EQ(Sent("printerwritesequencemessage3"), "333");
  EXPECT_EQ(Sent("printerimageaddresslevel"), "level1");
}

// A converted text longer than a slot keeps its first 40 characters: it never
// runs into the next slot or past the sequence.
TEST_F(ImprinterConfigTest, AConvertedTextLongerThanItsSlotIsCut) {
  SDK_DRIVERC& d = Ready();
  const std::string longText = "0123456789ABCDEFGHIJ0123456789abcdefghij+-*/=";  // 45
  // This parser gives the same 45 characters for whatever template it is handed, so the template
  // texts in this test do not matter. It separates the length of the converted text, which is cut,
  // from the length of the template's display, which is refused above 40 characters.
  d.m_pTokenParser = std::make_shared<FixedParser>(longText);
  d.m_ImprinterStringTag = "anything";
  d.m_bImageAddressMode = 0;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("printerwritesequencestring"), Z(120) + longText.substr(0, 40));
  d.SetCapability(SDKCap::kIndexingImageAddress, false);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("printerwritesequencestring"), longText.substr(0, 40));
  d.SetCapability(SDKCap::kIndexingImageAddress, true);
  Levels(d, {"a", "b", "c"}, 3);
  ASSERT_EQ(Run(), 0);
  const std::string slot = longText.substr(0, 40);
  EXPECT_EQ(Sent("printerwritesequencestring"), slot + slot + slot + Z(40));
  EXPECT_EQ(Sent("printerimageaddresslevel"), "level3");
}

// --- Refused templates --------------------------------------------------------------

TEST_F(ImprinterConfigTest, ARefusedTemplateSendsNothingAndPutsEverythingBack) {
  SDK_DRIVERC& d = Ready();
  // One character more than a slot holds; the run after the loop takes the other side of the limit
  // with 40.
  const std::string tooLong(41, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> levels;  // empty: the single text
    std::string single;
  } cases[] = {
      {"unknown token", {}, "%G"},
      {"display of 41 characters", {}, tooLong},
      {"level 2 unknown", {"%S", "%G", "%T"}, ""},
      {"level 3 too long", {"%S", "%Y", tooLong}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.levels.empty()) {
      d.m_bImageAddressMode = 0;
      // The single text belongs to level 0, so that level is selected before the template is
      // written.
      d.m_ImprinterLevel = 0;
      d.m_ImprinterStringTag = c.single.c_str();
    } else {
      Levels(d, c.levels, 2);
    }
    const int32_t level = d.m_ImprinterLevel.GetValue();
    // The set-up works with the values of printer 0, so printer 1 is selected here: if the index
    // were not put back, it would not read 1 afterwards.
    d.m_ImprinterIndex = 1;
    ASSERT_EQ(d.m_ImprinterIndex.GetValue(), 1);
    // Taken right before the run. An equal count afterwards shows that the set-up also gives back
    // its COM initialisation when it leaves by an exception.
    const unsigned com = win32::comInitCount();
    EXPECT_EQ(Run(), -4814);
    // Holds for a fault in level 3 as well, so every level has to be converted before the first
    // request goes out.
    EXPECT_TRUE(Tasks(text_).empty()) << "nothing is sent";
    EXPECT_EQ(win32::comInitCount(), com) << "COM released";
    EXPECT_EQ(d.m_ImprinterIndex.GetValue(), 1);
    EXPECT_EQ(d.m_ImprinterLevel.GetValue(), level);
    // The next case writes its template to the selected printer, and the branch for a single text
    // does not select printer 0 itself.
    d.m_ImprinterIndex = 0;
  }
  // The same with a template of 40 characters goes out.
  d.m_bImageAddressMode = 0;
  d.m_ImprinterStringTag = std::string(40, 'x').c_str();
  const unsigned com = win32::comInitCount();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(win32::comInitCount(), com);
  EXPECT_NE(Sent("printerwritesequencestring"), "-");
}

// --- The fields ------------------------------------------------------------------------

TEST_F(ImprinterConfigTest, ThePrinterPositionIsAMultipleOf12) {
  SDK_DRIVERC& d = Ready();
  // Positions from 0 on (the scanner itself takes 300 and more and answers
  // "fail" below, which reaches the caller).
  d._capabilitydata[SDKCap::kPrinterPositionMinWord] = 0;
  d.m_ImprinterStringTag = "%S";
  struct Case {
    int32_t offset;
    std::string position;
    bool refused;
  } cases[] = {{13, "24", true}, {12, "12", true}, {0, "0", true}, {301, "312", false}, {300, "300", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // The offset is rounded up to the next multiple of 12: 13 gives 24 and 301 gives 312, while 0,
    // 12 and 300 are multiples already and stay.
    d.m_ImprinterYOffsetPixel = c.offset;
    ASSERT_EQ(d.m_ImprinterYOffsetPixel.GetValue(), c.offset);
    // The error is kept instead of asserted to be 0, because the positions below 300 are refused
    // by the scanner. The request is in the trace by then, so its value can be checked in those
    // cases too.
    const int32_t error = Run();
    EXPECT_EQ(error != 0, c.refused) << error;
    EXPECT_EQ(Sent("printerposition"), c.position);
    EXPECT_EQ(Sent("printerenabled"), "true");
  }
  // Off: no position.
  d.m_ImprinterEnable = 0;
  d.m_PrintOnImageFront = 1;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("printerenabled"), "false");
  EXPECT_EQ(Sent("printerposition"), "-");
}

TEST_F(ImprinterConfigTest, PrintOnImageSides) {
  SDK_DRIVERC& d = Ready();
  d.m_ImprinterStringTag = "%S";
  d.m_PrintOnImageFront = 1;
  d.m_PrintOnImageTop = 3600;
  d.m_PrintOnImageLeft = 4800;
  // The expected values are what the tags answer, not the numbers written above, so the test does
  // not depend on how a tag limits its value. The two checks that follow make sure that neither is
  // 0.
  const int32_t top = d.m_PrintOnImageTop.GetValue(), left = d.m_PrintOnImageLeft.GetValue();
  ASSERT_GT(top, 0);
  ASSERT_GT(left, 0);
  struct Case {
    int32_t front, rear;
    const char *sentFront, *sentRear;
  } cases[] = {{1, 0, "true", "false"}, {0, 1, "false", "true"}, {1, 1, "true", "true"}, {0, 0, "false", "false"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.front) + "/" + std::to_string(c.rear));
    d.m_PrintOnImageFront = c.front;
    d.m_PrintOnImageRear = c.rear;
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("printonimagefront"), c.sentFront);
    EXPECT_EQ(Sent("printonimagerear"), c.sentRear);
    // Both sides share one position. It is sent as soon as either side is on, and left out when
    // both are off.
    const bool on = c.front || c.rear;
    EXPECT_EQ(Sent("printonimagepositiony"), on ? std::to_string(top) : "-");
    EXPECT_EQ(Sent("printonimagepositionx"), on ? std::to_string(left) : "-");
  }
}

TEST_F(ImprinterConfigTest, SpecificDateAndTime) {
  SDK_DRIVERC& d = Ready();
  d.m_ImprinterStringTag = "%Y%T";
  // The date comes from the first three parts, padded to two digits: 2024.3.15 gives 2024/03/15.
  // The time comes from the fifth and sixth parts of the other tag: 9 and 7 give 09:07. The two
  // tags differ in those parts, so a time taken from the date tag would show as 14:05.
  d.m_StampSpecificDate = "2024.3.15.5.14.5.0.0";
  d.m_StampSpecificTime = "2024.3.15.5.9.7.0.0";
  struct Case {
    int32_t date, time;
    const char *sentDate, *sentTime;
  } cases[] = {{0, 0, "", ""}, {1, 0, "2024/03/15", ""}, {0, 1, "", "09:07"}, {1, 1, "2024/03/15", "09:07"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.date) + "/" + std::to_string(c.time));
    d.m_StampSpecificDateActive = c.date;
    d.m_StampSpecificTimeActive = c.time;
    ASSERT_EQ(d.m_StampSpecificDateActive.GetValue(), c.date);
    ASSERT_EQ(d.m_StampSpecificTimeActive.GetValue(), c.time);
    ASSERT_EQ(Run(), 0);
    // A date or time that is not active is still sent, as an empty value, and not left out.
    EXPECT_EQ(Sent("printerdate"), c.sentDate);
    EXPECT_EQ(Sent("printertime"), c.sentTime);
  }
}

TEST_F(ImprinterConfigTest, KeywordsOfTheDateTimeAndCounter) {
  SDK_DRIVERC& d = Ready();
  d.m_ImprinterStringTag = "%S";
  // In this table and the three below, the index is the tag's value, so the order of the entries
  // is the mapping itself: date format 6 has to send "ddd".
  const char* const kDates[] = {"mmddyyyy", "mmddyy",  "ddmmyyyy", "ddmmyy", "yyyymmdd",
                                "yymmdd",   "ddd",     "yyyyddd",  "yyddd"};
  for (int32_t v = 0; v <= 8; ++v) {
    d.m_ImprinterDateFormat = v;
    ASSERT_EQ(d.m_ImprinterDateFormat.GetValue(), v);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("printerdateformat"), kDates[v]) << v;
  }
  const char* const kDelimiters[] = {"none", "forwardslash", "hyphen", "period", "blank"};
  for (int32_t v = 0; v <= 4; ++v) {
    d.m_ImprinterDateDelim = v;
    ASSERT_EQ(d.m_ImprinterDateDelim.GetValue(), v);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("printerdatedelimiter"), kDelimiters[v]) << v;
  }
  const char* const kTimes[] = {"hhmm24", "hhmmss24", "hhmmssxx24", "hhmm12",    "hhmmss12",
                                "hhmmssxx12", "hhmmtt", "hhmmsstt",   "hhmmssxxtt"};
  for (int32_t v = 0; v <= 8; ++v) {
    d.m_ImprinterTimeFormat = v;
    ASSERT_EQ(d.m_ImprinterTimeFormat.GetValue(), v);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("printertimeformat"), kTimes[v]) << v;
  }
  const char* const kZeroes[] = {"suppressleadingzeros", "displayleadingzeros", "compressleadingzeros"};
  for (int32_t v = 0; v <= 2; ++v) {
    d.m_ImprinterLeadingZeroes = v;
    ASSERT_EQ(d.m_ImprinterLeadingZeroes.GetValue(), v);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("printerindexformat"), kZeroes[v]) << v;
  }
  // A value stored outside a tag's list reads as the list's default, so no
  // value outside the keyword tables reaches the command.
  d.m_ImprinterTimeFormat.SetLong(0, 9);
  d.m_ImprinterLeadingZeroes.SetLong(0, 3);
  ASSERT_EQ(d.m_ImprinterTimeFormat.GetValue(), 0);
  // The default here is 1 and not the first entry, so a value that merely fell back to 0 would
  // send "suppressleadingzeros" and fail.
  ASSERT_EQ(d.m_ImprinterLeadingZeroes.GetValue(), 1);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("printertimeformat"), "hhmm24");
  EXPECT_EQ(Sent("printerindexformat"), "displayleadingzeros");
}

TEST_F(ImprinterConfigTest, IncrementAndResetOnlyWithTheirCapabilities) {
  SDK_DRIVERC& d = Ready();
  d.m_ImprinterStringTag = "%S";
  const char* const kIncrements[] = {"everysheet", "patchtransfer", "patchtype1", "patchtype2", "patchtype3",
                                     "patchtype6"};
  const char* const kResets[] = {"never", "patchtransfer", "patchtype1", "patchtype2", "patchtype3", "patchtype6"};
  // The increment and the reset take the same six steps, so one loop covers both tables. At 0 the
  // reset is "never", and a reset value of 0 is sent although 7 was set.
  for (int32_t v = 0; v <= 5; ++v) {
    SCOPED_TRACE(v);
    d.m_ImpCounterIncrement = v;
    d.m_ImpCounterReset = v;
    d.m_ImpCounterResetValue = 7;
    ASSERT_EQ(d.m_ImpCounterIncrement.GetValue(), v);
    ASSERT_EQ(d.m_ImpCounterReset.GetValue(), v);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("printerindexincrement"), kIncrements[v]);
    EXPECT_EQ(Sent("printerindexreset"), kResets[v]);
    EXPECT_EQ(Sent("printerindexresetvalue"), v != 0 ? "7" : "0") << "the reset value applies with a reset";
  }
  // The loop leaves both tags at 5, patch type 6, whose own capabilities stay on. Still nothing is
  // sent, so these two capabilities decide about the fields as a whole and not just about their
  // first choice.
  d.SetCapability(SDKCap::kPrinterIndexIncrementEverySheet, false);
  d.SetCapability(SDKCap::kPrinterIndexResetNever, false);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("printerindexincrement"), "-");
  EXPECT_EQ(Sent("printerindexreset"), "-");
  EXPECT_EQ(Sent("printerindexresetvalue"), "-");
}

TEST_F(ImprinterConfigTest, FontKeys) {
  SDK_DRIVERC& d = Ready();
  d.m_ImprinterStringTag = "%S";
  const char* const kFonts[] = {"Normal", "Large", "Bold"};
  // The row is the orientation minus 1 and the column is the index in kFonts: orientation 3 with
  // "Large" reads row 2, column 1, "largecine180".
  const char* const kKeywords[4][3] = {{"smallcine", "largecine", "extraboldcine"},
                                       {"smallcomic", "largecomic", "extraboldcomic"},
                                       {"smallcine180", "largecine180", "extraboldcine180"},
                                       {"smallcomic180", "largecomic180", "extraboldcomic180"}};
  for (int32_t o = 1; o <= 4; ++o)
    for (int32_t f = 0; f < 3; ++f) {
      SCOPED_TRACE(std::to_string(o) + " " + kFonts[f]);
      d.m_ImprinterOrientation = o;
      d.m_ImprinterFont = kFonts[f];
      ASSERT_EQ(d.m_ImprinterOrientation.GetValue(), o);
      ASSERT_STREQ(d.m_ImprinterFont.GetValue(), kFonts[f]);
      ASSERT_EQ(Run(), 0);
      EXPECT_EQ(Sent("printerfont"), kKeywords[o - 1][f]);
      EXPECT_EQ(Sent("printerfontformat"), "-") << "never sent";
    }
  // An orientation stored outside its list reads as its default (2), so
  // no key outside the table reaches the command.
  d.m_ImprinterFont = "Bold";
  d.m_ImprinterOrientation.SetLong(0, 5);
  ASSERT_EQ(d.m_ImprinterOrientation.GetValue(), 2);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("printerfont"), "extraboldcomic");
  // Without the small fonts the large one is still the large font.
  d.m_ImprinterOrientation = 1;
  // Bit 8 is the small cine font that Ready switched on; bits 0 and 4, bold and large, stay on.
  d.SetCapability(SDKCapBitC{9, 8}, false);
  d.m_ImprinterFont = "Large";
  ASSERT_STREQ(d.m_ImprinterFont.GetValue(), "Large");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("printerfont"), "largecine");
}

// A scanner that takes set-many requests gets the whole command as one.
TEST_F(ImprinterConfigTest, AsOneSetMany) {
  SDK_DRIVERC& d = Ready();
  d.m_ImprinterStringTag = "%S";
  d.SetUseSetMany(true);
  ASSERT_EQ(Run(), 0);
  const std::vector<std::string> tasks = Tasks(text_);
  ASSERT_EQ(tasks.size(), 1u);
  // The request is named after its first field. The size is asserted before this because tasks[0]
  // would not exist in an empty list.
  EXPECT_EQ(tasks[0], "setmany.printerenabled");
  // The values are read from the text of this one request instead of the whole trace, which proves
  // that they travel together in it.
  const Sets sets = SetsOf(TaskText(text_, tasks[0]));
  EXPECT_EQ(Value(sets, "printerenabled"), "true");
  EXPECT_EQ(Value(sets, "printerposition"), "300");
  EXPECT_EQ(Value(sets, "printerdate"), "") << "the empty marker";
  EXPECT_EQ(Value(sets, "printerwritesequencestring"), Z(120) + "S" + Z(39));
  EXPECT_EQ(Value(sets, "printerfontformat"), "-");
  EXPECT_EQ(sets.back().first, "printerwritesequencestring") << "the fields in their order";
}

// --- The short form ---------------------------------------------------------------------

TEST_F(ImprinterConfigTest, TheShortForm) {
  SDK_DRIVERC& d = Ready();
  d.m_SequentialCounter = 57;
  ASSERT_EQ(d.m_SequentialCounter.GetValue(), 57);
  const std::vector<std::string> shortTasks = {"set.printerenabled", "set.printerindex", "set.printonimagefront",
                                               "set.printonimagerear"};
  // shortOnly, and an empty template.
  d.m_ImprinterStringTag = "%S";
  // The argument alone brings the short form here: the template is not empty and Ready switched
  // printing on, yet "false" is sent for it. The next run brings the same requests with the
  // argument off and an empty template.
  ASSERT_EQ(Run(true), 0);
  EXPECT_EQ(Tasks(text_), shortTasks);
  EXPECT_EQ(Sent("printerenabled"), "false");
  EXPECT_EQ(Sent("printerindex"), "57");
  EXPECT_EQ(Sent("printonimagefront"), "false");
  EXPECT_EQ(Sent("printonimagerear"), "false");
  d.m_ImprinterStringTag = "";
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Tasks(text_), shortTasks);
  // The digital stamp as the only printer: the short form while print on
  // image is off, the full form while it is on.
  d.m_ImprinterStringTag = "%S";
  // Takes the printer word from 0x19 to 0x10, which leaves the stamp.
  for (uint8_t bit : {0, 3}) d.SetCapability(SDKCapBitC{67, bit}, false);
  d.m_PrintOnImageFront = 0;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Tasks(text_), shortTasks);
  // The short form also takes the printer's counter over from the sequential counter.
  EXPECT_EQ(d.m_lPrinterIndex, 57);
  d.m_PrintOnImageFront = 1;
  ASSERT_EQ(d.m_PrintOnImageFront.GetValue(), 1);
  ASSERT_EQ(Run(), 0);
  EXPECT_GT(Tasks(text_).size(), shortTasks.size());
  EXPECT_EQ(Sent("printonimagefront"), "true");
}

TEST_F(ImprinterConfigTest, WithoutATokenParserTheRestIsSent) {
  SDK_DRIVERC& d = Ready();
  // Without a parser there is no sequence, and the level field goes with it. This is no error: the
  // other fields are still sent, and message 1 carries its placeholder.
  d.m_pTokenParser.reset();
  d.m_ImprinterStringTag = "%S";
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("printerwritesequencestring"), "-");
  EXPECT_EQ(Sent("printerimageaddresslevel"), "-");
  EXPECT_EQ(Sent("printerenabled"), "true");
  EXPECT_EQ(Sent("printerdate"), "");
  EXPECT_EQ(Sent("printerwritesequencemessage1"), "111");
}

// --- What it puts back -------------------------------------------------------------------

TEST_F(ImprinterConfigTest, IndexAndLevelReadAsBeforeAndTheCounterFollowsTheSequentialCounter) {
  SDK_DRIVERC& d = Ready();
  d.m_SequentialCounter = 42;
  Levels(d, {"%S", "%Y", "%T"}, 3);
  // Has to follow Levels, which selects printer 0 itself.
  d.m_ImprinterIndex = 1;
  ASSERT_EQ(d.m_ImprinterIndex.GetValue(), 1);
  // A value other than 0, so that the set-up's change to 0 can be seen. Code that runs after it
  // cannot count on the window selected before.
  d.m_Window = 1;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(d.m_ImprinterIndex.GetValue(), 1);
  EXPECT_EQ(d.m_ImprinterLevel.GetValue(), 3);
  EXPECT_EQ(d.m_lPrinterIndex, 42);
  EXPECT_EQ(Sent("printerindex"), "42");
  EXPECT_EQ(d.m_Window.GetValue(), 0) << "the window is left at 0";
  // The values of printer 0 go out, whichever printer is selected.
  d.m_ImprinterYOffsetPixel = 600;
  ASSERT_EQ(d.m_ImprinterYOffsetPixel.GetValue(), 600);
  d.m_ImprinterIndex = 0;
  // The 600 was written with printer 1 selected, so printer 0 still has the 300 from Ready. The
  // two values have to differ here, or the position sent below would not tell which printer it
  // came from.
  ASSERT_EQ(d.m_ImprinterYOffsetPixel.GetValue(), 300);
  d.m_ImprinterIndex = 1;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("printerposition"), "300");
}

// --- The batch start ---------------------------------------------------------------------

TEST_F(ImprinterConfigTest, TheBatchStartSendsItAfterTheImageAddressAndBeforeTheBatchConfiguration) {
  SDK_DRIVERC& d = Ready();
  d.m_ImprinterStringTag = "%S";
  d.m_ScanType = 3;
  d.m_WindowCountFront = 1;
  TraceFile trace;
  d.ScanBatchStart(0);
  // Collected before ScanBatchFinish, so the order checked is that of the batch start alone.
  const std::vector<std::string> tasks = Tasks(trace.text());
  d.ScanBatchFinish(0);
  // Gives the place of the first request of that name, or tasks.size() if there is none. A missing
  // request would therefore count as later than all others, which is why the sequence is first
  // asserted to be present.
  auto at = [&](const std::string& name) {
    return static_cast<size_t>(std::find(tasks.begin(), tasks.end(), name) - tasks.begin());
  };
  ASSERT_LT(at("set.printerwritesequencestring"), tasks.size());
  EXPECT_LT(at("set.indexingformat"), at("set.printerenabled"));
  EXPECT_LT(at("set.printerwritesequencestring"), at("set.windowtag"));
  // On the flatbed (ScanType 2) nothing of it goes.
  d.SetCapability(SDKCap::kPaperSourceFlatbed, true);
  d.m_ScanType = 2;
  ASSERT_EQ(d.m_ScanType.GetValue(), 2);
  // A trace of its own, because the first batch did send the printer requests and the count below
  // has to be 0.
  TraceFile flatbed;
  d.ScanBatchStart(0);
  d.ScanBatchFinish(0);
  EXPECT_EQ(CountTasks(flatbed.text(), "set.printerenabled"), 0u);
}

}  // namespace
