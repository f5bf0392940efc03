// The display texts of the sorting rules as the rule lists show them: the
// size rules' conditions and destinations (localised), the patch rules'
// four columns and the bar-code rules' texts.
#include <gtest/gtest.h>

#include <string>

#include "drvcore/sortrules.h"
#include "tagfixture.h"

namespace {

using SortRules = DrvcoreTagFixture;

// Checks the texts that size, patch and bar-code rules give for their integer codes. Each test
// fills a plain rule struct, mostly from a table row, calls its text methods and compares the
// results with literal strings. The size rules are given the fixture's driver d, since their words
// go through its translations; the patch and bar-code rules are asked without a driver. Lengths
// count 1/1200 inch and show two decimals. A code outside its range gives an empty text or drops
// just its own part of a longer one, so a rule list can still show the rest.
SizeRule Size(int32_t operation, int32_t length1, int32_t length2, int32_t destination) {
  SizeRule rule;
  rule.operation = operation;
  rule.length1 = length1;
  rule.length2 = length2;
  rule.destination = destination;
  return rule;
}

// The condition comes from the operation and the lengths, the destination from its own code, so an
// unknown value in one leaves the other text whole. 10200 / 1200 shows as 8.50; 7201 / 1200 is
// 6.0008 and still shows as 6.00, while 7212 / 1200 shows as 6.01.
TEST_F(SortRules, SizeRuleTexts) {
  struct Case {
    SizeRule rule;
    const char* condition;
    const char* destination;
  } const cases[] = {
      {Size(1, 10200, 0, 0), "Less than - 8.50 in.", "Lower Tray"},
      // Two blanks on each side of "in and".
      {Size(2, 7200, 10200, 1), "Between - 6.00  in and  8.50 in.", "Upper Tray"},
      {Size(2, 3000, 18000, 2), "Between - 2.50  in and  15.00 in.", "Rear Exit"},
      {Size(3, 7201, 0, 2), "Greater than - 6.00 in.", "Rear Exit"},
      {Size(3, 7212, 0, 0), "Greater than - 6.01 in.", "Lower Tray"},
      // Less than and greater than do not read the second length.
      {Size(1, 6000, 99999, 1), "Less than - 5.00 in.", "Upper Tray"},
      // No operation: no condition, the destination all the same.
      {Size(0, 7200, 9600, 1), "", "Upper Tray"},
      {Size(4, 7200, 9600, 2), "", "Rear Exit"},
      {Size(1, 7200, 0, 3), "Less than - 6.00 in.", ""},
      {Size(1, 7200, 0, -1), "Less than - 6.00 in.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    EXPECT_EQ(c.rule.GetConditionText(&d), c.condition);
    EXPECT_EQ(c.rule.GetDestinationText(&d), c.destination);
  }
  // A new rule is all zero.
  const SizeRule fresh;
  // The fields are joined by a bitwise or, which is 0 just when each of them is 0. Operation 0
  // then means no condition, but destination 0 is a real one, hence the "Lower Tray" below.
  EXPECT_EQ(fresh.operation | fresh.length1 | fresh.length2 | fresh.destination, 0);
  EXPECT_EQ(fresh.GetConditionText(&d), "");
  EXPECT_EQ(fresh.GetDestinationText(&d), "Lower Tray");
}

TEST_F(SortRules, SizeRuleTextsAreLocalised) {
  // The keys are the separate pieces a text is put together from, not whole sentences. A key must
  // match its piece exactly, with the dash or the full stop. The assertion ends the test here if
  // the translations are not taken, since the checks below would then fail for the wrong reason.
  ASSERT_EQ(SetTranslations({{"Less than -", "Kleiner als -"},
                             {"Between -", "Zwischen -"},
                             {"in.", "Zoll"},
                             {"Rear Exit", "Hinterer Ausgang"}}),
            0);
  EXPECT_EQ(Size(1, 10200, 0, 2).GetConditionText(&d), "Kleiner als - 8.50 Zoll");
  // " in and " is no text of its own.
  EXPECT_EQ(Size(2, 7200, 10200, 2).GetConditionText(&d), "Zwischen - 6.00  in and  8.50 Zoll");
  // Each piece falls back to English by itself: the opening has no entry and stays, while "in." in
  // the same text still becomes "Zoll".
  EXPECT_EQ(Size(3, 7200, 0, 0).GetConditionText(&d), "Greater than - 6.00 Zoll") << "no translation";
  EXPECT_EQ(Size(3, 7200, 0, 2).GetDestinationText(&d), "Hinterer Ausgang");
  EXPECT_EQ(Size(3, 7200, 0, 1).GetDestinationText(&d), "Upper Tray");
}

PatchRule Patch(int32_t type, int32_t deleteImage, int32_t destination, int32_t mode, int32_t number,
                int32_t sheetsDestination) {
  PatchRule rule;
  rule.type = type;
  rule.deleteImage = deleteImage;
  rule.destination = destination;
  rule.sheetsMode = mode;
  rule.sheetsNumber = number;
  rule.sheetsDestination = sheetsDestination;
  return rule;
}

// These tests need no driver and so use TEST. They have a suite name of their own because
// googletest does not let TEST and TEST_F share one suite.
TEST(SortRuleTexts, PatchRuleTexts) {
  // Indexed by the type code, with the unknown codes 0 and 14 as empty ends. From 6 on the code is
  // no longer close to the patch number: type 7 is patch "10" and type 12 is patch "15".
  const char* const types[] = {"", "T", "1", "2", "3", "4 and Toggle", "6", "10", "11", "12", "13", "14", "15",
                               "All", ""};
  for (int32_t type = 0; type <= 14; ++type)
    EXPECT_EQ(Patch(type, 0, 0, 0, 0, 0).GetPatchText(), types[type]) << type;
  EXPECT_EQ(Patch(-1, 0, 0, 0, 0, 0).GetPatchText(), "");

  // Only mode 1 shows the number of sheets: number 3 with destination 2 gives "3 - Rear Exit",
  // while mode 0 ignores both, so 7 and 1 give plain "None". An unknown sheets destination leaves
  // the text open after its dash, as in "12 - "; an unknown mode empties it altogether.
  struct Case {
    PatchRule rule;
    const char* type;
    const char* deleted;
    const char* destination;
    const char* mode;
  } const cases[] = {
      {Patch(13, 0, 0, 1, 3, 2), "All", "No", "Lower Tray", "3 - Rear Exit"},
      {Patch(1, 1, 1, 0, 7, 1), "T", "Yes", "Upper Tray", "None"},
      // So spelled.
      {Patch(5, 0, 2, 2, 4, 1), "4 and Toggle", "No", "Rear Exit", "All Unitl This Patch - Upper Tray"},
      {Patch(12, 1, 0, 3, 0, 0), "15", "Yes", "Lower Tray", "All Following - Lower Tray"},
      {Patch(2, 2, 5, 4, 1, 0), "1", "", "", ""},
      {Patch(3, -1, -1, 1, 12, 7), "2", "", "", "12 - "},
      {Patch(4, 0, 0, 3, 0, 5), "3", "No", "Lower Tray", "All Following - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(c.rule.GetPatchText(), c.type);
    EXPECT_EQ(c.rule.GetDeleteText(), c.deleted);
    EXPECT_EQ(c.rule.GetDestinationText(), c.destination);
    EXPECT_EQ(c.rule.GetModeText(), c.mode);
  }
  const PatchRule fresh;
  EXPECT_EQ(fresh.type | fresh.deleteImage | fresh.destination | fresh.sheetsMode | fresh.sheetsNumber |
                fresh.sheetsDestination,
            0);
}

TEST(SortRuleTexts, BarcodeRuleCodes) {
  const char* const symbologies[] = {"",       "CODABAR", "CODE_128", "CODE_3_OF_9", "EAN_13",
                                     "EAN_8",  "INTERLEAVED_2_OF_5", "UPC-A", "UPC-E", "PDF417",
                                     "QR_CODE", "ANY_1D_BARCODE", "NONE_DETECTED", ""};
  BarcodeRule rule;
  // The loop runs one past the last known code, so both ends of the table expect an empty text.
  for (int32_t code = 0; code <= 13; ++code) {
    rule.symbology = code;
    EXPECT_EQ(rule.GetSymbologyText(), symbologies[code]) << code;
  }
  const char* const sides[] = {"Both", "Front", "Back", ""};
  const char* const orientations[] = {"Horizontal", "Vertical", "Both", ""};
  // Both fields take the same code in each pass, but their tables differ: "Both" is 0 for the side
  // and 2 for the orientation.
  for (int32_t code = 0; code <= 3; ++code) {
    rule.side = code;
    rule.orientation = code;
    EXPECT_EQ(rule.GetSideText(), sides[code]) << code;
    EXPECT_EQ(rule.GetOrientationText(), orientations[code]) << code;
  }
  rule.side = -1;
  rule.orientation = -1;
  EXPECT_EQ(rule.GetSideText(), "");
  EXPECT_EQ(rule.GetOrientationText(), "");
}

TEST(SortRuleTexts, BarcodeRegionAndCount) {
  // A count of 0 reads "Any" and other counts are printed as they are, even -2. Region mode 1
  // overrides the count: 7 still gives "Any". The region is position, then size: 3000 x 601
  // becomes 2.50 x 0.50. The unknown mode 2 has no region text but shows its count again.
  struct Case {
    int32_t mode, count, x, y, width, height;
    const char* region;
    const char* countText;
  } const cases[] = {
      {0, 0, 0, 0, 0, 0, "Entire Document", "Any"},
      {0, 7, 1200, 0, 0, 0, "Entire Document", "7"},
      {0, -2, 0, 0, 0, 0, "Entire Document", "-2"},
      // A region counts any number of bar codes.
      {1, 7, 1200, 2400, 3000, 601, "(1.00 ,2.00) (2.50 x 0.50) in", "Any"},
      {1, 0, 0, 7212, 10200, 13200, "(0.00 ,6.01) (8.50 x 11.00) in", "Any"},
      {2, 3, 1200, 1200, 1200, 1200, "", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    BarcodeRule rule;
    rule.regionMode = c.mode;
    rule.count = c.count;
    rule.regionX = c.x;
    rule.regionY = c.y;
    rule.regionWidth = c.width;
    rule.regionHeight = c.height;
    EXPECT_EQ(rule.GetRegionText(), c.region);
    EXPECT_EQ(rule.GetCountText(), c.countText);
  }
}

TEST(SortRuleTexts, BarcodeValueAndLength) {
  // The value type picks which pair of fields is read: type 1 the number and its comparison, type
  // 2 the text and its comparison, type 0 neither. An unknown comparison loses only its own words,
  // so number comparison 6 with 9 gives "Number - 9".
  struct ValueCase {
    int32_t type, numberCompare, textCompare, number;
    const char* text;
    const char* expected;
  } const values[] = {
      {0, 3, 3, 5, "abc", "Any Value"},
      {1, 0, 0, 42, "", "Number - Equal To - 42"},
      {1, 1, 0, -7, "", "Number - Not Equal To - -7"},
      {1, 2, 0, 1, "", "Number - Less Than - 1"},
      {1, 3, 0, 1, "", "Number - Greater Than - 1"},
      {1, 4, 0, 1, "", "Number - Less Than or Equal To - 1"},
      {1, 5, 0, 1, "", "Number - Greater Than or Equal To - 1"},
      {1, 6, 0, 9, "", "Number - 9"},
      {1, -1, 0, 9, "", "Number - 9"},
      {2, 0, 0, 0, "INV", "Text - Equal To - INV"},
      {2, 0, 1, 0, "INV", "Text - Not Equal To - INV"},
      {2, 0, 2, 0, "INV", "Text - Contains - INV"},
      {2, 0, 3, 0, "INV", "Text - Starting With - INV"},
      {2, 0, 4, 0, "INV", "Text - Not Starting With - INV"},
      {2, 0, 5, 0, "INV", "Text - Ending With - INV"},
      {2, 0, 6, 0, "INV", "Text - Not Ending With - INV"},
      {2, 0, 7, 0, "INV", "Text - INV"},
      {2, 0, 0, 0, "", "Text - Equal To - "},
      {3, 0, 0, 0, "INV", ""},
  };
  for (const ValueCase& c : values) {
    SCOPED_TRACE(c.expected);
    BarcodeRule rule;
    rule.valueType = c.type;
    rule.numberCompare = c.numberCompare;
    rule.textCompare = c.textCompare;
    rule.numberValue = c.number;
    rule.textValue = c.text;
    EXPECT_EQ(rule.GetValueText(), c.expected);
  }
  // Only "Between" reads the second length; the 9 is there in every row to show that the others
  // leave it out. Unlike the value text, an unknown comparison gives no text at all here.
  struct LengthCase {
    int32_t compare, length1, length2;
    const char* expected;
  } const lengths[] = {
      {0, 4, 9, "Any"},
      {1, 4, 9, "Equal To - 4"},
      {2, 4, 9, "Not Equal To - 4"},
      {3, 4, 9, "Less Than - 4"},
      {4, 4, 9, "Greater Than - 4"},
      {5, 4, 9, "Between - 4 and 9"},
      {6, 4, 9, ""},
      {-1, 4, 9, ""},
  };
  for (const LengthCase& c : lengths) {
    SCOPED_TRACE(c.expected);
    BarcodeRule rule;
    rule.lengthCompare = c.compare;
    rule.length1 = c.length1;
    rule.length2 = c.length2;
    EXPECT_EQ(rule.GetLengthText(), c.expected);
  }
}

TEST(SortRuleTexts, BarcodeActionTexts) {
  // A bar-code action knows fewer destinations than a patch rule: 2 gives an empty text here,
  // where the patch rule says "Rear Exit". The same holds for the sheets destination, so mode 3
  // with 2 ends after the dash.
  struct Case {
    int32_t destination, mode, number, sheetsDestination;
    const char* destinationText;
    const char* modeText;
  } const cases[] = {
      {0, 0, 0, 0, "Lower Tray", "None"},
      {1, 1, 5, 0, "Upper Tray", "5 - Lower Tray"},
      {2, 2, 0, 1, "", "All Unitl This Patch - Upper Tray"},
      {0, 3, 0, 2, "Lower Tray", "All Following - "},
      {-1, 4, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modeText);
    BarcodeRule rule;
    // The kind is the same 9 in every case, so the differences between the expected texts come
    // from the other fields alone.
    rule.action.kind = 9;
    rule.action.destination = c.destination;
    rule.action.sheetsMode = c.mode;
    rule.action.sheetsNumber = c.number;
    rule.action.sheetsDestination = c.sheetsDestination;
    EXPECT_EQ(rule.action.GetDestinationText(), c.destinationText);
    EXPECT_EQ(rule.action.GetModeText(), c.modeText);
  }
}

}  // namespace
