// What the engine's tests share: COM on the test thread, pages made from
// pixels, engine objects created by class, and a run that collects the
// results.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ipengine/ipengine.h"
#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "win32/utf.h"

namespace ipetest {

using win32::ComPtr;

// COM initialised around each test; the engine's test settings reset.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    ipengine::testReset();
    win32::comFailCreation(S_OK);
    CoUninitialize();
  }
};

// A new object of the class asked for the interface (a reference the
// caller owns; null on failure).
template <class I>
I* create(REFCLSID clsid, REFIID iid) {
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, &p), S_OK);
  return static_cast<I*>(p);
}

// An 8-bit picture, 0 black, top row first.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> px;
  Picture(int32_t w, int32_t h) : width(w), height(h), px(static_cast<size_t>(w) * h, 255) {}
  uint8_t& at(int32_t x, int32_t y) { return px[static_cast<size_t>(y) * width + x]; }
};

// A page of the picture: 8-bit gray (0 black) or 1-bit (1 black), at dpi.
inline int32_t makePage(const Picture& p, int bits, int dpi) {
  int32_t page = 0;
  EXPECT_EQ(VyxpPageNew(&page), 0);
  std::vector<uint8_t> data;
  if (bits == 8) {
    data = p.px;
  } else {
    const int32_t line = (p.width + 7) / 8;
    data.assign(static_cast<size_t>(line) * p.height, 0);
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x)
        if (p.px[static_cast<size_t>(y) * p.width + x] < 128)
          data[static_cast<size_t>(y) * line + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  const int32_t tags[][2] = {{256, p.width}, {257, p.height}, {258, bits}, {277, 1},
                             {262, bits == 8 ? 1 : 0}, {259, 1}, {282, VyxpRational(dpi, 1, 1)},
                             {283, VyxpRational(dpi, 1, 1)}};
  for (const auto& t : tags) EXPECT_EQ(VyxpPageSet(page, t[0], t[1]), 0);
  EXPECT_EQ(VyxpPageAppend(page, data.data(), static_cast<int32_t>(data.size())), 0);
  EXPECT_EQ(VyxpPageEnd(page), 0);
  return page;
}

// A 24-bit RGB page of rgb (R, G, B bytes, top row first), at dpi.
inline int32_t makeColourPage(int32_t width, int32_t height, const std::vector<uint8_t>& rgb, int dpi) {
  int32_t page = 0;
  EXPECT_EQ(VyxpPageNew(&page), 0);
  const int32_t tags[][2] = {{256, width}, {257, height}, {277, 3}, {262, 2}, {259, 1},
                             {282, VyxpRational(dpi, 1, 1)}, {283, VyxpRational(dpi, 1, 1)}};
  for (const auto& t : tags) EXPECT_EQ(VyxpPageSet(page, t[0], t[1]), 0);
  const uint16_t eight[3] = {8, 8, 8};
  EXPECT_EQ(VyxpPageSetArray(page, 258, 3, eight), 0);
  EXPECT_EQ(VyxpPageAppend(page, rgb.data(), static_cast<int32_t>(rgb.size())), 0);
  EXPECT_EQ(VyxpPageEnd(page), 0);
  return page;
}

// The page of an output image as page memory holds it (the image keeps it).
inline int32_t outputPage(IIPImage* image) {
  VyxModuleStruct source{};
  EXPECT_EQ(image->get_Source(&source), S_OK);
  if (!source.entry) return 0;
  int32_t page = 0;
  EXPECT_EQ(source.entry(source.value, VYX_TAG_GET_LONG, VyxTagParam(1406), reinterpret_cast<intptr_t>(&page)), 0);
  EXPECT_EQ(VyxdCloseModule(&source), 0);
  return page;
}

// A page rendered as 8-bit gray (0 black), or as R, G, B bytes with rgb.
inline Picture pictureOf(int32_t page, bool rgb = false) {
  int32_t width = 0, height = 0;
  EXPECT_EQ(VyxpPageGet(page, 256, &width), 0);
  EXPECT_EQ(VyxpPageGet(page, 257, &height), 0);
  Picture p(rgb ? 3 * width : width, height);
  const RECT all{0, 0, width, height};
  EXPECT_EQ(VyxpRender(page, 0, 0x8000, &all, p.px.data(), p.width, 0, rgb ? 0x7300000 : 0x7000000), height);
  return p;
}

inline BSTR bstr(const std::string& text) { return SysAllocString(win32::toUtf16(text).c_str()); }

// Loads a pipeline text; the HRESULT of the load.
inline HRESULT load(IIPPipeline* pipeline, const std::string& text) {
  BSTR b = bstr(text);
  const HRESULT hr = pipeline->Load(b);
  SysFreeString(b);
  return hr;
}

inline std::string exported(IIPPipeline* pipeline) {
  BSTR b = nullptr;
  EXPECT_EQ(pipeline->Export(&b), S_OK);
  std::string text = win32::toUtf8(win32::wideView(b));
  SysFreeString(b);
  return text;
}

// One result as a caller reads it.
struct Result {
  std::string name;
  std::string text;  // the bar code's text or the patch type
  LONG flags = 0, x = 0, y = 0, width = 0, length = 0;
};

inline std::vector<Result> readResults(IIPImage* image) {
  std::vector<Result> out;
  ComPtr<IIPResultList> list;
  EXPECT_EQ(image->get_Results(list.out()), S_OK);
  if (!list) return out;
  LONG count = -1;
  EXPECT_EQ(list->get_Count(&count), S_OK);
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<IIPResultItem> item;
    EXPECT_EQ(list->get_Item(i, item.out()), S_OK);
    if (!item) continue;
    Result r;
    BSTR name = nullptr;
    EXPECT_EQ(item->get_Name(&name), S_OK);
    r.name = win32::toUtf8(win32::wideView(name));
    SysFreeString(name);
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(item->get_Value(&v), S_OK);
    if (v.vt == VT_BSTR) {
      r.text = win32::toUtf8(win32::wideView(v.bstrVal));
    } else if (v.vt == VT_UNKNOWN && v.punkVal) {
      ComPtr<IIPBarcodeResult> bar;
      EXPECT_EQ(v.punkVal->QueryInterface(IID_IIPBarcodeResult, bar.outVoid()), S_OK);
      BSTR text = nullptr;
      EXPECT_EQ(bar->get_Text(&text), S_OK);
      r.text = win32::toUtf8(win32::wideView(text));
      SysFreeString(text);
      bar->get_Flags(&r.flags);
      bar->get_X(&r.x);
      bar->get_Y(&r.y);
      bar->get_Width(&r.width);
      bar->get_Length(&r.length);
    }
    VariantClear(&v);
    out.push_back(r);
  }
  return out;
}

// Runs the pipeline text on the page and answers the results (the output
// image into *output when asked for).
inline std::vector<Result> runText(const std::string& text, int32_t page, ComPtr<IIPImage>* output = nullptr) {
  ComPtr<IIPPipeline> pipeline(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
  ComPtr<IIPImageHolder> holder(create<IIPImageHolder>(CLSID_IPImageHolder, IID_IIPImageHolder));
  if (!pipeline || !holder) return {};
  EXPECT_EQ(load(pipeline.get(), text), S_OK) << text;
  EXPECT_EQ(holder->Attach(page), S_OK);
  ComPtr<IIPImage> input, out;
  EXPECT_EQ(holder->QueryInterface(IID_IIPImage, input.outVoid()), S_OK);
  EXPECT_EQ(pipeline->Run(input.get(), out.out()), S_OK);
  if (!out) return {};
  std::vector<Result> results = readResults(out.get());
  if (output) {
    out->AddRef();
    *output->out() = out.get();
  }
  return results;
}

}  // namespace ipetest
