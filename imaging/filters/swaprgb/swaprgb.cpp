// swaprgb: swaps the first and third byte of every 3-byte pixel, turning
// RGB into BGR and back (PhotometricInterpretation 2 and 120 exchanged).
// Bytes of a pixel that a message ends in the middle of wait for the next.
#include <utility>

#include "linecodec.h"
#include "qorb/tagnames.h"

namespace {

// Streams uncompressed pixel data through a zone-level block, exchanging two bytes per pixel in a
// private copy. Tag sets from upstream are recorded first, then setUp checks them, works out the
// line size and clears the counters. After that, data joins leftover bytes to each message and
// delivers the whole pixels. endZone turns the running byte total into the image length, so it
// depends on what setUp and data left in the block.
constexpr int32_t kBgr = 120;
constexpr size_t kPiece = 32767;

// The same block at every level; the zone's at the zone level.
struct SwapPrivate {
  int32_t compression;  // as last set from upstream
  int32_t photometric;
  int32_t lineSize;
  int32_t room;         // bytes of the work buffer
  int64_t total;        // bytes handed on
  uint8_t* work;
  uint8_t rest[2];      // bytes of an unfinished pixel
  uint8_t restCount;
  uint8_t ready;
};

struct Swaprgb : ZoneFilter<Swaprgb, SwapPrivate> {
  // tagSet fetches the block without looking at the level, so there has to be one wherever a tag
  // can arrive.
  static constexpr bool kBlockAtEveryLevel = true;
  static constexpr uint32_t kSetUpMessage = VYX_DRV_SDATA;
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},   {TAG_BITSPERSAMPLE, kTypeLong, 1, 0},
      {TAG_SAMPLESPERPIXEL, kTypeLong, 1, 0}, {TAG_PHOTOMETRICINTERPRETATION, kTypeLong, 2, 0},
      {TAG_COMPRESSION, kTypeShort, 1, 0},
  };

  static void driverStart(VyxInstanceStruct* inst) { std::memset(PrivateOf<SwapPrivate>(inst), 0, sizeof(SwapPrivate)); }
  static int32_t zoneStart(VyxInstanceStruct* inst, SwapPrivate* zone) {
    if (!zone) return kPassOn;
    std::memset(zone, 0, sizeof *zone);
    // Until upstream says otherwise: what the module announces.
    zone->compression = 1;
    zone->photometric = 2;
    DeclareAll(inst, kZoneTags);
    return kPassOn;
  }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code != VYX_TAG_SET_LONG || VyxHigh16(lParam1) != 0) return kPassOn;
    auto* block = PrivateOf<SwapPrivate>(inst);
    const int32_t value = VyxLong(lParam2);
    if (VyxLow16(lParam1) == TAG_COMPRESSION) block->compression = value;
    if (VyxLow16(lParam1) != TAG_PHOTOMETRICINTERPRETATION) return kPassOn;
    // Keeps the incoming value, not the rewritten one, because setUp judges what upstream really
    // sends. Any value besides 2 and 120 travels on unchanged here and is refused only in setUp.
    block->photometric = value;
    if (value == 2 || value == kBgr) return Rewrite(inst, message, lParam1, lParam2, value == 2 ? kBgr : 2);
    CallHook(inst, message, lParam1, lParam2);
    return kPassOn;
  }

  static bool ready(const SwapPrivate* zone) { return zone->ready; }
  static int32_t setUp(VyxInstanceStruct* inst, SwapPrivate* zone) {
    // Drops any earlier buffer and clears ready, which stays 0 if a check below refuses the zone.
    release(zone);
    zone->total = 0;
    zone->restCount = 0;
    if (zone->compression != 1) return Composed(inst, VYX_ERR_UNSUPPORTED);
    if (zone->photometric != 2 && zone->photometric != kBgr) return Composed(inst, VYX_ERR_PARAM);
    // Widened before multiplying, so the product of two 32-bit tags cannot overflow.
    const int64_t bits = static_cast<int64_t>(ReadLong(inst, TAG_BITSPERSAMPLE)) * ReadLong(inst, TAG_SAMPLESPERPIXEL);
    zone->lineSize = LineBytes(bits, ReadLong(inst, TAG_IMAGEWIDTH));
    zone->ready = 1;
    return 0;
  }
  static int32_t data(VyxInstanceStruct* inst, SwapPrivate* zone, const uint8_t* bytes, size_t n) {
    const size_t need = n + 5;
    if (!zone->work || static_cast<size_t>(zone->room) < need) {
      // Nothing in the old buffer is needed, since carried bytes live in rest; hence free and
      // allocate, without copying. On failure work is null and room 0, so the next message tries
      // again.
      if (zone->work) VyxdFree2(zone->work);
      zone->work = static_cast<uint8_t*>(VyxdAlloc2(need, 0));
      zone->room = zone->work ? static_cast<int32_t>(need) : 0;
      if (!zone->work) return Composed(inst, VYX_ERR_NOMEMORY);
    }
    const size_t have = zone->restCount + n;
    std::memcpy(zone->work, zone->rest, zone->restCount);
    // With n of 0 the pointer may be null, which memcpy does not allow even for no bytes.
    if (n > 0) std::memcpy(zone->work + zone->restCount, bytes, n);
    // With 50-byte messages, the first gives 48 whole bytes and carries 2; the second has 52,
    // delivers 51 and carries 1.
    const size_t whole = have - have % 3;
    for (size_t i = 0; i < whole; i += 3) std::swap(zone->work[i], zone->work[i + 2]);
    zone->restCount = static_cast<uint8_t>(have - whole);
    std::memcpy(zone->rest, zone->work + whole, zone->restCount);
    zone->total += static_cast<int64_t>(whole);
    return DeliverPieces(inst, zone->work, whole, kPiece);
  }
  static int32_t endZone(VyxInstanceStruct* inst, SwapPrivate* zone) {
    // For example, 621 bytes in lines of 69 make a length of 9.
    Announce(inst, TAG_IMAGELENGTH, Quotient(zone->total, zone->lineSize));
    return 0;
  }
  // Can be repeated, as the pointer is cleared; total and restCount are left for setUp to reset.
  static void release(SwapPrivate* zone) {
    if (zone->work) VyxdFree2(zone->work);
    zone->work = nullptr;
    zone->room = 0;
    zone->ready = 0;
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Swaprgb::Main(inst, code, message, lParam1, lParam2);
}
