// cliptoras: a source of raster lines from a device-independent bitmap: the
// clipboard's CF_DIB, or a DIB an application hands in, either as a packed
// block (tag 1796, a movable global handle) or as the addresses of its header
// and its bits (tags 1793 and 1794). The module reads the image when the
// stack asks whether a page follows (VYX_DRV_STACK) or at the data start,
// announces its tags and answers each data request with one line, top line
// first, handed downstream as well.
//
// A DIB that comes from the clipboard or in a packed block is checked before
// a byte of it is read: header size at least 40, one plane, width and height
// not 0, and header, palette (and bit-field masks) and rows within the
// block's size; any other block answers "Clipboard empty or format not
// supported". Supported: 1, 4, 8, 16 and 24 bits per pixel, BI_RGB or
// BI_BITFIELDS. 16-bit pixels are delivered as 24-bit red-green-blue lines
// (5-5-5 for BI_RGB, the three masks for BI_BITFIELDS) with the 24-bit tags.
#include <algorithm>
#include <cstring>

#include "linecodec.h"
#include "qorb/tagnames.h"
#include "win32/dib.h"
#include "win32/memory.h"
#include "win32/ui/clipboard.h"

namespace {

constexpr uint16_t kTagFormats = 1283;
constexpr uint16_t kTagSource = 1792;
constexpr uint16_t kTagHeader = 1793;
constexpr uint16_t kTagBits = 1794;
constexpr uint16_t kTagPacked = 1796;

constexpr int32_t kErrNoClipboardDib = -4701;
constexpr int32_t kErrClipboardBusy = -4702;
constexpr int32_t kErrNotSupported = -4705;
constexpr int32_t kErrZone = -4707;
// readImage's answer for a well-formed DIB of a format the module does not
// deliver.
constexpr int32_t kUnsupported = 1;

// The state of a chain, in movable global memory so that every level reaches
// it through the handle its private block holds.
struct ClipState {
  HGLOBAL image;           // the copied rows (S x |height| bytes), 0 when none is kept
  RGBQUAD palette[256];    // as in the DIB: blue, green, red, reserved
  BITMAPINFOHEADER header;  // as read
  int32_t rowBytes;        // R = ceil(width x bit count / 8)
  int32_t delivered;       // lines delivered
  int32_t paletteCount;    // 2, 16 or 256 for 1, 4 and 8 bits, else 0
  int32_t stride;          // S = R rounded up to 4
  int32_t height;          // |height|
  int32_t handedIn;        // an image is waiting: handed in or read for the stack
  uint32_t masks[3];       // red, green and blue masks of a 16-bit DIB
};

// The private block, the same at every level.
struct ClipBlock {
  HGLOBAL state;
};

// The state, locked for the length of one message.
class Locked {
 public:
  explicit Locked(VyxInstanceStruct* inst) : handle_(PrivateOf<ClipBlock>(inst)->state) {
    state_ = handle_ ? static_cast<ClipState*>(GlobalLock(handle_)) : nullptr;
  }
  ~Locked() {
    if (state_) GlobalUnlock(handle_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ClipState* operator->() const { return state_; }
  explicit operator bool() const { return state_ != nullptr; }
  ClipState* get() const { return state_; }

 private:
  HGLOBAL handle_;
  ClipState* state_;
};

bool supported(const BITMAPINFOHEADER& h) {
  const bool depth = h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8 || h.biBitCount == 16 || h.biBitCount == 24;
  return depth && (h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS);
}

int32_t paletteCountOf(int bits) { return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0; }

// The layout of a DIB: where its palette, masks and rows are, from its header.
struct DibLayout {
  int32_t rowBytes, stride, height, paletteCount;
  size_t palette;  // offset of the palette from the header
  size_t bits;     // offset of the rows from the header (packed DIBs)
  size_t rows;     // S x |height|
};

// False for a header no DIB can have (the sizes would not fit either).
bool layoutOf(const BITMAPINFOHEADER& h, DibLayout& out) {
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biHeight == INT32_MIN || h.biBitCount == 0 || h.biBitCount > 32)
    return false;
  const int64_t rowBytes = (int64_t{h.biWidth} * h.biBitCount + 7) / 8;
  const int64_t stride = (rowBytes + 3) & ~int64_t{3};
  if (stride > INT32_MAX) return false;
  out.rowBytes = static_cast<int32_t>(rowBytes);
  out.stride = static_cast<int32_t>(stride);
  out.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  out.paletteCount = paletteCountOf(h.biBitCount);
  out.palette = h.biSize;
  // A 40-byte header of a bit-field DIB is followed by its three masks.
  const size_t masks = h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0;
  out.bits = out.palette + 4 * static_cast<size_t>(out.paletteCount) + masks;
  out.rows = static_cast<size_t>(stride) * static_cast<size_t>(out.height);
  return true;
}

// True when a packed DIB (header, palette, masks, rows) lies within `size`
// bytes.
bool fitsBlock(const uint8_t* dib, size_t size, DibLayout& layout) {
  if (size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  if (!layoutOf(h, layout) || layout.bits > size) return false;
  return layout.rows <= size - layout.bits;
}

int32_t sendTag(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return inst->sendProc(inst->sendUser, message, lParam1, lParam2);
}

// A pointer-sized tag value read through the module's sendProc.
int32_t readAddress(VyxInstanceStruct* inst, uint16_t tag, intptr_t& value) {
  value = 0;
  return sendTag(inst, VYX_TAG_GET_LONG, VyxTagParam(tag), reinterpret_cast<intptr_t>(&value));
}

// Takes the header, palette and masks into the state.
void takeHeader(ClipState* s, const uint8_t* header, const DibLayout& layout) {
  std::memcpy(&s->header, header, sizeof s->header);
  s->rowBytes = layout.rowBytes;
  s->stride = layout.stride;
  s->height = layout.height;
  s->paletteCount = layout.paletteCount;
  s->delivered = 0;
  std::memset(s->palette, 0, sizeof s->palette);
  if (supported(s->header))
    std::memcpy(s->palette, header + layout.palette, 4 * static_cast<size_t>(layout.paletteCount));
  // 16 bits: the masks of a bit-field DIB, else 5-5-5.
  s->masks[0] = 0x7C00;
  s->masks[1] = 0x03E0;
  s->masks[2] = 0x001F;
  if (s->header.biBitCount == 16 && s->header.biCompression == BI_BITFIELDS)
    std::memcpy(s->masks, header + sizeof(BITMAPINFOHEADER), sizeof s->masks);
}

void releaseImage(ClipState* s) {
  if (s->image) GlobalFree(s->image);
  s->image = nullptr;
  s->handedIn = 0;
}

// Copies the rows into a new movable block kept in the state.
int32_t copyRows(VyxInstanceStruct* inst, ClipState* s, const uint8_t* rows, size_t size) {
  releaseImage(s);
  s->image = GlobalAlloc(GMEM_MOVEABLE, std::max<size_t>(size, 1));
  if (!s->image) return Composed(inst, VYX_ERR_NOMEMORY);
  std::memcpy(GlobalLock(s->image), rows, size);
  GlobalUnlock(s->image);
  return 0;
}

// The DIB at the addresses of 1793 and 1794, or the clipboard's CF_DIB: 0,
// kUnsupported (nothing kept) or an error.
int32_t readImage(VyxInstanceStruct* inst, ClipState* s) {
  intptr_t header = 0, bits = 0;
  if (readAddress(inst, kTagHeader, header) < 0 || readAddress(inst, kTagBits, bits) < 0)
    return Composed(inst, kErrNoClipboardDib);
  if (header && bits) {
    // Addresses an application handed in: only the header can be checked.
    const auto* h = reinterpret_cast<const uint8_t*>(header);
    BITMAPINFOHEADER copy;
    std::memcpy(&copy, h, sizeof copy);
    DibLayout layout;
    if (!layoutOf(copy, layout)) return Composed(inst, kErrNotSupported);
    takeHeader(s, h, layout);
    if (!supported(s->header)) return kUnsupported;
    return copyRows(inst, s, reinterpret_cast<const uint8_t*>(bits), layout.rows);
  }
  if (!OpenClipboard(nullptr)) return Composed(inst, kErrClipboardBusy);
  int32_t r = 0;
  HANDLE dib = GetClipboardData(CF_DIB);
  const auto* block = dib ? static_cast<const uint8_t*>(GlobalLock(dib)) : nullptr;
  DibLayout layout;
  if (!block) {
    r = Composed(inst, kErrNoClipboardDib);
  } else if (!fitsBlock(block, GlobalSize(dib), layout)) {
    r = Composed(inst, kErrNotSupported);
  } else {
    takeHeader(s, block, layout);
    r = supported(s->header) ? copyRows(inst, s, block + layout.bits, layout.rows) : kUnsupported;
  }
  if (block) GlobalUnlock(dib);
  CloseClipboard();
  return r;
}

// The dots per inch of a pixels-per-metre value, at least 1.
int32_t dotsPerInch(int32_t perMetre) {
  return static_cast<int32_t>(std::clamp<int64_t>((int64_t{perMetre} * 254 + 5000) / 10000, 1, INT32_MAX));
}

// A gray ramp rising from 0, or falling to 0 when the first entry's blue is
// not 0, in steps of 256 / count.
bool grayRamp(const ClipState* s) {
  const int32_t n = s->paletteCount;
  const bool rising = s->palette[0].rgbBlue == 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = (rising ? i : n - 1 - i) * (256 / n);
    const RGBQUAD& e = s->palette[i];
    if (e.rgbRed != v || e.rgbGreen != v || e.rgbBlue != v) return false;
  }
  return true;
}

// The colour map: all reds x 257, then all greens, then all blues. The array
// is the module's only while the set travels: it is freed when the set returns.
int32_t sendColorMap(VyxInstanceStruct* inst, const ClipState* s) {
  const int32_t n = s->paletteCount;
  if (sendTag(inst, VYX_TAG_SET_LENGTH, VyxTagParam(TAG_COLORMAP), 3 * n) < 0) return -1;
  auto* map = static_cast<uint16_t*>(VyxdAlloc(sizeof(uint16_t) * 3 * static_cast<size_t>(n), 1));
  if (!map) return -1;
  for (int32_t i = 0; i < n; ++i) {
    map[i] = static_cast<uint16_t>(s->palette[i].rgbRed * 257);
    map[n + i] = static_cast<uint16_t>(s->palette[i].rgbGreen * 257);
    map[2 * n + i] = static_cast<uint16_t>(s->palette[i].rgbBlue * 257);
  }
  const int32_t r = sendTag(inst, VYX_TAG_SET_SHORT_ARRAY, VyxTagParam(TAG_COLORMAP, static_cast<uint16_t>(3 * n)),
                            reinterpret_cast<intptr_t>(map));
  VyxdFree(map);
  return r;
}

// The image tags, each through sendProc; any failure answers -4502.
int32_t announceImage(VyxInstanceStruct* inst, const ClipState* s) {
  const int bits = s->header.biBitCount;
  auto set = [&](uint16_t tag, int32_t value) { return sendTag(inst, VYX_TAG_SET_LONG, VyxTagParam(tag), value) >= 0; };
  const int32_t photometric = s->palette[0].rgbBlue == 0 ? 1 : 0;
  bool ok = true;
  if (bits == 1) {
    ok = set(TAG_BITSPERSAMPLE, 1) && set(TAG_SAMPLESPERPIXEL, 1) && set(TAG_PHOTOMETRICINTERPRETATION, photometric);
  } else if (bits == 4 || bits == 8) {
    ok = set(TAG_BITSPERSAMPLE, bits) && set(TAG_SAMPLESPERPIXEL, 1);
    if (ok && grayRamp(s)) ok = set(TAG_PHOTOMETRICINTERPRETATION, photometric);
    else if (ok) ok = set(TAG_PHOTOMETRICINTERPRETATION, 3) && sendColorMap(inst, s) >= 0;
  } else {  // 16 bits are delivered as 24
    ok = set(TAG_BITSPERSAMPLE, 8) && set(TAG_SAMPLESPERPIXEL, 3) && set(TAG_PHOTOMETRICINTERPRETATION, 2);
  }
  int32_t x[2] = {dotsPerInch(s->header.biXPelsPerMeter), 1};
  int32_t y[2] = {dotsPerInch(s->header.biYPelsPerMeter), 1};
  ok = ok && set(TAG_COMPRESSION, 1) && set(TAG_PLANARCONFIGURATION, 1) &&
       sendTag(inst, VYX_TAG_SET_RATIONAL, VyxTagParam(TAG_XRESOLUTION), reinterpret_cast<intptr_t>(x)) >= 0 &&
       sendTag(inst, VYX_TAG_SET_RATIONAL, VyxTagParam(TAG_YRESOLUTION), reinterpret_cast<intptr_t>(y)) >= 0 &&
       set(TAG_XPOSITION, 1) && set(TAG_YPOSITION, 1) && set(TAG_IMAGELENGTH, s->height) &&
       set(TAG_IMAGEWIDTH, s->header.biWidth);
  return ok ? 0 : Composed(inst, VYX_ERR_BADTAG);
}

// Bytes of a delivered line: 16-bit pixels become three bytes.
int64_t lineBytes(const ClipState* s) {
  return s->header.biBitCount == 16 ? int64_t{s->header.biWidth} * 3 : s->rowBytes;
}

// One component of a 16-bit pixel under its mask, scaled to 0..255.
uint8_t component(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctz(mask);
  const uint32_t most = mask >> shift;
  return static_cast<uint8_t>((uint64_t{(pixel & mask) >> shift} * 255 + most / 2) / most);
}

// A stored row as it is delivered: red-green-blue for 16 and 24 bits.
void convertRow(const ClipState* s, const uint8_t* row, uint8_t* out) {
  const int32_t width = s->header.biWidth;
  if (s->header.biBitCount == 24) {
    for (int32_t x = 0; x < width; ++x) {
      out[3 * x] = row[3 * x + 2];
      out[3 * x + 1] = row[3 * x + 1];
      out[3 * x + 2] = row[3 * x];
    }
  } else if (s->header.biBitCount == 16) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t pixel = row[2 * x] | uint32_t{row[2 * x + 1]} << 8;
      for (int c = 0; c < 3; ++c) out[3 * x + c] = component(pixel, s->masks[c]);
    }
  } else {
    std::memcpy(out, row, static_cast<size_t>(s->rowBytes));
  }
}

