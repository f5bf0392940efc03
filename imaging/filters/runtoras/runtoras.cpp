// runtoras: run lists in, uncompressed 1-bit raster lines out (Compression 1,
// PhotometricInterpretation 0). The output-tag table lives in the driver
// block, so that each chain keeps its own incoming values; a zone that sets
// no ImageWidth uses the chain's last one.
#include <cstring>

#include "qorb/tagnames.h"
#include "runlist.h"

namespace {


struct ZoneBlock {
  int32_t width;
  int32_t lineBytes;
  uint8_t* line;  // lineBytes + 4 bytes
  LineCollector collector;
};

void freeZone(ZoneBlock* zone) {
  if (zone->line) VyxdFree(zone->line);
  ReleaseLines(zone->collector);
  std::memset(zone, 0, sizeof *zone);
}

struct Runtoras : OutputTagFilter<Runtoras, ZoneBlock> {
  static constexpr OutputTag kTags[] = {
      {TAG_IMAGEWIDTH, 2560, 0, 0, 0, 0},
      {TAG_PHOTOMETRICINTERPRETATION, 0, 1, 0, 0, 0},
      {TAG_COMPRESSION, 1, 1, 0, 0, 0},
  };
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;

  static bool ready(const ZoneBlock* zone) { return zone->line != nullptr; }

  static int32_t setUp(VyxInstanceStruct* inst, ZoneBlock* zone) {
    freeZone(zone);
    zone->width = ChainIncomingValue(inst, TAG_IMAGEWIDTH);
    if (zone->width <= 0) return Composed(inst, VYX_ERR_PARAM);
    zone->lineBytes = static_cast<int32_t>((int64_t{zone->width} + 7) / 8);  // no overflow at the widest
    zone->line = static_cast<uint8_t*>(VyxdAlloc(static_cast<size_t>(zone->lineBytes) + 4, 0));
    if (!zone->line) return Composed(inst, VYX_ERR_NOMEMORY);
    return 0;
  }

  static int32_t data(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
    const uint8_t* list = nullptr;
    size_t size = 0;
    const int32_t got = CollectLine(zone->collector, bytes, n, &list, &size);
    if (got < 0) return Composed(inst, got);
    if (got == 0) return 0;
    const bool fromLeading = ChainIncomingValue(inst, TAG_PHOTOMETRICINTERPRETATION) == 1;
    RunsToRaster(list, size / 4, zone->width, fromLeading, zone->line);
    RunSendRecord record{0, 0, inst};
    if (SendPieces(record, zone->line, static_cast<size_t>(zone->lineBytes)) < 0) return record.error;
    return 0;
  }

  static constexpr auto release = freeZone;
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Runtoras::Main(inst, code, message, lParam1, lParam2);
}
