// The image-processing filters: page-memory filters that hand each complete
// page to the outside image-processing engine, replace it by the engine's
// output image and turn the engine's findings (bar codes, patch codes) into
// tag and bar-data messages put before the page's format tags and data.
//
// Each kind but line removal runs in a group of three filters: the page
// decompressed, then made 1-bit, then the engine filter. Nothing of the
// engine is kept between pages: every page creates its pipelines and image
// holder, and COM is initialised around each run on the filter's thread. An
// engine that is not installed leaves every page as it was; an engine call
// that fails ends that page's run with the trace "DoIP threw error." and the
// page goes on as it was before the failing step.
#pragma once

#include <cstdint>

#include "sdklib/tagvalues.h"
#include "sdklib/vyxmfilter.h"

struct IPClassC;
struct IIPOperation;
struct IIPPipeline;
struct IIPImage;

class CGenericIPFilter : public CVyxmFilter {
 public:
  explicit CGenericIPFilter(SDKDriverBaseC* driver) : CVyxmFilter(driver) {}
  const char* GetName() override { return "CVyxmFilter"; }

  // Announces the processed page's tags 277, 258, 262, 284, 259, 1280 (always
  // 0), 286, 287, 256, 257 and 274: the wanted value where the filter's
  // target fixes the tag, else the page's own when it has the tag.
  void SendPageTags(const VyxModuleStruct& module) override;
  // The engine's run on the collected page; 0 in every case.
  int32_t DoIP() override;
  // Inserts the operation into the run's pipeline at the 1-based position.
  // A missing pipeline raises E_POINTER and a refusal its HRESULT, so the
  // answer is false whenever it returns.
  virtual bool AddOperation(IIPOperation* operation, int32_t position);
  // Creates this kind's engine operation, applies the options and inserts it
  // first.
  virtual void CreateOperation() = 0;
  virtual int32_t SetParameters(IIPOperation* /*operation*/) { return 0; }
  // Turns the engine's findings on the output image into messages.
  virtual int32_t ReadResults(IIPImage* /*output*/) { return 0; }

 protected:
  // CreateOperation of a kind whose operation is of class `kind`.
  void CreateKindOperation(const IPClassC& kind);

  // The cell holding the run's pipeline; set only while DoIP runs.
  IIPPipeline** m_ppEngine = nullptr;

 private:
  void RunEngine();
};

// --- Bar codes and patch codes ---------------------------------------------------------------

class CBinaryBarcodeDetectionBaseFilter : public CGenericIPFilter {
 public:
  using CGenericIPFilter::CGenericIPFilter;
  void CreateOperation() override;
  int32_t ReadResults(IIPImage* output) override;
};

class CBinaryBarcodeDetectionV2Filter : public CBinaryBarcodeDetectionBaseFilter {
 public:
  explicit CBinaryBarcodeDetectionV2Filter(SDKDriverBaseC* driver) : CBinaryBarcodeDetectionBaseFilter(driver) {}
  const char* GetName() override { return "CBinaryBarcodeDetectionBaseFilter"; }
  int32_t SetParameters(IIPOperation* operation) override;

  void SetOptions(int32_t orientation, int32_t reserved, uint64_t symbologies) {
    m_lOrientation = orientation;
    m_lReserved = reserved;
    m_lSymbologyLow = static_cast<int32_t>(symbologies & 0xFFFFFFFFu);
    m_lSymbologyHigh = static_cast<int32_t>(symbologies >> 32);
  }
  void SetDecodeOptions(int32_t decodeSymbol, int32_t useChecksum, int32_t enhanced) {
    m_lDecodeSymbol = decodeSymbol;
    m_lUseChecksum = useChecksum;
    m_lEnhanced = enhanced;
  }
  int32_t GetOrientation() const { return m_lOrientation; }
  int32_t GetReserved() const { return m_lReserved; }
  uint64_t GetSymbologies() const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(m_lSymbologyHigh)) << 32) |
           static_cast<uint32_t>(m_lSymbologyLow);
  }
  int32_t GetDecodeSymbol() const { return m_lDecodeSymbol; }
  int32_t GetUseChecksum() const { return m_lUseChecksum; }
  int32_t GetEnhanced() const { return m_lEnhanced; }

 private:
  int32_t m_lOrientation = 1;
  int32_t m_lReserved = 0;
  int32_t m_lSymbologyLow = -1;
  int32_t m_lSymbologyHigh = -1;
  int32_t m_lDecodeSymbol = 1;
  int32_t m_lUseChecksum = 0;
  int32_t m_lEnhanced = 0;
};

