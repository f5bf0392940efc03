// storepage: keeps one image of a chain in memory while it passes through,
// then plays windows of it back. The first zone's data go downstream
// unchanged (planar colour data interleaved) and are stored in blocks of at
// most 16 KiB, whole lines each; its zone end switches the chain to playback,
// and every later zone is served from the store, cut to the window that
// XPosition, YPosition, ImageWidth and ImageLength give at its data start.
//
// The store belongs to the chain: it lives in the driver-level block (lower
// levels reach it through `parent`), and the tags are declared at each
// chain's driver start in that chain's tag store, so that two chains in one
// process (on two threads, say) store and play back independently.
//
// Blocks and the block table come from the runtime allocator's first pair
// (flags 1). A block holds at least one line, so that a line longer than
// 16 KiB (a wide colour page) is stored in a block of its own.
#include <algorithm>
#include <cstring>

#include "linecodec.h"
#include "qorb/tagnames.h"

namespace {

constexpr int32_t kBlockBytes = 16384;
// A DATA message carries at most this many bytes.
constexpr size_t kMessageMax = 65535;

struct Store {
  uint8_t** table;          // block pointers
  uint32_t capacity;        // entries of the table
  uint32_t count;           // blocks allocated
  int32_t index;            // current block, -1 before the first
  int32_t freeBytes;        // bytes still free in the current block
  int32_t playback;         // 0 while storing, 1 once the stored zone ended
  int32_t planarTag;        // PlanarConfiguration as last set (1 or 2)
  // The stored image.
  int32_t length;           // ImageLength; the lines stored once storing ended
  int32_t samples;
  int32_t bits;
  int32_t compression;
  int32_t lineLength;       // bytes of a stored line
  int32_t linesPerBlock;    // 0 when no line can be stored
  int32_t blockSize;
  // Planar input: plane counter (samples for planar input, else 1) and the
  // bytes of the current plane still to come.
  int32_t planes;
  int32_t planar;
  int64_t planeBytes;
  int64_t planeLeft;
  // Playback.
  int32_t playLength;       // bytes of a played line
  int32_t offset;           // bytes skipped at the start of each stored line
  int32_t line;             // stored line being played
  int32_t lineDone;         // bytes of it delivered (the rest is the leftover)
  int32_t linesLeft;        // lines still to play
};

// The zone block: whether this zone's data start was seen.
struct StoreZone {
  int32_t ready;
};

Store* storeOf(VyxInstanceStruct* inst) {
  VyxInstanceStruct* driver = DriverRecord(inst);
  return driver ? PrivateOf<Store>(driver) : nullptr;
}

void freeStore(Store* s) {
  for (uint32_t i = 0; i < s->count; ++i) VyxdFree(s->table[i]);
  if (s->table) VyxdFree(s->table);
  s->table = nullptr;
  s->capacity = s->count = 0;
  s->index = -1;
  s->freeBytes = 0;
  s->playback = 0;
}

// Bytes of a line of `width` pixels: whole bytes with Compression 1, else
// padded to a multiple of 2 bytes.
int32_t lineBytes(const Store* s, int64_t width) {
  const int32_t n = LineBytes(static_cast<int64_t>(s->samples) * s->bits, width);
  return s->compression == 1 ? n : (n + 1) & ~1;
}

int32_t sendDown(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, const void* buffer) {
  if (!inst->downstreamUser) return 0;
  return inst->downstreamProc(inst->downstreamUser, message, lParam1, reinterpret_cast<intptr_t>(buffer));
}

// Storing set-up at the data start: the geometry of the incoming image.
void startStoring(VyxInstanceStruct* inst, Store* s) {
  freeStore(s);
  const int32_t width = ReadLong(inst, TAG_IMAGEWIDTH);
  s->length = ReadLong(inst, TAG_IMAGELENGTH);
  s->samples = ReadLong(inst, TAG_SAMPLESPERPIXEL);
  s->bits = ReadLong(inst, TAG_BITSPERSAMPLE);
  s->compression = ReadLong(inst, TAG_COMPRESSION);
  if (s->bits == 1 && s->samples == 4) s->planarTag = 1;
  s->lineLength = lineBytes(s, width);
  s->linesPerBlock = s->lineLength > 0 ? std::max(1, kBlockBytes / s->lineLength) : 0;
  s->blockSize = s->lineLength * s->linesPerBlock;
  s->planar = s->planarTag == 2 && s->samples > 1;
  const int64_t image = static_cast<int64_t>(s->lineLength) * std::max(0, s->length);
  s->planes = s->planar ? s->samples : 1;
  s->planeBytes = s->planar ? image / s->samples : image;
  s->planeLeft = s->planeBytes;
}

// Makes room for block `at` in the table and allocates it.
bool addBlock(Store* s, uint32_t at) {
  if (at >= s->capacity) {
    const int64_t needed = s->length > 0 ? (static_cast<int64_t>(s->length) + s->linesPerBlock - 1) / s->linesPerBlock : 0;
    const uint32_t capacity = at < needed ? static_cast<uint32_t>(needed) : at + 32;
    auto** table = static_cast<uint8_t**>(VyxdAlloc(capacity * sizeof(uint8_t*), 1));
    if (!table) return false;
    if (s->count) std::memcpy(table, s->table, s->count * sizeof(uint8_t*));
    if (s->table) VyxdFree(s->table);
    s->table = table;
    s->capacity = capacity;
  }
  auto* block = static_cast<uint8_t*>(VyxdAlloc(static_cast<size_t>(s->blockSize), 1));
  if (!block) return false;
  s->table[at] = block;
  s->count = at + 1;
  return true;
}

// Interleaves k bytes of the current plane into the block area (sample
// `samples - planes` of each pixel) and hands the area downstream.
int32_t storePlanar(VyxInstanceStruct* inst, Store* s, uint8_t* area, const uint8_t* bytes, size_t k) {
  const auto n = static_cast<size_t>(s->samples) * k;
  if (s->planes == s->samples) std::memset(area, 0, n);
  const auto at = static_cast<size_t>(s->samples - s->planes);
  for (size_t i = 0; i < k; ++i) area[static_cast<size_t>(s->samples) * i + at] = bytes[i];
  if (int32_t r = sendDown(inst, VYX_DRV_DATA, static_cast<intptr_t>(n), area); r < 0) return r;
  s->freeBytes -= static_cast<int32_t>(n);
  s->planeLeft -= static_cast<int64_t>(k);
  if (s->planeLeft > 0) return 0;
  // The plane is complete: the next one starts again at the first block.
  s->planeLeft = s->planeBytes;
  if (--s->planes == 0) return 0;
  s->index = -1;
  s->freeBytes = 0;
  return sendDown(inst, VYX_DRV_SDATA, 0, nullptr);
}

int32_t store(VyxInstanceStruct* inst, Store* s, intptr_t lParam1, const uint8_t* message, size_t c) {
  const uint8_t* bytes = message;
  size_t left = c;
  while (left > 0 && s->linesPerBlock > 0 && s->planes > 0) {
    if (s->freeBytes <= 0) {
      const auto next = static_cast<uint32_t>(s->index + 1);
      if (next >= s->count && !addBlock(s, next)) return Composed(inst, VYX_ERR_NOMEMORY);
      s->index = static_cast<int32_t>(next);
      s->freeBytes = s->blockSize;
    }
    uint8_t* area = s->table[s->index] + (s->blockSize - s->freeBytes);
    if (!s->planar) {
      const size_t n = std::min(left, static_cast<size_t>(s->freeBytes));
      std::memcpy(area, bytes, n);
      s->freeBytes -= static_cast<int32_t>(n);
      bytes += n;
      left -= n;
      continue;
    }
    const auto samples = static_cast<size_t>(s->samples);
    const size_t k = std::min({left, static_cast<size_t>(s->freeBytes) / samples, kMessageMax / samples,
                               static_cast<size_t>(s->planeLeft)});
    if (k == 0) {  // less than a pixel left in the block
      s->freeBytes = 0;
      continue;
    }
    if (int32_t r = storePlanar(inst, s, area, bytes, k); r < 0) return r;
    bytes += k;
    left -= k;
  }
  if (!s->planar) {
    if (int32_t r = Deliver(inst, lParam1, message); r < 0) return r;
  }
  return static_cast<int32_t>(c);
}

// Lines stored: the used part of the current block, plus the full blocks.
int32_t linesStored(const Store* s) {
  if (s->index < 0 || s->lineLength <= 0) return 0;
  const int64_t used = (s->blockSize - s->freeBytes) / s->lineLength;
  return static_cast<int32_t>(used + static_cast<int64_t>(s->linesPerBlock) * s->index);
}

// Playback set-up: the window, kept inside the stored image.
void startPlayback(VyxInstanceStruct* inst, Store* s) {
  s->linesLeft = 0;
  s->lineDone = 0;
  const int32_t y = ReadLong(inst, TAG_YPOSITION);
  if (s->linesPerBlock == 0) return;
  const int32_t width = ReadLong(inst, TAG_IMAGEWIDTH);
  const int32_t x = ReadLong(inst, TAG_XPOSITION);
  const int32_t lines = ReadLong(inst, TAG_IMAGELENGTH);
  s->line = std::max(0, y);
  const int64_t skip = static_cast<int64_t>(std::max(0, x)) * s->samples * s->bits / 8;
  s->offset = static_cast<int32_t>(std::min<int64_t>(skip, s->lineLength));
  s->playLength = std::min(lineBytes(s, width), s->lineLength - s->offset);
  if (s->playLength <= 0) return;
  s->linesLeft = std::clamp(lines, 0, std::max(0, s->length - s->line));
}

// Playback into the caller's buffer of c bytes, handed downstream.
int32_t play(VyxInstanceStruct* inst, Store* s, size_t c, uint8_t* buffer) {
  if (s->linesLeft <= 0) return Composed(inst, VYX_ERR_ENDZONE);
  if (!buffer) return Composed(inst, VYX_ERR_PARAM);
  // Whole stored lines' worth of the buffer; a buffer smaller than one line
  // is used whole, so that every request delivers something.
  size_t usable = c - c % static_cast<size_t>(s->lineLength);
  if (usable == 0) usable = c;
  size_t out = 0;
  while (out < usable && s->linesLeft > 0) {
    const uint8_t* from = s->table[s->line / s->linesPerBlock] +
                          static_cast<size_t>(s->line % s->linesPerBlock) * static_cast<size_t>(s->lineLength) +
                          static_cast<size_t>(s->offset + s->lineDone);
    const size_t n = std::min(static_cast<size_t>(s->playLength - s->lineDone), usable - out);
    std::memcpy(buffer + out, from, n);
    out += n;
    s->lineDone += static_cast<int32_t>(n);
    if (s->lineDone == s->playLength) {
      s->lineDone = 0;
      ++s->line;
      --s->linesLeft;
    }
  }
  if (int32_t r = Deliver(inst, static_cast<intptr_t>(out), buffer); r < 0) return r;
  return static_cast<int32_t>(out);
}

struct Storepage : ZoneFilter<Storepage, StoreZone, Store> {
  static constexpr uint32_t kSetUpMessage = VYX_DRV_SDATA;
  static constexpr bool kEndsData = true;

