// The image-processing filters: the engine run on each complete page (DoIP),
// the operations of the kinds with their options, and the findings of the
// bar-code and patch-code kinds put as messages.
#include "sdklib/ipfilters.h"

#include <cstdio>
#include <cstring>

#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/ipobjects.h"
#include "sdklib/message.h"
#include "win32/utf.h"

namespace {

// Size of the stack buffer through which RunEngine pumps the page.
constexpr int32_t kIPFilterBlock = 8192;

intptr_t ipfPtr(const void* p) { return reinterpret_cast<intptr_t>(p); }

// A measurement as the engine takes it: a VARIANT holding the text.
struct IPMeasureTextC {
  VARIANT value;
  // Owns its BSTR, which VariantClear frees. As a temporary in a put call the object lives until
  // the end of the whole expression, so the text outlasts the call. Copying is barred because two
  // owners would free the same string.
  explicit IPMeasureTextC(const IPMeasureC& measure) {
    char text[64];
    measure.Format(text);
    VariantInit(&value);
    value.vt = VT_BSTR;
    V_BSTR(&value) = SysAllocString(win32::toUtf16(text).c_str());
  }
  ~IPMeasureTextC() { VariantClear(&value); }
  IPMeasureTextC(const IPMeasureTextC&) = delete;
  IPMeasureTextC& operator=(const IPMeasureTextC&) = delete;
};

// Findings put on the filter's put queue.
class IPFilterSinkC final : public IPResultSinkC {
 public:
  // Holds a reference, so the filter must outlive the sink; the ReadResults methods keep it as a
  // local for one call.
  explicit IPFilterSinkC(CBaseFilter& filter) : m_Filter(filter) {}
  void Long(uint16_t tag, int32_t value) override { m_Filter.PutMessage(new SDKMsgTagLongC(tag, value)); }
  void Ascii(uint16_t tag, const char* text) override {
    m_Filter.PutMessage(new SDKMsgTagAsciiC(tag, text ? text : ""));
  }
  void Ready() override { m_Filter.PutMessage(new SDKMsgBardataReadyC); }

 private:
  CBaseFilter& m_Filter;
};

// The checks come before the first write, so a refused call leaves the direction as it was.
// Curvature runs from 0 to 99 and the minimum length must be above 0, while the gap may be 0: a
// length of 1/2 with a gap of 0/1 passes, a length of 0/1 does not.
bool ipfSetDirection(CBinaryLineRemovalCustomFilter::Direction& d, int32_t enable, int32_t straightLine,
                     int32_t minNum, int32_t minDen, int32_t gapNum, int32_t gapDen, int32_t curvature) {
  const SDKRatC minLength(minNum, minDen), maxGap(gapNum, gapDen);
  // The reduced rationals' values: a negative denominator counts.
  if (curvature < 0 || curvature > 99 || minLength.AsDouble() <= 0 || maxGap.AsDouble() < 0) return false;
  d.enable = static_cast<uint8_t>(enable);
  d.straightLine = static_cast<uint8_t>(straightLine);
  d.curvature = static_cast<uint16_t>(curvature);
  d.minLength.num = minLength.num;
  d.minLength.den = minLength.den;
  d.maxGap.num = maxGap.num;
  d.maxGap.den = maxGap.den;
  return true;
}

}  // namespace

// --- CGenericIPFilter ----------------------------------------------------------------------------

int32_t CGenericIPFilter::DoIP() {
  // CoInitialize also succeeds with S_FALSE when COM is already running, and a success must be
  // matched by CoUninitialize. A failure, as when the thread uses another threading mode, must not
  // be.
  const bool com = SUCCEEDED(CoInitialize(nullptr));
  // The holder lives for one page. DoIP sets the member back to null at the end, and AddOperation
  // raises an error when it finds null there.
  m_ppEngine = new IIPPipeline*(nullptr);
  // An engine that is not installed or does not start leaves the page as
  // it is, without a word.
  if (SUCCEEDED(IPCreate(kIPPipeline, reinterpret_cast<void**>(m_ppEngine))) && *m_ppEngine) {
    try {
      RunEngine();
    } catch (...) {
      // A failing engine call (raised as a COM error) ends this page's run;
      // the page goes on as it was before the failing step.
      SDKDebugPrint(SDKDBG_FILT_THRD, "DoIP threw error.\n");
    }
  }
  // The engine is released before CoUninitialize, since its interface must not be used once COM is
  // shut down on the thread.
  if (*m_ppEngine) (*m_ppEngine)->Release();
  delete m_ppEngine;
  m_ppEngine = nullptr;
  if (com) CoUninitialize();
  return 0;
}