// A data request: the next line into the caller's buffer and downstream.
int32_t pull(VyxInstanceStruct* inst, intptr_t lParam1, intptr_t lParam2) {
  Locked s(inst);
  if (!s) return Composed(inst, VYX_ERR_NOMEMORY);
  const uint32_t high = static_cast<uint32_t>(lParam1) & 0xFFFF0000u;
  if (!s->image || s->delivered >= s->height) {
    const int32_t end = Composed(inst, VYX_ERR_ENDZONE);
    if (high == 0 || !inst->downstreamUser) return end;
    const int32_t r = Deliver(inst, static_cast<intptr_t>(static_cast<int32_t>(high)), reinterpret_cast<void*>(lParam2));
    return r == 0 ? end : r;
  }
  const int64_t n = lineBytes(s.get());
  auto* buffer = reinterpret_cast<uint8_t*>(lParam2);
  if (!buffer || VyxLow16(lParam1) < n) {
    releaseImage(s.get());
    return Composed(inst, kErrZone);
  }
  const int32_t row = s->header.biHeight > 0 ? s->height - 1 - s->delivered : s->delivered;
  const auto* rows = static_cast<const uint8_t*>(GlobalLock(s->image));
  convertRow(s.get(), rows + static_cast<size_t>(row) * static_cast<size_t>(s->stride), buffer);
  GlobalUnlock(s->image);
  s->delivered += 1;
  return Deliver(inst, static_cast<intptr_t>(static_cast<int32_t>(high | static_cast<uint32_t>(n))), buffer);
}

