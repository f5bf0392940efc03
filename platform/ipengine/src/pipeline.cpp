// The pipeline object: its operations, its text, and the run on an image.
#include <new>

#include "engine.h"
#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "win32/utf.h"

namespace ipengine {
namespace {

// The page rendered upright to 8-bit gray, 0 black.
HRESULT renderGray(int32_t page, GrayImage& out) {
  int32_t width = 0, length = 0, orientation = 1;
  if (VyxpPageGet(page, TAG_IMAGEWIDTH, &width) < 0 || VyxpPageGet(page, TAG_IMAGELENGTH, &length) < 0)
    return E_INVALIDARG;
  VyxpPageGet(page, TAG_ORIENTATION, &orientation);
  if (orientation >= 1 && orientation <= 8 && orientation % 2 == 0) std::swap(width, length);
  // The product is taken in 64 bits because two 32-bit sizes can overflow: 50000 by 50000 is 2.5
  // billion pixels, above the limit of 2147483648, and is refused before the buffer is allocated.
  if (width <= 0 || length <= 0 || int64_t{width} * length > (int64_t{1} << 31)) return E_INVALIDARG;
  out.width = width;
  out.height = length;
  out.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(length), 255);
  const RECT all{0, 0, width, length};
  if (VyxpRender(page, 0, 0x8000, &all, out.pixels.data(), width, 0, 0x7000000) < 0) return E_INVALIDARG;
  return S_OK;
}

// ops_ holds copies in running order. Insert and Load change it, while Export and Run only read
// it, so one pipeline can run on many images.
class Pipeline final : public Single<IIPPipeline, &IID_IIPPipeline> {
 public:
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(ops_.size());
    return S_OK;
  }

  // The pipeline keeps the operation's options as they are when inserted.
  HRESULT Insert(IIPOperation* operation, LONG position) override {
    if (HRESULT hr = testFailure(TestCall::Insert); FAILED(hr)) return hr;
    if (!operation) return E_POINTER;
    const OperationData* data = operationDataOf(operation);
    // Positions count from 1, and one past the end appends: with three operations held, 1 to 4 are
    // accepted. The lower bound is tested first, so the cast to size_t never sees a negative
    // number.
    if (!data || position < 1 || static_cast<size_t>(position) > ops_.size() + 1) return E_INVALIDARG;
    ops_.insert(ops_.begin() + (position - 1), *data);
    return S_OK;
  }

  HRESULT Export(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (HRESULT hr = testFailure(TestCall::Export); FAILED(hr)) return hr;
    *text = SysAllocString(win32::toUtf16(formatPipeline(ops_)).c_str());
    return *text ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT Load(BSTR text) override {
    if (HRESULT hr = testFailure(TestCall::Load); FAILED(hr)) return hr;
    // A text that is refused leaves ops_ as it was, since parsePipeline assigns it only after
    // reading everything. A good text replaces the operations held rather than adding to them.
    return parsePipeline(win32::toUtf8(win32::wideView(text)), ops_);
  }

  HRESULT Run(IIPImage* input, IIPImage** output) override {
    if (!output) return E_POINTER;
    *output = nullptr;
    if (HRESULT hr = testFailure(TestCall::Run); FAILED(hr)) return hr;
    PageImage* image = input ? pageImageOf(input) : nullptr;
    if (!image) return E_POINTER;
    const int32_t page = pageOf(image);
    if (page == 0) return E_INVALIDARG;
    // Recorded before the work starts, so a run that fails inside process still leaves its text.
    testRecordPipeline(ops_);
    // A page too large for memory fails the run, as nothing else may leave
    // the module.
    try {
      return process(page, output);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  // The operations run on the page, in order; the output image made.
  HRESULT process(int32_t page, IIPImage** output) {
    Raster raster;
    if (HRESULT hr = readRaster(page, raster); FAILED(hr)) return hr;
    std::vector<Finding> findings;
    GrayImage gray;
    bool changed = false;  // a clean-up operation has run: detection reads the raster
    for (const OperationData& op : ops_) {
      if (op.kind->role == Role::Cleanup) {
        if (HRESULT hr = runCleanup(op, raster); FAILED(hr)) return hr;
        changed = true;
        // The gray page no longer matches the raster. Empty pixels make the next detection build
        // it again, while detections that follow one another share it: Deskew, Barcode, Patchcode
        // converts the raster once.
        gray.pixels.clear();
        continue;
      }
      if (gray.pixels.empty()) {
        if (changed) grayOfRaster(raster, gray);
        else if (HRESULT hr = renderGray(page, gray); FAILED(hr)) return hr;
      }
      if (op.kind->role == Role::Barcode) readBarcodes(gray, op, findings);
      else readPatches(gray, op, findings);
    }
    std::vector<TestItem> answers;
    const bool answer = testAnswers(answers);
    // A null pointer means no answers were set, which differs from a set but empty list.
    const HRESULT hr = makeOutputImage(page, raster, findings, answer ? &answers : nullptr, output);
    // testAnswers handed over copies that this method owns, so their VARIANTs are cleared whether
    // or not the output was made.
    for (TestItem& item : answers) VariantClear(&item.value);
    return hr;
  }

  std::vector<OperationData> ops_;
};

}  // namespace

HRESULT createPipeline(REFIID riid, void** out) { return answerNew<Pipeline>(riid, out); }

}  // namespace ipengine