void CGenericIPFilter::RunEngine() {
  // The kind's operation goes into the engine's pipeline, which is then carried as text into a
  // second pipeline that does the run.
  CreateOperation();
  BSTR text = nullptr;
  IPCheck((*m_ppEngine)->Export(&text));
  IPPageImageC input;
  try {
    IPAttachPage(m_lPage, input);
  } catch (...) {
    // text has no owner object, so the ways out from here must free it themselves; the normal path
    // does so right after Load, before the result is checked.
    SysFreeString(text);
    throw;
  }
  win32::ComPtr<IIPPipeline> pipeline;
  if (FAILED(IPCreate(kIPPipeline, pipeline.outVoid())) || !pipeline) {
    SysFreeString(text);
    _com_issue_error(E_POINTER);
  }
  const HRESULT loaded = pipeline->Load(text);
  SysFreeString(text);
  IPCheck(loaded);
  win32::ComPtr<IIPImage> output;
  IPCheck(pipeline->Run(input.image.get(), output.out()));
  // The findings are read before the output is checked, so ReadResults can be handed a null image.
  // Messages it puts stand even if the page is not replaced afterwards.
  ReadResults(output.get());
  if (!output) _com_issue_error(E_POINTER);

  // The output image's data into a new page, which replaces the old one.
  VyxModuleStruct source{};
  IPCheck(output->get_Source(&source));
  int32_t page = 0;
  VyxModuleStruct bridge{};
  bool replaced = false;
  // The steps run in this order and stop at the first failure. Once the new page exists, a failure
  // in a later step leaves its number in page, and the end of the method frees it.
  if (VyxpPageNew(&page) >= 0 && VyxdLoadModule(nullptr, "bridgeto", &bridge, 0) >= 0 &&
      VyxdStartModule(&bridge, 0, page) >= 0) {
    VyxdSendMessage(&source, VYX_DRV_SETNEXT, ipfPtr(&bridge), 0);
    unsigned char buffer[kIPFilterBlock];
    const int32_t pumped = VyxdPump(&source, buffer, kIPFilterBlock);
    // The link to the bridge is undone before either module is closed, so that the source does not
    // go on referring to this local structure.
    VyxdSendMessage(&source, VYX_DRV_SETNEXT, 0, 0);
    // A page the pump could not fill would lose the page's data: the old
    // page stays then.
    replaced = pumped >= 0;
    if (!replaced)
      SDKDebugPrint(SDKDBG_FILT_THRD, "%s: the engine's page could not be read (%d)\n", GetName(),
                    static_cast<int>(pumped));
  }
  // Both structures start out zeroed, so an empty entry marks a module that has nothing to close.
  if (source.entry) VyxdCloseModule(&source);
  if (bridge.entry) VyxdCloseModule(&bridge);
  // The old page is given up once the new one has been pumped and both modules are closed.
  // Otherwise the new page is freed and m_lPage keeps its value.
  if (replaced) {
    VyxpPageFree(m_lPage);
    m_lPage = page;
  } else if (page != 0) {
    VyxpPageFree(page);
  }
}

// The result is false whenever the method returns; trouble is raised as a COM error instead, which
// ends the run in DoIP.
bool CGenericIPFilter::AddOperation(IIPOperation* operation, int32_t position) {
  if (m_ppEngine == nullptr || *m_ppEngine == nullptr) _com_issue_error(E_POINTER);
  IPCheck((*m_ppEngine)->Insert(operation, position));
  return false;
}

void CGenericIPFilter::CreateKindOperation(const IPClassC& kind) {
  win32::ComPtr<IIPOperation> operation;
  // The result of the call is not looked at; the null test after it catches an operation that was
  // not made.
  IPCreate(kind, operation.outVoid());
  if (!operation) _com_issue_error(E_POINTER);
  // The options are set before the insertion, so a kind whose options are refused does not get
  // into the pipeline.
  SetParameters(operation.get());
  AddOperation(operation.get(), 1);
}