// The image for the stack's question: 2 when one is waiting or could be read.
int32_t stackAnswer(VyxInstanceStruct* inst, int32_t* cell) {
  Locked s(inst);
  if (!s) return Composed(inst, VYX_ERR_NOMEMORY);
  int32_t answer = VYX_DRV_STACKPAGE, r = 0;
  if (!s->handedIn && !s->image) {
    r = readImage(inst, s.get());
    if (r == 0) s->handedIn = 1;
    if (r != 0) answer = VYX_DRV_STACKNOPAGE;
    if (r == kUnsupported) releaseImage(s.get());
  }
  if (cell) *cell = answer;
  return r < 0 ? r : kPassOn;
}

// The data start: the image waiting, or one read now, announced.
int32_t dataStart(VyxInstanceStruct* inst) {
  Locked s(inst);
  if (!s) return Composed(inst, VYX_ERR_NOMEMORY);
  if (!s->image) {
    const int32_t r = readImage(inst, s.get());
    if (r < 0) return r;
    if (r == kUnsupported) {
      releaseImage(s.get());
      return Composed(inst, kErrNotSupported);
    }
  }
  s->handedIn = 0;
  s->delivered = 0;
  return announceImage(inst, s.get());
}

// A packed DIB handed in: its header and bits addresses go out as 1793 and
// 1794 through sendProc, so that they pass through the module itself.
int32_t packedSet(VyxInstanceStruct* inst, HGLOBAL packed) {
  const auto* dib = static_cast<const uint8_t*>(GlobalLock(packed));
  if (!dib) return Composed(inst, kErrNotSupported);
  DibLayout layout;
  int32_t r = Composed(inst, kErrNotSupported);
  if (fitsBlock(dib, GlobalSize(packed), layout)) {
    r = sendTag(inst, VYX_TAG_SET_LONG, VyxTagParam(kTagHeader), reinterpret_cast<intptr_t>(dib));
    if (r >= 0)
      r = sendTag(inst, VYX_TAG_SET_LONG, VyxTagParam(kTagBits), reinterpret_cast<intptr_t>(dib + layout.bits));
  }
  GlobalUnlock(packed);
  return r;
}

