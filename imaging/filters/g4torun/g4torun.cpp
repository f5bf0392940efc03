// g4torun: Group 4 (T.6) data in, one run list per decoded line out,
// Compression announced as run list. The output-tag table lives in the
// driver block, so that each chain keeps its own incoming values (the width,
// the bit order and the expected line count of a strip).
//
// Decoding goes on across DATA messages from the exact bit where a message
// ended. A message of 0 bytes starts a new strip. The end of the data is
// the end-of-facsimile block (an EOL where a line should start), the
// expected number of lines, or the end of the zone.
#include <cstring>

#include "bitorder.h"
#include "faxcodec.h"
#include "runlist.h"

namespace {

constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kFillOrder = 266;
constexpr uint16_t kRowsPerStrip = 278;

constexpr int32_t kBeforeData = -1;
constexpr int32_t kEndSeen = -2;
constexpr int32_t kCheckingEol = -3;

struct DriverBlock {
  OutputTags tags;
};

struct ZoneBlock {
  int32_t state;     // kBeforeData, 0 or 1 (the buffer of the reference line), kEndSeen, kCheckingEol
  int32_t width;
  int32_t expected;  // lines of a strip; 0 when not known
  int32_t lines;     // lines of the current strip sent
  int32_t* lists;    // two list buffers of `size` elements: x0, positions, -1
  size_t size;
  fax::Reader reader;
  fax::LineState line;
  fax::EolState eol;
  int32_t error;     // a decoding failure or failed hand-over: no more work in this zone
};

// The bit order assumed before a FillOrder arrives is TIFF's default, 1.
const OutputTag kTags[] = {
    {kImageWidth, 2560, 0, 0, 0, 0},
    {kFillOrder, 1, 1, 1, 0, 0},
    {kCompression, kRunListCompression, 1, 0, 0, 0},
    {kRowsPerStrip, 0, 0, 0, 0, 0},
};

const uint8_t kFlushZeros[4] = {0, 0, 0, 0};

DriverBlock* driverBlock(VyxInstanceStruct* inst) { return PrivateOf<DriverBlock>(DriverRecord(inst)); }

int32_t* list(ZoneBlock* zone, int32_t index) { return zone->lists + static_cast<size_t>(index) * zone->size; }

void freeZone(ZoneBlock* zone) {
  if (zone->lists) VyxdFree(zone->lists);
  std::memset(zone, 0, sizeof *zone);
}

// Back to the start of a strip: an all-white reference, nothing read.
void newStrip(ZoneBlock* zone) {
  zone->state = kBeforeData;
  zone->lines = 0;
  zone->reader = fax::Reader{};
  fax::StartLine(zone->line);
  zone->eol = fax::EolState{};
}

int32_t setUpZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
  DriverBlock* driver = driverBlock(inst);
  freeZone(zone);
  zone->width = driver ? IncomingValue(driver->tags, kImageWidth) : 0;
  zone->expected = driver ? IncomingValue(driver->tags, kRowsPerStrip) : 0;
  if (zone->expected < 0) zone->expected = 0;
  if (zone->width <= 0) return Composed(inst, VYX_ERR_PARAM);
  // x0, at most W + 1 positions, the terminator.
  zone->size = static_cast<size_t>(zone->width) + 3;
  zone->lists = static_cast<int32_t*>(VyxdAlloc(2 * zone->size * sizeof(int32_t), 0));
  if (!zone->lists) return Composed(inst, VYX_ERR_NOMEMORY);
  newStrip(zone);
  return 0;
}

// Decodes what the reader holds and the message fed to it. Answers 0, a
// plain error code of the module, or -1 with the hand-over error in the
// record.
int32_t decode(ZoneBlock* zone, RunSendRecord& record) {
  if (zone->state == kBeforeData) {
    int32_t* white = list(zone, 0);
    white[0] = 0;
    white[1] = zone->width;
    white[2] = kRunEnd;
    list(zone, 1)[0] = 0;
    zone->state = 0;
    fax::StartLine(zone->line);
  }
  for (;;) {
    if (zone->state == kEndSeen) return 0;
    if (zone->state == kCheckingEol) {
      const fax::Result eol = fax::ExpectEol(zone->reader, zone->eol);
      if (eol == fax::kNeedMore) return 0;
      if (eol == fax::kGood) {
        zone->state = kEndSeen;
        return 0;
      }
      zone->error = 1;
      return VYX_ERR_UNSUPPORTED;
    }
    const int32_t* ref = list(zone, zone->state);
    int32_t* out = list(zone, 1 - zone->state);
    const fax::Result got = fax::Decode2D(zone->reader, zone->line, zone->width, ref + 1, out + 1, zone->size - 1);
    if (got == fax::kNeedMore) return 0;
    const int32_t count = zone->line.count;
    fax::StartLine(zone->line);
    if (got == fax::kGood) {
      zone->state = 1 - zone->state;
      zone->lines += 1;
      if (SendPieces(record, out, static_cast<size_t>(count + 2) * sizeof(int32_t)) < 0) {
        zone->error = 1;
        return -1;
      }
      continue;
    }
    // A bad line: past the expected lines the rest is not looked at; else
    // it must be the end-of-facsimile block.
    if (zone->expected != 0 && zone->lines >= zone->expected) return 0;
    zone->eol = fax::EolState{};
    zone->state = kCheckingEol;
  }
}

int32_t data(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
  if (zone->error) return 0;
  if (n == 0) {
    newStrip(zone);
    return 0;
  }
  if (zone->state == kEndSeen) return 0;
  DriverBlock* driver = driverBlock(inst);
  uint8_t* copy = nullptr;
  if (driver && IncomingValue(driver->tags, kFillOrder) != 1) {
    copy = static_cast<uint8_t*>(VyxdAlloc(n, 0));
    if (!copy) return Composed(inst, VYX_ERR_NOMEMORY);
    ReverseBitOrder(bytes, copy, n);
    bytes = copy;
  }
  fax::Feed(zone->reader, bytes, n);
  RunSendRecord record{0, 0, inst};
  const int32_t r = decode(zone, record);
  // The reader never keeps a pointer into a message it has finished with.
  fax::Feed(zone->reader, nullptr, 0);
  if (copy) VyxdFree(copy);
  if (record.error < 0) return record.error;
  return r < 0 ? Composed(inst, r) : 0;
}

// The end of the zone: what the reader still holds, followed by zeros, must
// end the data; lines counted from 0 again, so that a strip that stopped at
// its expected count is checked too.
int32_t flush(VyxInstanceStruct* inst, ZoneBlock* zone) {
  if (!zone->lists || zone->error) return 0;
  zone->lines = 0;
  return data(inst, zone, kFlushZeros, sizeof kFlushZeros);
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
        SetOutputTags(driver->tags, kTags, 4);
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
      if (!zone->lists) {
        if (int32_t r = setUpZone(inst, zone); r < 0) return r;
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(lParam2);
      const size_t n = bytes ? VyxLow16(lParam1) : 0;
      if (int32_t r = data(inst, zone, bytes, n); r < 0) return r;
      return kPassOn;
    }
    case VYX_DRV_EZONE: {
      const int32_t r = flush(inst, zone);
      freeZone(zone);
      if (r < 0) return r;
      return kPassOn;
    }
    default:
      return kPassOn;
  }
}
