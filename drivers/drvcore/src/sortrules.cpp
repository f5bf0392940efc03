// The display texts of the sorting rules: the rows of the sorting pages'
// rule lists show them.
#include "drvcore/sortrules.h"

#include <cstdarg>
#include <cstdio>

#include "sdklib/stdtags.h"

namespace {

// The text of a code from a table of n texts starting at code `first`;
// empty for a code outside it.
template <size_t N>
std::string TextOf(const char* const (&texts)[N], int32_t code, int32_t first = 0) {
  // Testing the lower bound first also keeps the subtraction from going negative. With first = 1
  // and a 13-entry table, code 13 reads entry 12, while codes 0 and 14 both give the empty text.
  if (code < first || code - first >= static_cast<int32_t>(N)) return "";
  return texts[code - first];
}

// The format attribute stands on a separate declaration because GCC rejects it on a function
// definition; it has the compiler check the arguments of each call against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // vsnprintf cuts longer output at 127 characters plus the terminator. Text of open length, such
  // as a rule's textValue, is therefore appended by the callers and not passed through here.
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A length of 1/1200 inch in inches with two decimals, a blank on either
// side.
std::string Inches(int32_t length) { return Format(" %.2f ", length / 1200.0); }

// The position in the table is the stored destination code, counted from 0, so reordering entries
// would relabel existing rules.
constexpr const char* kDestinations[] = {"Lower Tray", "Upper Tray", "Rear Exit"};
// A bar-code action sends to the trays alone.
constexpr const char* kTrays[] = {"Lower Tray", "Upper Tray"};

// Codes start at 1 and differ from the patch names: code 5 reads "4 and Toggle" and code 7 reads
// "10". Code 13, "All", is the type the patch page keeps as its last row.
constexpr const char* kPatchTypes[] = {"T", "1", "2", "3", "4 and Toggle", "6", "10",
                                       "11", "12", "13", "14", "15", "All"};

// The sheets after a patch or a bar code: the number of them or which of
// them, then the destination's text.
std::string ModeText(int32_t mode, int32_t number, const std::string& destination) {
  // Only mode 1 reads the number: mode 1 with number 3 and "Upper Tray" gives "3 - Upper Tray".
  // Mode 0 ignores the destination as well.
  switch (mode) {
    case 0:
      return "None";
    case 1:
      return Format("%d", number) + " - " + destination;
    case 2:
      return "All Unitl This Patch - " + destination;
    case 3:
      return "All Following - " + destination;
    default:
      return "";
  }
}

// Symbology codes count from 1, so code 1 is "CODABAR" and code 12 "NONE_DETECTED".
constexpr const char* kSymbologies[] = {"CODABAR", "CODE_128",  "CODE_3_OF_9", "EAN_13",
                                        "EAN_8",   "INTERLEAVED_2_OF_5", "UPC-A", "UPC-E",
                                        "PDF417",  "QR_CODE",   "ANY_1D_BARCODE", "NONE_DETECTED"};
constexpr const char* kSides[] = {"Both", "Front", "Back"};
constexpr const char* kOrientations[] = {"Horizontal", "Vertical", "Both"};
constexpr const char* kNumberCompares[] = {"Equal To - ",     "Not Equal To - ",          "Less Than - ",
                                           "Greater Than - ", "Less Than or Equal To - ", "Greater Than or Equal To - "};
constexpr const char* kTextCompares[] = {"Equal To - ",          "Not Equal To - ", "Contains - ",
                                         "Starting With - ",     "Not Starting With - ", "Ending With - ",
                                         "Not Ending With - "};
// Covers comparisons 1 to 4 only; GetLengthText words 0 and 5 itself.
constexpr const char* kLengthCompares[] = {"Equal To - ", "Not Equal To - ", "Less Than - ", "Greater Than - "};

}  // namespace

// --- Size rules ----------------------------------------------------------------------------------