  static int32_t driverStart(VyxInstanceStruct* inst) {
    if (inst->level != VYX_LEVEL_DRIVER) return kPassOn;
    auto* s = PrivateOf<Store>(inst);
    std::memset(s, 0, sizeof *s);
    s->index = -1;
    static constexpr TagValue kTags[] = {
        {TAG_IMAGEWIDTH, kTypeLong, 0, kDeclareOnly},      {TAG_IMAGELENGTH, kTypeLong, 0, kDeclareOnly},
        {TAG_XPOSITION, kTypeLong, 0, kDeclareOnly},       {TAG_YPOSITION, kTypeLong, 0, kDeclareOnly},
        {TAG_XRESOLUTION, kTypeRational, 0, kDeclareOnly}, {TAG_YRESOLUTION, kTypeRational, 0, kDeclareOnly},
        {TAG_SAMPLESPERPIXEL, kTypeShort, 0, kDeclareOnly}, {TAG_BITSPERSAMPLE, kTypeShort, 0, kDeclareOnly},
        {TAG_COMPRESSION, kTypeShort, 1, 0},               {TAG_PLANARCONFIGURATION, kTypeShort, 0, kDeclareOnly},
    };
    DeclareAll(inst, kTags);
    // The output is interleaved: PlanarConfiguration 1 goes to what follows.
    PassOn(inst, VYX_TAG_SET_LONG, VyxTagParam(TAG_PLANARCONFIGURATION), 1);
    Declare(inst, TAG_PHOTOMETRICINTERPRETATION, kTypeLong);
    Announce(inst, TAG_PHOTOMETRICINTERPRETATION, 0);
    s->planarTag = 1;
    return 0;
  }
  static void zoneStart(VyxInstanceStruct*, StoreZone* zone) {
    if (zone) zone->ready = 0;
  }
  static void driverEnd(VyxInstanceStruct* inst) {
    if (inst->level == VYX_LEVEL_DRIVER) freeStore(PrivateOf<Store>(inst));
  }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code != VYX_TAG_SET_LONG || VyxLow16(lParam1) != TAG_PLANARCONFIGURATION || VyxHigh16(lParam1) != 0)
      return kPassOn;
    if (Store* s = storeOf(inst)) s->planarTag = VyxLong(lParam2);
    return Rewrite(inst, message, lParam1, lParam2, 1);
  }
  static bool ready(const StoreZone* zone) { return zone->ready != 0; }
  static int32_t setUp(VyxInstanceStruct* inst, StoreZone* zone) {
    zone->ready = 1;
    Store* s = storeOf(inst);
    if (!s) return 0;
    if (s->playback) startPlayback(inst, s);
    else startStoring(inst, s);
    return 0;
  }
  static int32_t rawData(VyxInstanceStruct* inst, StoreZone* zone, intptr_t lParam1, intptr_t lParam2) {
    Store* s = storeOf(inst);
    if (!s) return kPassOn;
    if (!ready(zone)) setUp(inst, zone);
    auto* bytes = reinterpret_cast<uint8_t*>(lParam2);
    const size_t c = VyxLow16(lParam1);
    if (s->playback) return play(inst, s, c, bytes);
    return store(inst, s, lParam1, bytes, bytes ? c : 0);
  }
  static int32_t endZone(VyxInstanceStruct* inst, StoreZone*) {
    Store* s = storeOf(inst);
    if (!s || s->playback) return 0;
    s->playback = 1;
    s->length = linesStored(s);
    Announce(inst, TAG_IMAGELENGTH, s->length);
    Announce(inst, TAG_XPOSITION, 0);
    Announce(inst, TAG_YPOSITION, 0);
    return 0;
  }
  static void release(StoreZone*) {}
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Storepage::Main(inst, code, message, lParam1, lParam2);
}
