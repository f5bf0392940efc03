// Fuzzes the image-processing engine's text readers: the input is a
// pipeline text or, by its first byte, the parameter text of one operation
// class. A text that loads must export a text that loads to the same
// pipeline; a text that is refused must leave the pipeline as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ipengine/ipengine.h"
#include "win32/utf.h"

namespace {

struct OperationClass {
  const CLSID* clsid;
  const IID* iid;
};
const OperationClass kOperations[] = {
    {&CLSID_IPBarcode, &IID_IIPBarcode},
    {&CLSID_IPBarcode1, &IID_IIPBarcode1},
    {&CLSID_IPBorderRemoval, &IID_IIPBorderRemoval},
    {&CLSID_IPDilation, &IID_IIPDilation},
    {&CLSID_IPErosion, &IID_IIPErosion},
    {&CLSID_IPHalftoneRemoval, &IID_IIPHalftoneRemoval},
    {&CLSID_IPHoleRemoval, &IID_IIPHoleRemoval},
    {&CLSID_IPLineRemoval, &IID_IIPLineRemoval},
    {&CLSID_IPNoiseRemoval, &IID_IIPNoiseRemoval},
    {&CLSID_IPPatchcode, &IID_IIPPatchcode},
    {&CLSID_IPSkeleton, &IID_IIPSkeleton},
    {&CLSID_IPSmoothing, &IID_IIPSmoothing},
    {&CLSID_IPDeskew, &IID_IIPDeskew},
    {&CLSID_IPBlackBorderRemoval, &IID_IIPBlackBorderRemoval},
};

std::string exported(IIPPipeline* p) {
  BSTR b = nullptr;
  if (FAILED(p->Export(&b))) std::abort();
  std::string text = win32::toUtf8(win32::wideView(b));
  SysFreeString(b);
  return text;
}

HRESULT load(IIPPipeline* p, const std::string& text) {
  BSTR b = SysAllocString(win32::toUtf16(text).c_str());
  const HRESULT hr = p->Load(b);
  SysFreeString(b);
  return hr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const bool ready = SUCCEEDED(CoInitialize(nullptr));
  if (!ready) std::abort();
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  win32::ComPtr<IIPPipeline> pipeline;
  if (FAILED(CoCreateInstance(CLSID_IPPipeline, nullptr, CLSCTX_ALL, IID_IIPPipeline, pipeline.outVoid()))) std::abort();
  if (data[0] < 0x80) {
    if (FAILED(load(pipeline.get(), "Skeleton\nBarcode Mode=2\n"))) std::abort();
    const std::string before = exported(pipeline.get());
    if (FAILED(load(pipeline.get(), text))) {
      if (exported(pipeline.get()) != before) std::abort();
      return 0;
    }
  } else {
    // One operation given the parameter text, then put in the pipeline.
    // Every operation interface is an IIPOperation.
    win32::ComPtr<IIPOperation> operation;
    const OperationClass& c = kOperations[data[0] % (sizeof kOperations / sizeof kOperations[0])];
    if (FAILED(CoCreateInstance(*c.clsid, nullptr, CLSCTX_ALL, *c.iid, operation.outVoid()))) std::abort();
    IIPOperation* op = operation.get();
    BSTR b = SysAllocString(win32::toUtf16(text).c_str());
    op->put_ParameterText(b);
    SysFreeString(b);
    if (FAILED(pipeline->Insert(op, 1))) std::abort();
  }
  const std::string first = exported(pipeline.get());
  win32::ComPtr<IIPPipeline> second;
  if (FAILED(CoCreateInstance(CLSID_IPPipeline, nullptr, CLSCTX_ALL, IID_IIPPipeline, second.outVoid()))) std::abort();
  if (FAILED(load(second.get(), first)) || exported(second.get()) != first) std::abort();
  return 0;
}
