// Images and results: the image holder over a caller's page, the output
// images that own their page, the source module of an image, and the result
// list with its items and bar-code results.
#include <cstring>
#include <new>

#include "engine.h"
#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "win32/utf.h"

namespace ipengine {
namespace {

constexpr uint16_t kResetAdjustments = 1894;
constexpr intptr_t kPrivateOptionKey = 0x3210;
constexpr intptr_t kPrivateOption = 0x8000;

// Tags that describe how a page's data is stored: an output page sets its
// own, so they are not copied from the input.
bool storageTag(int32_t tag) {
  switch (tag) {
    case TAG_IMAGEWIDTH:
    case TAG_IMAGELENGTH:
    case TAG_BITSPERSAMPLE:
    case TAG_COMPRESSION:
    case TAG_PHOTOMETRICINTERPRETATION:
    case TAG_FILLORDER:
    case TAG_STRIPOFFSETS:
    // The raster is already upright, so copying the orientation would turn the output a second
    // time.
    case TAG_ORIENTATION:
    case TAG_SAMPLESPERPIXEL:
    case TAG_ROWSPERSTRIP:
    case TAG_STRIPBYTECOUNTS:
    case TAG_PLANARCONFIGURATION:
    case TAG_T4OPTIONS:
    case TAG_T6OPTIONS:
    case TAG_PREDICTOR:
    // A palette page is read and stored as three-sample RGB, where its colour map would no longer
    // describe the pixels.
    case TAG_COLORMAP:
    case TAG_EXTRASAMPLES:
    case TAG_JPEGTABLES:
    case TAG_YCBCRSUBSAMPLING:
    case VYXP_TAG_REFCOUNT:
    case VYXP_TAG_HISTOGRAM:
      return true;
    default:
      return false;
  }
}

// Holds its own copy of the finding, so a caller can keep the result after the item, the list and
// the image are gone.
class BarcodeResult final : public Single<IIPBarcodeResult, &IID_IIPBarcodeResult> {
 public:
  explicit BarcodeResult(const Finding& f) : f_(f) {}
  HRESULT get_Text(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = SysAllocStringLen(f_.text.data(), static_cast<UINT>(f_.text.size()));
    // The length is passed explicitly, so an empty text still gives a non-null BSTR; null means
    // that the allocation failed. The caller frees the string.
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_Flags(LONG* v) override { return answer(v, f_.flags); }
  HRESULT get_X(LONG* v) override { return answer(v, f_.x); }
  HRESULT get_Y(LONG* v) override { return answer(v, f_.y); }
  HRESULT get_Width(LONG* v) override { return answer(v, f_.width); }
  HRESULT get_Length(LONG* v) override { return answer(v, f_.length); }

 private:
  static HRESULT answer(LONG* out, LONG value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  Finding f_;
};

// A named value; owns its VARIANT.
struct Item {
  std::u16string name;
  VARIANT value;
};

// A copy of one list entry, independent of the image: VariantCopy duplicates a string and adds a
// reference to an object.
class ResultItem final : public Single<IIPResultItem, &IID_IIPResultItem> {
 public:
  explicit ResultItem(const Item& item) : name_(item.name) {
    // VariantCopy clears its destination first, so the destination must hold a valid VARIANT
    // before the call.
    VariantInit(&value_);
    VariantCopy(&value_, &item.value);
  }
  ~ResultItem() { VariantClear(&value_); }
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_Value(VARIANT* value) override {
    if (!value) return E_POINTER;
    // The caller's VARIANT is treated as uninitialised: anything it held is overwritten, not
    // released.
    VariantInit(value);
    return VariantCopy(value, &value_);
  }

 private:
  std::u16string name_;
  VARIANT value_;
};

}  // namespace

// An image over a page: the holder's (not owned) or a run's output (owned).
class PageImage : public IIPImage {
 public:
  // Virtual because Release deletes through PageImage, while the object is an ImageHolder or an
  // OutputImage. Clearing the items releases the bar-code results and frees the strings; a page
  // that was only attached is left to its owner.
  virtual ~PageImage() {
    for (Item& item : items_) VariantClear(&item.value);
    if (owned_ && page_) VyxpPageFree(page_);
  }
  ULONG AddRef() override { return refs_.add(); }
  ULONG Release() override {
    // The count is kept in a local because the members are gone once the object has deleted
    // itself.
    const ULONG left = refs_.release();
    if (left == 0) delete this;
    return left;
  }
  // Starts a BRIDGEFROM module on the page, sets it up and hands it over still open; this image
  // keeps no copy, so closing it falls to the caller. The answer is cleared first, so every
  // failure after the null check leaves an empty module.
  HRESULT get_Source(VyxModuleStruct* module) override {
    if (!module) return E_POINTER;
    *module = {};
    if (HRESULT hr = testFailure(TestCall::Source); FAILED(hr)) return hr;
    // A holder has page 0 until Attach succeeds.
    if (page_ == 0) return E_UNEXPECTED;
    VyxModuleStruct bridge{};
    if (VyxdLoadModule(nullptr, "BRIDGEFROM", &bridge, 0) < 0) return E_FAIL;
    int32_t r = VyxdStartModule(&bridge, 0, page_);
    // The first failure sticks in r: once the start or a message has failed, the later messages
    // are not sent, and the single check below covers them all.
    auto send = [&](uint32_t message, intptr_t a, intptr_t b) {
      if (r >= 0) r = bridge.entry(bridge.value, message, a, b);
    };
    send(VYX_TAG_SET_LONG, VyxTagParam(kResetAdjustments), 0);
    // Compression 1 is the TIFF value for uncompressed data.
    send(VYX_TAG_SET_LONG, VyxTagParam(TAG_COMPRESSION), 1);
    send(VYX_DRV_SET_PRIVATE, kPrivateOptionKey, kPrivateOption);
    // The module was loaded even when its start failed, so it has to be closed on this path.
    if (r < 0) {
      VyxdCloseModule(&bridge);
      return E_FAIL;
    }
    *module = bridge;
    return S_OK;
  }
  HRESULT get_Results(IIPResultList** results) override;

