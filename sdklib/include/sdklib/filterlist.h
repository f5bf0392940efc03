// The filter list file "zqfilters.xml": the ordered list of image-processing
// filters with their options that the filter-configuration driver keeps for a
// driver and model. At every scan set-up the kit's AddCustomFilters reads it
// and adds one filter or filter group per entry, in file order, to the
// driver's filter manager.
//
// The file as read here: a root element holding one "zqfilter" element per
// filter, with the attributes "type" (one of the twelve type names) and
// optionally "displayname", holding "param" elements with the attributes
// "name" and "value". Other elements and attributes are skipped; nesting is
// not checked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sdklib/sax.h"
#include "sdklib/tagvalues.h"

class SDKDriverBaseC;

// The keyword table of the file: keyword n is kZQFilterKeywords[n]; any
// other text is keyword kZQKeywordOther. Shared by the reader and the
// filter-configuration driver's writer.
inline constexpr int32_t kZQKeywordCount = 70;
inline constexpr uint32_t kZQKeywordOther = 70;
extern const char* const kZQFilterKeywords[kZQKeywordCount];
// The keyword number of a text, compared exactly; 70 for any other text.
uint32_t ZQFilterKeyword(const char* text);

// Keywords the reader acts on.
enum : uint32_t {
  kZQFilter = 3,  // "zqfilter"
  kZQType = 4,
  kZQName = 5,
  kZQDisplayName = 6,
  kZQParam = 7,
  kZQValue = 8,
};

// Parameter texts by keyword number.
using ZQParameterMap = std::map<uint32_t, std::string>;

// The callback of each filter entry.
class IZQFilterHandler {
 public:
  virtual ~IZQFilterHandler() = default;
  virtual void OnFilter(SDKDriverBaseC* driver, uint32_t type, const ZQParameterMap& parameters) = 0;
};

// Builds each entry's filter and adds it to the driver's filter manager.
class ZQFilterAddHandler : public IZQFilterHandler {
 public:
  void OnFilter(SDKDriverBaseC* driver, uint32_t type, const ZQParameterMap& parameters) override;

  // The parameter readers: the default when the parameter is absent.
  // Integers are read the way atoi reads them, kept within 32 bits.
  static int32_t Integer(uint32_t keyword, const ZQParameterMap& parameters, int32_t fallback);
  // A rational number of inches: "n/d", a decimal fraction (in 1/10000) or
  // an integer, reduced.
  static SDKRatC Measure(uint32_t keyword, const ZQParameterMap& parameters, int32_t num, int32_t den);
  static std::string Text(uint32_t keyword, const ZQParameterMap& parameters);
};

// The reader of the file: an element stack of keyword numbers, the current
// entry's parameter map, type and parameter.
class CFilterContentHandler : public sdk::SAXContentHandlerC {
 public:
  CFilterContentHandler(SDKDriverBaseC* driver, IZQFilterHandler* handler) : m_pDriver(driver), m_pHandler(handler) {}
  const char* GetName() override { return "CFilterContentHandler"; }
  int OnStartDocument() override;
  int OnElementStart(const char* name) override;
  int OnElementEnd(const char* name) override;
  int OnAttribute(const char* name, const char* value) override;

 private:
  SDKDriverBaseC* m_pDriver;
  std::vector<uint32_t> m_Elements;
  ZQParameterMap m_Parameters;
  uint32_t m_lType = kZQKeywordOther;
  uint32_t m_lParamName = kZQKeywordOther;
  std::string m_ParamValue;
  IZQFilterHandler* m_pHandler;
};
