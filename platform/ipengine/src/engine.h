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

void readBarcodes(const GrayImage& image, const OperationData& op, std::vector<Finding>& out);
void readPatches(const GrayImage& image, const OperationData& op, std::vector<Finding>& out);

// Images. An IIPImage of this module gives its page and its results; the
// pipeline makes output images.
class PageImage;
// The pixel-format class of a page (kFormat*).
uint32_t formatOf(int32_t page);
PageImage* pageImageOf(IIPImage* image);
int32_t pageOf(PageImage* image);
// The run's output image: a new page from the input page, its results the
// findings, or the test answers when given.
HRESULT makeOutputImage(int32_t input, const std::vector<Finding>& findings, const std::vector<TestItem>* answers,
                        IIPImage** out);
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