void CGenericIPFilter::SendPageTags(const VyxModuleStruct& module) {
  using F = FilterImageFormat;
  static const struct {
    uint16_t tag;
    F::Field field;
  } kTags[] = {{TAG_SAMPLESPERPIXEL, F::kSamplesPerPixel},
               {TAG_BITSPERSAMPLE, F::kBitsPerSample},
               {TAG_PHOTOMETRICINTERPRETATION, F::kPhotometric},
               {TAG_PLANARCONFIGURATION, F::kPlanar},
               {TAG_COMPRESSION, F::kCompression},
               {TAG_DITHER, F::kSamplesPerPixel},
               {TAG_XPOSITION, F::kXPosition},
               {TAG_YPOSITION, F::kYPosition},
               {TAG_IMAGEWIDTH, F::kWidth},
               {TAG_IMAGELENGTH, F::kLength},
               {TAG_ORIENTATION, F::kOrientation}};
  // A tag's value comes from the output format if the target sets that field, otherwise from the
  // page, and the page's value is then noted in m_Output. A tag that neither supplies is not sent.
  for (const auto& t : kTags) {
    int32_t value = 0;
    if (t.tag == 1280) {
      value = 0;
    } else if (m_Target.fields[t.field] != F::kUnset) {
      value = m_Output.fields[t.field];
    } else if (VyxpPageGet(m_lPage, t.tag, &value) >= 0) {
      m_Output.fields[t.field] = value;
    } else {
      continue;
    }
    VyxdSendMessage(&module, VYX_TAG_SET_LONG, VyxTagParam(t.tag), value);
  }
}

// --- The kinds -----------------------------------------------------------------------------------

void CBinaryBarcodeDetectionBaseFilter::CreateOperation() { CreateKindOperation(kIPBarcode); }

// RunEngine calls this after the run; the sink turns what IPReadResults finds into messages on
// this filter.
int32_t CBinaryBarcodeDetectionBaseFilter::ReadResults(IIPImage* output) {
  IPFilterSinkC sink(*this);
  IPReadResults(output, kIPReadBarcodes, sink);
  return 0;
}

int32_t CBinaryBarcodeDetectionV2Filter::SetParameters(IIPOperation* operation) {
  // The engine's answers to the bar-code options are not looked at.
  auto* barcode = static_cast<IIPBarcodeOperation*>(operation);
  barcode->put_Orientation(m_lOrientation);
  barcode->put_Symbologies(m_lSymbologyLow);
  barcode->put_DecodeSymbol(m_lDecodeSymbol);
  barcode->put_UseChecksum(m_lUseChecksum);
  // A nonzero setting of whatever size selects mode 2, and 0 selects mode 1.
  barcode->put_Mode(m_lEnhanced != 0 ? 2 : 1);
  return 0;
}

void CBinaryPatchcodeDetectionFilter::CreateOperation() { CreateKindOperation(kIPPatchcode); }

int32_t CBinaryPatchcodeDetectionFilter::ReadResults(IIPImage* output) {
  IPFilterSinkC sink(*this);
  IPReadResults(output, kIPReadPatches, sink);
  return 0;
}

// These kinds differ here in the class of operation alone. Their options come from SetParameters,
// which CreateKindOperation calls before it inserts the operation.
void CBinaryBorderRemovalFilter::CreateOperation() { CreateKindOperation(kIPBorderRemoval); }
void CBinaryHalftoneRemovalFilter::CreateOperation() { CreateKindOperation(kIPHalftoneRemoval); }
void CBinaryHoleRemovalFilter::CreateOperation() { CreateKindOperation(kIPHoleRemoval); }
void CBinarySkeletonFilter::CreateOperation() { CreateKindOperation(kIPSkeleton); }
void CBinaryDilationFilter::CreateOperation() { CreateKindOperation(kIPDilation); }
void CBinaryErosionFilter::CreateOperation() { CreateKindOperation(kIPErosion); }
void CBinarySmoothingFilter::CreateOperation() { CreateKindOperation(kIPSmoothing); }
void CBinaryNoiseRemovalFilter::CreateOperation() { CreateKindOperation(kIPNoiseRemoval); }
void CBinaryLineRemovalFilter::CreateOperation() { CreateKindOperation(kIPLineRemoval); }

void IPMorphologyOptionsC::Apply(IIPOperation* operation) const {
  auto* morphology = static_cast<IIPMorphology*>(operation);
  // The directions are packed as bits, diagonal 4, vertical 2 and horizontal 1, so diagonal with
  // horizontal gives 5. The fields must be 0 or 1: a 2 in horizontal would read as vertical.
  IPCheck(morphology->put_Direction(diagonal * 4 | vertical * 2 | horizontal));
  IPCheck(morphology->put_Passes(passes));
}