class CBinaryPatchcodeDetectionFilter : public CGenericIPFilter {
 public:
  using CGenericIPFilter::CGenericIPFilter;
  const char* GetName() override { return "CBinaryPatchcodeDetectionFilter"; }
  void CreateOperation() override;
  int32_t ReadResults(IIPImage* output) override;
};

// --- Kinds without options -------------------------------------------------------------------

class CBinaryBorderRemovalFilter : public CGenericIPFilter {
 public:
  using CGenericIPFilter::CGenericIPFilter;
  const char* GetName() override { return "CBinaryBorderRemovalFilter"; }
  void CreateOperation() override;
};

class CBinaryHalftoneRemovalFilter : public CGenericIPFilter {
 public:
  using CGenericIPFilter::CGenericIPFilter;
  const char* GetName() override { return "CBinaryHalftoneRemovalFilter"; }
  void CreateOperation() override;
};

class CBinaryHoleRemovalFilter : public CGenericIPFilter {
 public:
  using CGenericIPFilter::CGenericIPFilter;
  const char* GetName() override { return "CBinaryHoleRemovalFilter"; }
  void CreateOperation() override;
};

class CBinarySkeletonFilter : public CGenericIPFilter {
 public:
  using CGenericIPFilter::CGenericIPFilter;
  const char* GetName() override { return "CBinarySkeletonFilter"; }
  void CreateOperation() override;
};

// --- Dilation and erosion ----------------------------------------------------------------------

class CBinaryDilationFilter : public CGenericIPFilter {
 public:
  using CGenericIPFilter::CGenericIPFilter;
  void CreateOperation() override;
};

class CBinaryErosionFilter : public CGenericIPFilter {
 public:
  using CGenericIPFilter::CGenericIPFilter;
  void CreateOperation() override;
};

// The options of dilation and erosion: the direction word diagonal x 4 OR
// vertical x 2 OR horizontal, and the number of passes.
struct IPMorphologyOptionsC {
  int32_t horizontal = 1;
  int32_t vertical = 1;
  int32_t diagonal = 0;
  int32_t passes = 1;
  void Set(int32_t h, int32_t v, int32_t d, int32_t p) {
    horizontal = h;
    vertical = v;
    diagonal = d;
    passes = p;
  }
  void Apply(IIPOperation* operation) const;
};

// The custom class of dilation or erosion: the plain class with options.
template <class Plain>
class IPMorphologyCustomC : public Plain {
 public:
  explicit IPMorphologyCustomC(SDKDriverBaseC* driver) : Plain(driver) {}
  int32_t SetParameters(IIPOperation* operation) override {
    m_Options.Apply(operation);
    return 0;
  }
  void SetOptions(int32_t horizontal, int32_t vertical, int32_t diagonal, int32_t passes) {
    m_Options.Set(horizontal, vertical, diagonal, passes);
  }
  const IPMorphologyOptionsC& GetOptions() const { return m_Options; }

 private:
  IPMorphologyOptionsC m_Options;
};

class CBinaryDilationCustomFilter : public IPMorphologyCustomC<CBinaryDilationFilter> {
 public:
  using IPMorphologyCustomC::IPMorphologyCustomC;
  const char* GetName() override { return "CBinaryDilationFilter"; }
};