  int32_t page() const { return page_; }

 protected:
  // The list answered to callers reads the items while this image lives.
  friend HRESULT ipengine::makeOutputImage(int32_t, const Raster&, const std::vector<Finding>&,
                                            const std::vector<TestItem>*, IIPImage**);
  RefCount refs_;
  int32_t page_ = 0;
  bool owned_ = false;
  std::vector<Item> items_;
};

namespace {

// The results of an image: the list keeps the image, whose items it reads.
class ResultList final : public Single<IIPResultList, &IID_IIPResultList> {
 public:
  // The items are held by reference, not copied. The added reference on the image keeps them valid
  // even when the caller releases the image before the list.
  ResultList(PageImage* image, const std::vector<Item>& items) : image_(image), items_(items) { image_->AddRef(); }
  ~ResultList() { image_->Release(); }
  HRESULT get_Item(LONG index, IIPResultItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (HRESULT hr = testFailure(TestCall::Item); FAILED(hr)) return hr;
    // Indexes count from 1: with three items, 1 answers items_[0], 3 answers items_[2], and 0 or 4
    // is refused. Each successful call makes a new item whose one reference belongs to the caller.
    if (index < 1 || static_cast<size_t>(index) > items_.size()) return E_INVALIDARG;
    *item = new ResultItem(items_[static_cast<size_t>(index - 1)]);
    return S_OK;
  }
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }

