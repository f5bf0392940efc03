// mirrorv: collects the whole image and hands its lines on last line first,
// so that the image is mirrored top to bottom (Orientation 7 becomes 1).
#include <algorithm>
#include <cstring>

#include "acceptance.h"
#include "linecodec.h"
#include "qorb/tagnames.h"

namespace {

constexpr int32_t kBlockBytes = 64000;
constexpr int32_t kLargeBlockBytes = 4194304;
constexpr int32_t kFirstCapacity = 5;
constexpr size_t kPiece = 32000;

// The same block at every level; the image's lines in the zone's.
struct MirrorPrivate {
  AcceptSlots slots;
  int32_t lineSize;
  int64_t total;          // bytes received
  int32_t blockSize;      // linesPerBlock x lineSize
  int32_t linesPerBlock;
  uint8_t** blocks;       // the block buffers
  int32_t capacity;       // of `blocks`
  int32_t full;           // full blocks
  int32_t fill;           // bytes in the current block
  uint8_t ready;
};

constexpr AcceptRow kRows[] = {
    {TAG_ORIENTATION, 7, 1, kNoSlot},
    {TAG_COMPRESSION, 1, 1, kSlotCompression},
    {TAG_BITSPERSAMPLE, 8, 8, kSlotBits},
    {TAG_BITSPERSAMPLE, 4, 4, kSlotBits},
    {TAG_BITSPERSAMPLE, 1, 1, kSlotBits},
    {TAG_SAMPLESPERPIXEL, 3, 3, kSlotSamples},
    {TAG_SAMPLESPERPIXEL, 1, 1, kSlotSamples},
};

struct Mirrorv : ZoneFilter<Mirrorv, MirrorPrivate> {
  static constexpr bool kBlockAtEveryLevel = true;
  static constexpr uint32_t kSetUpMessage = VYX_DRV_SDATA;
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0}, {TAG_IMAGELENGTH, kTypeLong, 3300, 0},
      {TAG_COMPRESSION, kTypeShort, 1, 0},  {TAG_BITSPERSAMPLE, kTypeLong, 8, 0},
      {TAG_SAMPLESPERPIXEL, kTypeLong, 1, 0},
  };

  // A level's block starts empty, with the slots of the enclosing level.
  static void levelStart(VyxInstanceStruct* inst) {
    auto* block = PrivateOf<MirrorPrivate>(inst);
    std::memset(block, 0, sizeof *block);
    if (inst->parent) block->slots = PrivateOf<MirrorPrivate>(inst->parent)->slots;
  }
  static void driverStart(VyxInstanceStruct* inst) { levelStart(inst); }
  static int32_t zoneStart(VyxInstanceStruct* inst, MirrorPrivate* zone) {
    if (!zone) return kPassOn;
    levelStart(inst);
    DeclareAll(inst, kZoneTags);
    return kPassOn;
  }
  static int32_t other(VyxInstanceStruct* inst, uint32_t code, uint32_t, intptr_t, intptr_t) {
    if (code == VYX_DRV_SSTACK || code == VYX_DRV_SPAGE) levelStart(inst);
    return kPassOn;
  }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return AcceptSet(inst, kRows, PrivateOf<MirrorPrivate>(inst)->slots, message, lParam1, lParam2, VyxLong(lParam2));
  }

  static bool ready(const MirrorPrivate* zone) { return zone->ready; }
  static int32_t setUp(VyxInstanceStruct* inst, MirrorPrivate* zone) {
    release(zone);
    zone->total = zone->full = zone->fill = 0;
    if (int32_t r = RefusedAtDataStart(inst, zone->slots, ReadLong(inst, TAG_SAMPLESPERPIXEL)); r < 0) return r;
    const int64_t bits = static_cast<int64_t>(ReadLong(inst, TAG_BITSPERSAMPLE)) * ReadLong(inst, TAG_SAMPLESPERPIXEL);
    const int32_t line = LineBytes(bits, ReadLong(inst, TAG_IMAGEWIDTH));
    zone->lineSize = line;
    // Whole lines a block: 64000 bytes, 4 MiB for longer lines, or one line.
    zone->linesPerBlock = line <= 0 ? 0 : line <= kBlockBytes ? kBlockBytes / line
                                       : line <= kLargeBlockBytes ? kLargeBlockBytes / line : 1;
    zone->blockSize = zone->linesPerBlock * line;
    zone->ready = 1;
    return 0;
  }

  // The current block, allocated when it is needed.
  static uint8_t* current(MirrorPrivate* zone) {
    if (zone->full == zone->capacity) {
      const int32_t capacity = zone->capacity ? 2 * zone->capacity : kFirstCapacity;
      auto* grown = static_cast<uint8_t**>(VyxdAlloc2(sizeof(uint8_t*) * static_cast<size_t>(capacity), 1));
      if (!grown) return nullptr;
      std::memset(grown, 0, sizeof(uint8_t*) * static_cast<size_t>(capacity));
      if (zone->blocks) {
        std::memcpy(grown, zone->blocks, sizeof(uint8_t*) * static_cast<size_t>(zone->capacity));
        VyxdFree2(zone->blocks);
      }
      zone->blocks = grown;
      zone->capacity = capacity;
    }
    uint8_t*& block = zone->blocks[zone->full];
    if (!block) block = static_cast<uint8_t*>(VyxdAlloc2(static_cast<size_t>(zone->blockSize), 0));
    return block;
  }

  static int32_t data(VyxInstanceStruct* inst, MirrorPrivate* zone, const uint8_t* bytes, size_t n) {
    if (zone->blockSize <= 0) return 0;  // no line to keep
    zone->total += static_cast<int64_t>(n);
    while (n > 0) {
      uint8_t* block = current(zone);
      if (!block) return Composed(inst, VYX_ERR_NOMEMORY);
      const size_t k = std::min(n, static_cast<size_t>(zone->blockSize - zone->fill));
      std::memcpy(block + zone->fill, bytes, k);
      zone->fill += static_cast<int32_t>(k);
      bytes += k;
      n -= k;
      if (zone->fill == zone->blockSize) {
        zone->full += 1;
        zone->fill = 0;
      }
    }
    return 0;
  }

  // The whole lines of the current block from its last to its first, then
  // each earlier block from its last line to its first; then ImageLength.
  static int32_t endZone(VyxInstanceStruct* inst, MirrorPrivate* zone) {
    const auto line = static_cast<size_t>(std::max(zone->lineSize, 0));
    for (int32_t b = zone->full; b >= 0 && line > 0; --b) {
      if (b >= zone->capacity || !zone->blocks[b]) continue;
      const int32_t lines = b == zone->full ? zone->fill / zone->lineSize : zone->linesPerBlock;
      for (int32_t l = lines - 1; l >= 0; --l)
        if (int32_t r = DeliverPieces(inst, zone->blocks[b] + static_cast<size_t>(l) * line, line, kPiece); r < 0) return r;
    }
    Announce(inst, TAG_IMAGELENGTH, Quotient(zone->total, zone->lineSize));
    return 0;
  }
  static void release(MirrorPrivate* zone) {
    for (int32_t b = 0; b < zone->capacity; ++b)
      if (zone->blocks[b]) VyxdFree2(zone->blocks[b]);
    if (zone->blocks) VyxdFree2(zone->blocks);
    zone->blocks = nullptr;
    zone->capacity = 0;
    zone->ready = 0;
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Mirrorv::Main(inst, code, message, lParam1, lParam2);
}