class CBinaryErosionCustomFilter : public IPMorphologyCustomC<CBinaryErosionFilter> {
 public:
  using IPMorphologyCustomC::IPMorphologyCustomC;
  const char* GetName() override { return "CBinaryErosionFilter"; }
};

// --- Smoothing -----------------------------------------------------------------------------------

class CBinarySmoothingFilter : public CGenericIPFilter {
 public:
  using CGenericIPFilter::CGenericIPFilter;
  void CreateOperation() override;
};

class CBinarySmoothingCustomFilter : public CBinarySmoothingFilter {
 public:
  explicit CBinarySmoothingCustomFilter(SDKDriverBaseC* driver) : CBinarySmoothingFilter(driver) {}
  const char* GetName() override { return "CBinarySmoothingFilter"; }
  int32_t SetParameters(IIPOperation* operation) override;
  void SetOptions(int32_t trimFirst, int32_t cornerBlack, int32_t cornerWhite) {
    m_lTrimFirst = trimFirst;
    m_lCornerBlack = cornerBlack;
    m_lCornerWhite = cornerWhite;
  }
  int32_t GetTrimFirst() const { return m_lTrimFirst; }
  int32_t GetCornerBlack() const { return m_lCornerBlack; }
  int32_t GetCornerWhite() const { return m_lCornerWhite; }

 private:
  int32_t m_lTrimFirst = 1;
  int32_t m_lCornerBlack = 1;
  int32_t m_lCornerWhite = 1;
};

// --- Measurements ------------------------------------------------------------------------------

// A rational number of inches, with the text the filter list gave for it.
// The engine receives the text when it is not empty, else "num/denin"
// ("1/100in" for one hundredth of an inch).
struct IPMeasureC {
  int32_t num;
  int32_t den;
  char text[32] = {};
  IPMeasureC(int32_t n, int32_t d) : num(n), den(d) {}
  // Keeps a text of at most 31 characters; a longer one, or none, leaves
  // the text empty.
  void SetText(const char* value);
  // What the engine receives.
  void Format(char (&out)[64]) const;
};

// --- Noise removal ----------------------------------------------------------------------------

class CBinaryNoiseRemovalFilter : public CGenericIPFilter {
 public:
  using CGenericIPFilter::CGenericIPFilter;
  void CreateOperation() override;
};

class CBinaryNoiseRemovalCustomFilter : public CBinaryNoiseRemovalFilter {
 public:
  explicit CBinaryNoiseRemovalCustomFilter(SDKDriverBaseC* driver) : CBinaryNoiseRemovalFilter(driver) {}
  const char* GetName() override { return "CBinaryNoiseRemovalFilter"; }
  int32_t SetParameters(IIPOperation* operation) override;
  void SetOptions(const SDKRatC& maxWidth, const SDKRatC& maxHeight, const SDKRatC& minSeparation,
                  uint16_t maxAreaPercent);
  void SetWidthText(const char* text) { m_Width.SetText(text); }
  void SetHeightText(const char* text) { m_Height.SetText(text); }
  void SetSeparationText(const char* text) { m_Separation.SetText(text); }
  const IPMeasureC& GetWidth() const { return m_Width; }
  const IPMeasureC& GetHeight() const { return m_Height; }
  const IPMeasureC& GetSeparation() const { return m_Separation; }
  uint16_t GetMaxAreaPercent() const { return m_wMaxAreaPercent; }

 private:
  IPMeasureC m_Width{1, 100};
  IPMeasureC m_Height{1, 100};
  IPMeasureC m_Separation{1, 400};
  uint16_t m_wMaxAreaPercent = 100;
};

// --- Line removal ------------------------------------------------------------------------------

class CBinaryLineRemovalFilter : public CGenericIPFilter {
 public:
  using CGenericIPFilter::CGenericIPFilter;
  void CreateOperation() override;
};