 private:
  PageImage* image_;
  const std::vector<Item>& items_;
};

// Both bases bring in IUnknown, so AddRef and Release are overridden once here and lead to the one
// count in PageImage, whichever interface the caller uses.
class ImageHolder final : public IIPImageHolder, public PageImage {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered through the same base each time, as COM compares objects by that
    // pointer.
    if (riid == IID_IUnknown || riid == IID_IIPImageHolder) *out = static_cast<IIPImageHolder*>(this);
    else if (riid == IID_IIPImage) *out = static_cast<IIPImage*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return PageImage::AddRef(); }
  ULONG Release() override { return PageImage::Release(); }
  HRESULT Attach(LONG page) override {
    if (HRESULT hr = testFailure(TestCall::Attach); FAILED(hr)) return hr;
    int32_t width = 0;
    // The width is read only as a test of the page. page_ changes after it passes, so a failed
    // Attach keeps the earlier page.
    if (VyxpPageGet(page, TAG_IMAGEWIDTH, &width) < 0) return E_INVALIDARG;  // not a page, or one without a format
    // owned_ stays false: the caller must keep the page alive as long as the holder or anything
    // reading through it is in use.
    page_ = page;
    return S_OK;
  }
};

// Made only by makeOutputImage. It does not answer to IIPImageHolder, so callers cannot attach
// another page to it.
class OutputImage final : public PageImage {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IIPImage) return E_NOINTERFACE;
    *out = static_cast<IIPImage*>(this);
    AddRef();
    return S_OK;
  }
};

// Copies the input's tags other than its storage to the output page; the
// resolutions change places when the upright page turns the stored one.
int32_t copyTags(int32_t from, int32_t to, bool turned) {
  std::vector<uint8_t> buffer;
  // The walk starts from tag 0 and ends at the first result that is not positive. Tags that are
  // empty or cannot be read are skipped; only a failed write stops the copy.
  for (int32_t tag = VyxpPageNextTag(from, 0); tag > 0; tag = VyxpPageNextTag(from, tag)) {
    if (storageTag(tag)) continue;
    const int32_t count = VyxpPageCount(from, tag);
    if (count <= 0) continue;
    // Four bytes are set aside for each value of the tag.
    buffer.resize(static_cast<size_t>(count) * 4);
    if (VyxpPageGetArray(from, tag, count, buffer.data()) < 0) continue;
    int32_t target = tag;
    if (turned && (tag == TAG_XRESOLUTION || tag == TAG_YRESOLUTION))
      target = tag == TAG_XRESOLUTION ? TAG_YRESOLUTION : TAG_XRESOLUTION;
    if (int32_t r = VyxpPageSetArray(to, target, count, buffer.data()); r < 0) return r;
  }
  return 0;
}

// Whether the page's orientation turns it a quarter: its upright width is
// its stored length.
bool turnedPage(int32_t page) {
  int32_t orientation = 1;
  VyxpPageGet(page, TAG_ORIENTATION, &orientation);
  return orientation >= 1 && orientation <= 8 && orientation % 2 == 0;
}

// A resolution tag in dots per inch (296 = 3: the page counts in
// centimetres); a page without one counts as kDefaultDpi.
constexpr double kDefaultDpi = 300;

// The tag packs numerator and denominator into one number. For example, 118/1 with unit 3 gives
// 118 * 2.54 = 299.72 dpi; with unit 2 it stays 118. A zero denominator counts as 1, and a
// numerator of zero or less gives the default, so the result is always positive.
double resolutionOf(int32_t page, int32_t tag) {
  int32_t packed = 0, unit = 2;
  if (VyxpPageGet(page, tag, &packed) < 0) return kDefaultDpi;
  VyxpPageGet(page, TAG_RESOLUTIONUNIT, &unit);
  const double d = VyxpRationalDenominator(packed), n = VyxpRationalNumerator(packed);
  if (n <= 0) return kDefaultDpi;
  const double dpi = n / (d > 0 ? d : 1);
  return unit == 3 ? dpi * 2.54 : dpi;
}

