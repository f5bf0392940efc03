// What the tests of the image-processing filters and manager hand the
// engine's test interface: bar-code results and patch-code findings as
// result items.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "ipengine/ipengine.h"

namespace iptest {

// A bar-code result as the engine answers it.
class FakeBarcodeC final : public IIPBarcodeResult {
 public:
  FakeBarcodeC(std::u16string text, LONG flags, LONG x, LONG y, LONG width, LONG length)
      : text_(std::move(text)), flags_(flags), geometry_{x, y, width, length} {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IIPBarcodeResult) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT get_Text(BSTR* text) override {
    *text = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
    return S_OK;
  }
  HRESULT get_Flags(LONG* v) override { return Answer(v, flags_); }
  HRESULT get_X(LONG* v) override { return Answer(v, geometry_[0]); }
  HRESULT get_Y(LONG* v) override { return Answer(v, geometry_[1]); }
  HRESULT get_Width(LONG* v) override { return Answer(v, geometry_[2]); }
  HRESULT get_Length(LONG* v) override { return Answer(v, geometry_[3]); }

 private:
  ~FakeBarcodeC() = default;
  static HRESULT Answer(LONG* out, LONG value) {
    *out = value;
    return S_OK;
  }
  std::u16string text_;
  LONG flags_;
  LONG geometry_[4];
  std::atomic<ULONG> refs_{1};
};

// Result items the engine's runs answer from now on; each item's value is
// copied by the engine, so the values are freed here.
struct ItemsC {
  std::vector<ipengine::TestItem> items;
  ItemsC() = default;
  ItemsC(const ItemsC& other) {
    for (const auto& item : other.items) {
      ipengine::TestItem copy{item.name, {}};
      VariantInit(&copy.value);
      VariantCopy(&copy.value, &item.value);
      items.push_back(copy);
    }
  }
  ItemsC& operator=(const ItemsC&) = delete;
  ~ItemsC() {
    for (auto& item : items) VariantClear(&item.value);
  }
  ItemsC& Barcode(const std::u16string& text, LONG flags, LONG x = 10, LONG y = 20, LONG w = 30, LONG l = 40,
                  const char16_t* name = u"Barcode") {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    V_UNKNOWN(&v) = new FakeBarcodeC(text, flags, x, y, w, l);
    items.push_back({name, v});
    return *this;
  }
  ItemsC& Patch(const std::u16string& text, const char16_t* name = u"Patchcode") {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    V_BSTR(&v) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    items.push_back({name, v});
    return *this;
  }
  void Answer() const { ipengine::testResults(items); }
};

}  // namespace iptest