class CBinaryLineRemovalCustomFilter : public CBinaryLineRemovalFilter {
 public:
  // One direction's settings.
  struct Direction {
    uint8_t enable = 1;
    uint8_t straightLine = 1;
    uint16_t curvature = 33;  // kept, not sent to the engine
    IPMeasureC minLength{1, 2};
    IPMeasureC maxGap{1, 100};
  };

  explicit CBinaryLineRemovalCustomFilter(SDKDriverBaseC* driver) : CBinaryLineRemovalFilter(driver) {}
  const char* GetName() override { return "CBinaryLineRemovalFilter"; }
  int32_t SetParameters(IIPOperation* operation) override;

  // Mode bits 1, 2, 4 and 8, each sent to the engine on its own.
  void SetMode(int32_t bits) { m_lMode = bits; }
  int32_t GetMode() const { return m_lMode; }
  // A direction's settings; the whole set is refused (false, nothing kept)
  // when the curvature is outside 0 to 99, the minimum length is not
  // positive or the maximum gap is negative.
  bool SetHorizontal(int32_t enable, int32_t straightLine, int32_t minNum, int32_t minDen, int32_t gapNum,
                     int32_t gapDen, int32_t curvature);
  bool SetVertical(int32_t enable, int32_t straightLine, int32_t minNum, int32_t minDen, int32_t gapNum,
                   int32_t gapDen, int32_t curvature);
  const Direction& GetHorizontal() const { return m_Horizontal; }
  const Direction& GetVertical() const { return m_Vertical; }

 private:
  IIPOperation* m_pOperation = nullptr;  // the current run's, not owned
  int32_t m_lMode = 6;
  Direction m_Horizontal;
  Direction m_Vertical;
};

// --- The groups: decompression, a 1-bit page, the engine filter ----------------------------------

#define SDK_IP_FILTER_GROUP(Group, Filter, Name)                                                   \
  class Group : public CFilterGrouper {                                                            \
   public:                                                                                         \
    /* The group owns the engine filter from now on. */                                            \
    Group(SDKDriverBaseC* driver, Filter* filter)                                                  \
        : CFilterGrouper(new CCompressionFilter(driver, 1), new CVyxmFilter(driver, 1, 1, 0), filter) {} \
    const char* GetName() override { return Name; }                                                \
  };
SDK_IP_FILTER_GROUP(CBinaryBarcodeDetectionV2FilterGroup, CBinaryBarcodeDetectionV2Filter,
                    "CBinaryBarcodeDetectionV2FilterGroup")
SDK_IP_FILTER_GROUP(CBinaryBorderRemovalFilterGroup, CBinaryBorderRemovalFilter, "BinaryBorderRemoval")
SDK_IP_FILTER_GROUP(CBinaryDilationFilterGroup, CBinaryDilationCustomFilter, "CBinaryDialationFilterGroup")
SDK_IP_FILTER_GROUP(CBinaryErosionFilterGroup, CBinaryErosionCustomFilter, "CBinaryErosionFilterGroup")
SDK_IP_FILTER_GROUP(CBinaryHalftoneRemovalFilterGroup, CBinaryHalftoneRemovalFilter, "BinaryHalftoneRemoval")
SDK_IP_FILTER_GROUP(CBinaryHoleRemovalFilterGroup, CBinaryHoleRemovalFilter, "BinaryHoleRemoval")
SDK_IP_FILTER_GROUP(CBinaryNoiseRemovalFilterGroup, CBinaryNoiseRemovalCustomFilter, "CBinaryNoiseRemovalFilterGroup")
SDK_IP_FILTER_GROUP(CBinaryPatchcodeDetectionFilterGroup, CBinaryPatchcodeDetectionFilter, "BinaryPatchcodeDetection")
SDK_IP_FILTER_GROUP(CBinarySkeletonFilterGroup, CBinarySkeletonFilter, "BinarySkeleton")
SDK_IP_FILTER_GROUP(CBinarySmoothingFilterGroup, CBinarySmoothingCustomFilter, "CBinarySmoothingFilterGroup")
#undef SDK_IP_FILTER_GROUP
