// rastorun: uncompressed 1-bit raster lines in, one run list per line out,
// Compression announced as run list. The output-tag table lives in the
// driver block, so that each chain keeps its own incoming values; a zone
// that sets no ImageWidth uses the chain's last one.
#include <algorithm>
#include <cstring>

#include "qorb/tagnames.h"
#include "runlist.h"

namespace {


struct ZoneBlock {
  int32_t width;
  int32_t lineBytes;
  int32_t held;
  int32_t current;
  uint8_t* partial;
  int32_t* runs;      // two run buffers of `capacity` elements each
  size_t capacity;
  int32_t lines;
  uint8_t* previous;  // the last line converted, `lineBytes` long
  size_t previousCount;  // the elements of its list (0: none yet)
};

void freeZone(ZoneBlock* zone) {
  if (zone->partial) VyxdFree(zone->partial);
  if (zone->runs) VyxdFree(zone->runs);
  if (zone->previous) VyxdFree(zone->previous);
  std::memset(zone, 0, sizeof *zone);
}

// Converts one whole raster line and hands its list on. A line equal to
// the one before (most lines of a clean text page) sends the list it had
// again, which is still in the other buffer.
int32_t convertLine(ZoneBlock* zone, RunSendRecord& record, const uint8_t* line) {
  const auto lineBytes = static_cast<size_t>(zone->lineBytes);
  zone->lines += 1;
  if (zone->previousCount > 0 && std::memcmp(line, zone->previous, lineBytes) == 0) {
    const int32_t* runs = zone->runs + static_cast<size_t>(1 - zone->current) * zone->capacity;
    if (SendPieces(record, runs, zone->previousCount * sizeof(int32_t)) < 0) return record.error;
    return 0;
  }
  int32_t* runs = zone->runs + static_cast<size_t>(zone->current) * zone->capacity;
  const size_t count = RasterToRuns(line, zone->width, runs);
  std::memcpy(zone->previous, line, lineBytes);
  zone->previousCount = count;
  if (SendPieces(record, runs, count * sizeof(int32_t)) < 0) return record.error;
  zone->current = 1 - zone->current;
  return 0;
}

struct Rastorun : OutputTagFilter<Rastorun, ZoneBlock> {
  static constexpr OutputTag kTags[] = {
      {TAG_IMAGEWIDTH, 2560, 0, 0, 0, 0},
      {TAG_COMPRESSION, kRunListCompression, 1, 0, 0, 0},
  };
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;

  static bool ready(const ZoneBlock* zone) { return zone->runs != nullptr; }

  static int32_t setUp(VyxInstanceStruct* inst, ZoneBlock* zone) {
    freeZone(zone);
    zone->width = ChainIncomingValue(inst, TAG_IMAGEWIDTH);
    if (zone->width <= 0) return Composed(inst, VYX_ERR_PARAM);
    zone->lineBytes = static_cast<int32_t>((int64_t{zone->width} + 7) / 8);  // no overflow at the widest
    zone->capacity = RunListCapacity(zone->width);
    zone->partial = static_cast<uint8_t*>(VyxdAlloc(static_cast<size_t>(zone->lineBytes), 0));
    zone->runs = static_cast<int32_t*>(VyxdAlloc(2 * zone->capacity * sizeof(int32_t), 0));
    zone->previous = static_cast<uint8_t*>(VyxdAlloc(static_cast<size_t>(zone->lineBytes), 0));
    if (!zone->partial || !zone->runs || !zone->previous) return Composed(inst, VYX_ERR_NOMEMORY);
    return 0;
  }

  static int32_t data(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
    RunSendRecord record{0, 0, inst};
    const auto lineBytes = static_cast<size_t>(zone->lineBytes);
    if (zone->held > 0) {
      const size_t take = std::min(lineBytes - static_cast<size_t>(zone->held), n);
      std::memcpy(zone->partial + zone->held, bytes, take);
      zone->held += static_cast<int32_t>(take);
      bytes += take;
      n -= take;
      if (static_cast<size_t>(zone->held) == lineBytes) {
        if (int32_t r = convertLine(zone, record, zone->partial); r < 0) return r;
        zone->held = 0;
      }
    }
    while (n >= lineBytes) {
      if (int32_t r = convertLine(zone, record, bytes); r < 0) return r;
      bytes += lineBytes;
      n -= lineBytes;
    }
    if (n > 0) {
      std::memcpy(zone->partial, bytes, n);
      zone->held = static_cast<int32_t>(n);
    }
    return 0;
  }

  static int32_t endZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
    Announce(inst, TAG_IMAGELENGTH, zone->lines);
    return 0;
  }
  static constexpr auto release = freeZone;
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Rastorun::Main(inst, code, message, lParam1, lParam2);
}