// Stores the raster into the new page `to` with its format tags.
int32_t storeRaster(const Raster& raster, int32_t to) {
  int32_t bits = 8, samples = 1, photometric = 1;
  if (raster.format == kFormatBilevel) {
    bits = 1;
    photometric = 0;  // the raster's set bits are black
  } else if (raster.format == kFormatColour) {
    samples = 3;
    photometric = 2;
  }
  const int32_t tags[][2] = {{TAG_IMAGEWIDTH, raster.width},
                             {TAG_IMAGELENGTH, raster.height},
                             {TAG_BITSPERSAMPLE, bits},
                             {TAG_SAMPLESPERPIXEL, samples},
                             {TAG_PHOTOMETRICINTERPRETATION, photometric},
                             {TAG_COMPRESSION, 1},
                             {TAG_PLANARCONFIGURATION, 1}};
  int32_t r = 0;
  for (const auto& t : tags)
    if (r >= 0) r = VyxpPageSet(to, t[0], t[1]);
  // Bits per sample holds one value for each sample, so a colour page replaces the single 8 with
  // three.
  if (r >= 0 && samples == 3) {
    const uint16_t eight[3] = {8, 8, 8};
    r = VyxpPageSetArray(to, TAG_BITSPERSAMPLE, 3, eight);
  }
  // A raster of height 0 has no data to store, but the page is still ended.
  if (r >= 0 && !raster.data.empty())
    r = VyxpPageStoreHuge(to, raster.data.data(), static_cast<uint32_t>(raster.data.size()));
  if (r >= 0) r = VyxpPageEnd(to);
  return r;
}

// Appends one result: a bar code as an object, a patch code as plain text.
void addFinding(std::vector<Item>& items, const Finding& f) {
  Item item;
  VariantInit(&item.value);
  if (f.barcode) {
    item.name = u"Barcode";
    item.value.vt = VT_UNKNOWN;
    // A new object starts with one reference, which passes to the VARIANT; clearing the item
    // releases it.
    item.value.punkVal = new BarcodeResult(f);
  } else {
    item.name = u"Patchcode";
    item.value.vt = VT_BSTR;
    item.value.bstrVal = SysAllocStringLen(f.text.data(), static_cast<UINT>(f.text.size()));
  }
  items.push_back(std::move(item));
}

}  // namespace

// Each call makes a new list over the same items. Only makeOutputImage fills them, so a holder's
// list is empty.
HRESULT PageImage::get_Results(IIPResultList** results) {
  if (!results) return E_POINTER;
  *results = nullptr;
  if (HRESULT hr = testFailure(TestCall::Results); FAILED(hr)) return hr;
  *results = new ResultList(this, items_);
  return S_OK;
}

// Null for an image that some other module implements; pageOf does not check for null, so callers
// must test this result first.
PageImage* pageImageOf(IIPImage* image) { return dynamic_cast<PageImage*>(image); }
int32_t pageOf(PageImage* image) { return image->page(); }

uint32_t formatOf(int32_t page) {
  int32_t samples = 1, bits = 1, photometric = 0;
  VyxpPageGet(page, TAG_SAMPLESPERPIXEL, &samples);
  VyxpPageGet(page, TAG_BITSPERSAMPLE, &bits);
  VyxpPageGet(page, TAG_PHOTOMETRICINTERPRETATION, &photometric);
  // Tested before the bit depth, so that a one-bit palette page counts as colour and not as
  // bilevel.
  if (samples == 1 && photometric == 3) return kFormatColour;
  if (samples == 1 && bits == 1) return kFormatBilevel;
  if (samples == 1) return kFormatGray;
  return kFormatColour;
}