int32_t CBinarySmoothingCustomFilter::SetParameters(IIPOperation* operation) {
  // Packed the same way: both corner options without the trim give 4 + 2 + 0 = 6, and the members
  // must again be 0 or 1.
  IPCheck(static_cast<IIPSmoothing*>(operation)->put_Corners(m_lCornerWhite * 4 | m_lCornerBlack * 2 | m_lTrimFirst));
  return 0;
}

// A null or overlong text leaves the measurement without one, so that Format falls back on the
// fraction; a text is never cut short.
void IPMeasureC::SetText(const char* value) {
  text[0] = '\0';
  if (value && std::strlen(value) < sizeof text) std::strcpy(text, value);
}

// A text goes out as it was given; without one, 1 over 8 becomes "1/8in".
void IPMeasureC::Format(char (&out)[64]) const {
  if (text[0] != '\0')
    std::snprintf(out, sizeof out, "%s", text);
  else
    std::snprintf(out, sizeof out, "%ld/%ldin", static_cast<long>(num), static_cast<long>(den));
}

void CBinaryNoiseRemovalCustomFilter::SetOptions(const SDKRatC& maxWidth, const SDKRatC& maxHeight,
                                                 const SDKRatC& minSeparation, uint16_t maxAreaPercent) {
  // The fractions alone are written. A text set earlier with SetText stays and takes precedence in
  // Format.
  m_Width.num = maxWidth.num;
  m_Width.den = maxWidth.den;
  m_Height.num = maxHeight.num;
  m_Height.den = maxHeight.den;
  m_Separation.num = minSeparation.num;
  m_Separation.den = minSeparation.den;
  m_wMaxAreaPercent = maxAreaPercent;
}

int32_t CBinaryNoiseRemovalCustomFilter::SetParameters(IIPOperation* operation) {
  auto* noise = static_cast<IIPNoiseRemoval*>(operation);
  // The measurements go to the engine as text. A refused option is raised by IPCheck and ends the
  // page's run, unlike the bar-code options, whose answers are ignored.
  IPCheck(noise->put_MaxWidth(IPMeasureTextC(m_Width).value));
  IPCheck(noise->put_MaxHeight(IPMeasureTextC(m_Height).value));
  IPCheck(noise->put_MinSeparation(IPMeasureTextC(m_Separation).value));
  IPCheck(noise->put_MaxAreaPercent(m_wMaxAreaPercent));
  return 0;
}

bool CBinaryLineRemovalCustomFilter::SetHorizontal(int32_t enable, int32_t straightLine, int32_t minNum,
                                                   int32_t minDen, int32_t gapNum, int32_t gapDen,
                                                   int32_t curvature) {
  return ipfSetDirection(m_Horizontal, enable, straightLine, minNum, minDen, gapNum, gapDen, curvature);
}

bool CBinaryLineRemovalCustomFilter::SetVertical(int32_t enable, int32_t straightLine, int32_t minNum,
                                                 int32_t minDen, int32_t gapNum, int32_t gapDen, int32_t curvature) {
  return ipfSetDirection(m_Vertical, enable, straightLine, minNum, minDen, gapNum, gapDen, curvature);
}

int32_t CBinaryLineRemovalCustomFilter::SetParameters(IIPOperation* operation) {
  m_pOperation = operation;
  auto* lines = static_cast<IIPLineRemoval*>(operation);
  // There is one call per set bit: a mode of 5 gives put_Mode(1) and then put_Mode(4), and with
  // none of the four bits set the engine's mode is left alone.
  for (int32_t bit : {1, 2, 4, 8})
    if (m_lMode & bit) IPCheck(lines->put_Mode(bit));
  IPCheck(lines->put_HEnable(m_Horizontal.enable));
  IPCheck(lines->put_HStraightLine(m_Horizontal.straightLine));
  IPCheck(lines->put_VEnable(m_Vertical.enable));
  IPCheck(lines->put_VStraightLine(m_Vertical.straightLine));
  IPCheck(lines->put_HMinLength(IPMeasureTextC(m_Horizontal.minLength).value));
  IPCheck(lines->put_HMaxGap(IPMeasureTextC(m_Horizontal.maxGap).value));
  IPCheck(lines->put_VMinLength(IPMeasureTextC(m_Vertical.minLength).value));
  IPCheck(lines->put_VMaxGap(IPMeasureTextC(m_Vertical.maxGap).value));
  return 0;
}
