// Inside the image-processing engine: the operation kinds and their options,
// the pipeline text, the images and results, the readers and the test
// settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipengine/ipengine.h"

namespace ipengine {

// Pixel formats an operation takes.
inline constexpr uint32_t kFormatBilevel = 1;
inline constexpr uint32_t kFormatGray = 2;  // 8-bit (and 4- or 16-bit) single-sample
inline constexpr uint32_t kFormatColour = 4;  // colour and palette pages
inline constexpr uint32_t kFormatAll = kFormatBilevel | kFormatGray | kFormatColour;

enum class Role { Barcode, Patchcode, Cleanup };

struct OptionInfo {
  const char* key;
  int position;   // 0: set only through the texts
  bool text;      // a text; otherwise a 32-bit number
  bool addsBits;  // a set adds its bits to the held value
  bool measure = false;  // a measurement text (readMeasure)
};

struct KindInfo {
  const char* name;  // in the pipeline text
  const CLSID* clsid;
  const IID* iid;
  Role role;
  uint32_t formats;
  std::span<const OptionInfo> options;
  const char* defaults;  // parameter text of a new operation
};

std::span<const KindInfo> kinds();
const KindInfo* kindByName(std::string_view name);
const KindInfo* kindByClass(REFCLSID clsid);

// An operation as a pipeline holds it: its kind and its option values as
// texts, numbers in decimal ("" when not set), in the order of the kind's
// options.
struct OperationData {
  const KindInfo* kind = nullptr;
  std::vector<std::string> values;
  bool operator==(const OperationData&) const = default;
};

OperationData newOperation(const KindInfo& kind);
// The option value of the key, "" when not set or unknown.
std::string optionValue(const OperationData& op, std::string_view key);
// A number option; fallback when not set.
int32_t optionNumber(const OperationData& op, std::string_view key, int32_t fallback);

// The texts (ipengine.h). The readers change nothing when they fail.
HRESULT parseParameters(std::string_view text, OperationData& op);
std::string formatParameters(const OperationData& op);
HRESULT parsePipeline(std::string_view text, std::vector<OperationData>& out);
std::string formatPipeline(const std::vector<OperationData>& ops);
// A number option's value as the texts read it: decimal or 0x hex, signed,
// within 32 bits (unsigned values wrap to signed).
bool readNumber(std::string_view text, int32_t& value);

// A measurement text in inches: "<number>[/<number>][in]", the numbers
// decimal (digits with an optional fraction), blanks allowed before, after
// and before the unit; a bare number counts as inches. False for any other
// text, a negative value or a zero denominator.
bool readMeasure(std::string_view text, double& inches);

// Reference counting of the module's objects.
class RefCount {
 public:
  ULONG add() { return ++count_; }
  ULONG release() { return --count_; }

 private:
  std::atomic<ULONG> count_{1};
};

// An object of this module with one interface I (asked for as its IID or
// IUnknown), reference counted; it deletes itself at the last Release.
template <class I, const IID* Iid>
class Single : public I {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == *Iid)) return E_NOINTERFACE;
    *out = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.add(); }
  ULONG Release() override {
    const ULONG left = refs_.release();
    if (left == 0) delete this;
    return left;
  }
  virtual ~Single() = default;

 private:
  RefCount refs_;
};

// A new object asked for riid; the caller's reference is the only one.
template <class T, class... Args>
HRESULT answerNew(REFIID riid, void** out, Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  const HRESULT hr = object->QueryInterface(riid, out);
  object->Release();
  return hr;
}

// A result as the runs find it.
struct Finding {
  bool barcode = false;
  std::u16string text;  // bar-code text, or the patch type
  LONG flags = 0, x = 0, y = 0, width = 0, length = 0;
};

// An upright 8-bit gray rendering of a page, 0 black.
struct GrayImage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

// A page's pixels as the clean-up operations change them: upright,
// uncompressed, in the page's own pixel format. One-bit lines hold a set bit
// for black (whatever the page's photometric interpretation), most
// significant bit first; gray lines one byte a pixel, 0 black; colour lines
// R, G, B bytes.
struct Raster {
  uint32_t format = kFormatBilevel;
  int32_t width = 0, height = 0, lineBytes = 0;
  double dpiX = 0, dpiY = 0;  // the page's resolution in dots per inch
  std::vector<uint8_t> data;
  uint8_t* line(int32_t y) { return data.data() + static_cast<size_t>(y) * static_cast<size_t>(lineBytes); }
  const uint8_t* line(int32_t y) const {
    return data.data() + static_cast<size_t>(y) * static_cast<size_t>(lineBytes);
  }
};

// The clean-up operation op run on the raster; E_INVALIDARG for a
// measurement text that does not read. An operation that does not take the
// raster's format leaves it as it is.
HRESULT runCleanup(const OperationData& op, Raster& raster);
// The raster as the detection operations read it.
void grayOfRaster(const Raster& raster, GrayImage& out);

void readBarcodes(const GrayImage& image, const OperationData& op, std::vector<Finding>& out);
void readPatches(const GrayImage& image, const OperationData& op, std::vector<Finding>& out);

// Images. An IIPImage of this module gives its page and its results; the
// pipeline makes output images.
class PageImage;
// The pixel-format class of a page (kFormat*).
uint32_t formatOf(int32_t page);
PageImage* pageImageOf(IIPImage* image);
int32_t pageOf(PageImage* image);
// The page's pixels upright (Raster), with the page's resolution.
HRESULT readRaster(int32_t page, Raster& out);
// The run's output image: a new page of the raster with the input page's
// other tags, its results the findings, or the test answers when given.
HRESULT makeOutputImage(int32_t input, const Raster& raster, const std::vector<Finding>& findings,
                        const std::vector<TestItem>* answers, IIPImage** out);
HRESULT createImageHolder(REFIID riid, void** out);
HRESULT createPipeline(REFIID riid, void** out);
HRESULT createOperation(const KindInfo& kind, REFIID riid, void** out);
// An operation of this module (null for any other object).
const OperationData* operationDataOf(IIPOperation* op);

// Test settings.
HRESULT testFailure(TestCall call);
// True when the runs answer given items: then items holds copies.
bool testAnswers(std::vector<TestItem>& items);
void testRecordPipeline(const std::vector<OperationData>& ops);

}  // namespace ipengine
