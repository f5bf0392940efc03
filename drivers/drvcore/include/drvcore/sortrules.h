// The rule records of the sorting pages. While a page is open each rule
// lives as the item data (LVIF_PARAM) of one row of the page's list view;
// the row owns its record.
//
// Lengths are whole numbers in 1/1200 inch. Destination codes: 0 lower tray,
// 1 upper tray, 2 rear exit. Each text operation answers a new text and
// leaves the rule as it is; the texts are made when asked, not kept.
#pragma once

#include <cstdint>
#include <string>

class SDKDriverBaseC;

// A size rule. A new rule is all zero.
struct SizeRule {
  virtual ~SizeRule() = default;
  // 1 less than, 2 between, 3 greater than (0 or another value: none).
  int32_t operation = 0;
  // The threshold of less than and greater than, the lower bound of between.
  int32_t length1 = 0;
  // The upper bound of between; the other operations do not read it.
  int32_t length2 = 0;
  int32_t destination = 0;

  // "Lower Tray", "Upper Tray" or "Rear Exit", localised (within the
  // driver's localisation when one is given); empty for another code.
  std::string GetDestinationText(SDKDriverBaseC* driver = nullptr) const;
  // The localised "Less than -", "Between -" or "Greater than -", the
  // lengths in inches with two decimals, each with a blank on either side
  // (between joins them with " in and "), then the localised "in.": a
  // less-than rule at 10200 reads "Less than - 8.50 in.". Empty without an
  // operation.
  std::string GetConditionText(SDKDriverBaseC* driver = nullptr) const;
};

// A patch rule: the patch sheet of a type goes to a destination, and the
// sheets after it (by sheetsMode) to another. A new rule is all zero. The
// texts are English; the rule list localises each whole text.
struct PatchRule {
  // 1 "T", 2 to 4 "1" to "3", 5 "4 and Toggle", 6 "6", 7 to 12 "10" to
  // "15", 13 "All" (every patch).
  int32_t type = 0;
  // 1: the patch sheet's image is deleted.
  int32_t deleteImage = 0;
  int32_t destination = 0;
  // The sheets after the patch sheet that go to sheetsDestination: 0 none,
  // 1 sheetsNumber sheets, 2 all until this patch comes again, 3 all
  // following.
  int32_t sheetsMode = 0;
  int32_t sheetsNumber = 0;
  int32_t sheetsDestination = 0;

  // The type's text; empty for another code.
  std::string GetPatchText() const;
  // "No" for 0, "Yes" for 1, else empty.
  std::string GetDeleteText() const;
  // "Lower Tray", "Upper Tray", "Rear Exit"; empty for another code.
  std::string GetDestinationText() const;
  // "None"; "<number> - <destination>"; "All Unitl This Patch - <destination>"
  // (so spelled on the page); "All Following - <destination>"; empty for
  // another mode.
  std::string GetModeText() const;
};

// What a bar-code rule does with the sheet: the first field is read by none
// of its texts; the destinations are the two trays alone (0 lower, 1 upper).
struct BarcodeRuleAction {
  int32_t kind = 0;
  int32_t destination = 0;
  // As a patch rule's sheetsMode.
  int32_t sheetsMode = 0;
  int32_t sheetsNumber = 0;
  int32_t sheetsDestination = 0;

  // "Lower Tray" or "Upper Tray"; empty for another code.
  std::string GetDestinationText() const;
  // As a patch rule's mode text, with this record's destinations.
  std::string GetModeText() const;
};

// A bar-code rule: which bar codes of a sheet it matches and its action.
// It owns its text value and its action. No page edits these rules and no
// command carries them; the settings reset empties their list.
struct BarcodeRule {
  // 1 "CODABAR", 2 "CODE_128", 3 "CODE_3_OF_9", 4 "EAN_13", 5 "EAN_8",
  // 6 "INTERLEAVED_2_OF_5", 7 "UPC-A", 8 "UPC-E", 9 "PDF417", 10 "QR_CODE",
  // 11 "ANY_1D_BARCODE", 12 "NONE_DETECTED".
  int32_t symbology = 0;
  // 0 both, 1 front, 2 back.
  int32_t side = 0;
  // 0 horizontal, 1 vertical, 2 both.
  int32_t orientation = 0;
  // 0 the entire document, 1 the region below.
  int32_t regionMode = 0;
  int32_t count = 0;
  // 1/1200 inch.
  int32_t regionX = 0;
  int32_t regionY = 0;
  int32_t regionWidth = 0;
  int32_t regionHeight = 0;
  // 0 any value, 1 a number, 2 a text.
  int32_t valueType = 0;
  // 0 equal, 1 not equal, 2 less than, 3 greater than, 4 less than or
  // equal, 5 greater than or equal.
  int32_t numberCompare = 0;
  // 0 equal, 1 not equal, 2 contains, 3 starting with, 4 not starting with,
  // 5 ending with, 6 not ending with.
  int32_t textCompare = 0;
  int32_t numberValue = 0;
  std::string textValue;
  // 0 any, 1 equal, 2 not equal, 3 less than, 4 greater than, 5 between.
  int32_t lengthCompare = 0;
  int32_t length1 = 0;
  int32_t length2 = 0;
  BarcodeRuleAction action;

  std::string GetSymbologyText() const;
  // "Both", "Front", "Back".
  std::string GetSideText() const;
  // "Horizontal", "Vertical", "Both".
  std::string GetOrientationText() const;
  // "Entire Document", or the region in inches "(x ,y) (width x height) in"
  // with two decimals each; empty for another mode.
  std::string GetRegionText() const;
  // The count while the rule reads the entire document and the count is
  // not 0, else "Any".
  std::string GetCountText() const;
  // "Any Value"; "Number - " or "Text - ", the comparison ("Equal To - "
  // ...; nothing for a code outside its table) and the value; empty for
  // another type.
  std::string GetValueText() const;
  // "Any"; "Equal To - ", "Not Equal To - ", "Less Than - " or
  // "Greater Than - " and length1; "Between - <length1> and <length2>";
  // empty for another code.
  std::string GetLengthText() const;
};