std::string SizeRule::GetDestinationText(SDKDriverBaseC* driver) const {
  // The English text is the key for the localised one, so an unknown destination returns empty
  // before any lookup.
  const std::string english = TextOf(kDestinations, destination);
  return english.empty() ? english : SDKLocalisedText(english.c_str(), driver);
}

// Only operation 2 reads length2. Operation 1 with length1 = 6600 shows 5.50 inches, as 6600 /
// 1200 = 5.5. Operation 0, which marks an unused rule index, gives an empty text.
std::string SizeRule::GetConditionText(SDKDriverBaseC* driver) const {
  switch (operation) {
    case 1:
      return SDKLocalisedText("Less than -", driver) + Inches(length1) + SDKLocalisedText("in.", driver);
    case 2:
      return SDKLocalisedText("Between -", driver) + Inches(length1) + " in and " + Inches(length2) +
             SDKLocalisedText("in.", driver);
    case 3:
      return SDKLocalisedText("Greater than -", driver) + Inches(length1) + SDKLocalisedText("in.", driver);
    default:
      return "";
  }
}

// --- Patch rules ---------------------------------------------------------------------------------

std::string PatchRule::GetPatchText() const { return TextOf(kPatchTypes, type, 1); }

std::string PatchRule::GetDeleteText() const { return deleteImage == 0 ? "No" : deleteImage == 1 ? "Yes" : ""; }

std::string PatchRule::GetDestinationText() const { return TextOf(kDestinations, destination); }

// The sheets that follow have a destination of their own, separate from that of the patch sheet.
std::string PatchRule::GetModeText() const {
  return ModeText(sheetsMode, sheetsNumber, TextOf(kDestinations, sheetsDestination));
}

// --- Bar-code rules ------------------------------------------------------------------------------

std::string BarcodeRuleAction::GetDestinationText() const { return TextOf(kTrays, destination); }

// Looks the destination up among the two trays, so code 2, the rear exit of the other rules,
// yields an empty destination here.
std::string BarcodeRuleAction::GetModeText() const {
  return ModeText(sheetsMode, sheetsNumber, TextOf(kTrays, sheetsDestination));
}

std::string BarcodeRule::GetSymbologyText() const { return TextOf(kSymbologies, symbology, 1); }

std::string BarcodeRule::GetSideText() const { return TextOf(kSides, side); }

std::string BarcodeRule::GetOrientationText() const { return TextOf(kOrientations, orientation); }

std::string BarcodeRule::GetRegionText() const {
  if (regionMode == 0) return "Entire Document";
  if (regionMode != 1) return "";
  // Position first, then width by height, converted from 1/1200 inch: 600, 1200, 2400 and 3600
  // read "(0.50 ,1.00) (2.00 x 3.00) in".
  return Format("(%.2f ,%.2f) (%.2f x %.2f) in", regionX / 1200.0, regionY / 1200.0, regionWidth / 1200.0,
                regionHeight / 1200.0);
}

std::string BarcodeRule::GetCountText() const {
  // A rule limited to a region (mode 1) reads "Any" whatever its count; otherwise a count of 0
  // means any number.
  return regionMode != 1 && count != 0 ? Format("%d", count) : "Any";
}

std::string BarcodeRule::GetValueText() const {
  switch (valueType) {
    case 0:
      return "Any Value";
    case 1:
      return "Number - " + TextOf(kNumberCompares, numberCompare) + Format("%d", numberValue);
    case 2:
      return "Text - " + TextOf(kTextCompares, textCompare) + textValue;
    default:
      return "";
  }
}

std::string BarcodeRule::GetLengthText() const {
  if (lengthCompare == 0) return "Any";
  // The range is tested here because TextOf would return only an empty prefix for an unknown
  // comparison, and the length would still be appended.
  if (lengthCompare >= 1 && lengthCompare <= 4) return TextOf(kLengthCompares, lengthCompare, 1) + Format("%d", length1);
  if (lengthCompare == 5) return Format("Between - %d and %d", length1, length2);
  return "";
}