// A header address handed in: the header read and the image's tags announced.
int32_t headerSet(VyxInstanceStruct* inst, const uint8_t* header) {
  Locked s(inst);
  if (!s) return Composed(inst, VYX_ERR_NOMEMORY);
  BITMAPINFOHEADER h;
  std::memcpy(&h, header, sizeof h);
  DibLayout layout;
  if (!layoutOf(h, layout) || !supported(h)) return Composed(inst, kErrNotSupported);
  releaseImage(s.get());
  takeHeader(s.get(), header, layout);
  s->handedIn = 1;
  return announceImage(inst, s.get());
}

struct Cliptoras : ZoneFilter<Cliptoras, ClipBlock> {
  static constexpr bool kBlockAtEveryLevel = true;
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;

  static int32_t driverStart(VyxInstanceStruct* inst) {
    auto* block = PrivateOf<ClipBlock>(inst);
    block->state = GlobalAlloc(GHND, sizeof(ClipState));
    if (!block->state) return Composed(inst, VYX_ERR_NOMEMORY);
    static constexpr TagValue kTags[] = {
        {TAG_IMAGEWIDTH, kTypeLong, 0, 0},      {TAG_IMAGELENGTH, kTypeLong, 0, 0},
        {TAG_BITSPERSAMPLE, kTypeShort, 0, 0},  {TAG_SAMPLESPERPIXEL, kTypeShort, 0, 0},
        {TAG_PHOTOMETRICINTERPRETATION, kTypeShort, 0, 0},    {TAG_PLANARCONFIGURATION, kTypeShort, 0, 0},
        {TAG_COMPRESSION, kTypeShort, 0, 0},    {TAG_XPOSITION, kTypeShort, 0, 0},
        {TAG_YPOSITION, kTypeShort, 0, 0},
    };
    DeclareAll(inst, kTags);
    int32_t one[2] = {1, 1};
    for (uint16_t tag : {TAG_XRESOLUTION, TAG_YRESOLUTION}) {
      Declare(inst, tag, kTypeRational);
      sendTag(inst, VYX_TAG_SET_RATIONAL, VyxTagParam(tag), reinterpret_cast<intptr_t>(one));
    }
    Declare(inst, TAG_COLORMAP, kTypeShort);
    // 262144 does not fit a SHORT: the formats word is declared LONG.
    Declare(inst, kTagFormats, kTypeLong);
    Announce(inst, kTagFormats, 262144);
    Declare(inst, kTagSource, kTypeLong);
    Announce(inst, kTagSource, 1);
    for (uint16_t tag : {kTagHeader, kTagBits, kTagPacked}) {
      Declare(inst, tag, kTypeLong, 1 | VYX_TAG_ADDRESS);
      Announce(inst, tag, 0);
    }
    for (uint16_t tag : {TAG_DONECALLBACK, TAG_DONECALLBACKDATA}) {
      Declare(inst, tag, kTypeLong, VYX_TAG_ADDRESS);
      Announce(inst, tag, 0);
    }
    return kPassOn;
  }
  static void zoneStart(VyxInstanceStruct* inst, ClipBlock* zone) {
    if (zone && inst->parent) zone->state = PrivateOf<ClipBlock>(inst->parent)->state;
  }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code != VYX_TAG_SET_LONG || lParam2 == 0) return kPassOn;
    const uint16_t tag = VyxLow16(lParam1);
    if (tag != kTagPacked && tag != kTagHeader) return kPassOn;
    // The value is recorded first, so that reads of it see the address.
    if (int32_t r = PassOn(inst, message, lParam1, lParam2); r < 0) return r;
    if (tag == kTagPacked) return packedSet(inst, reinterpret_cast<HGLOBAL>(lParam2));
    return headerSet(inst, reinterpret_cast<const uint8_t*>(lParam2));
  }
  static int32_t other(VyxInstanceStruct* inst, uint32_t code, uint32_t, intptr_t, intptr_t lParam2) {
    if (code == VYX_DRV_SSTACK || code == VYX_DRV_SPAGE) {
      if (inst->parent) PrivateOf<ClipBlock>(inst)->state = PrivateOf<ClipBlock>(inst->parent)->state;
      return kPassOn;
    }
    if (code == VYX_DRV_STACK) return stackAnswer(inst, reinterpret_cast<int32_t*>(lParam2));
    return kPassOn;
  }
  static int32_t setUp(VyxInstanceStruct* inst, ClipBlock*) { return dataStart(inst); }
  static bool ready(const ClipBlock*) { return true; }
  static int32_t rawData(VyxInstanceStruct* inst, ClipBlock*, intptr_t lParam1, intptr_t lParam2) {
    return pull(inst, lParam1, lParam2);
  }
  static void release(ClipBlock* zone) {
    if (!zone->state) return;
    auto* s = static_cast<ClipState*>(GlobalLock(zone->state));
    if (s) releaseImage(s);
    GlobalUnlock(zone->state);
  }
  // The state goes; then the driver-end callback, read back whole.
  static void driverEnd(VyxInstanceStruct* inst) {
    auto* block = PrivateOf<ClipBlock>(inst);
    if (block->state) {
      release(block);
      GlobalFree(block->state);
      block->state = nullptr;
    }
    intptr_t proc = 0, data = 0;
    readAddress(inst, TAG_DONECALLBACK, proc);
    readAddress(inst, TAG_DONECALLBACKDATA, data);
    if (proc != 0) reinterpret_cast<VyxDoneProc>(proc)(data);
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Cliptoras::Main(inst, code, message, lParam1, lParam2);
}
