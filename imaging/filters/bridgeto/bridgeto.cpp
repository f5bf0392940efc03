// bridgeto: copies the image stream that flows through it into a page of
// page memory (the zone's tags and data) while passing the stream on
// unchanged, and calls the opener's completion callback at the close. The
// opener owns the page: the module never frees it.
#include <cstring>

#include "filter.h"
#include "pagefilter.h"
#include "qorb/tagnames.h"

namespace {

// The private block, the same at every level: the target page (set at the
// driver level, copied down from the parent block) and 1 in a zone-level
// block, where the zone's tag sets go into the page.
struct BridgePrivate {
  int32_t page;
  int32_t active;
};
static_assert(sizeof(BridgePrivate) == 8);

// Page tags of the two YCbCrSubSampling values: the first, and any other.
constexpr int32_t kPageSubSamplingFirst = 4155;
constexpr int32_t kPageSubSamplingOther = 4156;

// The page tag a single-value set goes to.
int32_t pageTag(intptr_t lParam1) {
  const uint16_t tag = VyxLow16(lParam1);
  if (tag != TAG_YCBCRSUBSAMPLING) return tag;
  return VyxHigh16(lParam1) == 0 ? kPageSubSamplingFirst : kPageSubSamplingOther;
}

// A rational as page memory packs it: (q, 1) exact when the numerator is a
// multiple of the denominator with |q| <= 32767, else (n, d) as given; a
// denominator of 0 counts as 1.
int32_t packRational(const int32_t* pair) {
  const int64_t n = pair[0];
  const int64_t d = pair[1] == 0 ? 1 : pair[1];
  const int64_t q = n / d;
  if (n % d == 0 && q >= -32767 && q <= 32767) return VyxpRational(static_cast<int32_t>(q), 1, 1);
  return VyxpRational(static_cast<int32_t>(n), static_cast<int32_t>(d), 0);
}

// An array set stored in the page. Page memory keeps each tag's elements in
// the width it knows the tag by; elements that come in another width (bytes
// or shorts of a tag kept in 4 bytes, say) are widened or narrowed one by
// one, so that page memory never reads past the sender's array.
int32_t storeArray(int32_t page, uint32_t code, uint16_t tag, uint16_t count, const void* elements) {
  const int32_t given = code == VYX_TAG_SET_BYTE_ARRAY ? 1 : code == VYX_TAG_SET_SHORT_ARRAY ? 2 : 4;
  const int32_t kept = VyxpTagElementBytes(tag);
  if (given == kept || !elements) return VyxpPageSetArray(page, tag, count, elements);
  auto* copy = static_cast<uint8_t*>(VyxdAlloc(static_cast<size_t>(count) * static_cast<size_t>(kept) + 1, 0));
  if (!copy) return VYXP_ERR_MEMORY;
  const auto* in = static_cast<const uint8_t*>(elements);
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    std::memcpy(&v, in + i * static_cast<size_t>(given), static_cast<size_t>(given));  // little-endian
    std::memcpy(copy + i * static_cast<size_t>(kept), &v, static_cast<size_t>(kept));
  }
  const int32_t r = VyxpPageSetArray(page, tag, count, copy);
  VyxdFree(copy);
  return r;
}

// A tag set inside a zone: stored in the page, then passed on; a tag that
// page memory does not keep passes on too, any other failure ends it.
int32_t storeTag(VyxInstanceStruct* inst, const BridgePrivate& self, uint32_t code, intptr_t lParam1,
                 intptr_t lParam2) {
  int32_t r = 0;
  switch (code) {
    case VYX_TAG_SET_LONG:
      r = VyxpPageSet(self.page, pageTag(lParam1), VyxLong(lParam2));
      break;
    case VYX_TAG_SET_RATIONAL:
      if (!lParam2) return Composed(inst, VYX_ERR_PARAM);
      r = VyxpPageSet(self.page, pageTag(lParam1), packRational(reinterpret_cast<const int32_t*>(lParam2)));
      break;
    default:  // the array sets: tag, element count << 16
      r = storeArray(self.page, code, VyxLow16(lParam1), VyxHigh16(lParam1), reinterpret_cast<const void*>(lParam2));
      break;
  }
  if (r >= 0 || r == VYXP_ERR_TAG) return kPassOn;
  return PageError(inst, r);
}

// The close: the opener's completion callback, read back whole from the
// chain (the tags are address tags, read into pointer-sized cells).
void callDone(VyxInstanceStruct* inst) {
  intptr_t proc = 0, data = 0;
  inst->sendProc(inst->sendUser, VYX_TAG_GET_LONG, VyxTagParam(TAG_DONECALLBACK), reinterpret_cast<intptr_t>(&proc));
  inst->sendProc(inst->sendUser, VYX_TAG_GET_LONG, VyxTagParam(TAG_DONECALLBACKDATA),
                 reinterpret_cast<intptr_t>(&data));
  if (proc != 0) reinterpret_cast<VyxDoneProc>(proc)(data);
}

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  switch (code) {
    case VYX_DRV_EXTRADRIVER:
    case VYX_DRV_EXTRASTACK:
    case VYX_DRV_EXTRAPAGE:
    case VYX_DRV_EXTRAZONE:
      return sizeof(BridgePrivate);
    default:
      break;
  }
  if (!inst) return kPassOn;
  auto* self = PrivateOf<BridgePrivate>(inst);
  switch (code) {
    case VYX_DRV_SDRIVER:
      self->page = VyxLong(lParam2);
      self->active = 0;
      // Addresses: the store keeps their whole pointer-sized values.
      Declare(inst, TAG_DONECALLBACK, kTypeLong, VYX_TAG_ADDRESS);
      Announce(inst, TAG_DONECALLBACK, 0);
      Declare(inst, TAG_DONECALLBACKDATA, kTypeLong, VYX_TAG_ADDRESS);
      Announce(inst, TAG_DONECALLBACKDATA, 0);
      break;
    case VYX_DRV_SSTACK:
    case VYX_DRV_SPAGE:
    case VYX_DRV_SZONE:
      self->page = inst->parent ? PrivateOf<BridgePrivate>(inst->parent)->page : 0;
      self->active = code == VYX_DRV_SZONE ? 1 : 0;
      break;
    case VYX_TAG_SET_LONG:
    case VYX_TAG_SET_RATIONAL:
    case VYX_TAG_SET_LONG_ARRAY:
    case VYX_TAG_SET_SHORT_ARRAY:
    case VYX_TAG_SET_BYTE_ARRAY:
      if (self->active) return storeTag(inst, *self, code, lParam1, lParam2);
      break;
    case VYX_DRV_DATA: {
      // What follows gets the data first; its failure leaves the page as it is.
      if (inst->downstreamUser) {
        const int32_t r = inst->downstreamProc(inst->downstreamUser, message, lParam1, lParam2);
        if (r < 0) return r;
      }
      const int32_t r = VyxpPageAppend(self->page, reinterpret_cast<const void*>(lParam2), VyxLow16(lParam1));
      if (r < 0) return PageError(inst, r);
      break;
    }
    case VYX_DRV_EZONE: {
      const int32_t r = VyxpPageEnd(self->page);
      const int32_t passed = PassOn(inst, message, lParam1, lParam2);
      return r < 0 ? PageError(inst, r) : passed;
    }
    case VYX_DRV_EDRIVER:
      callDone(inst);
      PassOn(inst, message, lParam1, lParam2);
      return 0;
    default:
      break;
  }
  return kPassOn;
}
