// runtoras: run lists in, uncompressed 1-bit raster lines out (Compression 1,
// PhotometricInterpretation 0). The output-tag table lives in the driver
// block, so that each chain keeps its own incoming values; a zone that sets
// no ImageWidth uses the chain's last one.
#include <cstring>

#include "runlist.h"

namespace {

constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kPhotometric = 262;

struct DriverBlock {
  OutputTags tags;
};

struct ZoneBlock {
  int32_t width;
  int32_t lineBytes;
  uint8_t* line;  // lineBytes + 4 bytes
  LineCollector collector;
};

const OutputTag kTags[] = {
    {kImageWidth, 2560, 0, 0, 0, 0},
    {kPhotometric, 0, 1, 0, 0, 0},
    {kCompression, 1, 1, 0, 0, 0},
};

DriverBlock* driverBlock(VyxInstanceStruct* inst) { return PrivateOf<DriverBlock>(DriverRecord(inst)); }

void freeZone(ZoneBlock* zone) {
  if (zone->line) VyxdFree(zone->line);
  ReleaseLines(zone->collector);
  std::memset(zone, 0, sizeof *zone);
}

int32_t setUpZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
  DriverBlock* driver = driverBlock(inst);
  freeZone(zone);
  zone->width = driver ? IncomingValue(driver->tags, kImageWidth) : 0;
  if (zone->width <= 0) return Composed(inst, VYX_ERR_PARAM);
  zone->lineBytes = (zone->width + 7) / 8;
  zone->line = static_cast<uint8_t*>(VyxdAlloc(static_cast<size_t>(zone->lineBytes) + 4, 0));
  if (!zone->line) return Composed(inst, VYX_ERR_NOMEMORY);
  return 0;
}

int32_t data(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
  const uint8_t* list = nullptr;
  size_t size = 0;
  const int32_t got = CollectLine(zone->collector, bytes, n, &list, &size);
  if (got < 0) return Composed(inst, got);
  if (got == 0) return 0;
  DriverBlock* driver = driverBlock(inst);
  const bool fromLeading = driver && IncomingValue(driver->tags, kPhotometric) == 1;
  RunsToRaster(list, size / 4, zone->width, fromLeading, zone->line);
  RunSendRecord record{0, 0, inst};
  if (SendPieces(record, zone->line, static_cast<size_t>(zone->lineBytes)) < 0) return record.error;
  return 0;
}

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  switch (code) {
    case VYX_DRV_EXTRADRIVER:
      return sizeof(DriverBlock);
    case VYX_DRV_EXTRAZONE:
      return sizeof(ZoneBlock);
    default:
      break;
  }
  if (!inst) return kPassOn;
  switch (code) {
    case VYX_DRV_SDRIVER:
      if (auto* driver = PrivateOf<DriverBlock>(inst); driver && inst->level == VYX_LEVEL_DRIVER)
        SetOutputTags(driver->tags, kTags, 3);
      return kPassOn;
    case VYX_DRV_SZONE:
      if (DriverBlock* driver = driverBlock(inst)) AnnounceOutputTags(inst, driver->tags);
      return kPassOn;
    case VYX_TAG_SET_LONG: case VYX_TAG_SET_LONG_ARRAY: case VYX_TAG_SET_SHORT_ARRAY: case VYX_TAG_SET_BYTE_ARRAY:
      if (DriverBlock* driver = driverBlock(inst)) return OutputTagMessage(inst, driver->tags, code, message, lParam1, lParam2);
      return kPassOn;
    default:
      break;
  }
  if (inst->level != VYX_LEVEL_ZONE) return kPassOn;
  auto* zone = PrivateOf<ZoneBlock>(inst);
  switch (code) {
    case VYX_DRV_NDATA:
      if (int32_t r = setUpZone(inst, zone); r < 0) return r;
      return kPassOn;
    case VYX_DRV_DATA: {
      if (!zone->line) {
        if (int32_t r = setUpZone(inst, zone); r < 0) return r;
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(lParam2);
      if (int32_t r = data(inst, zone, bytes, VyxLow16(lParam1)); r < 0) return r;
      return kPassOn;
    }
    case VYX_DRV_EZONE:
      freeZone(zone);
      return kPassOn;
    default:
      return kPassOn;
  }
}
