// The filter list of drvfilters: the twelve filter types, the parameters of
// each type (named after the driver's filter-parameter tags), and one entry
// of the user's list of selected filters. The list itself is the
// FiltersSelected tag object (SDK_DRIVERC::FiltersSelectedC, its operations
// in drvfilters/filtersselected.inc).
//
// An entry keeps its parameters as one text of "name=value" pieces joined by
// ';': the tag's name as the tag reports it, then a text tag's text, a long
// tag's decimal value at element 0, or a rational tag's numerator, '/' and
// denominator ("DilationHorizontal=1;DilationVertical=1;DilationDiagonal=0;
// DilationPassCount=1"). The entry takes the text from the tags
// (CollectParameters) and gives it back to them (ApplyParameters).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SDKDriverBaseC;

// The type codes, in the order of the type names (exact, case-sensitive):
// "Barcode Detection" 0 to "Smoothing" 11; any other name is Unknown (12).
enum FilterTypeCodeE : int32_t {
  kFilterBarcode = 0,
  kFilterBorderRemoval = 1,
  kFilterDilation = 2,
  kFilterErosion = 3,
  kFilterHalftoneRemoval = 4,
  kFilterHoleRemoval = 5,
  kFilterInvertImage = 6,
  kFilterLineRemoval = 7,
  kFilterNoiseRemoval = 8,
  kFilterPatchcode = 9,
  kFilterSkeleton = 10,
  kFilterSmoothing = 11,
  kFilterUnknown = 12,
};

// The type code of a type name (kFilterUnknown for any other text or null).
int32_t FilterTypeCode(const char* typeName);
// The name of a type code ("Unknown" for 12, null outside 0 to 12).
const char* FilterTypeName(int32_t code);
// The names of the filter-parameter tags of a type, in order (none for the
// types without parameters).
const std::vector<std::string>& FilterParameterNames(int32_t code);
// Whether the type has a parameter dialog: Barcode Detection, Dilation,
// Erosion, Line Removal, Noise Removal and Smoothing.
bool FilterHasDialog(int32_t code);

// The pieces of a text split at a delimiter: every piece before each
// delimiter, then the rest after the last one unless it is empty. A text
// without the delimiter is one piece (an empty text one empty piece).
std::vector<std::string> SplitFilterText(const std::string& text, char delimiter);
// A decimal number as the C library's atol reads it: leading white space and
// a sign are passed over, reading stops at the first other character, no
// digits give 0; the value is held within 32 bits.
int32_t ParseFilterDecimal(const char* text);

// One selected filter.
class FilterEntry {
 public:
  // A new entry: empty parameter text, no parameter names, the type code of
  // the type name.
  FilterEntry(std::string typeName, std::string displayName);

  // Appends the names to the parameter names; answers whether the entry now
  // has any.
  bool SetParameterNames(const std::vector<std::string>& names);
  // Rebuilds the parameter text from the driver's tags, named in the order
  // of the parameter names (found without regard to case; a name without a
  // tag adds only its separator). A tag of another type than text, long or
  // rational gives its name alone.
  void CollectParameters(SDKDriverBaseC* driver);
  // Sets the driver's tags from the parameter text: pieces without '=' and
  // names without a tag are passed over; a text tag takes the text, a long
  // tag the decimal value at element 0 (ParseFilterDecimal); other tags are
  // left as they are.
  void ApplyParameters(SDKDriverBaseC* driver);
  // Takes the text as the parameter text, then applies it.
  void SetParameters(SDKDriverBaseC* driver, const std::string& text);

  const std::string& GetTypeName() const { return m_TypeName; }
  const std::string& GetDisplayName() const { return m_DisplayName; }
  const std::string& GetParameters() const { return m_Parameters; }
  const std::vector<std::string>& GetParameterNames() const { return m_ParameterNames; }
  int32_t GetTypeCode() const { return m_lTypeCode; }
  bool HasParameters() const { return m_bHasParameters; }

 private:
  std::string m_TypeName;
  std::string m_DisplayName;
  std::string m_Parameters;
  std::vector<std::string> m_ParameterNames;
  int32_t m_lTypeCode;
  bool m_bHasParameters = false;
};
