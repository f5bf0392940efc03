// The filter list file: its keyword table, the reader, the builder of each
// entry's filter, and the kit's AddCustomFilters that reads the file of the
// filter-configuration driver at every scan set-up.
#include "sdklib/filterlist.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/ipfilters.h"
#include "sdklib/pagefilters.h"
#include "win32/com.h"
#include "win32/errors.h"
#include "win32/format.h"
#include "win32/path.h"

namespace {

// Filter types (keywords 12 to 23) and the parameters read.
enum : uint32_t {
  // These numbers are positions in kZQFilterKeywords, because ZQFilterKeyword returns the index of
  // the matching string. The jump from 23 to 25 steps over "BarcodeAll", which sits at index 24.
  // Inserting or moving a name here without the same change in the table would shift the names
  // after it onto the wrong strings.
  kZQBarcodeDetection = 12, kZQBorderRemoval, kZQDilation, kZQErosion, kZQHalftoneRemoval, kZQHoleRemoval,
  kZQInvertImage, kZQLineRemoval, kZQNoiseRemoval, kZQPatchcodeDetection, kZQSkeleton, kZQSmoothing,
  kZQBarcodeInterleaved25 = 25, kZQBarcodeCode128, kZQBarcodeCodeABar, kZQBarcodeUPCA, kZQBarcodeEAN8,
  kZQBarcodeCode9of3, kZQBarcodeUPCE, kZQBarcodeEAN13, kZQBarcodeAddon2, kZQBarcodeAddon5, kZQBarcodeHorizontal,
  kZQBarcodeVertical, kZQBarcodeDiagonal, kZQBarcodeDecodeSymbol, kZQBarcodeModeEnhanced, kZQBarcodeUseChecksum,
  kZQDilationHorizontal, kZQDilationVertical, kZQDilationDiagonal, kZQDilationPassCount, kZQErosionHorizontal,
  kZQErosionVertical, kZQErosionDiagonal, kZQErosionPassCount, kZQSmoothingTrimFirst, kZQSmoothingCornerBlack,
  kZQSmoothingCornerWhite, kZQNoiseMaxHeight, kZQNoiseMaxWidth, kZQNoiseMaxAreaPercent, kZQNoiseMinSeparation,
  kZQLineModeRemove, kZQLineModeRepair, kZQLineModeReconstruct, kZQLineModeRemoveForm, kZQLineHEnable,
  kZQLineHStraightLine, kZQLineHMinLength, kZQLineHMaxGap, kZQLineHCurvature, kZQLineVEnable, kZQLineVStraightLine,
  kZQLineVMinLength, kZQLineVMaxGap, kZQLineVCurvature,
};

const char kZQFileName[] = "zqfilters.xml";
constexpr uint16_t kTagFilterFolder = 2324;

// A value kept within the signed 32-bit range: the file is outside input,
// and converting a number beyond the range to an integer is undefined.
int32_t zqSaturate(double value) {
  // NaN is tested first because it compares false with both limits below and would otherwise reach
  // the cast.
  if (std::isnan(value)) return 0;
  // Both limits are exact as doubles, so a value that passes the two tests is strictly between
  // them and the truncating cast is defined.
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The text read as atoi reads it (leading blanks, a sign, digits up to the
// first other character, 0 without digits), kept within 32 bits.
int32_t zqAtoi(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  // The sign character is consumed in either case, and only a minus sets the flag. A second sign
  // is not a digit, so "--5" reads as 0.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // The cap is applied after every digit, so the next step computes at most ten times 2^32 plus
    // 9, far inside 64 bits however long the text is. "99999999999" is held at 2^32 and then
    // saturates to 2147483647; with a minus sign it becomes -2147483648.
    if (value > int64_t{1} << 32) value = int64_t{1} << 32;  // far enough past the range
  }
  return zqSaturate(static_cast<double>(negative ? -value : value));
}

// The group of a kind: the group owns the engine filter.
template <class Group, class Filter>
Filter* zqAddGroup(SDKDriverBaseC* driver, Filter* filter) {
  // The new group is handed to the driver's filter manager while the caller gets the inner filter
  // back, so that options can be set on it. The returned pointer is not the caller's to delete,
  // since the group owns the filter.
  driver->m_FilterManager.AddFilter(new Group(driver, filter));
  return filter;
}

}  // namespace

// The position of a string is its keyword number, so the order must match the enum above:
// "Dilation" is at index 14, the value of kZQDilation. The count must match as well, because an
// array declared longer than its list is padded with null pointers, which ZQFilterKeyword would
// pass to strcmp.
const char* const kZQFilterKeywords[kZQKeywordCount] = {
    "false", "true", "zqfilters", "zqfilter", "type", "name", "displayname", "param", "value", "status", "success",
    "fail", "Barcode Detection", "Border Removal", "Dilation", "Erosion", "Halftone Removal", "Hole Removal",
    "Invert Image", "Line Removal", "Noise Removal", "Patchcode Detection", "Skeleton", "Smoothing", "BarcodeAll",
    "BarcodeInterleaved25", "BarcodeCode128", "BarcodeCodeABar", "BarcodeUPCA", "BarcodeEAN8", "BarcodeCode9of3",
    "BarcodeUPCE", "BarcodeEAN13", "BarcodeAddon2", "BarcodeAddon5", "BarcodeHorizontal", "BarcodeVertical",
    "BarcodeDiagonal", "BarcodeDecodeSymbol", "BarcodeModeEnhanced", "BarcodeUseChecksum", "DilationHorizontal",
    "DilationVertical", "DilationDiagonal", "DilationPassCount", "ErosionHorizontal", "ErosionVertical",
    "ErosionDiagonal", "ErosionPassCount", "SmoothingTrimFirst", "SmoothingCornerBlack", "SmoothingCornerWhite",
    "NoiseMaxHeight", "NoiseMaxWidth", "NoiseMaxAreaPercent", "NoiseMinSeparation", "LineModeRemove",
    "LineModeRepair", "LineModeReconstruct", "LineModeRemoveForm", "LineHEnable", "LineHStraightLine",
    "LineHMinLength", "LineHMaxGap", "LineHCurvature", "LineVEnable", "LineVStraightLine", "LineVMinLength",
    "LineVMaxGap", "LineVCurvature",
};

// The match is exact and case-sensitive, so "dilation" does not find "Dilation". One table serves
// element names, attribute names, filter types and parameter names alike; the caller decides from
// the context which of the numbers make sense.
uint32_t ZQFilterKeyword(const char* text) {
  if (text == nullptr) return kZQKeywordOther;
  for (uint32_t i = 0; i < kZQKeywordCount; ++i)
    if (std::strcmp(kZQFilterKeywords[i], text) == 0) return i;
  return kZQKeywordOther;
}

// --- The reader ------------------------------------------------------------------------------

int CFilterContentHandler::OnStartDocument() {
  // Clearing everything lets the same reader start another document without open elements or
  // parameters left from an earlier one, for instance one that broke off in the middle.
  m_Elements.clear();
  m_Parameters.clear();
  m_lType = m_lParamName = kZQKeywordOther;
  m_ParamValue.clear();
  return sdk::kSAXContinue;
}

int CFilterContentHandler::OnElementStart(const char* name) {
  const uint32_t keyword = ZQFilterKeyword(name);
  // Unknown elements are pushed too, as kZQKeywordOther, because OnElementEnd pops one entry for
  // each end without looking at the name. Skipping them here would put the stack out of step with
  // the document.
  m_Elements.push_back(keyword);
  if (keyword == kZQFilter) {
    m_Parameters.clear();
    // An entry without a "type" builds nothing, rather than repeating the
    // type of the entry before it.
    m_lType = kZQKeywordOther;
  }
  return sdk::kSAXContinue;
}

int CFilterContentHandler::OnAttribute(const char* name, const char* value) {
  // Attributes belong to the element on top of the stack, so the parser has to report them after
  // OnElementStart of their element and before any child.
  if (m_Elements.empty() || value == nullptr) return sdk::kSAXContinue;
  const uint32_t element = m_Elements.back();
  switch (ZQFilterKeyword(name)) {
    case kZQType:
      if (element != kZQFilter) break;
      // The type's text goes through the same keyword table: "Erosion" gives 15. Text that is not
      // in the table gives kZQKeywordOther, for which OnFilter builds nothing. The raw text is
      // kept in the map as well.
      m_lType = ZQFilterKeyword(value);
      m_Parameters[kZQType] = value;
      break;
    case kZQDisplayName:
      if (element == kZQFilter) m_Parameters[kZQDisplayName] = value;
      break;
    case kZQName:
      // The name is held back until the element ends, so "name" and "value" may come in either
      // order.
      if (element == kZQParam) m_lParamName = ZQFilterKeyword(value);
      break;
    case kZQValue:
      if (element == kZQParam) m_ParamValue = value;
      break;
    default:
      break;
  }
  return sdk::kSAXContinue;
}

// The end of a param stores its pair, and the end of a zqfilter hands the collected map to the
// handler. Filters are therefore built while the file is still being read, in the order in which
// their entries close.
int CFilterContentHandler::OnElementEnd(const char* /*name*/) {
  if (m_Elements.empty()) return sdk::kSAXContinue;
  const uint32_t keyword = m_Elements.back();
  m_Elements.pop_back();
  if (keyword == kZQParam) {
    // A parameter given twice keeps its last value. Names outside the table share the single key
    // kZQKeywordOther, which the builder does not look up, so they have no effect.
    m_Parameters[m_lParamName] = m_ParamValue;
  } else if (keyword == kZQFilter && m_pHandler) {
    m_pHandler->OnFilter(m_pDriver, m_lType, m_Parameters);
  }
  return sdk::kSAXContinue;
}

// --- The builder -----------------------------------------------------------------------------

int32_t ZQFilterAddHandler::Integer(uint32_t keyword, const ZQParameterMap& parameters, int32_t fallback) {
  const auto it = parameters.find(keyword);
  // The fallback applies only when the parameter is absent. A value that is present but has no
  // digits, such as an empty one, gives 0.
  return it == parameters.end() ? fallback : zqAtoi(it->second.c_str());
}

// Reads a ratio in one of three spellings: "1/2" gives 1/2, "0.25" gives 2500/10000 and "3" gives
// 3/1. An absent parameter gives the caller's num/den.
SDKRatC ZQFilterAddHandler::Measure(uint32_t keyword, const ZQParameterMap& parameters, int32_t num, int32_t den) {
  const auto it = parameters.find(keyword);
  if (it == parameters.end()) return SDKRatC(num, den);
  const std::string& text = it->second;
  // The slash is looked for before the point, and both sides are read as whole numbers, so "1.5/2"
  // gives 1/2.
  if (const size_t slash = text.find('/'); slash != std::string::npos)
    return SDKRatC(zqAtoi(text.substr(0, slash).c_str()), zqAtoi(text.c_str() + slash + 1));
  // Four decimals are kept and the rest is floored, so "0.00019" becomes 1/10000. The scaled
  // numerator saturates: "300000.0" gives 2147483647/10000.
  if (text.find('.') != std::string::npos)
    return SDKRatC(zqSaturate(std::floor(std::strtod(text.c_str(), nullptr) * 10000)), 10000);
  return SDKRatC(zqAtoi(text.c_str()), 1);
}

std::string ZQFilterAddHandler::Text(uint32_t keyword, const ZQParameterMap& parameters) {
  const auto it = parameters.find(keyword);
  return it == parameters.end() ? std::string() : it->second;
}

// Builds the filter for one entry and adds it to the driver's manager, taking the defaults written
// here for parameters the entry leaves out. A type that is not a filter keyword reaches the
// default case and adds nothing.
void ZQFilterAddHandler::OnFilter(SDKDriverBaseC* driver, uint32_t type, const ZQParameterMap& p) {
  if (driver == nullptr) return;
  auto flag = [&p](uint32_t keyword, int32_t fallback) { return Integer(keyword, p, fallback) != 0; };
  switch (type) {
    case kZQBarcodeDetection: {
      // Maps each symbology parameter to its bit in the mask given to SetOptions. With
      // BarcodeCode128 and BarcodeEAN8 set to 1, the mask is 4 | 32 = 36. Symbologies default to
      // off, so an entry that names none passes 0.
      static const struct {
        uint32_t keyword;
        uint64_t flag;
      } kSymbologies[] = {{kZQBarcodeInterleaved25, 1}, {kZQBarcodeCode128, 4},  {kZQBarcodeCodeABar, 8},
                          {kZQBarcodeUPCA, 16},         {kZQBarcodeEAN8, 32},    {kZQBarcodeCode9of3, 64},
                          {kZQBarcodeUPCE, 128},        {kZQBarcodeEAN13, 256},  {kZQBarcodeAddon2, 512},
                          {kZQBarcodeAddon5, 1024}};
      uint64_t mask = 0;
      for (const auto& s : kSymbologies)
        if (flag(s.keyword, 0)) mask |= s.flag;
      // Horizontal and vertical are on unless switched off, and diagonal is off unless switched
      // on: the default is 1 | 2 = 3, and adding diagonal gives 7.
      const int32_t orientation = (flag(kZQBarcodeHorizontal, 1) ? 1 : 0) | (flag(kZQBarcodeVertical, 1) ? 2 : 0) |
                                  (flag(kZQBarcodeDiagonal, 0) ? 4 : 0);
      auto* filter = zqAddGroup<CBinaryBarcodeDetectionV2FilterGroup>(driver, new CBinaryBarcodeDetectionV2Filter(driver));
      filter->SetOptions(orientation, 0, mask);
      filter->SetDecodeOptions(Integer(kZQBarcodeDecodeSymbol, p, 1), Integer(kZQBarcodeUseChecksum, p, 0),
                               Integer(kZQBarcodeModeEnhanced, p, 0));
      break;
    }
    case kZQBorderRemoval:
      zqAddGroup<CBinaryBorderRemovalFilterGroup>(driver, new CBinaryBorderRemovalFilter(driver));
      break;
    case kZQDilation:
      zqAddGroup<CBinaryDilationFilterGroup>(driver, new CBinaryDilationCustomFilter(driver))
          ->SetOptions(Integer(kZQDilationHorizontal, p, 1), Integer(kZQDilationVertical, p, 1),
                       Integer(kZQDilationDiagonal, p, 0), Integer(kZQDilationPassCount, p, 1));
      break;
    case kZQErosion:
      zqAddGroup<CBinaryErosionFilterGroup>(driver, new CBinaryErosionCustomFilter(driver))
          ->SetOptions(Integer(kZQErosionHorizontal, p, 1), Integer(kZQErosionVertical, p, 1),
                       Integer(kZQErosionDiagonal, p, 0), Integer(kZQErosionPassCount, p, 1));
      break;
    case kZQHalftoneRemoval:
      zqAddGroup<CBinaryHalftoneRemovalFilterGroup>(driver, new CBinaryHalftoneRemovalFilter(driver));
      break;
    case kZQHoleRemoval:
      zqAddGroup<CBinaryHoleRemovalFilterGroup>(driver, new CBinaryHoleRemovalFilter(driver));
      break;
    case kZQInvertImage:
      // This filter goes to the manager directly, without a group around it.
      driver->m_FilterManager.AddFilter(new CInvertFilter);
      break;
    case kZQLineRemoval: {
      auto* filter = new CBinaryLineRemovalCustomFilter(driver);
      // The four modes are independent bits: LineModeRemove with LineModeRemoveForm gives 1 | 8 =
      // 9, and an entry that sets none passes 0.
      filter->SetMode((flag(kZQLineModeRemove, 0) ? 1 : 0) | (flag(kZQLineModeRepair, 0) ? 2 : 0) |
                      (flag(kZQLineModeReconstruct, 0) ? 4 : 0) | (flag(kZQLineModeRemoveForm, 0) ? 8 : 0));
      // A set its setter refuses keeps the constructor's defaults.
      const SDKRatC hMin = Measure(kZQLineHMinLength, p, 1, 2), hGap = Measure(kZQLineHMaxGap, p, 1, 100);
      filter->SetHorizontal(Integer(kZQLineHEnable, p, 1), Integer(kZQLineHStraightLine, p, 1), hMin.num, hMin.den,
                            hGap.num, hGap.den, Integer(kZQLineHCurvature, p, 33));
      const SDKRatC vMin = Measure(kZQLineVMinLength, p, 1, 2), vGap = Measure(kZQLineVMaxGap, p, 1, 100);
      filter->SetVertical(Integer(kZQLineVEnable, p, 1), Integer(kZQLineVStraightLine, p, 1), vMin.num, vMin.den,
                          vGap.num, vGap.den, Integer(kZQLineVCurvature, p, 33));
      driver->m_FilterManager.AddFilter(filter);
      break;
    }
    case kZQNoiseRemoval: {
      auto* filter = zqAddGroup<CBinaryNoiseRemovalFilterGroup>(driver, new CBinaryNoiseRemovalCustomFilter(driver));
      // Width comes before height in this call, the reverse of their order in the keyword table.
      filter->SetOptions(Measure(kZQNoiseMaxWidth, p, 1, 100), Measure(kZQNoiseMaxHeight, p, 1, 100),
                         Measure(kZQNoiseMinSeparation, p, 1, 400),
                         static_cast<uint16_t>(Integer(kZQNoiseMaxAreaPercent, p, 100)));
      // The filter also gets the texts as written in the file; for an absent parameter that is an
      // empty string, although Measure used its fallback. Each temporary string dies at the end of
      // its statement, so the pointer is valid only during the call.
      filter->SetWidthText(Text(kZQNoiseMaxWidth, p).c_str());
      filter->SetHeightText(Text(kZQNoiseMaxHeight, p).c_str());
      filter->SetSeparationText(Text(kZQNoiseMinSeparation, p).c_str());
      break;
    }
    case kZQPatchcodeDetection:
      zqAddGroup<CBinaryPatchcodeDetectionFilterGroup>(driver, new CBinaryPatchcodeDetectionFilter(driver));
      break;
    case kZQSkeleton:
      zqAddGroup<CBinarySkeletonFilterGroup>(driver, new CBinarySkeletonFilter(driver));
      break;
    case kZQSmoothing:
      zqAddGroup<CBinarySmoothingFilterGroup>(driver, new CBinarySmoothingCustomFilter(driver))
          ->SetOptions(Integer(kZQSmoothingTrimFirst, p, 1), Integer(kZQSmoothingCornerBlack, p, 1),
                       Integer(kZQSmoothingCornerWhite, p, 1));
      break;
    default:
      break;
  }
}

// --- The driver's part ---------------------------------------------------------------------------

int32_t SDKDriverBaseC::ParseFilterFile(SDKDriverBaseC* driver, const char* path, IZQFilterHandler* handler) {
  // The parser and the reader are locals, so both are gone before the caller gives up COM. A
  // failed read is only traced and the result is 0 either way; entries that were completed before
  // the failure have already added their filters.
  sdk::SAXParserC parser;
  CFilterContentHandler reader(driver, handler);
  reader.SetParser(&parser);
  if (FAILED(reader.ParseFile(path))) {
    char message[512] = {};
    // System messages may contain insert marks such as %1, and no arguments are passed for them,
    // hence the ignore flag. The buffer starts zeroed, so a failed lookup prints an empty text.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, message,
                   sizeof message, nullptr);
    SDKDebugPrint(SDKDBG_FILT_THRD, "Error processing %s: %s", path ? path : "", message);
  }
  return 0;
}

void SDKDriverBaseC::AddCustomFilters() {
  // The filter-configuration module's folder for this driver and model; a
  // driver that did not load the module (its image filters off) has no
  // list to read.
  VyxModuleStruct* record = GetModuleRecord();
  if (record == nullptr || record->entry == nullptr) return;
  char path[MAX_PATH + 1] = {};
  // The parameter packs the tag in its low word and the room for the text in its high word: 2324 |
  // (260 << 16) = 17041684. The buffer has one byte more than the size announced, and the next
  // line puts a terminator there in case the text fills it.
  record->entry(record->value, VYX_TAG_GET_ASCII, kTagFilterFolder | (MAX_PATH << 16), reinterpret_cast<intptr_t>(path));
  path[MAX_PATH] = '\0';
  PathAppendA(path, kZQFileName);
  // CoInitialize also succeeds with S_FALSE when the thread is already initialized, and that call
  // must be balanced too. When it fails, for example because the thread uses another concurrency
  // model, there is nothing to undo, so CoUninitialize depends on the result. The file is read in
  // either case.
  const HRESULT com = CoInitialize(nullptr);
  ZQFilterAddHandler handler;
  ParseFilterFile(this, path, &handler);
  if (SUCCEEDED(com)) CoUninitialize();
}