HRESULT readRaster(int32_t page, Raster& out) {
  int32_t width = 0, length = 0, photometric = 0;
  if (VyxpPageGet(page, TAG_IMAGEWIDTH, &width) < 0 || VyxpPageGet(page, TAG_IMAGELENGTH, &length) < 0)
    return E_INVALIDARG;
  VyxpPageGet(page, TAG_PHOTOMETRICINTERPRETATION, &photometric);
  const bool turned = turnedPage(page);
  if (turned) std::swap(width, length);
  // The product is taken in 64 bits so that it cannot overflow before it meets the limit of 2^31
  // pixels. A height of 0 is accepted, a width of 0 is not.
  if (width <= 0 || length < 0 || int64_t{width} * length > (int64_t{1} << 31)) return E_INVALIDARG;
  out.format = formatOf(page);
  out.width = width;
  out.height = length;
  // The raster's axes are the upright ones, so a turned page reads its horizontal resolution from
  // the stored vertical tag.
  out.dpiX = resolutionOf(page, turned ? TAG_YRESOLUTION : TAG_XRESOLUTION);
  out.dpiY = resolutionOf(page, turned ? TAG_XRESOLUTION : TAG_YRESOLUTION);
  // Lines are packed without alignment: a width of 10 takes 2 bytes in bilevel, 10 in gray and 30
  // in colour.
  out.lineBytes = out.format == kFormatBilevel ? (width + 7) / 8 : out.format == kFormatGray ? width : 3 * width;
  out.data.assign(static_cast<size_t>(out.lineBytes) * static_cast<size_t>(length), 0);
  if (length == 0) return S_OK;
  const RECT all{0, 0, width, length};
  int32_t r = 0;
  if (out.format == kFormatBilevel) {
    r = VyxpRenderBilevel(0, page, 0, 0x8000, &all, out.data.data(), out.lineBytes);
    if (photometric == 1) {  // set bits are white: turn them over, keeping the padding bits clear
      const int32_t rest = width % 8;
      for (int32_t y = 0; y < length; ++y) {
        uint8_t* line = out.line(y);
        for (int32_t i = 0; i < out.lineBytes; ++i) line[i] = static_cast<uint8_t>(~line[i]);
        // With a width of 10, rest is 2 and 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0 keeps the
        // two real pixels. Without the mask the inverted padding would read as black.
        if (rest) line[out.lineBytes - 1] &= static_cast<uint8_t>(0xFF00 >> rest);
      }
    }
  } else {
    r = VyxpRender(page, 0, 0x8000, &all, out.data.data(), out.lineBytes, 0,
                   out.format == kFormatGray ? 0x7000000 : 0x7300000);
  }
  return r < 0 ? E_INVALIDARG : S_OK;
}

HRESULT makeOutputImage(int32_t input, const Raster& raster, const std::vector<Finding>& findings,
                        const std::vector<TestItem>* answers, IIPImage** out) {
  *out = nullptr;
  int32_t page = 0;
  if (VyxpPageNew(&page) < 0) return E_OUTOFMEMORY;
  auto* image = new OutputImage;
  image->page_ = page;
  // Set before anything can fail, so that the Release on the error path also frees the new page.
  image->owned_ = true;
  // The tags go first and the raster last, because storing it ends the page.
  if (copyTags(input, page, turnedPage(input)) < 0 || storeRaster(raster, page) < 0) {
    image->Release();
    return E_FAIL;
  }
  // Given answers replace the findings altogether, even when the list is empty.
  if (answers) {
    for (const TestItem& a : *answers) {
      Item item{a.name, {}};
      // Each answer is copied, so the image's items do not depend on the test settings afterwards.
      VariantInit(&item.value);
      VariantCopy(&item.value, &a.value);
      image->items_.push_back(std::move(item));
    }
  } else {
    for (const Finding& f : findings) addFinding(image->items_, f);
  }
  *out = image;
  return S_OK;
}

// For an interface the holder does not support, answerNew's Release drops the only reference and
// the new holder is deleted.
HRESULT createImageHolder(REFIID riid, void** out) { return answerNew<ImageHolder>(riid, out); }

}  // namespace ipengine
